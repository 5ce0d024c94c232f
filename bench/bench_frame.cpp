// Cost of one 41 ms frame of the bundled demo story: the title with the
// menu at rest, a scene entry with its text box, and a choice list. Each
// iteration is a whole DrawFrame: fill, picture, overlay, panel, text,
// wait cursor or choices, menu, flip and present.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include "common/Global.h"
#include "app/Main.h"
#include "game/Gameproc.h"
#include "platform/device.h"
#include "platform/headless/headless.h"
#include "platform/win.h"

namespace {

struct DemoGame {
    headless::HeadlessDevice device{nullptr, nullptr};
    DemoGame() {
        chdir(MORIVEL_SOURCE_DIR "/stories/demo");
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
};

void BM_FrameTitleWithMenu(benchmark::State& state) {
    DemoGame g;
    for (auto _ : state) g.Tick(1);
}
BENCHMARK(BM_FrameTitleWithMenu)->Unit(benchmark::kMicrosecond);

void BM_FrameSceneWithText(benchmark::State& state) {
    DemoGame g;
    g.Key(win::VK_RETURN);
    g.Key(win::VK_SPACE, 2);  // three pieces of text shown
    g.Tick(8);
    for (auto _ : state) g.Tick(1);
}
BENCHMARK(BM_FrameSceneWithText)->Unit(benchmark::kMicrosecond);

void BM_FrameChoiceList(benchmark::State& state) {
    DemoGame g;
    g.Key(win::VK_RETURN);
    g.Key(win::VK_SPACE, 6);
    g.Tick(8);
    if (uCntGameStatus != GS_CHOICE) state.SkipWithError("the demo did not reach its choice list");
    for (auto _ : state) g.Tick(1);
}
BENCHMARK(BM_FrameChoiceList)->Unit(benchmark::kMicrosecond);

}  // namespace
