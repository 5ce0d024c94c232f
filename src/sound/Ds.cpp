// Interface sounds and scene waves over the sound buffer layer.
//
// The six interface sounds are static buffers filled once from the
// program's resources. Scene waves stream: each gets a looping buffer of 1.2
// seconds, filled when the list is loaded; a 50 ms multimedia timer writes,
// behind the play cursor, what has just been played, reading on in the wave
// file, then silence once the data is used up, and stops the wave when the
// rest of its sound has played.
//
// Threads: the window thread loads, starts, stops and frees waves; the timer
// thread refills them. The list's shape changes only while no timer runs.
// The guard word serialises the servicing of a wave: the timer takes it for
// each wave and gives up the tick when it is taken; the window thread takes
// it (waiting out one wave's servicing) around any change of a wave while
// the timer runs. With no timer the guard stays taken and nobody waits.
#include "sound/Ds.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <thread>

#include "common/Checkreg.h"
#include "common/Global.h"
#include "common/Stfile.h"
#include "platform/check.h"
#include "platform/cp949.h"
#include "platform/mmtimer.h"
#include "platform/path.h"
#include "platform/trace.h"
#include "sound/Sndfinfo.h"
#include "sound/WaveFile.h"

using namespace dsound;

// The sound object and the interface sounds: from InitDirectSound to FreeDirectSound.
LPDIRECTSOUND lpDS = nullptr;
HSNDOBJ hsoMenuMove, hsoMenuSelected, hsoSelectorMove, hsoMenuOut, hsoNextText, hsoForGetIt;

// The interface sounds in the order they are made and destroyed; the name
// is the handle's, as the trace reports it.
static const struct {
    HSNDOBJ* phso;
    const char* szResource;
    int nBuffers;
    const char* szName;
} aSounds[] = {
    {&hsoMenuMove, "MENUMOVE", 1, "hsoMenuMove"},
    {&hsoMenuSelected, "MENUSELECTED", 1, "hsoMenuSelected"},
    {&hsoSelectorMove, "SELECTORMOVE", 2, "hsoSelectorMove"},
    {&hsoMenuOut, "MENUOUT", 1, "hsoMenuOut"},
    {&hsoNextText, "NEXTTEXT", 2, "hsoNextText"},
    {&hsoForGetIt, "FORGETIT", 1, "hsoForGetIt"},
};

// Test hook: set by tests only.
static BOOL bInitFailForTest = FALSE;

struct Wave {
    WAVEFORMATEX* pwfx;  // format block, owned while bFileOpen
    HMMIO hmmio;         // the open wave file
    MMCKINFO ckData;     // cksize counts the data bytes not yet read
    MMCKINFO ckRiff;
    DWORD cbBuffer;      // 1.2 seconds of sound
    DWORD dwNextWrite;   // where the next refill starts: the play cursor at the last one
    DWORD cbRemain;      // once bEnd: sound still ahead of the cursor
    BOOL bDone;          // played out, stopped, or a placeholder
    BOOL bEnd;           // all data read; only silence is written now
    int nParam;
    BOOL bFileOpen;
    BOOL bPlaying;       // Play issued and not stopped since
    LPDIRECTSOUNDBUFFER lpDSB;  // null for a placeholder
    Wave* pPrev;
    Wave* pNext;
};

// The wave list of the entry on screen: from LoadWaves to FreeWaves.
static Wave* pWaveHead = nullptr;
// Set by the first complete load; never cleared.
static BOOL bWaveListReady = FALSE;
// Set when the last wave is stopped; cleared by a complete load (and by the game flow).
std::atomic<BOOL> bLastWaveStopped{FALSE};
// The wave timer: from InstallWaveTimer to RemoveWaveTimer.
static BOOL bTimerInstalled = FALSE;
static UINT uTimerID = 0;
// 0: free, 1: taken. Taken whenever no timer is installed.
static std::atomic<LONG> lTimerGuard{1};

// ---------------------------------------------------------------- interface sounds

void SetSoundInitFailForTest(BOOL bFail) { bInitFailForTest = bFail; }

BOOL DsFatalError(win::HWND hWnd) {
    FreeDirectSound();
    ErrorBox("심각한 에러");
    win::DestroyWindow(hWnd);
    return FALSE;
}

