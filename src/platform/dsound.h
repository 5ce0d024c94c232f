// The sound buffer layer: DirectSound-style objects over sample memory, and
// the software mixer that plays them. Every playing buffer is resampled to
// the device rate (linear interpolation) and summed with saturation into
// 16-bit stereo; a buffer's play cursor advances by exactly the bytes the
// mixer consumed. Buffers are byte rings: a looping buffer plays its bytes
// round and round even when its size is not a whole number of frames.
// PCM only: 8-bit unsigned or 16-bit signed, mono or stereo, 100..200000 Hz.
//
// Threads: every call may come from any thread (window, wave timer, audio).
// One mixer lock guards the buffers' state; it is held only briefly and
// never while a caller's code runs. Lock hands out pointers into the sample
// memory; the caller writes them without the lock, so it writes only where
// the mixer is not reading (behind the play cursor, or a stopped buffer).
// MixAudio never allocates and never waits on anything but the mixer lock
// and the music source's handshake (see SetMusicSource).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/types.h"
#include "platform/win.h"

namespace dsound {

using ULONG = uint32_t;

// --- result codes ---
inline constexpr HRESULT DS_OK = 0;
inline constexpr HRESULT DSERR_GENERIC = HRESULT(0x80004005);
inline constexpr HRESULT DSERR_INVALIDPARAM = HRESULT(0x80070057);
inline constexpr HRESULT DSERR_OUTOFMEMORY = HRESULT(0x8007000E);
inline constexpr HRESULT DSERR_UNSUPPORTED = HRESULT(0x80004001);
inline constexpr HRESULT DSERR_BADFORMAT = HRESULT(0x88780001);
inline constexpr HRESULT DSERR_BUFFERLOST = HRESULT(0x88780002);
inline constexpr HRESULT DSERR_INVALIDCALL = HRESULT(0x88780003);
inline constexpr HRESULT DSERR_NODRIVER = HRESULT(0x88780004);

// --- flags ---
inline constexpr DWORD DSSCL_NORMAL = 1;
inline constexpr DWORD DSSCL_PRIORITY = 2;
inline constexpr DWORD DSSCL_EXCLUSIVE = 3;
inline constexpr DWORD DSSCL_WRITEPRIMARY = 4;

inline constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x01;  // not offered: the mixer is the primary
inline constexpr DWORD DSBCAPS_STATIC = 0x02;
inline constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x20;
inline constexpr DWORD DSBCAPS_CTRLPAN = 0x40;
inline constexpr DWORD DSBCAPS_CTRLVOLUME = 0x80;
inline constexpr DWORD DSBCAPS_CTRLDEFAULT = 0xE0;

inline constexpr DWORD DSBPLAY_LOOPING = 0x01;
inline constexpr DWORD DSBSTATUS_PLAYING = 0x01;
inline constexpr DWORD DSBSTATUS_BUFFERLOST = 0x02;
inline constexpr DWORD DSBSTATUS_LOOPING = 0x04;
inline constexpr DWORD DSBLOCK_FROMWRITECURSOR = 0x01;
inline constexpr DWORD DSBLOCK_ENTIREBUFFER = 0x02;

inline constexpr WORD WAVE_FORMAT_PCM = 1;
// Buffer sizes in bytes; the upper bound keeps any story from asking for a
// huge allocation (16 MiB is over 90 seconds of 44.1 kHz 16-bit stereo).
inline constexpr DWORD DSBSIZE_MIN = 4;
inline constexpr DWORD DSBSIZE_MAX = 16 * 1024 * 1024;
inline constexpr DWORD DSBFREQUENCY_MIN = 100;
inline constexpr DWORD DSBFREQUENCY_MAX = 200000;

// The rate the mixer produces, in frames (stereo sample pairs) per second.
inline constexpr int MIX_RATE = 44100;

// --- records ---
#pragma pack(push, 1)
// 18 bytes, as stored in wave files and format blocks; for PCM only the
// first 16 are read (cbSize is ignored).
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);
using LPWAVEFORMATEX = WAVEFORMATEX*;

