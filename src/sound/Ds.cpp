// Interface sounds and scene waves. This body keeps the game's semantics
// (which sound is requested, which wave starts and stops, when the last wave
// has been passed) and reports them to the trace; mixing the samples out to
// the sound device is not done here yet.
#include "sound/Ds.h"

#include <string>

#include "app/Global.h"
#include "platform/check.h"
#include "platform/path.h"
#include "platform/trace.h"
#include "sound/Sndfinfo.h"

struct SoundObject {
    const char* szName;  // the handle's name, as the trace reports it
    int nBuffers;
};

// The interface sounds: from InitDirectSound to FreeDirectSound.
static SoundObject soMenuMove{"hsoMenuMove", 1}, soMenuSelected{"hsoMenuSelected", 1},
    soSelectorMove{"hsoSelectorMove", 2}, soMenuOut{"hsoMenuOut", 1},
    soNextText{"hsoNextText", 2}, soForGetIt{"hsoForGetIt", 1};
HSNDOBJ hsoMenuMove, hsoMenuSelected, hsoSelectorMove, hsoMenuOut, hsoNextText, hsoForGetIt;

struct Wave {
    BOOL bDone;     // finished: played out, stopped, or a placeholder
    BOOL bPlaying;  // started and not stopped since
    BOOL bHasBuffer;
    int nParam;
    Wave* pPrev;
    Wave* pNext;
};

// The wave list of the entry on screen: from LoadWaves to FreeWaves.
static Wave* pWaveHead = nullptr;
// Set by the first complete load; never cleared.
static BOOL bWaveListReady = FALSE;
BOOL bLastWaveStopped = FALSE;

// Test hook: set by tests only.
static BOOL bInitFailForTest = FALSE;

void SetSoundInitFailForTest(BOOL bFail) { bInitFailForTest = bFail; }

BOOL DsFatalError(win::HWND hWnd) {
    FreeDirectSound();
    ErrorBox("심각한 에러");
    win::DestroyWindow(hWnd);
    return FALSE;
}

BOOL InitDirectSound(win::HWND hWnd) {
    if (bInitFailForTest) return DsFatalError(hWnd);
    hsoMenuMove = &soMenuMove;
    hsoMenuSelected = &soMenuSelected;
    hsoSelectorMove = &soSelectorMove;
    hsoMenuOut = &soMenuOut;
    hsoNextText = &soNextText;
    hsoForGetIt = &soForGetIt;
    return TRUE;
}

void FreeDirectSound() {
    if (pWaveHead) FreeWaves();
    hsoMenuMove = hsoMenuSelected = hsoSelectorMove = hsoMenuOut = hsoNextText = hsoForGetIt = nullptr;
}

BOOL PlaySoundObject(HSNDOBJ hso, DWORD) {
    if (!hso) return FALSE;
    trace::Sound(hso->szName, true);
    return TRUE;
}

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
            w->bPlaying = TRUE;
            w->bDone = TRUE;
        } else {
            std::string szPath;
            if (win::ResolveStoryPath(pInfo->szFileName, szPath) == win::PathFound::Missing) {
                FreeRecord(w);
                FreeWaveInfo();
                ErrorBox("웨이브 파일 열기 실패");
                return TRUE;
            }
            w->bHasBuffer = TRUE;
            w->nParam = pInfo->nParam;
        }
        AppendWave(w);
    }
    bWaveListReady = TRUE;
    FreeWaveInfo();
    bLastWaveStopped = FALSE;
    return TRUE;
}

static Wave* NthWave(int n) {
    Wave* w = pWaveHead;
    for (int i = 0; i < n && w; ++i) w = w->pNext;
    return w;
}

BOOL PlayWave(int n) {
    if (bLastWaveStopped || !pWaveHead || !bWaveListReady) return TRUE;
    Wave* w = NthWave(n);
    if (!w) return TRUE;  // past the list: nothing to start
    if (w->bPlaying) return FALSE;
    if (!w->bHasBuffer) return FALSE;
    w->bPlaying = TRUE;
    trace::Wave("play", n);
    return TRUE;
}

void StopWave(int n) {
    if (bLastWaveStopped || !pWaveHead) return;
    Wave* w = NthWave(n);
    if (!w) return;
    if (!w->pNext) bLastWaveStopped = TRUE;
    if (w->bDone) return;
    w->bDone = TRUE;
    if (w->bPlaying) {
        w->bPlaying = FALSE;
        trace::Wave("stop", n);
    }
}

void FreeWaves() {
    while (pWaveHead) {
        Wave* w = pWaveHead;
        pWaveHead = w->pNext;
        if (pWaveHead) pWaveHead->pPrev = nullptr;
        FreeRecord(w);
    }
}