BOOL InitDirectSound(win::HWND hWnd) {
    if (bInitFailForTest) return DsFatalError(hWnd);
    if (DirectSoundCreate(nullptr, &lpDS, nullptr) != DS_OK) {
        lpDS = nullptr;
        return DsFatalError(hWnd);
    }
    if (lpDS->SetCooperativeLevel(hWnd, DSSCL_NORMAL) != DS_OK) return DsFatalError(hWnd);
    for (const auto& s : aSounds) {
        *s.phso = CreateSoundObject(lpDS, s.szResource, s.nBuffers);
        // The sounds are built into the program: only a broken build or
        // exhausted memory gets here.
        if (!*s.phso) {
            std::fprintf(stderr, "the interface sound %s cannot be made\n", s.szResource);
            return DsFatalError(hWnd);
        }
        for (int i = 0; i < (*s.phso)->nBuffers; ++i) SetBufferGroup((*s.phso)->apBuffer[i], MIXGROUP_SOUND);
    }
    return TRUE;
}

void FreeDirectSound() {
    if (pWaveHead) FreeWaves();
    if (!lpDS) return;
    for (const auto& s : aSounds) {
        DestroySoundObject(*s.phso);
        *s.phso = nullptr;
    }
    lpDS->Release();
    lpDS = nullptr;
}

static const char* SoundName(HSNDOBJ hso) {
    for (const auto& s : aSounds)
        if (*s.phso == hso) return s.szName;
    return "?";
}

BOOL PlaySoundObject(HSNDOBJ hso, DWORD dwFlags) {
    if (!hso) return FALSE;
    BOOL bPlayed = FALSE;
    if (!((dwFlags & DSBPLAY_LOOPING) && hso->nBuffers > 1)) {
        // Not rewound: a buffer that played to its end starts again at 0.
        if (LPDIRECTSOUNDBUFFER lpDSB = GetFreeBuffer(hso)) bPlayed = lpDSB->Play(0, 0, dwFlags) >= 0;
    }
    trace::Sound(SoundName(hso), bPlayed != FALSE);
    return bPlayed;
}

// ---------------------------------------------------------------- scene waves

static void InstallWaveTimer();
static void RemoveWaveTimer();

// Silence: 0x80 for 8-bit samples, 0 for any other width.
static BYTE SilenceOf(const Wave* w) { return w->pwfx && w->pwfx->wBitsPerSample == 8 ? 0x80 : 0; }

static void AppendWave(Wave* w) {
    if (!pWaveHead) {
        pWaveHead = w;
        return;
    }
    Wave* p = pWaveHead;
    while (p->pNext) p = p->pNext;
    p->pNext = w;
    w->pPrev = p;
}

// Why OpenWaveFile refused a file, for the check's report.
static std::string OpenFailure(LONG lResult) {
    switch (lResult) {
        case WAVERR_CANNOTOPEN: return "cannot be opened";
        case WAVERR_NOTWAVE: return "is not a RIFF WAVE file (or its \"fmt \" chunk is too short)";
        case WAVERR_NOFORMAT: return "has a \"fmt \" chunk that is cut short";
        case WAVERR_CHUNKNOTFOUND: return "has no RIFF header or no \"fmt \" chunk";
        case WAVERR_NOMEMORY: return "has a format block too large for memory";
        default: return "cannot be read";
    }
}

