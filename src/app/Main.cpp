// The program's entry: the command line, the device, the window class and
// window, the 41 ms frame timer, and the window procedure that routes keys,
// ticks and game events.
#include "app/Main.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "app/Check.h"
#include "app/Exportweb.h"
#include "app/Import.h"
#ifndef __EMSCRIPTEN__
#include "app/Explore.h"
#include "app/Graph.h"
#include "app/Watch.h"
#else
// The browser build watches no folder: its story is in memory.
static BOOL WatchTakesKey(UINT) { return FALSE; }
static BOOL WatchFrame(win::HWND) { return TRUE; }
static void WatchBeginRun() {}
static void WatchEndRun() {}
#endif
#include "app/Newstory.h"
#ifndef __EMSCRIPTEN__
#include "app/Shelf.h"
#endif
#include "common/Global.h"
#include "common/Settings.h"
#include "game/Gameproc.h"
#include "game/Keyproc.h"
#include "graphics/Draw.h"
#include "graphics/Sprite.h"
#include "platform/check.h"
#include "platform/device.h"
#ifndef __EMSCRIPTEN__
#include "platform/headless/headless.h"
#include "platform/sdl/sdldevice.h"
#include "platform/storyzip.h"
#endif
#include "platform/trace.h"
#include "player/Player.h"
#include "player/Prefs.h"
#include "player/Voice.h"
#include "sound/Ds.h"

// Turns a command line into one run of the game and an exit status. MorivelMain parses the
// options, opens script and trace, enters the story folder, then either checks the story or builds
// a device and hands it to RunGame, which brackets WinMain with BeginRun and EndRun. WinMain
// creates the window, and the handling of WM_CREATE inside that call sets up display, sound and
// story before the frame timer starts and the message loop takes over. The window procedure has no
// way to return a failure to WinMain, so start-up errors travel through the static flags below and
// IsFatalErrorShown. OnDestroy undoes the set-up and posts the quit message that ends the loop.
win::HWND g_hWndMain = nullptr;

// Start-up bookkeeping: one run of WinMain.
static BOOL bTimerOn = FALSE;        // the frame timer exists
// WinMain tests this before starting the timer, because the window can already be destroyed by the
// time CreateMainWindow returns.
static BOOL bWindowGone = FALSE;     // WM_DESTROY has been handled
// Set by OnCreate and read by WinMain after the loop, where it turns the status into 1.
static BOOL bStartupFailed = FALSE;  // display or sound could not be set up

// SetTimer in WinMain and KillTimer in OnDestroy must name the same id.
static const UINT uFrameTimer = 1;
// Milliseconds between frames: 1000 / 41 gives about 24 frames a second.
static const UINT uFramePeriod = 41;

// Forgets the state without releasing anything: clearing bTimerOn does not kill a timer, so the
// window of an earlier run must be gone first. BeginRun sees to that by resetting the window
// manager before it calls this.
void ResetMainState() {
    g_hWndMain = nullptr;
    bTimerOn = bWindowGone = bStartupFailed = FALSE;
    rcText = {};
    nCharsPerLine = nLinesPerBox = 0;
}

// Stops at the first failure and releases nothing itself; what was set up until then is freed by
// ReleaseAll when OnDestroy runs. The screen is filled only once both display and sound are there.
BOOL InitAll(win::HWND hWnd) {
    win::SetActiveWindow(hWnd);
    if (!InitDirectDraw(hWnd)) return FALSE;
    if (!InitDirectSound(hWnd)) return FALSE;
    FillPrimary(0);
    return TRUE;
}

// Also runs after an InitAll that stopped half-way, so both releases have to cope with a part that
// was never set up.
void ReleaseAll() {
    ReleaseDirectDraw();
    FreeDirectSound();
}

UINT RegisterMainClass(win::HINSTANCE hInstance) {
    win::WNDCLASS wc = {};
    wc.style = win::CS_HREDRAW | win::CS_VREDRAW;
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = hInstance;
    wc.hIcon = "IDI_MV";
    wc.hCursor = "arrow";
    // Has to stay equal to the class name in CreateMainWindow, which reaches MainWndProc through
    // it.
    wc.lpszClassName = "code M-V";
    return win::RegisterClass(&wc);
}

