// The figures `bench/run` prints, as CPU time measured in one process:
//  - a busy play screen (full-screen picture, full-screen keyed overlay,
//    text box with a full box of Korean text, wait cursor, menu at rest):
//    the game's own DrawFrame, the same layers composed by SDL2's blitters
//    (SDL_FillRect, SDL_BlitSurface, colour key, RGB565 surfaces; the text
//    as ready-drawn lines, as a text cache would blit them), and the memory
//    bound (one memset of the frame and one memcpy per layer of the same
//    bytes). The three run interleaved in batches; each figure is the median.
//    The SDL2 frame is checked to equal the game's pixel for pixel first, so
//    both draw the same thing. Ours draws every layer, as every frame does
//    (the devices send only what changed, after it);
//  - the text box drawn cold (no line kept by text output) and warm;
//  - the mixer's CPU per second of output, with music playing and at rest;
//  - headless play of the demo as a multiple of real time, with and without
//    --audio-out (marginal cost of more play-throughs, so start-up is out).
#include <SDL.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/Main.h"
#include "common/Global.h"
#include "game/Gameproc.h"
#include "graphics/Draw.h"
#include "graphics/Sprite.h"
#include "platform/device.h"
#include "platform/gdi.h"
#include "platform/headless/headless.h"
#include "platform/win.h"
#include "scenario/Textread.h"

namespace fs = std::filesystem;

namespace {

double ThreadCpuUs() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// n different Hangul syllables in code page 949.
std::string KoreanText(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += char(0xB0 + (i / 94) % 25);
        s += char(0xA1 + i % 94);
    }
    return s;
}

// The demo story with a first text that fills the whole box (six lines).
fs::path MakeBusyStory() {
    fs::path dir = fs::temp_directory_path() / ("morivel-figures-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::copy(MORIVEL_SOURCE_DIR "/tests/reference/story", dir, fs::copy_options::recursive);
    std::ofstream(dir / "Text" / "t1.st", std::ios::binary) << KoreanText(6 * 41) << "#\r\n";
    return dir;
}

struct Game {
    headless::HeadlessDevice device{nullptr, nullptr};
    explicit Game(const fs::path& dir) {
        chdir(dir.c_str());
        // Heard (a WAV file, of nothing), so the mixer's figures include the
        // music's synthesis: music nobody hears is not synthesised.
        device.SetAudioOut("/dev/null");
        BeginRun(&device);
        RegisterMainClass(nullptr);
        CreateMainWindow(nullptr, win::SW_SHOWNORMAL);
    }
    ~Game() {
        win::DestroyWindow(g_hWndMain);
        EndRun();
    }
    static void Tick(int n = 1) {
        for (int i = 0; i < n; ++i) win::SendMessage(g_hWndMain, win::WM_TIMER, 1, 0);
    }
    static void Key(UINT vk) { win::SendMessage(g_hWndMain, win::WM_KEYDOWN, vk, 1); }
};

// An RGB565 SDL surface holding a copy of a rectangle of 16-bit pixels.
SDL_Surface* SdlCopy(const uint16_t* px, int pitch, const RECT& rc, bool bKeyed) {
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 16, SDL_PIXELFORMAT_RGB565);
    for (int y = 0; y < h; ++y)
        std::memcpy(static_cast<uint8_t*>(s->pixels) + y * s->pitch,
                    px + size_t(rc.top + y) * pitch + rc.left, size_t(w) * 2);
    if (bKeyed) SDL_SetColorKey(s, SDL_TRUE, 0);
    return s;
}

// One layer of the busy frame: what is drawn, from where, to where.
struct Layer {
    SDL_Surface* surface;
    SDL_Rect src, dst;
    std::vector<uint16_t> bytes;  // the same pixels for the memcpy bound
};

Layer SpriteLayer(Sprite* p, const RECT& rc, bool bKeyed) {
    ddraw::LPDIRECTDRAWSURFACE s = p->lpDDSSprite;
    Layer l{SdlCopy(s->Bits(), s->Width(), RECT{0, 0, s->Width(), s->Height()}, bKeyed),
            SDL_Rect{rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top},
            SDL_Rect{p->nXPos, p->nYPos, rc.right - rc.left, rc.bottom - rc.top},
            {}};
    l.bytes.assign(size_t(l.src.w) * l.src.h, 1);
    return l;
}