// Builds one wave from its file; the message of the failure (the box's
// text), or null. *psWhy (optional) gets the reason in words.
static const char* OpenWave(Wave* w, const char* szFileName, std::string* psWhy = nullptr) {
    std::string sDummy;
    std::string& sWhy = psWhy ? *psWhy : sDummy;
    if (LONG lResult = OpenWaveFile(szFileName, &w->hmmio, &w->pwfx, &w->ckRiff); lResult != 0) {
        sWhy = OpenFailure(lResult);
        return "웨이브 파일 열기 실패";
    }
    w->bFileOpen = TRUE;
    const WAVEFORMATEX& f = *w->pwfx;
    if (f.wFormatTag != WAVE_FORMAT_PCM) {
        sWhy = "is not PCM (format tag " + std::to_string(f.wFormatTag) + "; only 1, PCM, plays): convert it to PCM";
        return "PCM 방식의 웨이브 파일이 아님";
    }
    if (SeekWaveData(&w->hmmio, &w->ckData, &w->ckRiff) != 0) {
        sWhy = "has no \"data\" chunk";
        return "청크 찾기 실패";
    }
    w->cbBuffer = f.nAvgBytesPerSec * 120u / 100u;
    DSBUFFERDESC dsbd{};
    dsbd.dwSize = 20;
    dsbd.dwFlags = DSBCAPS_STATIC | DSBCAPS_CTRLDEFAULT;
    dsbd.dwBufferBytes = w->cbBuffer;
    dsbd.dwReserved = 0;
    dsbd.lpwfxFormat = w->pwfx;
    if (!lpDS || lpDS->CreateSoundBuffer(&dsbd, &w->lpDSB, nullptr) != DS_OK) {
        w->lpDSB = nullptr;
        sWhy = "has a format the sound layer does not play (" + std::to_string(f.nChannels) + " channels, " +
               std::to_string(f.wBitsPerSample) + " bits, " + std::to_string(f.nSamplesPerSec) + " Hz, " +
               std::to_string(f.nAvgBytesPerSec) + " bytes a second, blocks of " + std::to_string(f.nBlockAlign) +
               "): it plays PCM of 1 or 2 channels, 8 or 16 bits, " + std::to_string(DSBFREQUENCY_MIN) + " to " +
               std::to_string(DSBFREQUENCY_MAX) + " Hz, with block and byte rates that agree";
        return "다이렉트사운드버퍼 생성 실패";
    }
    SetBufferGroup(w->lpDSB, MIXGROUP_WAVE);
    // The first fill: the whole buffer; a wave shorter than it is padded,
    // and all of its sound is still to play.
    w->bEnd = FALSE;
    w->cbRemain = 0;
    void *p1 = nullptr, *p2 = nullptr;
    DWORD cb1 = 0, cb2 = 0;
    if (w->lpDSB->Lock(0, w->cbBuffer, &p1, &cb1, &p2, &cb2, 0) != DS_OK) {
        ErrorBoxForFile("사운드버퍼에 락을 거는데 실패함", szFileName, nullptr);
    } else {
        if (cb1 != 0) {
            UINT cbRead = 0;
            ReadWaveData(w->hmmio, cb1, static_cast<BYTE*>(p1), &w->ckData, &cbRead);
            if (cbRead < cb1) {
                std::memset(static_cast<BYTE*>(p1) + cbRead, SilenceOf(w), cb1 - cbRead);
                w->bEnd = TRUE;
                w->cbRemain = cbRead;
            }
        }
        w->lpDSB->Unlock(p1, cb1, p2, cb2);
    }
    w->dwNextWrite = 0;
    w->bDone = FALSE;
    w->bPlaying = FALSE;
    return nullptr;
}

static void DiscardWave(Wave* w) {
    if (w->lpDSB) w->lpDSB->Release();
    if (w->bFileOpen) CloseWaveFile(&w->hmmio, &w->pwfx);
    FreeRecord(w);
}

BOOL LoadWaves(const char* szWaveInfo) {
    REQUIRE(pWaveHead == nullptr);
    if (!LoadWaveInfo(szWaveInfo)) return FALSE;
    for (WaveInfo* pInfo = GetWaveInfoHead(); pInfo; pInfo = pInfo->pNext) {
        Wave* w = static_cast<Wave*>(AllocRecord(sizeof(Wave)));
        if (!w) {
            FreeWaveInfo();
            FatalError("out of memory while loading the scene waves");
            return FALSE;
        }
        if (IsNull(pInfo->szFileName)) {
            // A step without sound: nothing starts, stops or refills it.
            w->bPlaying = TRUE;
            w->bDone = TRUE;
        } else if (const char* szFailure = OpenWave(w, pInfo->szFileName)) {
            DiscardWave(w);
            const std::string sName = pInfo->szFileName;
            const std::string sPlace = Cp949ToUtf8(szWaveInfo) + ":" + std::to_string(pInfo->nLine) + ":" +
                                       std::to_string(pInfo->nColumn);
            FreeWaveInfo();
            ErrorBoxForFile(szFailure, sName.c_str(), sPlace.c_str());
            return TRUE;
        }
        w->nParam = pInfo->nParam;
        AppendWave(w);
    }
    bWaveListReady = TRUE;
    FreeWaveInfo();
    InstallWaveTimer();
    bLastWaveStopped = FALSE;
    return TRUE;
}

// Window thread: keeps the timer off the waves while one is changed. The
// timer holds the guard only while it services one wave, never waiting.
static void LockWaves() {
    if (!bTimerInstalled) return;
    while (lTimerGuard.exchange(1) == 1) std::this_thread::yield();
}

static void UnlockWaves() {
    if (bTimerInstalled) lTimerGuard.exchange(0);
}

static Wave* NthWave(int n) {
    Wave* w = pWaveHead;
    for (int i = 0; i < n && w; ++i) w = w->pNext;
    return w;
}

static int IndexOf(const Wave* w) {
    int n = 0;
    for (const Wave* p = pWaveHead; p && p != w; p = p->pNext) ++n;
    return n;
}