// CreateWindowEx sends WM_CREATE before it returns, so OnCreate has finished, title event
// included, when g_hWndMain is assigned here. OnCreate therefore works with the hWnd it is given,
// not with the global.
BOOL CreateMainWindow(win::HINSTANCE hInstance, int nCmdShow) {
    g_hWndMain = win::CreateWindowEx(win::WS_EX_TOPMOST, "code M-V", "Morivel", win::WS_POPUP, 0, 0,
                                     0, 0, nullptr, nullptr, hInstance, nullptr);
    // A window destroyed while it was created (display or sound set-up failed,
    // already reported) leaves nothing to show.
    if (!g_hWndMain) return FALSE;
    win::ShowWindow(g_hWndMain, nCmdShow);
    win::UpdateWindow(g_hWndMain);
    return TRUE;
}

// Each step relies on the one before: devices, then the story folder, then the global sprites,
// then the title. A step that fails ends the start-up by a plain return, and WinMain learns of it
// later from the flags.
static void OnCreate(win::HWND hWnd) {
    SetTextBoxGeometry(hWnd);
    // After a set-up failure the window is already being destroyed: nothing
    // further may run on the released display and sound.
    if (!InitAll(hWnd)) {
        bStartupFailed = TRUE;
        return;
    }
    // Started from the wrong folder, the first file missing would be the
    // global sprite file: say what is wrong instead.
    std::string sNoStory;
    if (!StoryFolderHolds(&sNoStory)) {
        // FatalError destroys the window itself, so nothing is left to do here but return; WinMain
        // then finds IsFatalErrorShown set and gives status 1.
        FatalError(sNoStory.c_str());
        return;
    }
    if (!LoadGlobalSprites()) return;
    // Sent, not posted: GameProc has handled the title event before WM_CREATE is done, and so
    // before the first timer tick can draw a frame.
    win::SendMessage(hWnd, WM_GAMEEVENT, GE_TITLE, 0);
}

static void OnDestroy() {
    if (bTimerOn) {
        BOOL bRet = win::KillTimer(g_hWndMain, uFrameTimer);
        REQUIRE(bRet == TRUE);
        bTimerOn = FALSE;
    }
    VoiceEnd();
    ReleaseGlobalSprites();
    ReleaseAll();
    bWindowGone = TRUE;
    win::PostQuitMessage(0);
}

LRESULT MainWndProc(win::HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case win::WM_CREATE: OnCreate(hWnd); break;
        case win::WM_SETCURSOR: win::SetCursor(nullptr); return TRUE;
        case win::WM_KEYDOWN:
            if ((lParam & (LPARAM(1) << 30)) && PlayerDropsRepeat(UINT(wParam))) break;
            // A watched story that is broken waits; then the player's layer
            // (self-voicing's keys, then the rest of it): the game sees only
            // the keys they leave.
            if (WatchTakesKey(UINT(wParam))) break;
            if (VoiceKey(UINT(wParam))) break;
            if (!PlayerKeyDown(hWnd, UINT(wParam))) {
                KeyProc(hWnd, UINT(wParam));
                PlayerAfterGameKey(UINT(wParam));
            }
            break;
        case win::WM_KEYUP: PlayerKeyUp(hWnd, UINT(wParam)); break;
        case win::WM_MOUSEWHEEL: {
            // A notch the layer leaves is Up or Down for the game.
            const int nNotches = int(intptr_t(wParam));
            if (!PlayerWheel(hWnd, nNotches)) {
                const UINT vk = nNotches > 0 ? win::VK_UP : win::VK_DOWN;
                KeyProc(hWnd, vk);
                PlayerAfterGameKey(vk);
            }
            break;
        }
        case win::WM_TIMER:
            if (!WatchFrame(hWnd)) break;  // a broken story shows its check instead
            PlayerFrame(hWnd);
            DrawFrame();
            break;
        case WM_GAMEEVENT:
            GameProc(hWnd, UINT(wParam), lParam);
            VoiceGameEvent(UINT(wParam));
            break;
        case win::WM_DESTROY: OnDestroy(); break;
        default: break;
    }
    return win::DefWindowProc(hWnd, uMsg, wParam, lParam);
}

int WinMain(win::HINSTANCE hInstance, win::HINSTANCE hPrevInstance, const char*, int nCmdShow) {
    if (!hPrevInstance) {
        UINT ret = RegisterMainClass(hInstance);
        REQUIRE(ret != 0);
    }
    BOOL ret = CreateMainWindow(hInstance, nCmdShow);
    if (ret == TRUE && !bWindowGone) {
        UINT uRet = win::SetTimer(g_hWndMain, uFrameTimer, uFramePeriod, nullptr);
        REQUIRE(uRet != 0);
        bTimerOn = TRUE;
    }
    win::MSG msg;
    while (win::GetMessage(&msg, nullptr, 0, 0)) {
        win::TranslateMessage(&msg);
        win::DispatchMessage(&msg);
        VoiceAfterDispatch();
    }
    if (bStartupFailed || IsFatalErrorShown()) return 1;
    return int(msg.wParam);
}

