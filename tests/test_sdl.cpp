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

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi.h"
#include "platform/sdl/sdldevice.h"
#include "story_fixture.h"

using namespace story;

namespace {

// A virtual X server on a free display number, for the test's lifetime,
// with a small window manager on it when asked for.
class Xvfb {
public:
    explicit Xvfb(const char* szScreen = "1024x768x24", bool bWindowManager = false) {
        if (system("command -v Xvfb >/dev/null 2>&1") != 0) return;
        // The server picks a free display number itself and tells it on a
        // pipe, so tests running side by side never share one.
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);  // no server outlives a killed test
            close(fds[0]);
            freopen("/dev/null", "w", stderr);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", szScreen,
                   "-nolisten", "tcp", (char*)nullptr);
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return;
        // Ready once it answers a client.
        for (int i = 0; i < 100; ++i) {
            if (system(("xprop -display :" + number + " -root >/dev/null 2>&1").c_str()) == 0) {
                display_ = ":" + number;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (display_.empty()) return;
        if (bWindowManager && system("command -v openbox >/dev/null 2>&1") == 0) {
                wm_ = Spawn({"openbox"}, display_);
                // The manager has taken the screen once it names itself on the root.
                for (int i = 0; i < 100 && system(("xprop -display " + display_ +
                                                   " -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window")
                                                      .c_str()) != 0;
                     ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~Xvfb() {
        for (pid_t p : {wm_, pid_})
            if (p > 0) {
                kill(p, SIGTERM);
                waitpid(p, nullptr, 0);
            }
    }
    const std::string& Display() const { return display_; }
    bool HasWindowManager() const { return wm_ > 0; }

    // Starts a program with stderr to /dev/null, on display szDisplay when
    // one is given; it dies with the test.
    static pid_t Spawn(const std::vector<std::string>& args, const std::string& szDisplay) {
        pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (!szDisplay.empty()) setenv("DISPLAY", szDisplay.c_str(), 1);
            freopen("/dev/null", "w", stderr);
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        return pid;
    }

private:
    pid_t pid_ = -1, wm_ = -1;
    std::string display_;
};

uint32_t Be32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 |
           uint32_t(uint8_t(s[at + 2])) << 8 | uint32_t(uint8_t(s[at + 3]));
}

std::string Shell(const std::string& cmd) {
    std::string s;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) s.append(buf, n);
        pclose(p);
    }
    return s;
}

// What the X server shows in a window, as RGB565 of its 24-bit colours.
struct Image {
    int w = 0, h = 0;
    std::vector<uint16_t> px;
    uint16_t At(int x, int y) const { return px[size_t(y) * w + x]; }
};

// The id of the game's window on the display, or "".
std::string FindWindow(const std::string& display) {
    std::string s = Shell("DISPLAY=" + display + " xdotool search --name '^Morivel$' 2>/dev/null");
    return s.substr(0, s.find('\n'));
}

// Reads a window's pixels from the X server itself (xwd), in 32-bit ZPixmap.
bool GrabWindow(const std::string& display, const std::string& id, Image& img) {
    std::string s = Shell("xwd -silent -display " + display + " -id " + id);
    if (s.size() < 100) return false;
    uint32_t headerSize = Be32(s, 0), width = Be32(s, 16), height = Be32(s, 20), byteOrder = Be32(s, 28),
             bpp = Be32(s, 44), bytesPerLine = Be32(s, 48), ncolors = Be32(s, 76);
    size_t pix = headerSize + size_t(ncolors) * 12;
    if (bpp != 32 || s.size() < pix + size_t(bytesPerLine) * height) {
        ADD_FAILURE() << "xwd: " << s.size() << " bytes, " << width << "x" << height << ", " << bpp << " bpp";
        return false;
    }
    img.w = int(width);
    img.h = int(height);
    img.px.resize(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            size_t at = pix + size_t(y) * bytesPerLine + size_t(x) * 4;
            uint32_t v = byteOrder ? Be32(s, at)
                                   : uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 |
                                         uint32_t(uint8_t(s[at + 2])) << 16;
            img.px[size_t(y) * width + x] = gdi::ColorTo565(RGB(BYTE(v >> 16), BYTE(v >> 8), BYTE(v)));
        }
    return true;
}

// Pixels of the 640x480 frame, scaled by k and placed at (x0, y0), that the
// image shows otherwise; and lit pixels of the image outside that place.
struct Diff {
    size_t nFrame = 0, nBorder = 0;
};
Diff CompareScaled(const Image& img, const std::vector<uint16_t>& frame, int x0, int y0, int k) {
    Diff d;
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            const bool bIn = x >= x0 && y >= y0 && x < x0 + 640 * k && y < y0 + 480 * k;
            if (bIn) d.nFrame += img.At(x, y) != frame[size_t((y - y0) / k) * 640 + (x - x0) / k];
            else d.nBorder += img.At(x, y) != 0;
        }
    return d;
}