BOOL PlayWave(int n) {
    if (bLastWaveStopped || !pWaveHead || !bWaveListReady) return TRUE;
    Wave* w = NthWave(n);
    if (!w) return TRUE;  // past the list: nothing to start
    LockWaves();
    BOOL bResult = FALSE;
    if (w->bPlaying) {
        // already playing: nothing changes
    } else if (!w->lpDSB) {
        w->bPlaying = FALSE;
    } else if (w->bDone) {
        // Finished (played out or stopped): its file is closed and nothing
        // would refill the buffer, which would only repeat its last second.
    } else {
        w->lpDSB->SetCurrentPosition(0);
        w->lpDSB->Play(0, 0, DSBPLAY_LOOPING);
        w->bPlaying = TRUE;
        bResult = TRUE;
    }
    UnlockWaves();
    if (bResult) trace::Wave("play", n);
    return bResult;
}

// Stops a wave for good and closes its file; TRUE when it was playing.
static BOOL FinishWave(Wave* w) {
    w->bDone = TRUE;
    BOOL bStopped = w->bPlaying;
    if (w->bPlaying) {
        w->bPlaying = FALSE;
        w->lpDSB->Stop();
    }
    if (w->bFileOpen) {
        CloseWaveFile(&w->hmmio, &w->pwfx);
        w->bFileOpen = FALSE;
    }
    return bStopped;
}

void StopWave(int n) {
    if (bLastWaveStopped || !pWaveHead) return;
    Wave* w = NthWave(n);
    if (!w) return;
    LockWaves();
    if (!w->pNext) bLastWaveStopped = TRUE;
    BOOL bStopped = w->bDone ? FALSE : FinishWave(w);
    UnlockWaves();
    if (bStopped) trace::Wave("stop", n);
}

// Timer thread, holding the guard: a wave whose sound has played out.
static void EndWave(Wave* w) {
    if (bLastWaveStopped || !pWaveHead) return;
    if (FinishWave(w)) trace::Wave("stop", IndexOf(w));
}

// Fills a locked piece: file data, then silence once the data runs out.
// Returns the bytes of data written.
static UINT FillPiece(Wave* w, void* pv, DWORD cb) {
    UINT cbRead = 0;
    ReadWaveData(w->hmmio, cb, static_cast<BYTE*>(pv), &w->ckData, &cbRead);
    if (cbRead < cb) std::memset(static_cast<BYTE*>(pv) + cbRead, SilenceOf(w), cb - cbRead);
    return cbRead;
}

// One wave's turn of a timer tick, with the guard held.
static void ServiceWave(Wave* w) {
    DWORD dwPlay = 0;
    if (w->lpDSB->GetCurrentPosition(&dwPlay, nullptr) != DS_OK) return;
    if (dwPlay == w->dwNextWrite) return;  // nothing played since the last visit
    if (w->bEnd && w->cbRemain == 0) {
        w->bDone = TRUE;
        if (w->bFileOpen) EndWave(w);
        return;
    }
    const DWORD dwOld = w->dwNextWrite;
    const DWORD cbDelta = dwPlay - dwOld + (dwOld > dwPlay ? w->cbBuffer : 0);
    void *p1 = nullptr, *p2 = nullptr;
    DWORD cb1 = 0, cb2 = 0;
    if (w->lpDSB->Lock(dwOld, cbDelta, &p1, &cb1, &p2, &cb2, 0) != DS_OK) return;
    if (w->bEnd) {
        // Draining: silence over what was played, counting the rest down.
        w->cbRemain = w->cbRemain < cbDelta ? 0 : w->cbRemain - cbDelta;
        std::memset(p1, SilenceOf(w), cb1);
        if (cb2 != 0) std::memset(p2, SilenceOf(w), cb2);
    } else {
        void* apv[2] = {p1, p2};
        DWORD acb[2] = {cb1, cb2};
        for (int i = 0; i < 2; ++i) {
            if (acb[i] == 0) continue;
            // Once the data has ended, the rest is silence.
            if (w->bEnd) {
                std::memset(apv[i], SilenceOf(w), acb[i]);
            } else if (FillPiece(w, apv[i], acb[i]) < acb[i]) {
                w->bEnd = TRUE;
                w->cbRemain = dwOld - dwPlay + (dwOld < dwPlay ? w->cbBuffer : 0);
            }
        }
    }
    w->lpDSB->Unlock(p1, cb1, p2, cb2);
    w->dwNextWrite = dwOld + cbDelta >= w->cbBuffer ? dwOld + cbDelta - w->cbBuffer : dwOld + cbDelta;
}