#ifndef __EMSCRIPTEN__  // the command line and the desktop devices
// --- command line ---

static const char szUsage[] =
    "usage: morivel [--data DIR] [--window] [--scale N] [--smooth] [--keyboard-only] [--soundfont FILE]\n"
    "               [--no-sound] [--self-voicing] [--watch] [DIR]\n"
    "       morivel --headless --script FILE [--data DIR] [--trace FILE] [--audio-out FILE.wav]\n"
    "               [--self-voicing] [DIR]\n"
    "       morivel --check [--werror] [--data DIR] [DIR]\n"
    "       morivel --explore [--report FILE.html|FILE.json] [--shots DIR] [--reading-speed N] [--werror] [DIR]\n"
    "       morivel --graph [-o FILE.svg|FILE.dot] [DIR]\n"
    "       morivel --new DIR\n"
    "       morivel --import SRC DEST\n"
    "       morivel --export-web DIR OUT [--web-bundle DIR]\n"
    "       morivel -h | --help | -V | --version\n";

static const char szHelp[] =
    "Plays the story in DIR (a folder or a .zip), or in the current directory,\n"
    "full-screen; where there is none, shows the shelf of the stories it finds.\n"
    "Keys: Space goes on, Escape opens and closes the menu, Up/Down move,\n"
    "Enter chooses, Backspace quits. Alt+Enter or F11: full screen or window;\n"
    "F12: a screenshot into the pictures folder (else the home folder).\n"
    "Player's keys: F5 quick save, F9 quick load (on the title: continue where\n"
    "the story was left), F2 the save and load screen (Enter saves or loads,\n"
    "Delete removes, Escape closes), Page Up or the wheel the text history,\n"
    "Ctrl (held) or Tab skip, A auto-advance, F1 settings, M mute, V self-voicing\n"
    "(the story read aloud; while it is on, R says the last thing again and\n"
    "Shift+C copies the text).\n"
    "Saves live in $XDG_DATA_HOME/morivel (~/.local/share/morivel), settings in\n"
    "$XDG_CONFIG_HOME/morivel/settings.ini (~/.config/morivel); headless runs use\n"
    "them only when those variables are set.\n"
    "\n"
    "  DIR                the story folder or .zip, as --data DIR\n"
    "  --data DIR         the story folder or .zip (the program changes to it)\n"
    "  --window           play in a window instead of full-screen\n"
    "  --scale N          play in a window of 640x480 times N (implies --window)\n"
    "  --smooth           scale to fill the window, not by whole factors only\n"
    "  --keyboard-only    no gamepad, no mouse\n"
    "  --soundfont FILE   the General MIDI soundfont for the music\n"
    "  --no-sound         play silently without trying the sound device\n"
    "  --self-voicing     start with the story read aloud in Korean (V turns it on and off)\n"
    "  --headless         no window: run the script of --script against a virtual clock\n"
    "  --script FILE      the headless script (key, keydown, keyup, tick, wait, shot, state lines)\n"
    "  --trace FILE       write every event, key, sound, wave, music and message box as JSON lines\n"
    "  --audio-out FILE   headless: write the mixed sound as a WAV file\n"
    "  --check            read the whole story and report every problem, then exit\n"
    "  --watch            play, and when a file of the story changes, read it again and\n"
    "                     return to the same place (a broken edit shows the check's lines)\n"
    "  --werror           with --check or --explore: warnings count as errors (exit status 1)\n"
    "  --explore          play every path of the story headless and report what each meets\n"
    "  --report FILE      with --explore: write the report as a page (.html) or as data (.json)\n"
    "  --shots DIR        with --explore: the first frame of every entry and choice, and the\n"
    "                     script of every finding, as files in DIR\n"
    "  --reading-speed N  with --explore: characters read a minute, for reading times (500)\n"
    "  --graph            draw the story's map from its files (SVG on stdout)\n"
    "  -o FILE            with --graph: write the map to FILE.svg, or FILE.dot for Graphviz\n"
    "  --new DIR          write a small template story into the new or empty folder DIR\n"
    "  --import SRC DEST  make the story in SRC (UTF-8 text, PNG/JPEG, WAV/FLAC/Ogg/MP3) into\n"
    "                     the game's formats in DEST, then check it; again: only what changed\n"
    "  --export-web DIR OUT  write a web site that plays the story in DIR into the folder OUT\n"
    "  --web-bundle DIR   with --export-web: the browser build to take (default: installed, or build-web/site)\n"
    "  -h, --help         print this help\n"
    "  -V, --version      print the version\n"
    "\n"
    "MORIVEL_FONT names a font family or file in place of the default Korean face;\n"
    "characters a face has no shape for come from the next Korean face.\n"
    "Exit status: 0 after a normal quit, 1 after a fatal error or an output\n"
    "(trace, audio, shot, state line) that could not be written, 2 for bad usage.\n";

