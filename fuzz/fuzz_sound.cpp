// libFuzzer entry: arbitrary bytes as a sound for the importer (WAV of any
// kind, FLAC, Ogg Vorbis, MP3, whatever libsndfile reads). A decoded sound
// has one or two channels, a rate the game plays, whole frames and no more
// than the limit; a refused one gives no samples and a reason.
#include <string>

#include "fuzzing.h"
#include "platform/soundfile.h"

using namespace fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cb) {
    snd::Sound so;
    std::string sWhy;
    if (!snd::DecodeSound(pData, cb, so, sWhy)) {
        Expect(so.samples.empty() && !sWhy.empty(), "a refusal with samples or without its reason");
        return 0;
    }
    Expect(so.nChannels == 1 || so.nChannels == 2, "a sound of other than one or two channels");
    Expect(so.nRate >= 100 && so.nRate <= 200000, "a rate the game does not play");
    Expect(so.samples.size() % size_t(so.nChannels) == 0 && so.samples.size() <= snd::kMaxSamples,
           "samples that are no whole frames, or too many");
    return 0;
}
