// Interface sounds and the scene wave list of the entry on screen.
#pragma once
#include <atomic>

#include "platform/types.h"
#include "platform/win.h"
#include "sound/SoundObj.h"
#include "platform/dsound.h"

// The sound object: from InitDirectSound to FreeDirectSound.
extern dsound::LPDIRECTSOUND lpDS;
// The six interface sounds: from InitDirectSound to FreeDirectSound.
extern HSNDOBJ hsoMenuMove, hsoMenuSelected, hsoSelectorMove, hsoMenuOut, hsoNextText, hsoForGetIt;

BOOL InitDirectSound(win::HWND hWnd);
void FreeDirectSound();
// The fatal path of sound set-up: frees what exists, shows "심각한 에러" and
// destroys the window. Returns FALSE.
BOOL DsFatalError(win::HWND hWnd);
// Test hook: makes the next InitDirectSound find no sound device.
void SetSoundInitFailForTest(BOOL bFail);
// Plays an interface sound from its start; FALSE when nothing was started.
BOOL PlaySoundObject(HSNDOBJ hso, DWORD dwFlags);

// The scene waves: one per piece of text or step of the entry on screen,
// each streamed from its file through a looping buffer that a 50 ms timer
// refills; a wave that has played out stops by itself.
// Set when the last wave is stopped; while set, waves neither start nor stop.
// Read by the wave-timer thread as well, so it is atomic.
extern std::atomic<BOOL> bLastWaveStopped;
// FALSE only when the wave info file itself cannot be read (already
// reported). A wave file that cannot be used is reported in the error box,
// and the list then ends before it.
BOOL LoadWaves(const char* szWaveInfo);
BOOL PlayWave(int n);
void StopWave(int n);
void FreeWaves();
// The waves of the list (placeholders counted), and whether wave n sounds
// now: started, and neither stopped nor played out.
int CountWaves();
BOOL IsWavePlaying(int n);