struct Options {
    const char* szData = nullptr;
    const char* szScript = nullptr;
    const char* szTrace = nullptr;
    const char* szAudioOut = nullptr;
    const char* szSoundFont = nullptr;
    const char* szNew = nullptr;
    const char* szReport = nullptr;
    const char* szShots = nullptr;
    const char* szGraphOut = nullptr;
    int nReadingSpeed = 0;
    bool bExplore = false, bGraph = false;
    bool bHeadless = false, bCheck = false, bWerror = false, bWindow = false, bNoSound = false;
    bool bSmooth = false, bKeyboardOnly = false, bSelfVoicing = false;
    const char* szImportSrc = nullptr;
    const char* szImportDest = nullptr;
    const char* szExportStory = nullptr;
    const char* szExportOut = nullptr;
    const char* szWebBundle = nullptr;
    bool bWatch = false;
    bool bSizeGiven = false;  // --window or --scale: the settings' window does not count
    int nScale = 1;
};

// Returns the exit status for bad usage, so that ParseOptions can pass it straight on. A null
// szArg leaves out both the argument and the blank before it.
static int UsageError(const char* szWhat, const char* szArg) {
    std::fprintf(stderr, "morivel: %s%s%s\n%s", szWhat, szArg ? " " : "", szArg ? szArg : "", szUsage);
    return 2;
}

static bool EndsWith(const std::string& s, const char* szEnd) {
    const size_t n = std::strlen(szEnd);
    return s.size() > n && s.compare(s.size() - n, n, szEnd) == 0;
}

// A name given on the command line, taken from where the program started.
static std::string FromStart(const char* sz) {
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(sz, ec);
    return ec ? std::string(sz) : abs.string();
}

