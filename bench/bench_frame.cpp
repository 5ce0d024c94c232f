// Cost of one 41 ms frame of the bundled demo story: the title with the
// menu at rest, a scene entry with its picture and text box, and a choice
// list. Each iteration is a whole DrawFrame: fill, picture, overlay, panel,
// text, wait cursor or choices, menu, flip and present. Each case first
// checks that the frame shows what its name says, and stops otherwise.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include "common/Global.h"
#include "app/Main.h"
#include "game/Gameproc.h"
#include "graphics/Sprite.h"
#include "platform/device.h"
#include "platform/headless/headless.h"
#include "platform/win.h"

namespace {

struct DemoGame {
    headless::HeadlessDevice device{nullptr, nullptr};
    DemoGame() {
        chdir(MORIVEL_SOURCE_DIR "/tests/reference/story");
        BeginRun(&device);
        RegisterMainClass(nullptr);
        CreateMainWindow(nullptr, win::SW_SHOWNORMAL);
        Tick(7);
    }
    ~DemoGame() {
        win::DestroyWindow(g_hWndMain);
        EndRun();
    }
    void Tick(int n) {
        for (int i = 0; i < n; ++i) win::SendMessage(g_hWndMain, win::WM_TIMER, 1, 0);
    }
    void Key(UINT vk, int n = 1) {
        for (int i = 0; i < n; ++i) win::SendMessage(g_hWndMain, win::WM_KEYDOWN, vk, 1);
    }
    // Whether the shown frame has the current picture's pixel at (x, y).
    bool ShowsPicture(int x, int y) {
        Sprite* p = pSpriteHead;
        for (int i = 0; p && i < nCurSprite; ++i) p = p->pNext;
        if (!p || !p->lpDDSSprite) return false;
        ddraw::LPDIRECTDRAWSURFACE s = p->lpDDSSprite;
        return device.Screen()[size_t(y) * 640 + x] == s->Bits()[size_t(y) * s->Width() + x];
    }
    // Whether line n of the text box has any text (black) pixels.
    bool ShowsTextLine(int n) {
        const auto& px = device.Screen();
        for (int y = rcText.top + n * nCharHeight; y < rcText.top + (n + 1) * nCharHeight; ++y)
            for (int x = rcText.left; x < 600; ++x)
                if (px[size_t(y) * 640 + x] == 0) return true;
        return false;
    }
};

void BM_FrameTitleWithMenu(benchmark::State& state) {
    DemoGame g;
    g.Tick(1);
    if (uKeyStatus != KS_MENU || !g.ShowsPicture(500, 400))
        state.SkipWithError("the title with its menu at rest is not shown");
    for (auto _ : state) g.Tick(1);
}
BENCHMARK(BM_FrameTitleWithMenu)->Unit(benchmark::kMicrosecond);

void BM_FrameSceneWithText(benchmark::State& state) {
    DemoGame g;
    g.Key(win::VK_RETURN);
    g.Key(win::VK_SPACE, 2);  // three pieces of text shown
    g.Tick(8);
    if (uCntGameStatus != GS_PLAYING || !g.ShowsPicture(500, 400) || !g.ShowsTextLine(2))
        state.SkipWithError("the scene's picture and three lines of text are not shown");
    for (auto _ : state) g.Tick(1);
}
BENCHMARK(BM_FrameSceneWithText)->Unit(benchmark::kMicrosecond);

void BM_FrameChoiceList(benchmark::State& state) {
    DemoGame g;
    g.Key(win::VK_RETURN);
    g.Key(win::VK_SPACE, 6);
    g.Tick(8);
    // The demo's choice entry has no picture: two boxes over black.
    const std::vector<uint16_t> shown = g.device.Screen();
    size_t nLit = 0;
    for (int y = 142; y < 192; ++y)
        for (int x = 0; x < 420; ++x) nLit += shown[size_t(y) * 640 + x] != 0;
    if (uCntGameStatus != GS_CHOICE || nChoiceCount != 2 || nLit < 420 * 40)
        state.SkipWithError("the demo did not reach its choice list");
    for (auto _ : state) g.Tick(1);
}
BENCHMARK(BM_FrameChoiceList)->Unit(benchmark::kMicrosecond);

}  // namespace
