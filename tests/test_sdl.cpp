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
#include <cstdio>
#include <thread>

#include "platform/gdi.h"
#include "platform/sdl/sdldevice.h"
#include "storyfixture.h"

using namespace story;

namespace {

// A virtual X server on a free display number, for the test's lifetime.
class Xvfb {
public:
    Xvfb() {
        if (system("command -v Xvfb >/dev/null 2>&1") != 0) return;
        for (int n = 91; n < 120; ++n) {
            std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            struct stat st;
            if (stat(lock.c_str(), &st) == 0) continue;
            pid_ = fork();
            if (pid_ == 0) {
                prctl(PR_SET_PDEATHSIG, SIGTERM);  // no server outlives a killed test
                std::string d = std::string(1, ':').append(std::to_string(n));
                freopen("/dev/null", "w", stderr);
                execlp("Xvfb", "Xvfb", d.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                       (char*)nullptr);
                _exit(127);
            }
            std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
            for (int i = 0; i < 100 && stat(sock.c_str(), &st) != 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (stat(sock.c_str(), &st) == 0) display_ = ":" + std::to_string(n);
            return;
        }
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
