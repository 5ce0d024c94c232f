// Sound objects: the samples of one of the program's own wave resources and
// one or more static buffers filled from them once, so that a sound repeated
// quickly can overlap itself.
#pragma once
#include <cstddef>

#include "platform/types.h"
#include "platform/dsound.h"

struct SoundObject {
    const BYTE* pData;  // the first sample byte, inside the resource (not owned)
    DWORD cbData;       // sample bytes
    int nBuffers;       // at least 1
    int nCurrent;       // the buffer used last
    dsound::LPDIRECTSOUNDBUFFER apBuffer[];  // nBuffers slots, in the same allocation
};
using HSNDOBJ = SoundObject*;

// A handle, or null when the resource is missing or unusable or a buffer
// cannot be made. Further buffers share the first one's samples.
HSNDOBJ CreateSoundObject(dsound::LPDIRECTSOUND lpDS, const char* szName, int nBuffers);
void DestroySoundObject(HSNDOBJ hso);  // accepts null
// The buffer to play now, or null: a one-buffer sound still playing is not
// restarted; with more, the next buffer is taken (stopped and rewound if it
// still plays). A lost buffer is restored and refilled first.
dsound::LPDIRECTSOUNDBUFFER GetFreeBuffer(HSNDOBJ hso);
// One static buffer holding the resource's samples, or null.
dsound::LPDIRECTSOUNDBUFFER CreateResourceBuffer(dsound::LPDIRECTSOUND lpDS, const char* szName);
// Writes cbData sample bytes into the buffer from offset 0.
BOOL CopyToSoundBuffer(dsound::LPDIRECTSOUNDBUFFER lpDSB, const BYTE* pData, DWORD cbData);
// Finds the resource of type "WAV" named szName in hModule (null: the
// program itself, the only module there is) and parses it.
BOOL FindWaveResource(const void* hModule, const char* szName, const dsound::WAVEFORMATEX** ppFormat,
                      const BYTE** ppData, DWORD* pcbData);
// Finds the "fmt " and "data" chunks of an in-memory RIFF WAVE image of
// cbImage bytes; any out pointer may be null when that item is not wanted.
// Nothing outside the image is read.
BOOL ParseWaveImage(const BYTE* pImage, size_t cbImage, const dsound::WAVEFORMATEX** ppFormat,
                    const BYTE** ppData, DWORD* pcbData);
