#include "platform/dsound.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/device.h"

namespace dsound {

struct SampleData {
    std::unique_ptr<uint8_t[]> pBytes;  // the buffer's size, fixed at creation
};

// Frames mixed per pass: MixAudio works through longer requests in pieces
// of this size, so its scratch space is fixed and it never allocates.
static constexpr int MIX_CHUNK = 1024;

// Gains in 16.16 fixed point: UNITY leaves a sample as it is.
static constexpr int32_t UNITY = 65536;

struct Mixer {
    std::mutex state;  // the mixer lock: every buffer's cursor, flags and the list
    std::vector<IDirectSoundBuffer*> buffers;  // every live buffer

    std::mutex pull;  // one MixAudio at a time; guards the scratch and the music source
    MusicRenderFn pfnMusic = nullptr;
    void* pMusicUser = nullptr;
    int32_t acc[2 * MIX_CHUNK];
    int32_t scaled[2 * MIX_CHUNK];  // one buffer's frames before its gain
    int16_t music[2 * MIX_CHUNK];
    bool bSpeaking = false;  // a speech buffer played in the last pass (pull lock)

    // Group gains and the duck factor: for the process, set from any thread.
    std::atomic<int32_t> gains[MIXGROUP_COUNT] = {UNITY, UNITY, UNITY, UNITY};
    std::atomic<int32_t> duck{UNITY};
    int32_t Gain(int nGroup, bool bSpeaking) const;

    std::mutex audio;  // who started the device's audio
    dev::Device* pAudioDevice = nullptr;
    int nAudioUsers = 0;