void BusyFrame() {
    const fs::path dir = MakeBusyStory();
    Game g(dir);
    Game::Tick(8);
    Game::Key(win::VK_RETURN);
    Game::Tick(8);
    Game::Key(win::VK_ESCAPE);
    Game::Tick(10);
    if (uCntGameStatus != GS_PLAYING || bMenuOn != TRUE || bMenuAnimateOn != FALSE ||
        bIsText != TRUE || !pSpriteHead || !pSpriteHead->lpDDSSprite) {
        std::printf("the busy screen was not reached\n");
        std::exit(1);
    }

    // The layers as the last frame drew them; the text lines are taken from
    // that frame (the cursor cell drawn after them is the same cell).
    std::vector<Layer> layers;
    const std::vector<uint16_t> frame = g.device.Screen();
    layers.push_back(SpriteLayer(pSpriteHead, pSpriteHead->rc, false));
    layers.push_back(SpriteLayer(pGlobalSpr[GSPR_OVERLAY], pGlobalSpr[GSPR_OVERLAY]->rc, true));
    layers.push_back(SpriteLayer(pGlobalSpr[GSPR_TEXTBOX], pGlobalSpr[GSPR_TEXTBOX]->rc, false));
    for (int i = 0; i < nLinesPerBox; ++i) {
        RECT rc{rcText.left, rcText.top + i * nCharHeight,
                std::min((nCharsPerLine + 2) * nCharWidth, 640), rcText.top + (i + 1) * nCharHeight};
        Layer l{SdlCopy(frame.data(), 640, rc, false),
                SDL_Rect{0, 0, rc.right - rc.left, rc.bottom - rc.top},
                SDL_Rect{rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top},
                {}};
        l.bytes.assign(size_t(l.src.w) * l.src.h, 1);
        layers.push_back(std::move(l));
    }
    Sprite* pWait = pGlobalSpr[GSPR_WAITCURSOR];
    const int nCell = pWait->rc.right - pWait->rc.left;
    layers.push_back(SpriteLayer(pWait, pWait->rc, true));
    layers.back().dst.w = layers.back().dst.h = nCell;
    layers.push_back(SpriteLayer(pGlobalSpr[GSPR_MENU], pGlobalSpr[GSPR_MENU]->rc, false));
    layers.push_back(SpriteLayer(pGlobalSpr[GSPR_MENUSELECTOR], pGlobalSpr[GSPR_MENUSELECTOR]->rc, false));

    SDL_Surface* back = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 16, SDL_PIXELFORMAT_RGB565);
    auto sdlFrame = [&] {
        SDL_FillRect(back, nullptr, 0);
        for (Layer& l : layers) {
            SDL_Rect d = l.dst;
            SDL_BlitSurface(l.surface, &l.src, back, &d);
        }
    };
    sdlFrame();
    size_t nDiff = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            nDiff += reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(back->pixels) + y * back->pitch)[x] !=
                     frame[size_t(y) * 640 + x];
    if (nDiff) {
        std::printf("the SDL2 frame differs from the game's in %zu pixels\n", nDiff);
        std::exit(1);
    }

    std::vector<uint16_t> bound(640 * 480);
    size_t cbLayers = 0;
    for (const Layer& l : layers) cbLayers += l.bytes.size() * 2;
    auto boundFrame = [&] {
        std::memset(bound.data(), 0, bound.size() * 2);
        for (const Layer& l : layers) std::memcpy(bound.data(), l.bytes.data(), l.bytes.size() * 2);
        asm volatile("" : : "r"(bound.data()) : "memory");
    };

    // Every frame draws every layer.
    constexpr int BATCHES = 15, FRAMES = 40;
    std::vector<double> ours, sdl, mem;
    for (int b = 0; b < BATCHES; ++b) {
        double t0 = ThreadCpuUs();
        Game::Tick(FRAMES);
        double t1 = ThreadCpuUs();
        for (int i = 0; i < FRAMES; ++i) sdlFrame();
        double t2 = ThreadCpuUs();
        for (int i = 0; i < FRAMES; ++i) boundFrame();
        double t3 = ThreadCpuUs();
        ours.push_back((t1 - t0) / FRAMES);
        sdl.push_back((t2 - t1) / FRAMES);
        mem.push_back((t3 - t2) / FRAMES);
    }
    const double o = Median(ours), s = Median(sdl), m = Median(mem);
    std::printf("busy frame (%zu layers, %.2f MB of layers + the 0.61 MB frame), CPU per frame, "
                "median of %d batches of %d:\n",
                layers.size(), double(cbLayers) / 1e6, BATCHES, FRAMES);
    std::printf("  %-34s %8.1f us\n", "ours (DrawFrame, flip, present)", o);
    std::printf("  %-34s %8.1f us\n", "SDL2 blitters, same layers", s);
    std::printf("  %-34s %8.1f us\n", "memory bound (memset + memcpy)", m);
    std::printf("  %-34s %8.2f x\n", "ours / SDL2", o / s);
    std::printf("  %-34s %8.2f x\n", "ours / memory bound", o / m);

    // The text box alone, drawn on the back buffer as the frame draws it.
    std::vector<double> cold, warm;
    for (int b = 0; b < BATCHES; ++b) {
        double t0 = ThreadCpuUs();
        for (int i = 0; i < FRAMES; ++i) {
            gdi::ClearTextCache();
            DrawDocText();
        }
        double t1 = ThreadCpuUs();
        for (int i = 0; i < FRAMES; ++i) DrawDocText();
        double t2 = ThreadCpuUs();
        cold.push_back((t1 - t0) / FRAMES);
        warm.push_back((t2 - t1) / FRAMES);
    }
    std::printf("full text box (%d lines of %d characters), CPU per frame:\n", nLinesPerBox,
                nCharsPerLine + 1);
    std::printf("  %-34s %8.1f us\n", "cold (no line drawn before)", Median(cold));
    std::printf("  %-34s %8.1f us\n", "warm (the lines of the last frame)", Median(warm));

    // The mixer as the headless device pulls it: one second of output while
    // the demo's music plays, and one long after it has ended.
    auto secondOfAudio = [&] {
        double t0 = ThreadCpuUs();
        g.device.AdvanceTo(g.device.Now() + 1000);
        return ThreadCpuUs() - t0;
    };
    // The piece sounds for about three seconds: each of them is a sample.
    std::vector<double> playing;
    for (int i = 0; i < 3; ++i) playing.push_back(secondOfAudio());
    g.device.AdvanceTo(g.device.Now() + 10000);
    std::vector<double> rest;
    for (int i = 0; i < 5; ++i) rest.push_back(secondOfAudio());
    std::printf("mixer, CPU per second of output (44.1 kHz stereo):\n");
    std::printf("  %-34s %8.0f us\n", "music playing (median of 3 s)", Median(playing));
    std::printf("  %-34s %8.0f us\n", "music ended, at rest", Median(rest));
    for (Layer& l : layers) SDL_FreeSurface(l.surface);
    SDL_FreeSurface(back);
    fs::remove_all(dir);
}

