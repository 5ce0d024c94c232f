// The real window: under a virtual X server, the SDL device shows exactly
// the frame that a headless run of the same story composes. The window's
// pixels are read back from the X server itself (xwd), not from our buffers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <SDL.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <chrono>
#include <fstream>
#include <cstdio>
#include <thread>

#include "platform/gdi.h"
#include "platform/sdl/sdldevice.h"
#include "storyfixture.h"

using namespace story;

namespace {

// A virtual X server on a display number it chooses itself (-displayfd), so
// that tests running side by side never share one, for the test's lifetime.
class Xvfb {
public:
    Xvfb() {
        if (system("command -v Xvfb >/dev/null 2>&1") != 0) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);  // no server outlives a killed test
            close(fds[0]);
            freopen("/dev/null", "w", stderr);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   (char*)nullptr);
            _exit(127);
        }
        close(fds[1]);
        // The server writes its number once it is ready for clients.
        std::string n;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') n += c;
        close(fds[0]);
        if (!n.empty()) display_ = ":" + n;
    }
    ~Xvfb() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

uint32_t Be32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 |
           uint32_t(uint8_t(s[at + 2])) << 8 | uint32_t(uint8_t(s[at + 3]));
}

// Reads the X root window through xwd and cuts out the 640x480 at (x, y),
// as RGB565 of its 24-bit colours (stored in 3 or 4 bytes a pixel).
bool GrabScreen(const std::string& display, int x0, int y0, std::vector<uint16_t>& out) {
    std::string cmd = "xwd -root -silent -display " + display;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return false;
    std::string s;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) s.append(buf, n);
    pclose(p);
    if (s.size() < 100) return false;
    uint32_t headerSize = Be32(s, 0), width = Be32(s, 16), byteOrder = Be32(s, 28), bpp = Be32(s, 44),
             bytesPerLine = Be32(s, 48), ncolors = Be32(s, 76);
    size_t pix = headerSize + size_t(ncolors) * 12;
    const size_t cbPixel = bpp / 8;
    if ((bpp != 32 && bpp != 24) || x0 < 0 || y0 < 0 || x0 + 640 > int(width) ||
        s.size() < pix + size_t(bytesPerLine) * (y0 + 480)) {
        ADD_FAILURE() << "xwd: " << s.size() << " bytes, " << width << " wide, " << bpp << " bpp; window at "
                      << x0 << "," << y0;
        return false;
    }
    out.resize(640 * 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            size_t at = pix + size_t(y0 + y) * bytesPerLine + size_t(x0 + x) * cbPixel;
            uint32_t v = byteOrder ? Be32(s, at) >> (32 - bpp)
                                   : uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 |
                                         uint32_t(uint8_t(s[at + 2])) << 16;
            out[size_t(y) * 640 + x] = gdi::ColorTo565(RGB(BYTE(v >> 16), BYTE(v >> 8), BYTE(v)));
        }
    return true;
}

// Plays the title and the first entry of a story on a device and returns
// nothing: the device keeps what it was shown.
void PlayFrames(StoryDir& d, dev::Device* pDevice) {
    char cwd[4096];
    getcwd(cwd, sizeof cwd);
    chdir(d.Root().c_str());
    BeginRun(pDevice);
    RegisterMainClass(nullptr);
    CreateMainWindow(nullptr, win::SW_SHOWNORMAL);
    for (int i = 0; i < 7; ++i) win::SendMessage(g_hWndMain, win::WM_TIMER, 1, 0);
    win::SendMessage(g_hWndMain, win::WM_KEYDOWN, win::VK_RETURN, 1);
    for (int i = 0; i < 3; ++i) win::SendMessage(g_hWndMain, win::WM_TIMER, 1, 0);
    win::DestroyWindow(g_hWndMain);
    EndRun();
    chdir(cwd);
}

}  // namespace

TEST(SdlWindow, ShowsTheSameFrameAsHeadless) {
    Xvfb x;
    if (x.Display().empty()) GTEST_SKIP() << "no Xvfb";
    if (system("command -v xwd >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xwd";
    setenv("DISPLAY", x.Display().c_str(), 1);
    // SDL's own software renderer: no GL driver threads (which the thread
    // sanitizer cannot see into) and the same pixels on every machine.
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    StoryDir d;
    d.Put("G_m_info.st", Lines({"1,s.st,", "end."}));
    d.Put("s.st", Lines(Join({Entry(1, 0, 2, "t.st", ".\\SprInfo\\pics.st"), Entry(2, 0, -3), {"end."}})));
    d.Put("Choice/m1.st", Lines({"end."}));
    d.Put("t.st", Lines({"\xC7\xD1\xB1\xDB text@#"}));

    headless::HeadlessDevice headless(nullptr, nullptr);
    PlayFrames(d, &headless);

#if defined(__SANITIZE_ADDRESS__)
    // The X11 libraries that SDL loads and unloads keep what they allocate.
    __lsan_disable();
#endif
    sdl::SdlOptions o;
    o.bWindow = true;
    o.bNoSound = true;  // the test machine may have no sound card
    std::string err;
    auto window = sdl::SdlDevice::Open(o, err);
    ASSERT_TRUE(window) << err;
    PlayFrames(d, window.get());
    // Let the X server settle, then read what it shows.
    for (int i = 0; i < 10; ++i) {
        window->WaitEvent(window->Now() + 20);
    }
    int wx = 0, wy = 0;
    window->WindowPosition(&wx, &wy);
    std::vector<uint16_t> shown;
    ASSERT_TRUE(GrabScreen(x.Display(), wx, wy, shown));
    const std::vector<uint16_t>& want = headless.Screen();
    size_t nDiff = 0;
    for (size_t i = 0; i < want.size(); ++i) nDiff += shown[i] != want[i];
    EXPECT_EQ(nDiff, 0u);
    // The frame is not trivially black: the picture, text box and cursor show.
    size_t nLit = 0;
    for (uint16_t v : want) nLit += v != 0;
    EXPECT_GT(nLit, 640u * 400u);
    window.reset();
    unsetenv("SDL_RENDER_DRIVER");
    unsetenv("SDL_FRAMEBUFFER_ACCELERATION");
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    unsetenv("DISPLAY");
}

namespace {

bool CatchesSigterm(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

}  // namespace

// The program itself in a real window: the system's close (SDL turns SIGTERM
// into its quit event) ends it in order with status 0, with no sanitizer
// report in a sanitizer build. SDL's software renderer, as every windowed
// sanitizer run needs: the GL driver that SDL loads and unloads leaves
// allocations the leak checker cannot place, and threads the thread
// sanitizer cannot see into.
TEST(SdlWindow, ProgramInAWindowQuitsInOrder) {
    Xvfb x;
    if (x.Display().empty()) GTEST_SKIP() << "no Xvfb";
    char errPath[] = "/tmp/morivel-window-err-XXXXXX";
    close(mkstemp(errPath));
    const std::string demo = std::string(MORIVEL_SOURCE_DIR) + "/stories/demo";
    pid_t pid = fork();
    if (pid == 0) {
        setenv("DISPLAY", x.Display().c_str(), 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
        freopen(errPath, "w", stderr);
        execl(MORIVEL_BINARY, MORIVEL_BINARY, "--window", "--no-sound", "--data", demo.c_str(), (char*)nullptr);
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    auto waitFor = [&](auto done, int nSeconds) {
        for (int i = 0; i < nSeconds * 20 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return done();
    };
    int st = 0;
    bool bExited = false;
    auto exited = [&] { return bExited || (bExited = waitpid(pid, &st, WNOHANG) == pid); };
    EXPECT_TRUE(waitFor([&] { return exited() || CatchesSigterm(pid); }, 60)) << "the window never opened";
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // title, menu sliding in
    if (exited()) {
        std::ifstream in(errPath);
        std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::remove(errPath);
        FAIL() << "ended by itself, status " << st << "\n" << err;
    }
    kill(pid, SIGTERM);
    if (!waitFor(exited, 60)) {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
        FAIL() << "no end after the close";
    }
    std::ifstream in(errPath);
    std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(errPath);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "status " << st << "\n" << err;
    for (const char* szReport : {"ERROR: ", "WARNING: ThreadSanitizer", "runtime error"})
        EXPECT_EQ(err.find(szReport), std::string::npos) << err;
}
