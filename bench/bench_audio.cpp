// How soon a sound started by a key reaches the sound driver through the
// SDL device: the time from the request until the audio callback first
// mixes it (the iteration time shown is that delay, measured by hand).
// Runs SDL's disk audio driver writing to /dev/null, which paces the
// callback as a card would, and SDL's dummy video driver; a card adds its
// own output buffer on top.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/sdl/sdldevice.h"

namespace {

using Clock = std::chrono::steady_clock;
std::atomic<bool> g_bRequested{false};
std::atomic<int64_t> g_heardAt{0};  // Clock ticks when the callback saw the request

void Pull(int16_t* pStereo, int nFrames, void*) {
    for (int i = 0; i < 2 * nFrames; ++i) pStereo[i] = 0;
    if (g_bRequested.exchange(false)) g_heardAt = Clock::now().time_since_epoch().count();
}

void BM_KeyToSound(benchmark::State& state) {
    setenv("SDL_AUDIODRIVER", "disk", 0);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 0);
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    sdl::SdlOptions o;
    o.bWindow = true;
    std::string err;
    auto d = sdl::SdlDevice::Open(o, err);
    if (!d || !d->StartAudio(44100, Pull, nullptr)) {
        state.SkipWithError(("no SDL device: " + err).c_str());
        return;
    }
    double worst = 0;
    for (auto _ : state) {
        // Requests fall at random points of the callback's period.
        std::this_thread::sleep_for(std::chrono::microseconds(3000 + std::rand() % 9000));
        g_heardAt = 0;
        const auto t0 = Clock::now();
        g_bRequested = true;
        while (g_heardAt.load() == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
        const double s = std::chrono::duration<double>(Clock::duration(g_heardAt.load()) -
                                                       t0.time_since_epoch()).count();
        worst = std::max(worst, s);
        state.SetIterationTime(s);
    }
    state.counters["worst_ms"] = worst * 1000;
    d->StopAudio();
}
BENCHMARK(BM_KeyToSound)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
