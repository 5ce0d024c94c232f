// Interface sounds and the scene wave list of the entry on screen.
#pragma once
#include "platform/types.h"
#include "platform/win.h"

struct SoundObject;
using HSNDOBJ = SoundObject*;

// The six interface sounds: from InitDirectSound to FreeDirectSound.
extern HSNDOBJ hsoMenuMove, hsoMenuSelected, hsoSelectorMove, hsoMenuOut, hsoNextText, hsoForGetIt;

BOOL InitDirectSound(win::HWND hWnd);
void FreeDirectSound();
// The fatal path of sound set-up: frees what exists, shows "심각한 에러" and
// destroys the window. Returns FALSE.
BOOL DsFatalError(win::HWND hWnd);
// Test hook: makes the next InitDirectSound find no sound device.
void SetSoundInitFailForTest(BOOL bFail);
BOOL PlaySoundObject(HSNDOBJ hso, DWORD dwFlags);

// The scene waves: one per piece of text or step of the entry on screen.
extern BOOL bLastWaveStopped;
// FALSE only when the wave info file itself cannot be read (already reported).
BOOL LoadWaves(const char* szWaveInfo);
BOOL PlayWave(int n);
void StopWave(int n);
void FreeWaves();