// dwSize: sizeof(DSBUFFERDESC), or 20 (the size the record had with 32-bit
// pointers). dwReserved must be 0.
struct DSBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    const WAVEFORMATEX* lpwfxFormat;
};

struct SampleData;  // sample memory, shared by a buffer and its duplicates
class IDirectSound;

class IDirectSoundBuffer {
public:
    ULONG AddRef();
    ULONG Release();  // the last reference stops the buffer and frees it
    // A range that runs past the end comes back as two pieces, the second
    // from offset 0; otherwise *ppvAudioPtr2 is null and *pdwAudioBytes2 0.
    // dwBytes must be 1..size (any with DSBLOCK_ENTIREBUFFER); ppvAudioPtr2
    // and pdwAudioBytes2 may be null only when the range does not wrap.
    HRESULT Lock(DWORD dwOffset, DWORD dwBytes, void** ppvAudioPtr1, DWORD* pdwAudioBytes1,
                 void** ppvAudioPtr2, DWORD* pdwAudioBytes2, DWORD dwFlags);
    // The pieces from Lock; pointers that are not inside this buffer fail.
    HRESULT Unlock(void* pvAudioPtr1, DWORD dwAudioBytes1, void* pvAudioPtr2, DWORD dwAudioBytes2);
    // Plays from the current position. Without DSBPLAY_LOOPING it stops at
    // the end and the position goes back to 0; looping wraps until Stop. On
    // a buffer already playing only the looping flag changes.
    HRESULT Play(DWORD dwReserved1, DWORD dwPriority, DWORD dwFlags);
    HRESULT Stop();  // the position stays where it is
    HRESULT SetCurrentPosition(DWORD dwNewPosition);  // below the size
    // Play cursor: the byte offset of the next frame the mixer will consume.
    // The write cursor (either may be null) is the same offset.
    HRESULT GetCurrentPosition(DWORD* pdwCurrentPlayCursor, DWORD* pdwCurrentWriteCursor);
    HRESULT GetStatus(DWORD* pdwStatus);  // DSBSTATUS_* bits
    HRESULT GetFormat(WAVEFORMATEX* pwfx);
    DWORD GetSize() const { return m_cbSize; }
    // A lost buffer becomes usable again; its contents must be written anew.
    HRESULT Restore();

private:
    friend class IDirectSound;
    friend struct Mixer;
    friend void LoseBufferForTest(IDirectSoundBuffer* pBuffer);
    friend void SetBufferGroup(IDirectSoundBuffer* pBuffer, int nGroup);
    friend int GetBufferGroup(IDirectSoundBuffer* pBuffer);
    friend void StopGroup(int nGroup);
    IDirectSoundBuffer() = default;
    ~IDirectSoundBuffer() = default;
    bool Contains(const void* pv, DWORD cb) const;

    // Set at creation, then read-only.
    std::shared_ptr<SampleData> m_pData;
    DWORD m_cbSize = 0;
    int m_nChannels = 1, m_nBits = 8, m_nBlockAlign = 1;
    DWORD m_nRate = 0;
    uint64_t m_step = 0;  // source frames per output frame, 32.32 fixed point
    // Guarded by the mixer lock.
    ULONG m_cRef = 1;
    DWORD m_dwPlay = 0;    // byte offset of the next frame
    uint32_t m_frac = 0;   // fraction of a frame past m_dwPlay, 0.32 fixed point
    bool m_bPlaying = false;
    bool m_bLooping = false;
    bool m_bLost = false;
    int m_nGroup = 0;  // MIXGROUP_*: whose gain scales it
};

