// libFuzzer entry: arbitrary bytes as a wave file named by a story, taken
// the way a scene wave takes it: opened through the story-path resolver, its
// format read, the samples found, a buffer made for the format, and the
// samples streamed into it piece by piece and mixed. A failed open leaves
// nothing open; the samples handed out never exceed the "data" chunk.
#include <vector>

#include "fuzzing.h"
#include "sound/WaveFile.h"
#include "platform/dsound.h"

using namespace fuzzing;
using namespace dsound;

// Streams the samples into a looping buffer of the format, as the wave timer does.
static void Stream(HMMIO hmmio, const WAVEFORMATEX* pwfx, MMCKINFO* pckData) {
    // Sized as a scene wave's buffer: 1.2 seconds of the format.
    LPDIRECTSOUNDBUFFER lpDSB = MakeSoundBuffer(pwfx, pwfx->nAvgBytesPerSec * 120u / 100u);
    if (!lpDSB) return;
    const DWORD cbBuffer = lpDSB->GetSize();
    const DWORD cbTotal = pckData->cksize;
    DWORD cbDelivered = 0, dwWrite = 0;
    lpDSB->Play(0, 0, DSBPLAY_LOOPING);
    std::vector<int16_t> mix(2 * 256);
    for (int nRound = 0; nRound < 64; ++nRound) {
        const DWORD cbPiece = std::max<DWORD>(1, cbBuffer / 4);
        void *p1 = nullptr, *p2 = nullptr;
        DWORD cb1 = 0, cb2 = 0;
        if (lpDSB->Lock(dwWrite, cbPiece, &p1, &cb1, &p2, &cb2, 0) != DS_OK) break;
        UINT cbRead = 0, cbRead2 = 0;
        ReadWaveData(hmmio, cb1, static_cast<BYTE*>(p1), pckData, &cbRead);
        if (cb2) ReadWaveData(hmmio, cb2, static_cast<BYTE*>(p2), pckData, &cbRead2);
        lpDSB->Unlock(p1, cb1, p2, cb2);
        Expect(cbRead <= cb1 && cbRead2 <= cb2, "a read of more than was asked");
        cbDelivered += cbRead + cbRead2;
        Expect(cbDelivered <= cbTotal, "more samples than the data chunk holds");
        dwWrite = (dwWrite + cb1 + cb2) % cbBuffer;
        MixAudio(mix.data(), 256);
        if (cbRead + cbRead2 < cb1 + cb2) break;
    }
    lpDSB->Release();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cb) {
    const std::string sPath = PutFile("fuzz.wav", pData, cb);
    HMMIO hmmio = nullptr;
    WAVEFORMATEX* pwfx = nullptr;
    MMCKINFO ckRiff{}, ckData{};
    if (OpenWaveFile(sPath.c_str(), &hmmio, &pwfx, &ckRiff) != 0) {
        Expect(!hmmio && !pwfx, "a failed open left something open");
        return 0;
    }
    Expect(hmmio && pwfx, "an open without its file or format");
    // The format block holds its cbSize extra bytes: touch them all.
    volatile BYTE bSum = 0;
    const BYTE* pb = reinterpret_cast<const BYTE*>(pwfx);
    for (size_t i = 0; i < sizeof(WAVEFORMATEX) + pwfx->cbSize; ++i) bSum = BYTE(bSum + pb[i]);
    if (pwfx->wFormatTag == WAVE_FORMAT_PCM && SeekWaveData(&hmmio, &ckData, &ckRiff) == 0)
        Stream(hmmio, pwfx, &ckData);
    CloseWaveFile(&hmmio, &pwfx);
    Expect(!hmmio && !pwfx, "the close left something open");
    return 0;
}