// Lets the window's events run for a while (the X server answers, the
// device redraws).
void Pump(sdl::SdlDevice& window, int nMs) {
    const uint32_t end = window.Now() + uint32_t(nMs);
    while (int32_t(end - window.Now()) > 0) window.WaitEvent(end);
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


// A story of one picture entry with text, so the frame has a picture, the
// text box and the wait cursor.
void PutStory(StoryDir& d) {
    d.Put("G_m_info.st", Lines({"1,s.st,", "end."}));
    d.Put("s.st", Lines(Join({Entry(1, 0, 2, "t.st", ".\\SprInfo\\pics.st"), Entry(2, 0, -3), {"end."}})));
    d.Put("Choice/m1.st", Lines({"end."}));
    d.Put("t.st", Lines({"\xC7\xD1\xB1\xDB text@#"}));
}

// A virtual display with the SDL device's tools; the device opened on it
// uses SDL's software paths only (no GL driver threads, which the thread
// sanitizer cannot see into, and the same pixels on every machine).
class SdlWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (x_.Display().empty()) GTEST_SKIP() << "no Xvfb";
        if (system("command -v xwd >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xwd";
        if (system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
        setenv("DISPLAY", x_.Display().c_str(), 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);  // a failure to reach the server says why
#if defined(__SANITIZE_ADDRESS__)
        // The X11 libraries that SDL loads and unloads keep what they allocate.
        __lsan_disable();
        bLsanOff_ = true;
#endif
    }
    void TearDown() override {
        window_.reset();
        unsetenv("SDL_RENDER_DRIVER");
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("DISPLAY");
#if defined(__SANITIZE_ADDRESS__)
        if (bLsanOff_) __lsan_enable();
#endif
    }
    sdl::SdlDevice* Open(sdl::SdlOptions o) {
        std::string err;
        window_ = sdl::SdlDevice::Open(o, err);
        EXPECT_TRUE(window_) << err;
        if (window_) Pump(*window_, 200);
        return window_.get();
    }
    Image Grab() {
        Image img;
        std::string id = FindWindow(x_.Display());
        EXPECT_FALSE(id.empty());
        if (!id.empty()) {
            EXPECT_TRUE(GrabWindow(x_.Display(), id, img));
        }
        return img;
    }

    void CheckPadAndMouse(bool bKeyboardOnly);
    void CheckFullScreen(bool bStartFull);

    Xvfb x_{"1600x1200x24"};
    std::unique_ptr<sdl::SdlDevice> window_;
    bool bLsanOff_ = false;
};

sdl::SdlOptions Windowed() {
    sdl::SdlOptions o;
    o.bWindow = true;
    o.bNoSound = true;  // the test machine may have no sound card
    return o;
}

}  // namespace

TEST_F(SdlWindow, ShowsTheSameFrameAsHeadless) {
    StoryDir d;
    PutStory(d);
    headless::HeadlessDevice headless(nullptr, nullptr);
    PlayFrames(d, &headless);

    sdl::SdlDevice* window = Open(Windowed());
    ASSERT_TRUE(window);
    PlayFrames(d, window);
    Pump(*window, 200);
    const Image shown = Grab();
    ASSERT_EQ(shown.w, 640);
    ASSERT_EQ(shown.h, 480);
    EXPECT_EQ(CompareScaled(shown, headless.Screen(), 0, 0, 1).nFrame, 0u);
    // The frame is not trivially black: the picture, text box and cursor show.
    size_t nLit = 0;
    for (uint16_t v : headless.Screen()) nLit += v != 0;
    EXPECT_GT(nLit, 640u * 400u);
}

// A window made larger shows the frame by the largest whole factor that
// fits, centred on black; afterwards a frame equal to the last is not drawn
// again and one changed in a corner is drawn only there, scaled alike.
TEST_F(SdlWindow, ResizedWindowScalesByWholeFactorsAndRedrawsOnlyWhatChanged) {
    StoryDir d;
    PutStory(d);
    headless::HeadlessDevice headless(nullptr, nullptr);
    PlayFrames(d, &headless);
    std::vector<uint16_t> frame = headless.Screen();

    sdl::SdlDevice* window = Open(Windowed());
    ASSERT_TRUE(window);
    const std::string id = FindWindow(x_.Display());
    Shell("DISPLAY=" + x_.Display() + " xdotool windowmove " + id + " 0 0 windowsize " + id + " 1400 1000");
    Pump(*window, 300);
    window->Present(frame.data(), 640);
    Pump(*window, 100);
    const sdl::Placement pl = window->FramePlacement();
    EXPECT_EQ(pl.nFactor, 2);
    EXPECT_EQ(pl.x, 60);
    EXPECT_EQ(pl.y, 20);
    Image shown = Grab();
    ASSERT_EQ(shown.w, 1400);
    ASSERT_EQ(shown.h, 1000);
    Diff diff = CompareScaled(shown, frame, 60, 20, 2);
    EXPECT_EQ(diff.nFrame, 0u);
    EXPECT_EQ(diff.nBorder, 0u);

    const uint64_t nShown = window->FramesShown(), nPartial = window->PartialFramesShown();
    window->Present(frame.data(), 640);
    EXPECT_EQ(window->FramesShown(), nShown);
    for (int y = 440; y < 452; ++y)
        for (int x = 600; x < 610; ++x) frame[size_t(y) * 640 + x] = uint16_t(0xF81F ^ x);
    window->Present(frame.data(), 640);
    EXPECT_EQ(window->FramesShown(), nShown + 1);
    EXPECT_EQ(window->PartialFramesShown(), nPartial + 1);
    Pump(*window, 100);
    shown = Grab();
    diff = CompareScaled(shown, frame, 60, 20, 2);
    EXPECT_EQ(diff.nFrame, 0u);
    EXPECT_EQ(diff.nBorder, 0u);
}

// Without a window manager nobody resizes the window for full screen: the
// device makes it cover the display itself, at start and when switched.
void SdlWindow::CheckFullScreen(bool bStartFull) {
    std::vector<uint16_t> frame(640 * 480);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint16_t(i * 2654435761u >> 16) | 0x0821;
    {
        sdl::SdlOptions o = Windowed();
        o.bWindow = !bStartFull;
        sdl::SdlDevice* window = Open(o);
        ASSERT_TRUE(window);
        if (!bStartFull) window->ToggleFullScreen();
        Pump(*window, 300);
        window->Present(frame.data(), 640);
        Pump(*window, 100);
        EXPECT_TRUE(window->IsFullScreen());
        const Image shown = Grab();
        ASSERT_EQ(shown.w, 1600) << (bStartFull ? "started full" : "switched");
        ASSERT_EQ(shown.h, 1200);
        const Diff diff = CompareScaled(shown, frame, 160, 120, 2);
        EXPECT_EQ(diff.nFrame, 0u);
        EXPECT_EQ(diff.nBorder, 0u);
    }
}

TEST_F(SdlWindow, FullScreenWithoutWindowManagerShowsTheWholeFrame) { CheckFullScreen(true); }
TEST_F(SdlWindow, SwitchedToFullScreenWithoutWindowManagerShowsTheWholeFrame) { CheckFullScreen(false); }

TEST(SdlPlacement, FitsTheFrameByWholeFactorsOrByAspect) {
    struct Case {
        int w, h;
        bool bSmooth;
        sdl::Placement want;
    } cases[] = {
        {640, 480, false, {0, 0, 640, 480, 1}},
        {1400, 1000, false, {60, 20, 1280, 960, 2}},
        {1920, 1080, false, {320, 60, 1280, 960, 2}},
        {1920, 1080, true, {240, 0, 1440, 1080, 0}},
        {1280, 960, true, {0, 0, 1280, 960, 2}},
        {600, 400, false, {33, 0, 533, 400, 0}},  // smaller than the frame: shrunk, aspect kept
        {0, 0, false, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        sdl::Placement p = sdl::PlaceFrame(c.w, c.h, c.bSmooth);
        EXPECT_EQ(std::vector<int>({p.x, p.y, p.w, p.h, p.nFactor}),
                  std::vector<int>({c.want.x, c.want.y, c.want.w, c.want.h, c.want.nFactor}))
            << c.w << "x" << c.h << (c.bSmooth ? " smooth" : "");
    }
}

// The settings' window size and full screen, as the device is told them:
// a window of twice the frame, then full screen, then the window again.
TEST_F(SdlWindow, TheSettingsWindowSizeAndFullScreenApply) {
    std::vector<uint16_t> frame(640 * 480);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint16_t(i * 2654435761u >> 16) | 0x0821;
    sdl::SdlDevice* window = Open(Windowed());
    ASSERT_TRUE(window);
    const struct {
        const char* szWhat;
        void (*pfnApply)(sdl::SdlDevice*);
        int w, h, x, y, k;
    } steps[] = {
        {"twice the frame", [](sdl::SdlDevice* p) { p->SetWindowScale(2); }, 1280, 960, 0, 0, 2},
        {"full screen", [](sdl::SdlDevice* p) { p->SetFullScreen(true); }, 1600, 1200, 160, 120, 2},
        {"a window again, of the size asked for", [](sdl::SdlDevice* p) { p->SetFullScreen(false); }, 1280, 960, 0, 0, 2},
        {"a size larger than the display is cut down", [](sdl::SdlDevice* p) { p->SetWindowScale(8); }, 1280, 960, 0, 0, 2},
    };
    for (const auto& st : steps) {
        SCOPED_TRACE(st.szWhat);
        st.pfnApply(window);
        Pump(*window, 300);
        window->Present(frame.data(), 640);
        Pump(*window, 100);
        const Image shown = Grab();
        ASSERT_EQ(shown.w, st.w);
        ASSERT_EQ(shown.h, st.h);
        EXPECT_EQ(CompareScaled(shown, frame, st.x, st.y, st.k).nFrame, 0u);
        frame[0] ^= 0xFFFF;  // a new frame each time, so that it is drawn
    }
}

// The gamepad and the mouse arrive as the game's own keys, through SDL's
// event queue as a real pad's events would; --keyboard-only turns them off.
static uint32_t g_confirmForTest = 0x20;
static uint32_t ConfirmForTest() { return g_confirmForTest; }

void SdlWindow::CheckPadAndMouse(bool bKeyboardOnly) {
    auto pad = [](uint8_t button) {
        SDL_Event e = {};
        e.type = SDL_CONTROLLERBUTTONDOWN;
        e.cbutton.button = button;
        e.cbutton.state = SDL_PRESSED;
        return e;
    };
    auto click = [](uint8_t button) {
        SDL_Event e = {};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = button;
        e.button.state = SDL_PRESSED;
        e.button.clicks = 1;
        return e;
    };
    auto wheel = [](int y, bool bFlipped) {
        SDL_Event e = {};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = y;
        e.wheel.direction = bFlipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
        return e;
    };
    auto padUp = [](uint8_t button) {
        SDL_Event e = {};
        e.type = SDL_CONTROLLERBUTTONUP;
        e.cbutton.button = button;
        e.cbutton.state = SDL_RELEASED;
        return e;
    };
    // What arrives, as "key 0x20" (down), "up 0x11", "wheel 1"; "" for nothing.
    struct Case {
        const char* szWhat;
        SDL_Event e;
        uint32_t confirm;   // what the game's situation makes A stand for
        const char* szWant;
    } cases[] = {
        {"A while text plays", pad(SDL_CONTROLLER_BUTTON_A), 0x20, "key 0x20"},
        {"A in a list", pad(SDL_CONTROLLER_BUTTON_A), 0x0D, "key 0xd"},
        {"B", pad(SDL_CONTROLLER_BUTTON_B), 0x20, "key 0x1b"},
        {"d-pad up", pad(SDL_CONTROLLER_BUTTON_DPAD_UP), 0x20, "key 0x26"},
        {"d-pad down", pad(SDL_CONTROLLER_BUTTON_DPAD_DOWN), 0x20, "key 0x28"},
        {"d-pad left", pad(SDL_CONTROLLER_BUTTON_DPAD_LEFT), 0x20, "key 0x25"},
        {"d-pad right", pad(SDL_CONTROLLER_BUTTON_DPAD_RIGHT), 0x20, "key 0x27"},
        {"start: the settings screen (quitting stays on the keyboard)", pad(SDL_CONTROLLER_BUTTON_START), 0x20,
         "key 0x70"},
        {"back: the saves", pad(SDL_CONTROLLER_BUTTON_BACK), 0x20, "key 0x71"},
        {"left shoulder: the history", pad(SDL_CONTROLLER_BUTTON_LEFTSHOULDER), 0x20, "key 0x21"},
        {"right shoulder: skip while held", pad(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER), 0x20, "key 0x11"},
        {"right shoulder let go", padUp(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER), 0x20, "up 0x11"},
        {"A let go", padUp(SDL_CONTROLLER_BUTTON_A), 0x20, ""},
        {"Y: auto-advance", pad(SDL_CONTROLLER_BUTTON_Y), 0x20, "key 0x41"},
        {"X: skip on or off", pad(SDL_CONTROLLER_BUTTON_X), 0x20, "key 0x9"},
        {"left click in a list", click(SDL_BUTTON_LEFT), 0x0D, "key 0xd"},
        {"left click while text plays", click(SDL_BUTTON_LEFT), 0x20, "key 0x20"},
        {"right click: the history", click(SDL_BUTTON_RIGHT), 0x20, "key 0x2"},
        {"middle click: the settings", click(SDL_BUTTON_MIDDLE), 0x20, "key 0x4"},
        {"wheel up (Up unless the player's layer takes it)", wheel(1, false), 0x20, "wheel 1"},
        {"wheel down", wheel(-2, false), 0x20, "wheel -1"},
        {"wheel up, flipped", wheel(-1, true), 0x20, "wheel 1"},
    };
    auto what = [](const dev::Event& ev) {
        char sz[32] = "";
        if (ev.kind == dev::Event::KEYDOWN) std::snprintf(sz, sizeof sz, "key 0x%x", unsigned(ev.vk));
        if (ev.kind == dev::Event::KEYUP) std::snprintf(sz, sizeof sz, "up 0x%x", unsigned(ev.vk));
        if (ev.kind == dev::Event::WHEEL) std::snprintf(sz, sizeof sz, "wheel %d", ev.nWheel);
        return std::string(sz);
    };
    {
        sdl::SdlOptions o = Windowed();
        o.bKeyboardOnly = bKeyboardOnly;
        o.pfnConfirmKey = ConfirmForTest;
        sdl::SdlDevice* window = Open(o);
        ASSERT_TRUE(window);
        for (Case c : cases) {
            g_confirmForTest = c.confirm;
            SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
            ASSERT_EQ(SDL_PushEvent(&c.e), 1) << SDL_GetError();
            dev::Event ev;
            do ev = window->WaitEvent(window->Now() + 50);
            while (ev.kind == dev::Event::MOUSEMOVE);
            EXPECT_EQ(what(ev), bKeyboardOnly ? "" : c.szWant) << c.szWhat << (bKeyboardOnly ? " (keyboard only)" : "");
        }
    }
    // With a box up, A closes it.
    SDL_Event e = pad(SDL_CONTROLLER_BUTTON_A);
    window_->BeginMessageBox("caption", "text");
    SDL_PushEvent(&e);
    EXPECT_EQ(window_->WaitEvent(window_->Now() + 50).kind, bKeyboardOnly ? dev::Event::NONE : dev::Event::DISMISS);
    window_->EndMessageBox();
}

TEST_F(SdlWindow, GamepadAndMouseBecomeTheGamesKeys) { CheckPadAndMouse(false); }
TEST_F(SdlWindow, KeyboardOnlyIgnoresGamepadAndMouse) { CheckPadAndMouse(true); }

// Without a sound device that opens, the device plays silently: the mix is
// still pulled at the clock's pace, nobody hears it, and one line on stderr
// says so.
static std::atomic<int> g_nPulled{0};
static void CountPull(int16_t*, int nFrames, void*) { g_nPulled += nFrames; }

TEST_F(SdlWindow, NoSoundDeviceFallsBackToSilence) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    sdl::SdlOptions o = Windowed();
    o.bNoSound = false;
    sdl::SdlDevice* window = Open(o);
    ASSERT_TRUE(window);
    testing::internal::CaptureStderr();
    const bool bStarted = window->StartAudio(44100, CountPull, nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("SDL_AUDIODRIVER");
    ASSERT_TRUE(bStarted);
    EXPECT_NE(err.find("no sound device"), std::string::npos) << err;
    EXPECT_NE(err.find("--no-sound"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_FALSE(window->AudioHeard());  // so music is kept in time, not synthesised
    g_nPulled = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    window->StopAudio();
    EXPECT_GT(g_nPulled.load(), 44100 / 10);  // about 300 ms of frames
    EXPECT_LT(g_nPulled.load(), 44100);
}

namespace {

std::string ReadFile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "";
    std::string s;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

// The size of a window as the X server has it, "WxH".
std::string WindowSize(const std::string& display, const std::string& id) {
    std::string s = Shell("xwininfo -display " + display + " -id " + id);
    auto field = [&](const char* szName) {
        size_t at = s.find(szName);
        return at == std::string::npos ? std::string("?") : std::to_string(std::atoi(s.c_str() + at + strlen(szName)));
    };
    return field("Width: ") + "x" + field("Height: ");
}

}  // namespace

// The program as a player meets it on a desktop with a window manager and
// without a sound device: --scale too large for the screen is cut down,
// Alt+Enter and F11 switch full screen and back without the game seeing a
// key, F12 writes the frame the headless run shows, Backspace quits.
TEST(SdlProgram, DesktopKeysAreTheWindowsOwn) {
    Xvfb x("1280x1024x24", true);
    if (x.Display().empty()) GTEST_SKIP() << "no Xvfb";
    if (!x.HasWindowManager()) GTEST_SKIP() << "no window manager (openbox)";
    if (system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
    StoryDir d;
    PutStory(d);
    const std::string pictures = d.Root() + "/pictures";
    mkdir(pictures.c_str(), 0755);
    const std::string trace = d.Root() + "/trace.jsonl", err = d.Root() + "/err.txt";

    pid_t game = fork();
    if (game == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        setenv("DISPLAY", x.Display().c_str(), 1);
        setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
        setenv("XDG_PICTURES_DIR", pictures.c_str(), 1);
        freopen(err.c_str(), "w", stderr);
        execl(MORIVEL_BINARY, MORIVEL_BINARY, "--data", d.Root().c_str(), "--scale", "8", "--trace", trace.c_str(),
              (char*)nullptr);
        _exit(127);
    }
    std::string id;
    for (int i = 0; i < 100 && id.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        id = FindWindow(x.Display());
    }
    ASSERT_FALSE(id.empty()) << ReadFile(err);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the menu slides in
    const std::string xdo = "DISPLAY=" + x.Display() + " xdotool ";
    auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(700)); };
    EXPECT_EQ(WindowSize(x.Display(), id), "1280x960");  // --scale 8 cut down to 2
    // The keys go where the focus is; a busy machine may map the window late.
    Shell(xdo + "windowactivate --sync " + id + " windowfocus --sync " + id);
    Shell(xdo + "keydown Alt_L sleep 0.2 key Return sleep 0.2 keyup Alt_L");
    settle();
    EXPECT_EQ(WindowSize(x.Display(), id), "1280x1024");
    Shell(xdo + "key F11");
    settle();
    EXPECT_EQ(WindowSize(x.Display(), id), "1280x960");
    Shell(xdo + "key F11");
    settle();
    EXPECT_EQ(WindowSize(x.Display(), id), "1280x1024");
    Shell(xdo + "key F12");
    settle();
    Shell(xdo + "key BackSpace");
    int status = -1;
    for (int i = 0; i < 100 && waitpid(game, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (status == -1) {
        kill(game, SIGKILL);
        waitpid(game, &status, 0);
    }
    const std::string stderrText = ReadFile(err);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << stderrText;
    EXPECT_NE(stderrText.find("--scale 8 does not fit"), std::string::npos) << stderrText;
    EXPECT_NE(stderrText.find("no sound device"), std::string::npos) << stderrText;

    // The game saw Backspace and nothing of the window's own keys.
    const std::string keys = ReadFile(trace);
    EXPECT_NE(keys.find("\"key\":\"VK_BACK\""), std::string::npos) << keys;
    EXPECT_EQ(keys.find("\"key\":\"VK_RETURN\""), std::string::npos) << keys << stderrText;
    EXPECT_EQ(std::count(keys.begin(), keys.end(), '\n'), std::count(keys.begin(), keys.end(), '{')) << keys;

    // The screenshot is the frame a headless run shows at rest on the title.
    const size_t at = stderrText.find("screenshot " + pictures + "/morivel-");
    ASSERT_NE(at, std::string::npos) << stderrText;
    const std::string shot = stderrText.substr(at + 11, stderrText.find('\n', at) - at - 11);
    EXPECT_EQ(shot.substr(shot.size() - 4), ".png");
    d.Put("title.script", "tick 60\nshot " + d.Root() + "/headless.png\n");
    ASSERT_EQ(system(("cd " + d.Root() + " && " MORIVEL_BINARY " --headless --script title.script 2>/dev/null").c_str()),
              0);
    const std::string want = ReadFile(d.Root() + "/headless.png");
    ASSERT_FALSE(want.empty());
    EXPECT_TRUE(ReadFile(shot) == want) << shot << " differs from the headless shot";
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
TEST(SdlProgram, InAWindowQuitsInOrderWhenClosed) {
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
