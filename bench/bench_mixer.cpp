// The cost of one audio callback's mix: eight looping buffers resampled to
// 44.1 kHz for 1024 frames (about 23 ms of sound), for the formats the game
// plays (its interface sounds are 8-bit mono at 11,025 Hz, scene waves often
// 16-bit at 22,050 Hz), and the same at the device rate for comparison;
// and with their group's gain below 1 (a volume turned down), whose sum is
// scaled once a pass.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/device.h"
#include "platform/dsound.h"

using namespace dsound;

namespace {

void MixEight(benchmark::State& state, int nBits, int nChannels, DWORD nRate, float fGain = 1.0f) {
    dev::SetDevice(nullptr);
    SetGroupGain(MIXGROUP_SOUND, fGain);
    LPDIRECTSOUND ds = nullptr;
    DirectSoundCreate(nullptr, &ds, nullptr);
    WAVEFORMATEX w = {};
    w.wFormatTag = WAVE_FORMAT_PCM;
    w.nChannels = WORD(nChannels);
    w.nSamplesPerSec = nRate;
    w.nBlockAlign = WORD(nChannels * nBits / 8);
    w.nAvgBytesPerSec = nRate * w.nBlockAlign;
    w.wBitsPerSample = WORD(nBits);
    std::vector<LPDIRECTSOUNDBUFFER> buffers;
    for (int i = 0; i < 8; ++i) {
        // 1.2 seconds, as a scene wave's buffer, filled with a changing signal.
        DSBUFFERDESC d = {sizeof(DSBUFFERDESC), DSBCAPS_STATIC | DSBCAPS_CTRLDEFAULT,
                          w.nAvgBytesPerSec * 120 / 100, 0, &w};
        LPDIRECTSOUNDBUFFER b = nullptr;
        if (ds->CreateSoundBuffer(&d, &b, nullptr) != DS_OK) {
            state.SkipWithError("CreateSoundBuffer failed");
            return;
        }
        void *p1, *p2;
        DWORD n1, n2;
        b->Lock(0, d.dwBufferBytes, &p1, &n1, &p2, &n2, 0);
        for (DWORD j = 0; j < n1; ++j) static_cast<uint8_t*>(p1)[j] = uint8_t(j * (7 + i));
        b->Unlock(p1, n1, p2, n2);
        b->SetCurrentPosition(DWORD(i) * w.nBlockAlign * 100);
        b->Play(0, 0, DSBPLAY_LOOPING);
        buffers.push_back(b);
    }
    std::vector<int16_t> out(2 * 1024);
    for (auto _ : state) {
        MixAudio(out.data(), 1024);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1024);
    for (auto* b : buffers) b->Release();
    ds->Release();
    SetGroupGain(MIXGROUP_SOUND, 1.0f);
}

void BM_Mix8_8bitMono11025(benchmark::State& s) { MixEight(s, 8, 1, 11025); }
void BM_Mix8_16bitMono22050(benchmark::State& s) { MixEight(s, 16, 1, 22050); }
void BM_Mix8_16bitStereo22050(benchmark::State& s) { MixEight(s, 16, 2, 22050); }
void BM_Mix8_16bitStereo44100(benchmark::State& s) { MixEight(s, 16, 2, 44100); }
void BM_Mix8_16bitMono22050_HalfGain(benchmark::State& s) { MixEight(s, 16, 1, 22050, 0.5f); }
BENCHMARK(BM_Mix8_8bitMono11025);
BENCHMARK(BM_Mix8_16bitMono22050);
BENCHMARK(BM_Mix8_16bitStereo22050);
BENCHMARK(BM_Mix8_16bitStereo44100);
BENCHMARK(BM_Mix8_16bitMono22050_HalfGain);

}  // namespace