// Returns -1 when the run goes on, otherwise the exit status.
static int ParseOptions(int argc, char** argv, Options& o) {
    bool bOnlyFolders = false, bFolderGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char*& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        if (a[0] != '-' || bOnlyFolders) {
            // The story folder; like --data, the last one given is played.
            if (bFolderGiven) return UsageError("one story folder only, not also", argv[i]);
            bFolderGiven = true;
            o.szData = argv[i];
        } else if (a == "--") {
            bOnlyFolders = true;  // what follows is a folder, even if it starts with '-'
        } else if (a == "--help" || a == "-h") {
            std::fputs(szUsage, stdout);
            std::fputs(szHelp, stdout);
            return 0;
        } else if (a == "--version" || a == "-V") {
            std::printf("morivel %s\n", MORIVEL_VERSION);
            return 0;
        } else if (a == "--data") {
            if (!value(o.szData)) return UsageError("--data needs a directory", nullptr);
        } else if (a == "--script") {
            if (!value(o.szScript)) return UsageError("--script needs a file", nullptr);
        } else if (a == "--trace") {
            if (!value(o.szTrace)) return UsageError("--trace needs a file", nullptr);
        } else if (a == "--audio-out") {
            if (!value(o.szAudioOut)) return UsageError("--audio-out needs a file", nullptr);
        } else if (a == "--soundfont") {
            if (!value(o.szSoundFont)) return UsageError("--soundfont needs a file", nullptr);
        } else if (a == "--scale") {
            const char* sz = nullptr;
            if (!value(sz)) return UsageError("--scale needs a number", nullptr);
            char* end = nullptr;
            long n = std::strtol(sz, &end, 10);
            if (*end || n < 1 || n > 8) return UsageError("--scale takes 1 to 8, not", sz);
            o.nScale = int(n);
            o.bWindow = true;  // a size means a window
            o.bSizeGiven = true;
        } else if (a == "--headless") {
            o.bHeadless = true;
        } else if (a == "--new") {
            if (!value(o.szNew)) return UsageError("--new needs a folder", nullptr);
        } else if (a == "--export-web") {
            if (!value(o.szExportStory) || !value(o.szExportOut))
                return UsageError("--export-web needs a story folder and an output folder", nullptr);
        } else if (a == "--web-bundle") {
            if (!value(o.szWebBundle)) return UsageError("--web-bundle needs a folder", nullptr);
        } else if (a == "--import") {
            if (!value(o.szImportSrc) || !value(o.szImportDest))
                return UsageError("--import needs a source folder and a destination folder", nullptr);
        } else if (a == "--check") {
            o.bCheck = true;
        } else if (a == "--explore") {
            o.bExplore = true;
        } else if (a == "--graph") {
            o.bGraph = true;
        } else if (a == "--report") {
            if (!value(o.szReport)) return UsageError("--report needs a file", nullptr);
        } else if (a == "--shots") {
            if (!value(o.szShots)) return UsageError("--shots needs a folder", nullptr);
        } else if (a == "-o") {
            if (!value(o.szGraphOut)) return UsageError("-o needs a file", nullptr);
        } else if (a == "--reading-speed") {
            const char* sz = nullptr;
            if (!value(sz)) return UsageError("--reading-speed needs a number", nullptr);
            char* end = nullptr;
            long n = std::strtol(sz, &end, 10);
            if (*end || n < 1 || n > 100000) return UsageError("--reading-speed takes 1 to 100000, not", sz);
            o.nReadingSpeed = int(n);
        } else if (a == "--watch") {
            o.bWatch = true;
        } else if (a == "--werror") {
            o.bWerror = true;
        } else if (a == "--window") {
            o.bWindow = true;
            o.bSizeGiven = true;
        } else if (a == "--no-sound") {
            o.bNoSound = true;
        } else if (a == "--smooth") {
            o.bSmooth = true;
        } else if (a == "--keyboard-only") {
            o.bKeyboardOnly = true;
        } else if (a == "--self-voicing") {
            o.bSelfVoicing = true;
        } else {
            return UsageError("unknown option", argv[i]);
        }
    }
    if (o.bHeadless && !o.szScript) return UsageError("--headless needs --script FILE", nullptr);
    if (!o.bHeadless && (o.szScript || o.szAudioOut))
        return UsageError("--script and --audio-out go with --headless", nullptr);
    if (int(o.bCheck) + int(o.bHeadless) + int(o.bExplore) + int(o.bGraph) > 1)
        return UsageError("--check, --headless, --explore and --graph run alone", nullptr);
    if (o.szNew && argc != 3) return UsageError("--new runs alone", nullptr);
    if (o.bWerror && !o.bCheck && !o.bExplore) return UsageError("--werror goes with --check or --explore", nullptr);
    if (!o.bExplore && (o.szReport || o.szShots || o.nReadingSpeed))
        return UsageError("--report, --shots and --reading-speed go with --explore", nullptr);
    if (o.szReport && !EndsWith(o.szReport, ".html") && !EndsWith(o.szReport, ".json"))
        return UsageError("--report writes FILE.html or FILE.json, not", o.szReport);
    if (o.szGraphOut && !o.bGraph) return UsageError("-o goes with --graph", nullptr);
    if (o.szGraphOut && !EndsWith(o.szGraphOut, ".svg") && !EndsWith(o.szGraphOut, ".dot"))
        return UsageError("-o writes FILE.svg or FILE.dot, not", o.szGraphOut);
    if (o.bWatch && (o.bCheck || o.bExplore || o.bGraph)) return UsageError("--watch plays: not with --check, --explore or --graph", nullptr);
    if (o.szImportSrc && argc != 4) return UsageError("--import runs alone", nullptr);
    if (o.szExportStory && argc != (o.szWebBundle ? 6 : 4))
        return UsageError("--export-web runs alone (with --web-bundle DIR at most)", nullptr);
    if (o.szWebBundle && !o.szExportStory) return UsageError("--web-bundle goes with --export-web", nullptr);
    return -1;
}
#endif  // !__EMSCRIPTEN__

void BeginRun(dev::Device* pDevice) {
    dev::SetDevice(pDevice);
    win::ResetWindowManager();
    InitGameState();
    ResetMainState();
    ResetFatalError();
    PlayerBeginRun();
    VoiceBegin(g_settings.bSelfVoicing ? TRUE : FALSE);
    WatchBeginRun();
}

void EndRun() {
    WatchEndRun();
    PlayerEndRun();
    // The window may have been closed by the system, which frees no game data.
    ClearGame();
    win::ResetWindowManager();
    dev::SetDevice(nullptr);
}