static void WaveTimerProc(UINT, UINT, mm::DWORD_PTR, mm::DWORD_PTR, mm::DWORD_PTR) {
    if (!pWaveHead || !bWaveListReady) return;
    for (Wave* w = pWaveHead; w; w = w->pNext) {
        // The guard first: bDone is the window thread's to change as well.
        if (lTimerGuard.exchange(1) == 1) return;  // taken: give up this tick
        if (!w->bDone) ServiceWave(w);
        lTimerGuard.exchange(0);
    }
}

static void InstallWaveTimer() {
    REQUIRE(bTimerInstalled == FALSE);
    if (mm::timeBeginPeriod(50) != mm::TIMERR_NOERROR) {
        bTimerInstalled = FALSE;
        return;
    }
    lTimerGuard.exchange(0);
    uTimerID = mm::timeSetEvent(50, 10, WaveTimerProc, 0, mm::TIME_PERIODIC);
    if (uTimerID != 0) {
        bTimerInstalled = TRUE;
    } else {
        lTimerGuard.exchange(1);
        mm::timeEndPeriod(50);
    }
}

static void RemoveWaveTimer() {
    if (!bTimerInstalled) return;
    mm::timeKillEvent(uTimerID);
    mm::timeEndPeriod(50);
    // A servicing still under way ends at its next attempt; the guard then
    // stays taken until the next timer.
    while (lTimerGuard.exchange(1) == 1) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    bTimerInstalled = FALSE;
}

int CountWaves() {
    int n = 0;
    for (const Wave* w = pWaveHead; w; w = w->pNext) ++n;
    return n;
}

BOOL IsWavePlaying(int n) {
    Wave* w = NthWave(n);
    if (!w) return FALSE;
    LockWaves();
    const BOOL bPlaying = w->bPlaying && !w->bDone;
    UnlockWaves();
    return bPlaying;
}

void FreeWaves() {
    if (!pWaveHead) return;
    RemoveWaveTimer();
    while (pWaveHead) {
        Wave* w = pWaveHead;
        pWaveHead = w->pNext;
        if (pWaveHead) pWaveHead->pPrev = nullptr;
        DiscardWave(w);
    }
}

// ---------------------------------------------------------------- --check

// A wave file opened, its buffer made and all of its data read, as the scene
// waves do; a failure is reported where the file was named, with its reason.
static void CheckWaveFile(const char* szName) {
    if (!StFileExists(szName)) return;
    const bool bOwnSound = lpDS == nullptr;
    if (bOwnSound && DirectSoundCreate(nullptr, &lpDS, nullptr) != DS_OK) return;
    Wave* w = static_cast<Wave*>(AllocRecord(sizeof(Wave)));
    std::string sWhy;
    if (!w) {
        CheckReportFile(szName, FALSE, "cannot be checked: out of memory");
    } else if (const char* szFailure = OpenWave(w, szName, &sWhy)) {
        CheckReportFile(szName, FALSE, "%s; in play the wave list stops with \"%s\"", sWhy.c_str(), szFailure);
    } else {
        // Read again from the first sample byte, all of it, as the refills would.
        MMCKINFO ckData{};
        std::vector<BYTE> abChunk(65536);
        UINT cbRead = 0;
        LONG lResult = SeekWaveData(&w->hmmio, &ckData, &w->ckRiff);
        const DWORD cbData = ckData.cksize;
        while (lResult == 0 && ckData.cksize > 0)
            lResult = ReadWaveData(w->hmmio, UINT(abChunk.size()), abChunk.data(), &ckData, &cbRead);
        if (lResult == WAVERR_TRUNCATED) {
            std::string sPath;
            std::error_code ec;
            win::ResolveStoryPath(szName, sPath);
            const uintmax_t cbFile = std::filesystem::file_size(sPath, ec);
            const uintmax_t cbThere = !ec && cbFile > ckData.dwDataOffset ? cbFile - ckData.dwDataOffset : 0;
            CheckReportFile(szName, FALSE,
                            "is cut short: its \"data\" chunk says %lu bytes, but the file holds only %lu of "
                            "them (in play the wave is silent or stops early)",
                            (unsigned long)cbData, (unsigned long)cbThere);
        } else if (lResult != 0) {
            CheckReportFile(szName, FALSE, "cannot be read to the end of its data");
        }
    }
    if (w) DiscardWave(w);
    if (bOwnSound) {
        lpDS->Release();
        lpDS = nullptr;
    }
}

[[maybe_unused]] static const bool bWaveCheckerRegistered = (CheckRegisterFileKind("wave", CheckWaveFile), true);