// Runs the program headless on a script; returns the child's CPU seconds.
double RunHeadless(const std::string& script, bool bAudio) {
    // MORIVEL_FIGURES_BINARY measures another build of the program.
    const char* szBinary = std::getenv("MORIVEL_FIGURES_BINARY");
    std::vector<std::string> args = {szBinary ? szBinary : MORIVEL_BINARY, "--headless", "--script", script, "--data",
                                     MORIVEL_SOURCE_DIR "/tests/reference/story"};
    const std::string wav = script + ".wav";
    if (bAudio) {
        args.push_back("--audio-out");
        args.push_back(wav);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) return -1;
    posix_spawn_file_actions_destroy(&fa);
    int st = 0;
    rusage ru{};
    wait4(pid, &st, 0, &ru);
    std::remove(wav.c_str());
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return -1;
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// The reference play-through of the demo repeated: it ends on the title, so
// it can start again. Returns the virtual milliseconds of one play-through.
std::string PlayScript(int nTimes, const std::string& path, long& msOne) {
    std::ifstream in(MORIVEL_SOURCE_DIR "/tests/reference/play.txt");
    std::stringstream body;
    body << in.rdbuf();
    // Only the play: screenshots and state lines are not what is measured.
    std::string play, line;
    std::istringstream all(body.str());
    while (std::getline(all, line))
        if (line.rfind("shot", 0) != 0 && line.rfind("state", 0) != 0) play += line + "\n";
    std::ofstream out(path);
    for (int i = 0; i < nTimes; ++i) out << play;
    // Ticks and waits of one play-through, in virtual milliseconds.
    msOne = 0;
    std::istringstream lines(play);
    while (std::getline(lines, line)) {
        std::istringstream l(line);
        std::string cmd;
        long n = 1;
        l >> cmd;
        if (cmd == "tick") {
            l >> n;
            msOne += 41 * n;
        } else if (cmd == "wait") {
            l >> n;
            msOne += n;
        }
    }
    return path;
}

void HeadlessRealTime() {
    const std::string dir = fs::temp_directory_path() / ("morivel-play-" + std::to_string(getpid()));
    fs::create_directories(dir);
    chdir(dir.c_str());
    long msOne = 0;
    const std::string one = PlayScript(1, dir + "/one.txt", msOne);
    constexpr int MORE = 9;  // play-throughs the marginal cost is taken over
    const std::string more = PlayScript(MORE, dir + "/more.txt", msOne);
    constexpr int RUNS = 9;
    std::printf("headless play of the demo (%ld ms of game time per play-through), "
                "game time / CPU time, median of %d (lowest - highest):\n", msOne, RUNS);
    for (bool bAudio : {false, true}) {
        std::vector<double> r;
        for (int i = 0; i < RUNS; ++i) {
            const double c1 = RunHeadless(one, bAudio), cMore = RunHeadless(more, bAudio);
            if (c1 < 0 || cMore < 0) {
                std::printf("  the headless run failed\n");
                return;
            }
            r.push_back((MORE - 1) * double(msOne) / 1000.0 / std::max(cMore - c1, 1e-6));
        }
        std::printf("  %-34s %8.0f x real time (%.0f - %.0f)\n", bAudio ? "with --audio-out" : "without --audio-out",
                    Median(r), *std::min_element(r.begin(), r.end()), *std::max_element(r.begin(), r.end()));
    }
    fs::remove_all(dir);
}

}  // namespace

int main() {
    BusyFrame();
    HeadlessRealTime();
    return 0;
}