#ifndef __EMSCRIPTEN__  // the browser build has its own entry (Webmain.cpp)
// Runs one game on the given device; the device outlives the window.
static int RunGame(dev::Device* pDevice) {
    BeginRun(pDevice);
    int r = WinMain(nullptr, nullptr, "", win::SW_SHOWNORMAL);
    EndRun();
    return r;
}

// What the gamepad's A button and a left click stand for: Enter where a
// list waits for a choice, Space everywhere else.
static uint32_t ConfirmKey() {
    if (UINT vk = PlayerConfirmKey()) return vk;  // one of the player's screens is open
    return uKeyStatus == KS_MENU || uKeyStatus == KS_CHOICE ? win::VK_RETURN : win::VK_SPACE;
}

// --- stories to play: folders and zips, the shelf, drops ---

// A story on its way in: the folder to play, and the zip unpacked for it.
struct Story {
    std::string sFolder;
    std::unique_ptr<storyzip::Unpacked> pZip;
};

// Makes ready the story at sPath (a folder, or a .zip unpacked into a
// private folder). "" when it is ready, else why not.
static std::string PrepareStory(const std::string& sPath, Story& story) {
    story = Story();
    struct stat st;
    if (stat(sPath.c_str(), &st) != 0) return "cannot enter story folder " + sPath + ": " + std::strerror(errno);
    if (S_ISDIR(st.st_mode)) {
        // Absolute: the program moves between the story folders and back.
        std::error_code ec;
        const std::filesystem::path abs = std::filesystem::absolute(sPath, ec);
        story.sFolder = ec ? sPath : abs.lexically_normal().string();
        return "";
    }
    if (!storyzip::LooksLikeZip(sPath)) return sPath + ": neither a story folder nor a .zip";
    story.pZip = std::make_unique<storyzip::Unpacked>();
    std::string sError;
    if (!story.pZip->Unpack(sPath, sError)) {
        story.pZip.reset();
        return sError;
    }
    story.sFolder = story.pZip->StoryFolder();
    return "";
}

// Whether the folder of a story made ready holds a story, looked at from
// inside as the game will; the current folder is the same afterwards. ""
// when it does, else why not.
static std::string StoryIsThere(const Story& story) {
    std::string sWhy;
    char* szHere = getcwd(nullptr, 0);
    if (szHere && chdir(story.sFolder.c_str()) == 0) {
        std::string sNoStory;
        if (!StoryFolderHolds(&sNoStory)) sWhy = sNoStory;
        if (chdir(szHere) != 0) sWhy = std::string(szHere) + ": " + std::strerror(errno);
    } else {
        sWhy = "cannot enter story folder " + story.sFolder + ": " + std::strerror(errno);
    }
    std::free(szHere);
    return sWhy;
}

// What the device said while a game was under way: a story dropped on the
// window (made ready, and the game closed for it), and whether the player
// closed the program. From one play to the next; set by OnDeviceEvent.
static Story g_dropped;
static bool g_bDropped = false;
static bool g_bClosedByPlayer = false;

static void OnDeviceEvent(const dev::Event& ev) {
    if (ev.kind == dev::Event::CLOSE) {
        g_bClosedByPlayer = true;
        return;
    }
    Story story;
    std::string sWhy = PrepareStory(ev.sPath, story);
    if (sWhy.empty()) sWhy = StoryIsThere(story);
    if (!sWhy.empty()) {
        std::fprintf(stderr, "morivel: not played: %s\n", sWhy.c_str());
        return;
    }
    g_dropped = std::move(story);
    g_bDropped = true;
    if (g_hWndMain) win::PostMessage(g_hWndMain, win::WM_CLOSE, 0, 0);
}

// Plays the story in sFolder, then every story dropped on the window while
// it played, each in turn. Returns the last game's status.
static int PlayStories(dev::Device* pDevice, Story first, const std::string& sStart) {
    Story story = std::move(first);
    int r = 0;
    for (;;) {
        if (chdir(story.sFolder.c_str()) != 0) {
            std::fprintf(stderr, "morivel: cannot enter story folder %s: %s\n", story.sFolder.c_str(),
                         std::strerror(errno));
            r = 1;
        } else {
            r = RunGame(pDevice);
        }
        if (chdir(sStart.c_str()) != 0) std::fprintf(stderr, "morivel: cannot return to %s\n", sStart.c_str());
        if (!g_bDropped || g_bClosedByPlayer) return r;
        g_bDropped = false;
        story = std::move(g_dropped);  // the last zip's folder goes with it
    }
}

