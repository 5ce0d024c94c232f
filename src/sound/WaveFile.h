// Wave files read in pieces for the streamed scene waves: open a RIFF WAVE
// file and read its format, find its first sample byte, read on from there,
// close it. The caller's Wave record keeps the handle, the format block and
// the two chunk descriptors; this module keeps nothing of its own.
#pragma once
#include "platform/types.h"
#include "platform/dsound.h"

// An open wave file: a buffered reader over the file (see WaveFile.cpp).
struct WaveReader;
using HMMIO = WaveReader*;

// A chunk as found: identifier, size of its body, the form type (RIFF and
// LIST only), the file offset of the body.
struct MMCKINFO {
    DWORD ckid;
    DWORD cksize;
    DWORD fccType;
    DWORD dwDataOffset;
    DWORD dwFlags;
};

constexpr DWORD MakeFourCC(const char (&s)[5]) {
    return DWORD(BYTE(s[0])) | DWORD(BYTE(s[1])) << 8 | DWORD(BYTE(s[2])) << 16 | DWORD(BYTE(s[3])) << 24;
}

// Results; 0 is success.
inline constexpr LONG WAVERR_NOMEMORY = 0xE000;   // no memory for the format block
inline constexpr LONG WAVERR_CANNOTOPEN = 0xE100; // the file cannot be opened
inline constexpr LONG WAVERR_NOTWAVE = 0xE101;    // not RIFF WAVE, short "fmt ", extra bytes missing
inline constexpr LONG WAVERR_NOFORMAT = 0xE102;   // format fields or extra size unreadable
inline constexpr LONG WAVERR_TRUNCATED = 0xE103;  // the file ends inside the "data" chunk
// Results of the RIFF reader underneath, passed on as they are.
inline constexpr LONG WAVERR_CANNOTREAD = 0x0103;
inline constexpr LONG WAVERR_CHUNKNOTFOUND = 0x0109;

// Opens szFileName (a story name, resolved like every story file). On
// success *phmmio stands after the "fmt " chunk, *ppwfx is the format block
// (WAVEFORMATEX, then cbSize extra bytes) and *pckRiff the RIFF chunk. On
// failure both are null and nothing stays open or allocated.
LONG OpenWaveFile(const char* szFileName, HMMIO* phmmio, dsound::WAVEFORMATEX** ppwfx, MMCKINFO* pckRiff);
// Positions the file at the first sample byte; *pckData describes "data".
// -1 when the seek fails.
LONG SeekWaveData(HMMIO* phmmio, MMCKINFO* pckData, MMCKINFO* pckRiff);
// Reads up to cbWanted sample bytes (no more than pckData->cksize, which is
// lowered by what is taken); *pcbRead receives the count, 0 on failure.
LONG ReadWaveData(HMMIO hmmio, UINT cbWanted, BYTE* pbDest, MMCKINFO* pckData, UINT* pcbRead);
// Frees the format block and closes the file; either may already be null.
LONG CloseWaveFile(HMMIO* phmmio, dsound::WAVEFORMATEX** ppwfx);