class IDirectSound {
public:
    ULONG AddRef();
    ULONG Release();  // the last reference stops the device's audio
    HRESULT SetCooperativeLevel(win::HWND hWnd, DWORD dwLevel);
    // A secondary buffer of exactly dwBufferBytes bytes in the given format,
    // silent (zero bytes: 0x00 for 16-bit, 0x80 for 8-bit), stopped, at 0.
    HRESULT CreateSoundBuffer(const DSBUFFERDESC* lpDesc, IDirectSoundBuffer** lplpBuffer,
                              void* pUnkOuter);
    // The new buffer shares the sample memory and plays on its own; it
    // starts stopped at position 0.
    HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* lpOriginal, IDirectSoundBuffer** lplpDuplicate);

private:
    friend HRESULT DirectSoundCreate(const void*, IDirectSound**, void*);
    IDirectSound() = default;
    ~IDirectSound() = default;
    ULONG m_cRef = 1;
    DWORD m_dwLevel = 0;
    bool m_bAudioStarted = false;
    void* m_pDevice = nullptr;  // the device whose audio this object started
};

using LPDIRECTSOUND = IDirectSound*;
using LPDIRECTSOUNDBUFFER = IDirectSoundBuffer*;

// lpGuid null: the default device. Starts the current device's audio
// (dev::Device::StartAudio); a device that cannot play sound gives
// DSERR_NODRIVER. With no device set at all (tests) the object is made and
// nobody pulls the mix but the caller of MixAudio.
HRESULT DirectSoundCreate(const void* lpGuid, LPDIRECTSOUND* ppDS, void* pUnkOuter);

// --- the mixer ---

// Mixes nFrames stereo frames at MIX_RATE into pStereo (interleaved L, R),
// advancing every playing buffer. Called by the device's audio thread (or in
// step with a virtual clock); safe against every other call here.
void MixAudio(int16_t* pStereo, int nFrames);

// A second source summed into the mix (the music synthesizer): pfnRender
// writes nFrames stereo frames at nRate into pStereo (it must fill them all).
// It runs on the audio thread, outside the mixer lock. Null removes it.
// After SetMusicSource returns, the previous render function is not running
// and will not be called again; so never call SetMusicSource while holding
// a lock that pfnRender takes.
using MusicRenderFn = void (*)(int16_t* pStereo, int nFrames, int nRate, void* pUser);
void SetMusicSource(MusicRenderFn pfnRender, void* pUser);

// Mix groups: every buffer belongs to one (a new buffer to MIXGROUP_SOUND,
// a duplicate to its original's), the music source to MIXGROUP_MUSIC. Each
// group has a gain, 0 to 1 (1 at start); a group at gain 1 mixes exactly as
// if there were no gains at all. While a buffer of MIXGROUP_SPEECH plays, the
// duck factor (1 at start) scales the interface sounds and the music too.
inline constexpr int MIXGROUP_SOUND = 0;   // the interface sounds
inline constexpr int MIXGROUP_WAVE = 1;    // the scene waves (voices)
inline constexpr int MIXGROUP_MUSIC = 2;   // the music source
inline constexpr int MIXGROUP_SPEECH = 3;  // spoken interface text
inline constexpr int MIXGROUP_COUNT = 4;
// A group outside 0..MIXGROUP_COUNT-1 is ignored; gains are clamped to 0..1.
void SetBufferGroup(IDirectSoundBuffer* pBuffer, int nGroup);
int GetBufferGroup(IDirectSoundBuffer* pBuffer);
void SetGroupGain(int nGroup, float fGain);
float GetGroupGain(int nGroup);
void SetDuck(float fFactor);
float GetDuck();
// Stops every playing buffer of the group (its position stays where it is).
void StopGroup(int nGroup);

// False when the device playing the mix says nobody hears it (the headless
// device without a WAV file, a machine without a sound card); true with no
// device (the caller of MixAudio is taken to listen).
bool MixHeard();

// Marks a buffer's memory lost, as a device reset would: its status shows
// DSBSTATUS_BUFFERLOST, Play and Lock fail with DSERR_BUFFERLOST, its
// samples are silenced, until Restore. For tests of the restore path.
void LoseBufferForTest(IDirectSoundBuffer* pBuffer);

}  // namespace dsound
