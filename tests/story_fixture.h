// The tests' own stories. StoryTest: a fresh story folder in a temporary
// directory (the current directory while a test runs), files written by the
// test itself, and a sink that collects what the readers report. story::
// StoryDir: a temp folder with the global sprite set, a title set and
// whatever scene files a test adds; story::Game: a game running in it on a
// headless device, driven directly from the test.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/Main.h"
#include "bmp_fixture.h"
#include "common/Global.h"
#include "common/Sthooks.h"
#include "game/Gameproc.h"
#include "game/Keyproc.h"
#include "platform/device.h"
#include "platform/headless/headless.h"
#include "platform/trace.h"
#include "platform/win.h"

struct CollectedDiag {
    std::string sText;
    BOOL bWarning;
    BOOL bOutOfMemory;
};

inline std::vector<CollectedDiag>& CollectedDiags() {
    static std::vector<CollectedDiag> v;
    return v;
}

inline void CollectDiag(const StDiag* p) {
    CollectedDiags().push_back({p->szText, p->bWarning, p->bOutOfMemory});
}

class StoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        char szTemplate[] = "/tmp/morivel-story-XXXXXX";
        ASSERT_NE(mkdtemp(szTemplate), nullptr);
        dir_ = szTemplate;
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        CollectedDiags().clear();
        StSetSink(CollectDiag);
        StSetCheckMode(FALSE);
        SetAllocFailAfter(-1);
        ResetFatalError();
    }
    void TearDown() override {
        SetAllocFailAfter(-1);
        StSetSink(nullptr);
        StSetCheckMode(FALSE);
        ResetFatalError();
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }

    // Writes the bytes exactly as given, creating directories on the way.
    static void Write(const std::string& sName, const std::string& sBytes) {
        std::filesystem::path p(sName);
        if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
        std::ofstream f(sName, std::ios::binary);
        f << sBytes;
    }

    // Every collected text, one per element, errors and warnings alike.
    static std::vector<std::string> Texts() {
        std::vector<std::string> v;
        for (const CollectedDiag& d : CollectedDiags()) v.push_back(d.sText);
        return v;
    }
    static int Count(bool bOutOfMemory) {
        int n = 0;
        for (const CollectedDiag& d : CollectedDiags())
            n += d.bOutOfMemory == (bOutOfMemory ? TRUE : FALSE);
        return n;
    }

    // Runs load with memory running out after 0, 1, 2, ... allocations, the
    // reports cleared before each run, until a run loads; check(nOk, bLoaded)
    // looks at what each run left. How many allocations the load needs.
    template <typename Load, typename Check>
    static int LoadWhileMemoryRunsOut(Load load, Check check) {
        for (int nOk = 0; nOk < 100; ++nOk) {
            SCOPED_TRACE(nOk);
            CollectedDiags().clear();
            SetAllocFailAfter(nOk);
            const BOOL bLoaded = load();
            SetAllocFailAfter(-1);
            check(nOk, bLoaded);
            if (bLoaded) return nOk;
        }
        ADD_FAILURE() << "the load still fails with 100 allocations";
        return -1;
    }

    std::filesystem::path dir_, old_;
};

