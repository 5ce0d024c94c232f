// Sound objects from the program's own wave resources. The resource bytes
// live in the binary for the whole run, so a sound object only points into
// them; its buffers are static and filled once (and again after a loss).
#include "sound/SoundObj.h"

#include <cstring>

#include "common/Global.h"
#include "platform/resource.h"

using namespace dsound;

namespace {

// Least significant byte first, byte by byte, so the address needs no alignment: 24 08 00 00 (hex)
// gives 0x824, or 2084.
DWORD U32(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }

// Reads a buffer's status; a failed read counts as 0.
DWORD StatusOf(LPDIRECTSOUNDBUFFER lpDSB) {
    DWORD dwStatus = 0;
    if (lpDSB->GetStatus(&dwStatus) < 0) dwStatus = 0;
    return dwStatus;
}

}  // namespace

// Walks the chunks after the 12-byte header and stops as soon as all that was asked for is found;
// a null out pointer means not wanted. The results point into pImage, so they live as long as it
// does. Go by the return value: after FALSE one result may already be set.
BOOL ParseWaveImage(const BYTE* pImage, size_t cbImage, const WAVEFORMATEX** ppFormat, const BYTE** ppData,
                    DWORD* pcbData) {
    if (ppFormat) *ppFormat = nullptr;
    if (ppData) *ppData = nullptr;
    if (pcbData) *pcbData = 0;
    if (!pImage || cbImage < 12 || std::memcmp(pImage, "RIFF", 4) != 0 || std::memcmp(pImage + 8, "WAVE", 4) != 0)
        return FALSE;
    const bool bWantFormat = ppFormat != nullptr, bWantData = ppData || pcbData;
    bool bFormatFound = false, bDataFound = false;
    // The RIFF size counts from byte 8: a size of 1036 ends the walk at 1044. 64 bits keep this
    // sum and the positions below from wrapping on huge sizes.
    const uint64_t nEnd = 8 + uint64_t(U32(pImage + 4));
    for (uint64_t nPos = 12; nPos < nEnd;) {
        if (nPos + 8 > cbImage) return FALSE;  // the image ends before the RIFF chunk says
        const BYTE* pChunk = pImage + nPos;
        const DWORD cb = U32(pChunk + 4);
        const uint64_t nBody = nPos + 8;
        // The first chunk of each kind counts; later ones are stepped over like unknown chunks.
        if (std::memcmp(pChunk, "fmt ", 4) == 0 && bWantFormat && !bFormatFound) {
            // The buffer reads 16 bytes of format: they must lie in the image.
            if (cb < 14 || nBody + 16 > cbImage) return FALSE;
            *ppFormat = reinterpret_cast<const WAVEFORMATEX*>(pChunk + 8);
            bFormatFound = true;
            if (bDataFound || !bWantData) return TRUE;
        } else if (std::memcmp(pChunk, "data", 4) == 0 && bWantData && !bDataFound) {
            if (nBody + cb > cbImage) return FALSE;
            if (ppData) *ppData = pChunk + 8;
            if (pcbData) *pcbData = cb;
            bDataFound = true;
            if (bFormatFound || !bWantFormat) return TRUE;
        }
        // Chunks start at even offsets, so an odd size is followed by a pad byte: a body at 44 of
        // 5 bytes puts the next chunk at 50.
        nPos = nBody + cb + (cb & 1);
    }
    return FALSE;
}

BOOL FindWaveResource(const void* hModule, const char* szName, const WAVEFORMATEX** ppFormat, const BYTE** ppData,
                      DWORD* pcbData) {
    const uint8_t* pImage = nullptr;
    size_t cbImage = 0;
    if (hModule != nullptr || !win::FindResource(szName, "WAV", &pImage, &cbImage)) return FALSE;
    return ParseWaveImage(pImage, cbImage, ppFormat, ppData, pcbData);
}

// Fills the buffer from its start. Lock may hand the range back in two parts: for 1000 bytes split
// 600 and 400, the second part takes the data from byte 600 on. Unlock needs the same pointers and
// sizes that Lock gave.
BOOL CopyToSoundBuffer(LPDIRECTSOUNDBUFFER lpDSB, const BYTE* pData, DWORD cbData) {
    if (!lpDSB || !pData || cbData == 0) return FALSE;
    void *p1 = nullptr, *p2 = nullptr;
    DWORD cb1 = 0, cb2 = 0;
    if (lpDSB->Lock(0, cbData, &p1, &cb1, &p2, &cb2, 0) < 0) return FALSE;
    std::memcpy(p1, pData, cb1);
    if (cb2 != 0) std::memcpy(p2, pData + cb1, cb2);
    lpDSB->Unlock(p1, cb1, p2, cb2);
    return TRUE;
}

// The caller owns the returned buffer and must release it. One that cannot be filled is released
// here, so none is returned without its sound.
LPDIRECTSOUNDBUFFER CreateResourceBuffer(LPDIRECTSOUND lpDS, const char* szName) {
    const WAVEFORMATEX* pFormat = nullptr;
    const BYTE* pData = nullptr;
    DWORD cbData = 0;
    if (!lpDS || !FindWaveResource(nullptr, szName, &pFormat, &pData, &cbData)) return nullptr;
    DSBUFFERDESC dsbd{};
    dsbd.dwSize = 20;
    dsbd.dwFlags = DSBCAPS_STATIC | DSBCAPS_CTRLDEFAULT;
    dsbd.dwBufferBytes = cbData;
    dsbd.dwReserved = 0;
    dsbd.lpwfxFormat = pFormat;
    LPDIRECTSOUNDBUFFER lpDSB = nullptr;
    if (lpDS->CreateSoundBuffer(&dsbd, &lpDSB, nullptr) < 0) return nullptr;
    if (!CopyToSoundBuffer(lpDSB, pData, cbData)) {
        lpDSB->Release();
        return nullptr;
    }
    return lpDSB;
}

// The first buffer is filled from the resource and the others are duplicated from it, each falling
// back to a buffer of its own when that fails. If the fallback fails too, the whole object is
// dropped.
HSNDOBJ CreateSoundObject(LPDIRECTSOUND lpDS, const char* szName, int nBuffers) {
    const WAVEFORMATEX* pFormat = nullptr;
    const BYTE* pData = nullptr;
    DWORD cbData = 0;
    if (!FindWaveResource(nullptr, szName, &pFormat, &pData, &cbData)) return nullptr;
    if (nBuffers < 1) nBuffers = 1;
    // The record and its buffer slots are one allocation, so a single FreeRecord releases both.
    HSNDOBJ hso = static_cast<HSNDOBJ>(
        AllocRecord(sizeof(SoundObject) + size_t(nBuffers) * sizeof(LPDIRECTSOUNDBUFFER)));
    if (!hso) return nullptr;
    hso->nBuffers = nBuffers;
    // Kept so that GetFreeBuffer can fill a lost buffer again without another search.
    hso->pData = pData;
    hso->cbData = cbData;
    hso->apBuffer[0] = CreateResourceBuffer(lpDS, szName);
    for (int i = 1; i < nBuffers; ++i) {
        // The null test comes first: without a device the first slot is empty, and lpDS must not
        // be used.
        if (!hso->apBuffer[0] || lpDS->DuplicateSoundBuffer(hso->apBuffer[0], &hso->apBuffer[i]) < 0) {
            hso->apBuffer[i] = CreateResourceBuffer(lpDS, szName);
            if (!hso->apBuffer[i]) {
                DestroySoundObject(hso);
                return nullptr;
            }
        }
    }
    return hso;
}

// Also clears up a half-built object from CreateSoundObject, so slots not filled yet must be null.
void DestroySoundObject(HSNDOBJ hso) {
    if (!hso) return;
    for (int i = 0; i < hso->nBuffers; ++i)
        if (hso->apBuffer[i]) {
            hso->apBuffer[i]->Release();
            hso->apBuffer[i] = nullptr;
        }
    FreeRecord(hso);
}

// Gives a buffer ready to be started, still owned by the object. An idle current buffer is used
// again; a playing one makes the turn pass to the next slot, the one whose turn lies furthest
// back.
LPDIRECTSOUNDBUFFER GetFreeBuffer(HSNDOBJ hso) {
    if (!hso) return nullptr;
    LPDIRECTSOUNDBUFFER lpDSB = hso->apBuffer[hso->nCurrent];
    if (!lpDSB) return nullptr;
    DWORD dwStatus = StatusOf(lpDSB);
    if (dwStatus & DSBSTATUS_PLAYING) {
        // A lone buffer is never cut off: the caller gets null while it plays.
        if (hso->nBuffers == 1) return nullptr;
        // With three buffers, slot 2 is followed by slot 0.
        if (++hso->nCurrent >= hso->nBuffers) hso->nCurrent = 0;
        lpDSB = hso->apBuffer[hso->nCurrent];
        if (lpDSB) {
            dwStatus = StatusOf(lpDSB);
            if (dwStatus & DSBSTATUS_PLAYING) {
                // Just one step is taken, so if this one plays too, its sound is cut short and it
                // starts over from the beginning.
                lpDSB->Stop();
                lpDSB->SetCurrentPosition(0);
            }
        }
    }
    // dwStatus belongs to the buffer chosen above, whichever that was. Restore brings back the
    // memory but not the sound in it, hence the second copy.
    if (lpDSB && (dwStatus & DSBSTATUS_BUFFERLOST)) {
        if (lpDSB->Restore() < 0 || !CopyToSoundBuffer(lpDSB, hso->pData, hso->cbData)) return nullptr;
    }
    return lpDSB;
}