    template <int BITS, int CH>
    static void MixOne(IDirectSoundBuffer* b, int32_t* acc, int nFrames);
    bool MixBuffers(int nFrames);
};

// The one mixer: made at first use, kept to the program's end (an audio
// thread may still be pulling while static objects are destroyed).
static Mixer& M() {
    static Mixer* p = new Mixer();
    return *p;
}

static uint8_t SilenceByte(int nBits) { return nBits == 8 ? 0x80 : 0x00; }

// --- IDirectSoundBuffer ---

ULONG IDirectSoundBuffer::AddRef() {
    std::lock_guard lock(M().state);
    return ++m_cRef;
}

ULONG IDirectSoundBuffer::Release() {
    {
        std::lock_guard lock(M().state);
        if (--m_cRef > 0) return m_cRef;
        std::erase(M().buffers, this);
    }
    delete this;
    return 0;
}

bool IDirectSoundBuffer::Contains(const void* pv, DWORD cb) const {
    const uint8_t* p = static_cast<const uint8_t*>(pv);
    const uint8_t* pBegin = m_pData->pBytes.get();
    const uint8_t* pEnd = pBegin + m_cbSize;
    return p >= pBegin && p <= pEnd && cb <= DWORD(pEnd - p);
}

HRESULT IDirectSoundBuffer::Lock(DWORD dwOffset, DWORD dwBytes, void** ppv1, DWORD* pcb1, void** ppv2,
                                 DWORD* pcb2, DWORD dwFlags) {
    if (ppv1) *ppv1 = nullptr;
    if (pcb1) *pcb1 = 0;
    if (ppv2) *ppv2 = nullptr;
    if (pcb2) *pcb2 = 0;
    if (!ppv1 || !pcb1) return DSERR_INVALIDPARAM;
    std::lock_guard lock(M().state);
    if (m_bLost) return DSERR_BUFFERLOST;
    if (dwFlags & DSBLOCK_FROMWRITECURSOR) dwOffset = m_dwPlay;
    if (dwFlags & DSBLOCK_ENTIREBUFFER) dwBytes = m_cbSize;
    if (dwOffset >= m_cbSize || dwBytes == 0 || dwBytes > m_cbSize) return DSERR_INVALIDPARAM;
    DWORD cb1 = std::min(dwBytes, m_cbSize - dwOffset);
    if (cb1 < dwBytes && (!ppv2 || !pcb2)) return DSERR_INVALIDPARAM;
    *ppv1 = m_pData->pBytes.get() + dwOffset;
    *pcb1 = cb1;
    if (cb1 < dwBytes) {
        *ppv2 = m_pData->pBytes.get();
        *pcb2 = dwBytes - cb1;
    }
    return DS_OK;
}

HRESULT IDirectSoundBuffer::Unlock(void* pv1, DWORD cb1, void* pv2, DWORD cb2) {
    // Taking the lock orders the caller's writes before the mixer's next reads.
    std::lock_guard lock(M().state);
    if (!pv1 || !Contains(pv1, cb1)) return DSERR_INVALIDPARAM;
    if (pv2 ? !Contains(pv2, cb2) : cb2 != 0) return DSERR_INVALIDPARAM;
    return DS_OK;
}

HRESULT IDirectSoundBuffer::Play(DWORD dwReserved1, DWORD, DWORD dwFlags) {
    if (dwReserved1 != 0) return DSERR_INVALIDPARAM;
    std::lock_guard lock(M().state);
    if (m_bLost) return DSERR_BUFFERLOST;
    m_bLooping = (dwFlags & DSBPLAY_LOOPING) != 0;
    m_bPlaying = true;
    return DS_OK;
}

HRESULT IDirectSoundBuffer::Stop() {
    std::lock_guard lock(M().state);
    m_bPlaying = false;
    return DS_OK;
}

HRESULT IDirectSoundBuffer::SetCurrentPosition(DWORD dwNewPosition) {
    std::lock_guard lock(M().state);
    if (dwNewPosition >= m_cbSize) return DSERR_INVALIDPARAM;
    m_dwPlay = dwNewPosition;
    m_frac = 0;
    return DS_OK;
}

HRESULT IDirectSoundBuffer::GetCurrentPosition(DWORD* pdwPlay, DWORD* pdwWrite) {
    if (!pdwPlay && !pdwWrite) return DSERR_INVALIDPARAM;
    std::lock_guard lock(M().state);
    if (pdwPlay) *pdwPlay = m_dwPlay;
    if (pdwWrite) *pdwWrite = m_dwPlay;
    return DS_OK;
}

HRESULT IDirectSoundBuffer::GetStatus(DWORD* pdwStatus) {
    if (!pdwStatus) return DSERR_INVALIDPARAM;
    std::lock_guard lock(M().state);
    DWORD s = 0;
    if (m_bPlaying) s |= DSBSTATUS_PLAYING | (m_bLooping ? DSBSTATUS_LOOPING : 0);
    if (m_bLost) s |= DSBSTATUS_BUFFERLOST;
    *pdwStatus = s;
    return DS_OK;
}

HRESULT IDirectSoundBuffer::GetFormat(WAVEFORMATEX* pwfx) {
    if (!pwfx) return DSERR_INVALIDPARAM;
    WAVEFORMATEX w = {};
    w.wFormatTag = WAVE_FORMAT_PCM;
    w.nChannels = WORD(m_nChannels);
    w.nSamplesPerSec = m_nRate;
    w.nBlockAlign = WORD(m_nBlockAlign);
    w.nAvgBytesPerSec = m_nRate * DWORD(m_nBlockAlign);
    w.wBitsPerSample = WORD(m_nBits);
    std::memcpy(pwfx, &w, sizeof w);
    return DS_OK;
}

HRESULT IDirectSoundBuffer::Restore() {
    std::lock_guard lock(M().state);
    m_bLost = false;
    return DS_OK;
}

void LoseBufferForTest(IDirectSoundBuffer* pBuffer) {
    if (!pBuffer) return;
    std::lock_guard lock(M().state);
    // The memory is what is lost: every buffer that shares it loses it.
    for (IDirectSoundBuffer* b : M().buffers)
        if (b->m_pData == pBuffer->m_pData) {
            b->m_bLost = true;
            b->m_bPlaying = false;
        }
    std::memset(pBuffer->m_pData->pBytes.get(), SilenceByte(pBuffer->m_nBits), pBuffer->m_cbSize);
}

// --- IDirectSound ---

ULONG IDirectSound::AddRef() {
    std::lock_guard lock(M().audio);
    return ++m_cRef;
}

ULONG IDirectSound::Release() {
    dev::Device* pStop = nullptr;
    {
        std::lock_guard lock(M().audio);
        if (--m_cRef > 0) return m_cRef;
        if (m_bAudioStarted && --M().nAudioUsers == 0) {
            pStop = M().pAudioDevice;
            M().pAudioDevice = nullptr;
        }
    }
    // Outside every lock: stopping waits for the audio thread, which may be
    // inside MixAudio.
    if (pStop) pStop->StopAudio();
    delete this;
    return 0;
}

HRESULT IDirectSound::SetCooperativeLevel(win::HWND hWnd, DWORD dwLevel) {
    if (!hWnd || dwLevel < DSSCL_NORMAL || dwLevel > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
    m_dwLevel = dwLevel;
    return DS_OK;
}

static bool ValidFormat(const WAVEFORMATEX* pwfx, WAVEFORMATEX& w) {
    // The caller's block may be just the 16 PCM bytes: read no more.
    std::memset(&w, 0, sizeof w);
    std::memcpy(&w, pwfx, 16);
    if (w.wFormatTag != WAVE_FORMAT_PCM) return false;
    if (w.nChannels != 1 && w.nChannels != 2) return false;
    if (w.wBitsPerSample != 8 && w.wBitsPerSample != 16) return false;
    if (w.nSamplesPerSec < DSBFREQUENCY_MIN || w.nSamplesPerSec > DSBFREQUENCY_MAX) return false;
    if (w.nBlockAlign != w.nChannels * w.wBitsPerSample / 8) return false;
    // The byte rate sizes the streamed buffers: a file that lies about it
    // could ask for huge or tiny ones.
    return w.nAvgBytesPerSec == w.nSamplesPerSec * w.nBlockAlign;
}

static IDirectSoundBuffer* Register(IDirectSoundBuffer* b) {
    std::lock_guard lock(M().state);
    M().buffers.push_back(b);
    return b;
}

HRESULT IDirectSound::CreateSoundBuffer(const DSBUFFERDESC* lpDesc, IDirectSoundBuffer** lplpBuffer,
                                        void* pUnkOuter) {
    if (lplpBuffer) *lplpBuffer = nullptr;
    if (!lpDesc || !lplpBuffer || pUnkOuter) return DSERR_INVALIDPARAM;
    if ((lpDesc->dwSize != sizeof(DSBUFFERDESC) && lpDesc->dwSize != 20) || lpDesc->dwReserved != 0)
        return DSERR_INVALIDPARAM;
    if (lpDesc->dwFlags & DSBCAPS_PRIMARYBUFFER) return DSERR_UNSUPPORTED;
    if (!lpDesc->lpwfxFormat) return DSERR_INVALIDPARAM;
    WAVEFORMATEX w;
    if (!ValidFormat(lpDesc->lpwfxFormat, w)) return DSERR_BADFORMAT;
    DWORD cb = lpDesc->dwBufferBytes;
    if (cb < DSBSIZE_MIN || cb > DSBSIZE_MAX) return DSERR_INVALIDPARAM;

    auto pData = std::shared_ptr<SampleData>(new (std::nothrow) SampleData());
    IDirectSoundBuffer* b = new (std::nothrow) IDirectSoundBuffer();
    if (pData) pData->pBytes.reset(new (std::nothrow) uint8_t[cb]);
    if (!b || !pData || !pData->pBytes) {
        delete b;
        return DSERR_OUTOFMEMORY;
    }
    std::memset(pData->pBytes.get(), SilenceByte(w.wBitsPerSample), cb);
    b->m_pData = std::move(pData);
    b->m_cbSize = cb;
    b->m_nChannels = w.nChannels;
    b->m_nBits = w.wBitsPerSample;
    b->m_nBlockAlign = w.nBlockAlign;
    b->m_nRate = w.nSamplesPerSec;
    b->m_step = (uint64_t(w.nSamplesPerSec) << 32) / uint64_t(MIX_RATE);
    *lplpBuffer = Register(b);
    return DS_OK;
}

HRESULT IDirectSound::DuplicateSoundBuffer(IDirectSoundBuffer* lpOriginal, IDirectSoundBuffer** lplpDuplicate) {
    if (lplpDuplicate) *lplpDuplicate = nullptr;
    if (!lpOriginal || !lplpDuplicate) return DSERR_INVALIDPARAM;
    IDirectSoundBuffer* b = new (std::nothrow) IDirectSoundBuffer();
    if (!b) return DSERR_OUTOFMEMORY;
    // The format and the memory never change after creation: no lock needed.
    b->m_pData = lpOriginal->m_pData;
    b->m_cbSize = lpOriginal->m_cbSize;
    b->m_nChannels = lpOriginal->m_nChannels;
    b->m_nBits = lpOriginal->m_nBits;
    b->m_nBlockAlign = lpOriginal->m_nBlockAlign;
    b->m_nRate = lpOriginal->m_nRate;
    b->m_step = lpOriginal->m_step;
    {
        std::lock_guard lock(M().state);
        b->m_nGroup = lpOriginal->m_nGroup;
    }
    *lplpDuplicate = Register(b);
    return DS_OK;
}

static void PullMix(int16_t* pStereo, int nFrames, void*) { MixAudio(pStereo, nFrames); }

HRESULT DirectSoundCreate(const void* lpGuid, LPDIRECTSOUND* ppDS, void* pUnkOuter) {
    if (ppDS) *ppDS = nullptr;
    if (lpGuid || !ppDS || pUnkOuter) return DSERR_INVALIDPARAM;
    IDirectSound* ds = new (std::nothrow) IDirectSound();
    if (!ds) return DSERR_OUTOFMEMORY;
    if (dev::Device* d = dev::GetDevice()) {
        std::lock_guard lock(M().audio);
        if (M().nAudioUsers > 0 && M().pAudioDevice != d) {
            delete ds;
            return DSERR_INVALIDCALL;  // another device is playing the mix
        }
        if (M().nAudioUsers == 0 && !d->StartAudio(MIX_RATE, PullMix, nullptr)) {
            delete ds;
            return DSERR_NODRIVER;
        }
        M().pAudioDevice = d;
        ++M().nAudioUsers;
        ds->m_bAudioStarted = true;
        ds->m_pDevice = d;
    }
    *ppDS = ds;
    return DS_OK;
}

// --- the mixer ---

template <int BITS, int CH>
static inline void DecodeFrame(const uint8_t* pData, DWORD cb, DWORD dwPos, int32_t& l, int32_t& r) {
    constexpr DWORD ALIGN = DWORD(BITS / 8 * CH);
    const uint8_t* p = pData + dwPos;
    uint8_t tmp[4];
    if (dwPos + ALIGN > cb) {  // a frame that runs over the end of a looping ring
        for (DWORD i = 0; i < ALIGN; ++i) tmp[i] = pData[(dwPos + i) % cb];
        p = tmp;
    }
    if constexpr (BITS == 8) {
        l = (int32_t(p[0]) - 128) * 256;
        r = CH == 2 ? (int32_t(p[CH - 1]) - 128) * 256 : l;
    } else {
        l = int16_t(uint16_t(p[0] | p[1] << 8));
        r = CH == 2 ? int16_t(uint16_t(p[2 * (CH - 1)] | p[2 * (CH - 1) + 1] << 8)) : l;
    }
}

// Adds one buffer's next nFrames output frames to acc and moves its cursor.
// Runs under the mixer lock.
template <int BITS, int CH>
void Mixer::MixOne(IDirectSoundBuffer* b, int32_t* acc, int nFrames) {
    constexpr DWORD ALIGN = DWORD(BITS / 8 * CH);
    const uint8_t* pData = b->m_pData->pBytes.get();
    const DWORD cb = b->m_cbSize;
    const bool bLoop = b->m_bLooping;
    const uint64_t step = b->m_step;
    DWORD pos = b->m_dwPlay;
    uint32_t frac = b->m_frac;
    auto stop = [&] {
        b->m_bPlaying = false;
        b->m_dwPlay = 0;
        b->m_frac = 0;
    };
    // The frame after pos: wraps in a looping ring; a one-shot has none past
    // its last whole frame.
    auto next = [&](DWORD p, DWORD& np) {
        np = p + ALIGN;
        if (bLoop) {
            if (np >= cb) np -= cb;
            return true;
        }
        return np + ALIGN <= cb;
    };
    if (!bLoop && pos + ALIGN > cb) return stop();
    int32_t l0, r0, l1, r1;
    DecodeFrame<BITS, CH>(pData, cb, pos, l0, r0);
    DWORD npos = 0;
    bool bNext = next(pos, npos);
    if (bNext)
        DecodeFrame<BITS, CH>(pData, cb, npos, l1, r1);
    else
        l1 = l0, r1 = r0;
    for (int i = 0; i < nFrames; ++i) {
        const int64_t w = frac >> 16;  // weight of the next frame, 0..65535
        acc[2 * i] += l0 + int32_t((int64_t(l1 - l0) * w) >> 16);
        acc[2 * i + 1] += r0 + int32_t((int64_t(r1 - r0) * w) >> 16);
        const uint64_t t = uint64_t(frac) + step;
        frac = uint32_t(t);
        for (uint32_t n = uint32_t(t >> 32); n > 0; --n) {
            if (!bNext) return stop();  // a one-shot has played its last frame
            pos = npos;
            l0 = l1, r0 = r1;
            bNext = next(pos, npos);
            if (bNext)
                DecodeFrame<BITS, CH>(pData, cb, npos, l1, r1);
            else
                l1 = l0, r1 = r0;
        }
    }
    b->m_dwPlay = pos;
    b->m_frac = frac;
}

// A group's gain now; the duck scales the interface sounds and the music
// while speech plays.
int32_t Mixer::Gain(int nGroup, bool bSpeak) const {
    int32_t g = gains[nGroup].load(std::memory_order_relaxed);
    if (bSpeak && (nGroup == MIXGROUP_SOUND || nGroup == MIXGROUP_MUSIC))
        g = int32_t((int64_t(g) * duck.load(std::memory_order_relaxed)) >> 16);
    return g;
}

// Sums every playing buffer into acc, each scaled by its group's gain (a
// buffer at unity is summed straight in); false (acc untouched) when none
// plays. A buffer at gain 0 still moves on, so that it keeps its time.
bool Mixer::MixBuffers(int nFrames) {
    std::lock_guard lock(state);
    bool bAny = false;
    bSpeaking = false;
    for (IDirectSoundBuffer* b : buffers)
        if (b->m_bPlaying && b->m_nGroup == MIXGROUP_SPEECH) bSpeaking = true;
    for (IDirectSoundBuffer* b : buffers) {
        if (!b->m_bPlaying) continue;
        if (!bAny) std::fill(acc, acc + 2 * nFrames, 0);
        bAny = true;
        const int32_t g = Gain(b->m_nGroup, bSpeaking);
        int32_t* pTo = acc;
        if (g != UNITY) {
            pTo = scaled;
            std::fill(scaled, scaled + 2 * nFrames, 0);
        }
        switch (b->m_nBits * 10 + b->m_nChannels) {
            case 81: MixOne<8, 1>(b, pTo, nFrames); break;
            case 82: MixOne<8, 2>(b, pTo, nFrames); break;
            case 161: MixOne<16, 1>(b, pTo, nFrames); break;
            default: MixOne<16, 2>(b, pTo, nFrames); break;
        }
        if (g != UNITY)
            for (int i = 0; i < 2 * nFrames; ++i) acc[i] += int32_t((int64_t(scaled[i]) * g) >> 16);
    }
    return bAny;
}

void MixAudio(int16_t* pStereo, int nFrames) {
    if (!pStereo || nFrames <= 0) return;
    Mixer& m = M();
    std::lock_guard pullLock(m.pull);
    for (int nDone = 0; nDone < nFrames; nDone += MIX_CHUNK) {
        const int n = std::min(MIX_CHUNK, nFrames - nDone);
        int16_t* pOut = pStereo + 2 * nDone;
        // With no buffer playing the mix is the music alone (already 16-bit:
        // the saturating sum would give it back unchanged) or silence. The
        // music fills every frame it is given.
        const bool bBuffers = m.MixBuffers(n);
        const int32_t gMusic = m.Gain(MIXGROUP_MUSIC, m.bSpeaking);
        int16_t* pMusic = bBuffers ? m.music : pOut;
        if (m.pfnMusic) {
            m.pfnMusic(pMusic, n, MIX_RATE, m.pMusicUser);
            if (gMusic != UNITY)
                for (int i = 0; i < 2 * n; ++i) pMusic[i] = int16_t((int32_t(pMusic[i]) * gMusic) >> 16);
        } else if (!bBuffers) {
            std::fill(pOut, pOut + 2 * n, int16_t(0));
        }
        if (!bBuffers) continue;
        if (m.pfnMusic)
            for (int i = 0; i < 2 * n; ++i) m.acc[i] += m.music[i];
        for (int i = 0; i < 2 * n; ++i) pOut[i] = int16_t(std::clamp(m.acc[i], -32768, 32767));
    }
}

static bool IsGroup(int nGroup) { return nGroup >= 0 && nGroup < MIXGROUP_COUNT; }

static int32_t ToFixed(float f) {
    if (!(f > 0.0f)) return 0;  // NaN too
    if (f >= 1.0f) return UNITY;
    return int32_t(f * float(UNITY) + 0.5f);
}

void SetBufferGroup(IDirectSoundBuffer* pBuffer, int nGroup) {
    if (!pBuffer || !IsGroup(nGroup)) return;
    std::lock_guard lock(M().state);
    pBuffer->m_nGroup = nGroup;
}

int GetBufferGroup(IDirectSoundBuffer* pBuffer) {
    if (!pBuffer) return -1;
    std::lock_guard lock(M().state);
    return pBuffer->m_nGroup;
}

void SetGroupGain(int nGroup, float fGain) {
    if (IsGroup(nGroup)) M().gains[nGroup].store(ToFixed(fGain));
}

float GetGroupGain(int nGroup) { return IsGroup(nGroup) ? float(M().gains[nGroup].load()) / float(UNITY) : 0.0f; }

void SetDuck(float fFactor) { M().duck.store(ToFixed(fFactor)); }

float GetDuck() { return float(M().duck.load()) / float(UNITY); }

void StopGroup(int nGroup) {
    std::lock_guard lock(M().state);
    for (IDirectSoundBuffer* b : M().buffers)
        if (b->m_nGroup == nGroup) b->m_bPlaying = false;
}

bool MixHeard() {
    std::lock_guard lock(M().audio);
    return !M().pAudioDevice || M().pAudioDevice->AudioHeard();
}

void SetMusicSource(MusicRenderFn pfnRender, void* pUser) {
    std::lock_guard lock(M().pull);
    M().pfnMusic = pfnRender;
    M().pMusicUser = pUser;
}

}  // namespace dsound
