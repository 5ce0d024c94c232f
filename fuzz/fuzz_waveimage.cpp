// libFuzzer entry: arbitrary bytes as an in-memory wave image (the program's
// own sounds are such images), parsed as the sound objects parse them: with
// every combination of wanted items, the format and samples found must lie
// inside the image, and a buffer made from them plays and mixes.
#include <vector>

#include "fuzzing.h"
#include "sound/SoundObj.h"
#include "platform/dsound.h"

using namespace fuzzing;
using namespace dsound;

static bool Inside(const void* p, size_t cb, const std::vector<BYTE>& image) {
    const BYTE* b = static_cast<const BYTE*>(p);
    return b >= image.data() && b + cb <= image.data() + image.size();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cb) {
    // A copy of exactly the input's size, so that any read past it is seen.
    const std::vector<BYTE> image(pData, pData + cb);
    for (int nWant = 0; nWant < 8; ++nWant) {
        const WAVEFORMATEX* pFormat = nullptr;
        const BYTE* pSamples = nullptr;
        DWORD cbSamples = 0;
        BOOL bOk = ParseWaveImage(image.data(), image.size(), nWant & 1 ? &pFormat : nullptr,
                                  nWant & 2 ? &pSamples : nullptr, nWant & 4 ? &cbSamples : nullptr);
        if (!bOk) continue;
        if (pFormat) Expect(Inside(pFormat, 16, image), "a format outside the image");
        if (pSamples) Expect(Inside(pSamples, nWant & 4 ? cbSamples : 0, image), "samples outside the image");
        if (nWant != 7) continue;
        LPDIRECTSOUNDBUFFER lpDSB = MakeSoundBuffer(pFormat, cbSamples);
        if (!lpDSB) continue;
        CopyToSoundBuffer(lpDSB, pSamples, cbSamples);
        lpDSB->Play(0, 0, 0);
        std::vector<int16_t> mix(2 * 512);
        MixAudio(mix.data(), 512);
        lpDSB->Release();
    }
    return 0;
}