// The shelf, and the stories played from it. Quitting a story brings the
// shelf back; closing the window (or the end of a script) ends the program.
static int RunFromShelf(dev::Device* pDevice, const std::string& sProgram, const std::string& sStart) {
    const std::vector<std::string> places = ShelfPlaces(sProgram, sStart);
    std::string sNote;
    for (;;) {
        // Read afresh each time: a story may have been added meanwhile.
        const std::vector<ShelfStory> stories = FindShelfStories(places);
        std::string sChosen;
        dev::SetDevice(pDevice);  // the shelf's clock in the state line
        const ShelfChoice choice = RunShelf(pDevice, stories, sNote, sChosen);
        dev::SetDevice(nullptr);
        if (choice == SHELF_QUIT) return 0;
        Story story;
        sNote = PrepareStory(sChosen, story);
        if (sNote.empty()) sNote = StoryIsThere(story);
        if (!sNote.empty()) {
            std::fprintf(stderr, "morivel: not played: %s\n", sNote.c_str());
            continue;
        }
        g_bClosedByPlayer = false;
        const int r = PlayStories(pDevice, std::move(story), sStart);
        if (g_bClosedByPlayer) return r;
        if (r != 0) sNote = "그 이야기는 오류로 멈췄습니다 (the story stopped on an error).";
    }
}

// The run's status, made 1 when the trace or the standard output could not
// be written: a harness judges a run by them, so a lost line is a failure.
static int CloseOutputs(int r) {
    // Once a trace may be open, MorivelMain leaves through this function on each path. A status
    // that is already non-zero is kept.
    if (!trace::Close()) {
        std::fprintf(stderr, "morivel: cannot write trace %s\n", trace::Error().c_str());
        if (r == 0) r = 1;
    }
    // A failed state line has been reported already (and set the status).
    errno = 0;
    // ferror also reports a write that failed earlier, in which case the flush may leave errno at
    // 0 and the message falls back to EIO.
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && r == 0) {
        std::fprintf(stderr, "morivel: cannot write to standard output: %s\n", std::strerror(errno ? errno : EIO));
        r = 1;
    }
    return r;
}

int MorivelMain(int argc, char** argv) {
    Options o;
    if (int r = ParseOptions(argc, argv, o); r >= 0) return r;
    g_settings.szSoundFont = o.szSoundFont;
    g_settings.bSelfVoicing = o.bSelfVoicing;
    if (o.szNew) return RunNewStory(o.szNew);
    if (o.szImportSrc) return CloseOutputs(RunImport(o.szImportSrc, o.szImportDest));
    if (o.szExportStory) return CloseOutputs(RunExportWeb(o.szExportStory, o.szExportOut, o.szWebBundle));

    // Files named on the command line are taken from where the program started.
    FILE* pScript = nullptr;
    if (o.szScript) {
        pScript = std::strcmp(o.szScript, "-") == 0 ? stdin : std::fopen(o.szScript, "r");
        if (!pScript) {
            std::fprintf(stderr, "morivel: cannot open script %s: %s\n", o.szScript, std::strerror(errno));
            return 2;
        }
        struct stat st;
        if (fstat(fileno(pScript), &st) == 0 && S_ISDIR(st.st_mode)) {
            std::fprintf(stderr, "morivel: script %s is a directory\n", o.szScript);
            std::fclose(pScript);
            return 2;
        }
    }
    std::unique_ptr<FILE, int (*)(FILE*)> scriptCloser(pScript && pScript != stdin ? pScript : nullptr,
                                                       std::fclose);
    if (o.szTrace && !trace::Open(o.szTrace)) {
        std::fprintf(stderr, "morivel: cannot write trace %s\n", trace::Error().c_str());
        return 1;
    }
    std::string szAudioOut;
    if (o.szAudioOut) szAudioOut = FromStart(o.szAudioOut);
    ExploreOptions eo;
    if (o.szReport) eo.sReport = FromStart(o.szReport);
    if (o.szShots) eo.sShots = FromStart(o.szShots);
    if (o.nReadingSpeed) eo.nReadingSpeed = o.nReadingSpeed;
    eo.bWerror = o.bWerror;
    eo.sStory = FromStart(o.szData ? o.szData : ".");
    const std::string szGraphOut = o.szGraphOut ? FromStart(o.szGraphOut) : "";
    std::string szStartFolder;
    if (char* szCwd = getcwd(nullptr, 0)) {
        szStartFolder = szCwd;
        std::free(szCwd);
    }
    // The story named (a folder or a .zip), the one in the current folder,
    // or, when there is none, the shelf.
    Story first;
    bool bShelf = false;
    if (o.szData) {
        std::string sWhy = PrepareStory(o.szData, first);
        if (sWhy.empty() && chdir(first.sFolder.c_str()) != 0)
            sWhy = "cannot enter story folder " + std::string(o.szData) + ": " + std::strerror(errno);
        if (!sWhy.empty()) {
            std::fprintf(stderr, "morivel: %s\n", sWhy.c_str());
            return CloseOutputs(1);
        }
    } else {
        first.sFolder = szStartFolder;
        std::string sNoStory;
        bShelf = !o.bCheck && !StoryFolderHolds(&sNoStory);
    }
    if (o.bCheck) return CloseOutputs(RunCheck(o.bWerror ? TRUE : FALSE));
    if (o.bGraph) return CloseOutputs(RunGraph(o.szGraphOut ? szGraphOut.c_str() : nullptr));
    if (o.bExplore) return CloseOutputs(RunExplore(eo));
    if (chdir(szStartFolder.c_str()) != 0) {
        std::fprintf(stderr, "morivel: cannot return to %s: %s\n", szStartFolder.c_str(), std::strerror(errno));
        return CloseOutputs(1);
    }
    win::SetDeviceEventHook(OnDeviceEvent);
    std::string sProgram = argv[0];
    if (char* sz = realpath("/proc/self/exe", nullptr)) {
        sProgram = sz;
        std::free(sz);
    }
    auto play = [&](dev::Device* pDevice) {
        return bShelf ? RunFromShelf(pDevice, sProgram, szStartFolder)
                      : PlayStories(pDevice, std::move(first), szStartFolder);
    };

    // The player's data and settings; a headless run touches them only when
    // the environment names their folders, so that it repeats whatever
    // earlier runs left.
    PlayerSetup ps;
    ps.sDataDir = PlayerFolder("XDG_DATA_HOME", ".local/share", !o.bHeadless);
    ps.sConfigDir = PlayerFolder("XDG_CONFIG_HOME", ".config", !o.bHeadless);
    ps.bDeviceClock = o.bHeadless;
    SetPlayerSetup(ps);
    if (o.bWatch) {
        // The check of a changed story is this program's own --check.
        std::error_code ec;
        SetWatchSetup({std::filesystem::read_symlink("/proc/self/exe", ec).string(), false});
    }

    int r;
    if (o.bHeadless) {
        // At the shelf, the state line tells what the shelf shows as well.
        auto state = [bShelf] {
            std::string s = GameStateJson();
            if (bShelf) s.insert(s.size() - 1, ",\"shelf\":" + ShelfStateJson());
            return s;
        };
        headless::HeadlessDevice device(pScript, state);
        device.SetShotFolder(szStartFolder);
        if (o.szAudioOut && !device.SetAudioOut(szAudioOut.c_str())) {
            std::fprintf(stderr, "morivel: cannot write audio %s: %s\n", o.szAudioOut, std::strerror(errno));
            return CloseOutputs(1);
        }
        r = play(&device);
        if (device.ScriptStatus() != 0) r = device.ScriptStatus();
        if (!device.CloseAudioOut() && r == 0) r = 1;
    } else {
        sdl::SdlOptions so;
        so.bWindow = o.bSizeGiven ? o.bWindow : !GetPrefs().bFullScreen;
        so.nScale = o.bSizeGiven ? o.nScale : GetPrefs().nWindowScale;
        so.bNoSound = o.bNoSound;
        so.bSmooth = o.bSmooth;
        so.bKeyboardOnly = o.bKeyboardOnly;
        so.pfnConfirmKey = ConfirmKey;
        so.szStartFolder = szStartFolder;
        std::string szError;
        std::unique_ptr<sdl::SdlDevice> device = sdl::SdlDevice::Open(so, szError);
        if (!device) {
            std::fprintf(stderr,
                         "morivel: cannot open a window: %s\n"
                         "To play without a display, run it in a virtual one:\n"
                         "  xvfb-run -a morivel --window\n"
                         "or drive it headless from a script:\n"
                         "  morivel --headless --script FILE [--trace FILE]\n",
                         szError.c_str());
            return CloseOutputs(1);
        }
        r = play(device.get());
    }
    return CloseOutputs(r);
}
#endif  // !__EMSCRIPTEN__