namespace story {

// The lines of a ".st" file, each ended by CR LF.
inline std::string Lines(const std::vector<std::string>& lines) {
    std::string s;
    for (auto& l : lines) s += l + "\r\n";
    return s;
}

// A 24-bit bottom-up BMP whose pixel (x, y) (y from the top) is fn(x, y) as 0xRRGGBB.
inline std::string BmpOf(int w, int h, const std::function<uint32_t(int, int)>& fn) { return bmpfile::Rgb24(w, h, fn); }

// A 24-bit BMP of one colour (r, g, b).
inline std::string Bmp(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    return bmpfile::Solid(w, h, uint32_t(r) << 16 | uint32_t(g) << 8 | b);
}

// A real PCM wave: 8-bit mono at 11,025 Hz, cbData bytes of a quiet tone.
inline std::string Wav(uint32_t cbData = 2000) {
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    std::string data(cbData, char(0x90));
    return "RIFF" + u32(36 + cbData) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(11025) + u32(11025) +
           u16(1) + u16(8) + "data" + u32(cbData) + data;
}

// Colours of the fixture's global sprites, distinct so screenshots tell them apart.
struct Rgb {
    uint8_t r, g, b;
};
inline constexpr Rgb kTextBox{250, 250, 250}, kMenu{0, 0, 200}, kSelector{255, 200, 0},
    kTitle{200, 0, 0}, kChoiceBox{0, 200, 0}, kChoiceSel{200, 0, 200}, kOverlay{0, 0, 0},
    kWait{255, 255, 0}, kPicture{0, 128, 128};

class StoryDir {
public:
    StoryDir() {
        char tmpl[] = "/tmp/morivel-story-XXXXXX";
        root_ = mkdtemp(tmpl);
        // The global set: text box, menu, selector, title, choice box,
        // highlight, overlay, wait cursor sheet.
        Put("Bmp/textbox.bmp", Bmp(600, 104, kTextBox.r, kTextBox.g, kTextBox.b));
        Put("Bmp/menu.bmp", Bmp(200, 240, kMenu.r, kMenu.g, kMenu.b));
        Put("Bmp/sel.bmp", Bmp(180, 30, kSelector.r, kSelector.g, kSelector.b));
        Put("Bmp/title.bmp", Bmp(64, 48, kTitle.r, kTitle.g, kTitle.b));
        Put("Bmp/box.bmp", Bmp(300, 25, kChoiceBox.r, kChoiceBox.g, kChoiceBox.b));
        Put("Bmp/boxsel.bmp", Bmp(300, 25, kChoiceSel.r, kChoiceSel.g, kChoiceSel.b));
        Put("Bmp/overlay.bmp", Bmp(16, 16, kOverlay.r, kOverlay.g, kOverlay.b));
        Put("Bmp/wait.bmp", Bmp(325, 50, kWait.r, kWait.g, kWait.b));
        Put("Bmp/pic.bmp", Bmp(640, 480, kPicture.r, kPicture.g, kPicture.b));
        Put("SprInfo/global.st",
            Lines({"20,22,.\\Bmp\\textbox.bmp,0,0,", "100,120,.\\Bmp\\menu.bmp,0,0,",
                   "110,0,.\\Bmp\\sel.bmp,0,0,", "0,0,.\\Bmp\\title.bmp,0,0,",
                   "0,0,.\\Bmp\\box.bmp,0,0,", "0,0,.\\Bmp\\boxsel.bmp,0,0,",
                   "0,0,.\\Bmp\\overlay.bmp,0,0,", "600,100,.\\Bmp\\wait.bmp,0,0,", "end."}));
        Put("SprInfo/Title.st", Lines({"0,0,.\\Bmp\\pic.bmp,1,0,", "end."}));
        Put("SprInfo/pics.st", Lines({"0,0,.\\Bmp\\pic.bmp,1,0,", "0,0,.\\Bmp\\title.bmp,1,0,", "end."}));
    }
    ~StoryDir() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    const std::string& Root() const { return root_; }
    void Put(const std::string& rel, const std::string& bytes) {
        std::filesystem::path p = std::filesystem::path(root_) / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    void Remove(const std::string& rel) { std::filesystem::remove(std::filesystem::path(root_) / rel); }

private:
    std::string root_;
};

// One scene entry: the five lines of a scene file.
inline std::vector<std::string> Entry(int nSin, int bJump, int nNext, const std::string& doc = "NULL",
                                      const std::string& spr = "NULL", const std::string& wave = "NULL",
                                      const std::string& music = "NULL") {
    return {std::to_string(nSin) + "," + std::to_string(bJump) + "," + std::to_string(nNext) + ",",
            doc + ",", spr + ",", wave + ",", music + ","};
}

inline std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A story of one scene file "s1.st" (its lines given), its choice file and a
// one-piece document "t.st".
inline void OneSceneStory(StoryDir& d, const std::vector<std::string>& scene,
                          const std::vector<std::string>& choices = {"end."}) {
    d.Put("G_m_info.st", Lines({"1,s1.st,", "end."}));
    d.Put("s1.st", Lines(scene));
    d.Put("Choice/m1.st", Lines(choices));
    d.Put("t.st", Lines({"a#"}));
}

// A game running in a StoryDir: the window created (title chain run), the
// frame timer left out so that the test itself decides when frames happen.
class Game {
public:
    explicit Game(StoryDir& dir) : device_(nullptr, GameStateJson) {
        getcwd(cwd_, sizeof cwd_);
        chdir(dir.Root().c_str());
        BeginRun(&device_);
        RegisterMainClass(nullptr);
        CreateMainWindow(nullptr, win::SW_SHOWNORMAL);
        hWnd_ = g_hWndMain;
    }
    ~Game() {
        if (win::IsWindow(hWnd_) && !quit_) win::DestroyWindow(hWnd_);
        EndRun();
        SetAllocFailAfter(-1);
        chdir(cwd_);
    }
    win::HWND Wnd() const { return hWnd_; }
    void Key(UINT vk, int n = 1) {
        for (int i = 0; i < n; ++i) win::SendMessage(hWnd_, win::WM_KEYDOWN, vk, 1);
    }
    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i) win::SendMessage(hWnd_, win::WM_TIMER, 1, 0);
    }
    // Runs the message loop until the quit: true when it was posted.
    bool Quit() {
        win::MSG msg;
        quit_ = !win::GetMessage(&msg, nullptr, 0, 0);
        return quit_;
    }
    headless::HeadlessDevice& Device() { return device_; }
    // Opens the menu, lets it slide in, and chooses the item.
    void MenuChoose(UINT item) {
        if (bMenuOn == FALSE) Key(win::VK_ESCAPE);
        Tick(7);
        while (uMenuItem != item) Key(win::VK_DOWN);
        Key(win::VK_RETURN);
        Tick(7);
    }

private:
    headless::HeadlessDevice device_;
    char cwd_[4096] = {};
    win::HWND hWnd_ = nullptr;
    bool quit_ = false;
};

}  // namespace story
