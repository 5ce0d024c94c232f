// Audio pacing for devices that pull the mix themselves (a virtual clock, a
// machine without a sound card, a page whose audio is not running yet): counts
// the frames pulled against the time the audio started, says how many are due
// by a given time, and pulls them in bounded chunks through the device's pull
// function. One catch-up rule for all of them: a virtual clock never skips a
// frame, so what is pulled follows the clock exactly however large its steps;
// a real clock never falls more than one second behind, and frames older than
// that are skipped (not pulled) so that after a stall the mix does not race.
// Limitations: times are the devices' uint32 milliseconds, which wrap; two
// calls more than 2^31 ms apart read as the clock going back (nothing due).
// Not thread-safe: one clock belongs to the thread that pulls through it.
// Depends on: device.h (the pull function's type).
#pragma once
#include <cstdint>
#include <vector>

#include "platform/device.h"

namespace dev {

class AudioClock {
public:
    enum class Kind {
        VIRTUAL,  // every frame due is pulled, however far behind
        REAL,     // at most one second behind: older frames are skipped
    };
    // Receives each pulled chunk (nFrames interleaved stereo frames); the
    // chunk is the receiver's to change until it returns.
    using ChunkFn = void (*)(int16_t* pStereo, int nFrames, void* pUser);

    // Counts from dwStart at nRate Hz; pulls through pfnPull at most
    // nChunkFrames frames at a time. False (and not running) when nRate,
    // pfnPull or nChunkFrames is unusable.
    bool Start(int nRate, uint32_t dwStart, Kind kind, Device::AudioPullFn pfnPull, void* pUser,
               int nChunkFrames);
    // pfnPull is not called again.
    void Stop();
    bool Running() const { return m_pfnPull != nullptr; }
    int Rate() const { return m_nRate; }
    // Counts again from dwStart, as if nothing had been due before it (the
    // frames in between were pulled another way).
    void Restart(uint32_t dwStart);

    // Frames due by dwNow and not pulled yet, the catch-up rule applied.
    uint64_t Due(uint32_t dwNow) const;
    // Pulls Due(dwNow) frames (skipping those the rule drops), handing each
    // chunk to pfnChunk when there is one; returns the frames pulled.
    uint64_t PullDue(uint32_t dwNow, ChunkFn pfnChunk = nullptr, void* pChunkUser = nullptr);
    // Pulls nFrames frames in chunks outside the clock's count (for a sink
    // that says itself how much it wants).
    void PullFrames(uint64_t nFrames, ChunkFn pfnChunk = nullptr, void* pChunkUser = nullptr);

    // Frames pulled by PullDue since Start, and frames the rule skipped.
    uint64_t FramesPulled() const { return m_nPulled; }
    uint64_t FramesSkipped() const { return m_nSkipped; }

private:
    // The milliseconds from the start to dwNow (no progress for a time
    // before the last one seen).
    uint64_t ElapsedAt(uint32_t dwNow) const;
    uint64_t Floor(uint64_t nTotal) const;
    // Pulls nFrames through m_pfnPull, a chunk at a time; bCount: against the clock.
    void Pump(uint64_t nFrames, bool bCount, ChunkFn pfnChunk, void* pChunkUser);

    // All from Start to Stop.
    Device::AudioPullFn m_pfnPull = nullptr;
    void* m_pPullUser = nullptr;
    int m_nRate = 0;
    Kind m_kind = Kind::VIRTUAL;
    uint32_t m_dwLast = 0;    // the latest time seen
    uint64_t m_nElapsedMs = 0;  // milliseconds from the start to m_dwLast
    uint64_t m_nCounted = 0;  // frames pulled or skipped since the start
    uint64_t m_nPulled = 0;
    uint64_t m_nSkipped = 0;
    std::vector<int16_t> m_chunk;
};

}  // namespace dev
