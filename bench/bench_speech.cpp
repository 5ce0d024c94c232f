// Self-voicing's cost on the window thread: the pronunciation pass and the
// synthesis of one piece of text (a short line, a typical piece of the demo,
// a long piece of four sentences), with the seconds of speech each gives.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "player/Pronounce.h"
#include "sound/Speech.h"

namespace {

const char* const kPieces[] = {
    "어느 쪽으로 갈까?",
    "멀리서 종소리가 들려온다. 누군가 나를 부르는 것 같다.",
    "해가 지는 언덕 위에 바람이 분다. 멀리서 종소리가 들려온다. 누군가 나를 부르는 것 같다. "
    "나는 천천히 걸음을 옮겼다. 2027년 10월, 12시 30분이었다.",
};

void Synthesise(benchmark::State& state) {
    const std::string text = PronounceText(kPieces[state.range(0)]);
    std::vector<short> samples;
    int nRate = 0;
    if (!SynthesiseSpeech(text, &samples, &nRate)) {
        state.SkipWithError("no synthesiser");
        return;
    }
    for (auto _ : state) {
        SynthesiseSpeech(text, &samples, &nRate);
        benchmark::DoNotOptimize(samples.data());
    }
    state.counters["speech_s"] = double(samples.size()) / nRate;
    state.counters["chars"] = double(std::string(kPieces[state.range(0)]).size()) / 3;
}
BENCHMARK(Synthesise)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void Pronounce(benchmark::State& state) {
    const std::string text = kPieces[state.range(0)];
    for (auto _ : state) benchmark::DoNotOptimize(PronounceText(text));
}
BENCHMARK(Pronounce)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace
