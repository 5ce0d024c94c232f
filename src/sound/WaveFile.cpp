// Wave files read in pieces. Underneath is a small buffered RIFF reader: an
// 8 KB buffer over the file, chunk descent (with a search bounded by the
// parent chunk and by the file) and ascent. Sample reads take bytes straight
// from the buffer and touch the file only when it runs dry, since the wave
// timer reads every 50 ms.
#include "sound/WaveFile.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "common/Global.h"
#include "platform/path.h"

struct WaveReader {
    std::FILE* fp;
    uint64_t nBufPos;  // file offset of abBuf[0]
    size_t nNext;      // next byte to hand out
    size_t nEnd;       // bytes in the buffer
    BYTE abBuf[8192];
};

namespace {

const DWORD kRiff = MakeFourCC("RIFF");
const DWORD kList = MakeFourCC("LIST");
const DWORD kWave = MakeFourCC("WAVE");
const DWORD kFmt = MakeFourCC("fmt ");
const DWORD kData = MakeFourCC("data");

DWORD U32(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }

uint64_t Tell(const WaveReader* h) { return h->nBufPos + h->nNext; }

// Refills the buffer from the current position; FALSE on a read error
// (the end of the file is not one: the buffer is then empty).
BOOL Advance(WaveReader* h) {
    h->nBufPos += h->nEnd;
    h->nNext = 0;
    h->nEnd = std::fread(h->abBuf, 1, sizeof h->abBuf, h->fp);
    return std::ferror(h->fp) ? FALSE : TRUE;
}

// Copies up to cb bytes; returns how many came. *pbError (optional) tells a
// read error from the end of the file.
size_t Read(WaveReader* h, void* pDest, size_t cb, BOOL* pbError = nullptr) {
    BYTE* d = static_cast<BYTE*>(pDest);
    size_t nDone = 0;
    while (nDone < cb) {
        if (h->nNext == h->nEnd) {
            if (!Advance(h)) {
                if (pbError) *pbError = TRUE;
                break;
            }
            if (h->nEnd == 0) break;
        }
        size_t n = std::min(cb - nDone, h->nEnd - h->nNext);
        std::memcpy(d + nDone, h->abBuf + h->nNext, n);
        h->nNext += n;
        nDone += n;
    }
    return nDone;
}

// Moves to a file offset (past the end is allowed: reads then find nothing).
BOOL Seek(WaveReader* h, uint64_t nPos) {
    if (nPos >= h->nBufPos && nPos <= h->nBufPos + h->nEnd) {
        h->nNext = size_t(nPos - h->nBufPos);
        return TRUE;
    }
    if (nPos > uint64_t(LONG_MAX) || std::fseek(h->fp, long(nPos), SEEK_SET) != 0) return FALSE;
    h->nBufPos = nPos;
    h->nNext = h->nEnd = 0;
    return TRUE;
}

uint64_t ChunkEnd(const MMCKINFO* ck) { return uint64_t(ck->dwDataOffset) + ck->cksize + (ck->cksize & 1); }

// Reads the chunk header at the current position into *ck (and the form
// type of RIFF and LIST chunks). With a parent, the search skips chunks
// until one named ck->ckid, and never looks past the parent's end.
LONG Descend(WaveReader* h, MMCKINFO* ck, const MMCKINFO* pParent, BOOL bFind) {
    DWORD ckidWanted = ck->ckid;
    uint64_t nLimit = pParent ? uint64_t(pParent->dwDataOffset) + pParent->cksize : UINT64_MAX;
    for (;;) {
        uint64_t nPos = Tell(h);
        BYTE ab[8];
        if (nPos + 8 > nLimit || Read(h, ab, 8) < 8) return WAVERR_CHUNKNOTFOUND;
        ck->ckid = U32(ab);
        ck->cksize = U32(ab + 4);
        ck->fccType = 0;
        ck->dwFlags = 0;
        if (nPos + 8 > UINT32_MAX) return WAVERR_CHUNKNOTFOUND;
        ck->dwDataOffset = DWORD(nPos + 8);
        if (!bFind || ck->ckid == ckidWanted) break;
        if (!Seek(h, ChunkEnd(ck))) return WAVERR_CHUNKNOTFOUND;
    }
    if (ck->ckid == kRiff || ck->ckid == kList) {
        BYTE ab[4];
        if (Read(h, ab, 4) < 4) return WAVERR_CANNOTREAD;
        ck->fccType = U32(ab);
    }
    return 0;
}

// Leaves a chunk: the file then stands after its body and pad byte.
LONG Ascend(WaveReader* h, const MMCKINFO* ck) { return Seek(h, ChunkEnd(ck)) ? 0 : WAVERR_CANNOTREAD; }

void Close(WaveReader* h) {
    if (!h) return;
    std::fclose(h->fp);
    delete h;
}

}  // namespace

LONG OpenWaveFile(const char* szFileName, HMMIO* phmmio, dsound::WAVEFORMATEX** ppwfx, MMCKINFO* pckRiff) {
    *ppwfx = nullptr;
    *phmmio = nullptr;
    std::string sPath;
    std::FILE* fp = win::OpenStoryFile(szFileName, sPath, nullptr);
    if (!fp) return WAVERR_CANNOTOPEN;
    WaveReader* h = new (std::nothrow) WaveReader;
    if (!h) {
        std::fclose(fp);
        return WAVERR_CANNOTOPEN;
    }
    h->fp = fp;
    h->nBufPos = h->nNext = h->nEnd = 0;

    dsound::WAVEFORMATEX* pwfx = nullptr;
    auto fail = [&](LONG lResult) {
        if (pwfx) FreeRecord(pwfx);
        Close(h);
        return lResult;
    };
    LONG lResult = Descend(h, pckRiff, nullptr, FALSE);
    if (lResult != 0) return fail(lResult);
    if (pckRiff->ckid != kRiff || pckRiff->fccType != kWave) return fail(WAVERR_NOTWAVE);
    MMCKINFO ckFmt{};
    ckFmt.ckid = kFmt;
    lResult = Descend(h, &ckFmt, pckRiff, TRUE);
    if (lResult != 0) return fail(lResult);
    if (ckFmt.cksize < 16) return fail(WAVERR_NOTWAVE);
    BYTE abFields[16];
    if (Read(h, abFields, 16) < 16) return fail(WAVERR_NOFORMAT);
    WORD cbExtra = 0;
    if (abFields[0] != 1 || abFields[1] != 0) {
        // The extra size and the extra bytes must lie inside the chunk; what
        // follows it is another chunk, not format.
        BYTE ab[2];
        if (ckFmt.cksize < 18 || Read(h, ab, 2) < 2) return fail(WAVERR_NOFORMAT);
        cbExtra = WORD(ab[0] | ab[1] << 8);
        if (cbExtra > ckFmt.cksize - 18) return fail(WAVERR_NOTWAVE);
    }
    pwfx = static_cast<dsound::WAVEFORMATEX*>(AllocRecord(sizeof(dsound::WAVEFORMATEX) + cbExtra));
    if (!pwfx) return fail(WAVERR_NOMEMORY);
    BYTE* pb = reinterpret_cast<BYTE*>(pwfx);
    std::memcpy(pb, abFields, 16);
    pwfx->cbSize = cbExtra;
    if (cbExtra != 0 && Read(h, pb + sizeof(dsound::WAVEFORMATEX), cbExtra) < cbExtra) return fail(WAVERR_NOTWAVE);
    lResult = Ascend(h, &ckFmt);
    if (lResult != 0) return fail(lResult);
    *ppwfx = pwfx;
    *phmmio = h;
    return 0;
}

LONG SeekWaveData(HMMIO* phmmio, MMCKINFO* pckData, MMCKINFO* pckRiff) {
    if (!Seek(*phmmio, uint64_t(pckRiff->dwDataOffset) + 4)) return -1;
    pckData->ckid = kData;
    return Descend(*phmmio, pckData, pckRiff, TRUE);
}

LONG ReadWaveData(HMMIO hmmio, UINT cbWanted, BYTE* pbDest, MMCKINFO* pckData, UINT* pcbRead) {
    *pcbRead = 0;
    if (!hmmio) return 1;
    UINT n = std::min<UINT>(cbWanted, pckData->cksize);
    pckData->cksize -= n;
    BOOL bError = FALSE;
    if (Read(hmmio, pbDest, n, &bError) < n) return bError ? WAVERR_CANNOTREAD : WAVERR_TRUNCATED;
    *pcbRead = n;
    return 0;
}

LONG CloseWaveFile(HMMIO* phmmio, dsound::WAVEFORMATEX** ppwfx) {
    if (*ppwfx) {
        FreeRecord(*ppwfx);
        *ppwfx = nullptr;
    }
    if (*phmmio) {
        Close(*phmmio);
        *phmmio = nullptr;
    }
    return 0;
}
