// Audio pacing for devices that pull the mix themselves: see audioclock.h.
#include "platform/audioclock.h"

#include <algorithm>

namespace dev {

bool AudioClock::Start(int nRate, uint32_t dwStart, Kind kind, Device::AudioPullFn pfnPull, void* pUser,
                       int nChunkFrames) {
    Stop();
    if (nRate <= 0 || !pfnPull || nChunkFrames <= 0) return false;
    m_pfnPull = pfnPull;
    m_pPullUser = pUser;
    m_nRate = nRate;
    m_kind = kind;
    m_nPulled = 0;
    m_nSkipped = 0;
    m_chunk.assign(2 * size_t(nChunkFrames), 0);
    Restart(dwStart);
    return true;
}

void AudioClock::Stop() {
    m_pfnPull = nullptr;
    m_pPullUser = nullptr;
}

void AudioClock::Restart(uint32_t dwStart) {
    m_dwLast = dwStart;
    m_nElapsedMs = 0;
    m_nCounted = 0;
}

uint64_t AudioClock::ElapsedAt(uint32_t dwNow) const {
    const uint32_t dwStep = dwNow - m_dwLast;  // modulo 2^32: the clock may wrap
    return int32_t(dwStep) < 0 ? m_nElapsedMs : m_nElapsedMs + dwStep;
}

// The count the catch-up rule moves up to when nTotal frames are due: a
// real clock never stands more than a second behind.
uint64_t AudioClock::Floor(uint64_t nTotal) const {
    return m_kind == Kind::REAL && nTotal > m_nCounted + uint64_t(m_nRate) ? nTotal - uint64_t(m_nRate) : m_nCounted;
}

uint64_t AudioClock::Due(uint32_t dwNow) const {
    if (!Running()) return 0;
    const uint64_t nTotal = ElapsedAt(dwNow) * uint64_t(m_nRate) / 1000;
    return nTotal - std::min(nTotal, Floor(nTotal));
}

uint64_t AudioClock::PullDue(uint32_t dwNow, ChunkFn pfnChunk, void* pChunkUser) {
    if (!Running()) return 0;
    const uint64_t nElapsed = ElapsedAt(dwNow);
    if (nElapsed != m_nElapsedMs) {
        m_nElapsedMs = nElapsed;
        m_dwLast = dwNow;
    }
    const uint64_t nTotal = m_nElapsedMs * uint64_t(m_nRate) / 1000;
    const uint64_t nFloor = Floor(nTotal);
    m_nSkipped += nFloor - m_nCounted;
    m_nCounted = nFloor;
    if (nTotal <= m_nCounted) return 0;
    const uint64_t nDue = nTotal - m_nCounted;
    Pump(nDue, true, pfnChunk, pChunkUser);
    return nDue;
}

void AudioClock::PullFrames(uint64_t nFrames, ChunkFn pfnChunk, void* pChunkUser) {
    if (Running()) Pump(nFrames, false, pfnChunk, pChunkUser);
}

// Counted as the chunks go, so that what is due stays right should a
// receiver look at the clock.
void AudioClock::Pump(uint64_t nFrames, bool bCount, ChunkFn pfnChunk, void* pChunkUser) {
    const uint64_t nChunk = m_chunk.size() / 2;
    while (nFrames > 0) {
        const int n = int(std::min(nFrames, nChunk));
        m_pfnPull(m_chunk.data(), n, m_pPullUser);
        nFrames -= uint64_t(n);
        if (bCount) {
            m_nCounted += uint64_t(n);
            m_nPulled += uint64_t(n);
        }
        if (pfnChunk) pfnChunk(m_chunk.data(), n, pChunkUser);
    }
}

}  // namespace dev
