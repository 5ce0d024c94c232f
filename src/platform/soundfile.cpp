#include "platform/soundfile.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/dsound.h"

namespace snd {

namespace {

// The bytes libsndfile reads, as a file of its virtual I/O.
struct Memory {
    const uint8_t* p;
    sf_count_t cb, nPos;
};

sf_count_t MemLength(void* pUser) { return static_cast<Memory*>(pUser)->cb; }

sf_count_t MemSeek(sf_count_t nOffset, int nWhence, void* pUser) {
    Memory* m = static_cast<Memory*>(pUser);
    sf_count_t n = nWhence == SEEK_SET ? nOffset : nWhence == SEEK_CUR ? m->nPos + nOffset : m->cb + nOffset;
    m->nPos = std::clamp<sf_count_t>(n, 0, m->cb);
    return m->nPos;
}

sf_count_t MemRead(void* pDst, sf_count_t cb, void* pUser) {
    Memory* m = static_cast<Memory*>(pUser);
    const sf_count_t n = std::clamp<sf_count_t>(m->cb - m->nPos, 0, std::max<sf_count_t>(cb, 0));
    if (n > 0) std::memcpy(pDst, m->p + m->nPos, size_t(n));
    m->nPos += n;
    return n;
}

sf_count_t MemWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t MemTell(void* pUser) { return static_cast<Memory*>(pUser)->nPos; }

// Frames of nIn channels mixed to two: odd channels to the left, even ones
// to the right (the usual order puts the left ones first), averaged.
std::vector<int16_t> MixToStereo(const std::vector<int16_t>& a, int nIn) {
    const size_t nFrames = a.size() / size_t(nIn);
    std::vector<int16_t> out(nFrames * 2);
    for (size_t f = 0; f < nFrames; ++f) {
        int32_t l = 0, r = 0;
        for (int c = 0; c < nIn; ++c) (c % 2 ? r : l) += a[f * size_t(nIn) + size_t(c)];
        out[2 * f] = int16_t(l / ((nIn + 1) / 2));
        out[2 * f + 1] = int16_t(r / (nIn / 2));
    }
    return out;
}

// Linear resampling of interleaved frames from nFrom to nTo samples a second.
std::vector<int16_t> Resample(const std::vector<int16_t>& a, int nChannels, int nFrom, int nTo) {
    const size_t nIn = a.size() / size_t(nChannels);
    const size_t nOut = nIn == 0 ? 0 : size_t((uint64_t(nIn) * uint64_t(nTo) + uint64_t(nFrom) - 1) / uint64_t(nFrom));
    std::vector<int16_t> out(nOut * size_t(nChannels));
    for (size_t f = 0; f < nOut; ++f) {
        const uint64_t uPos = uint64_t(f) * uint64_t(nFrom);  // in units of 1/nTo input frames
        const size_t i = size_t(uPos / uint64_t(nTo));
        const int64_t nFrac = int64_t(uPos % uint64_t(nTo));
        const size_t j = std::min(i + 1, nIn - 1);
        for (int c = 0; c < nChannels; ++c) {
            const int64_t x = a[i * size_t(nChannels) + size_t(c)], y = a[j * size_t(nChannels) + size_t(c)];
            out[f * size_t(nChannels) + size_t(c)] = int16_t(x + (y - x) * nFrac / nTo);
        }
    }
    return out;
}

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]); }

// Whether the bytes are one of the kinds taken (WAV, FLAC, Ogg, MP3), and a
// WAV's chunks all lie within the file but for a "data" chunk cut short at
// its end: libsndfile spins for minutes on a chunk that claims more than the
// file holds, and reads kinds that no story needs. False with the reason.
bool KindTaken(const uint8_t* p, size_t cb, std::string& sWhy) {
    auto starts = [&](const char* sz) { return cb >= std::strlen(sz) && std::memcmp(p, sz, std::strlen(sz)) == 0; };
    if (starts("fLaC") || starts("OggS") || starts("ID3")) return true;
    if (cb >= 2 && p[0] == 0xFF && (p[1] & 0xE0) == 0xE0) return true;  // an MPEG audio frame
    const bool bRiff = starts("RIFF"), bRifx = starts("RIFX");
    if (!bRiff && !bRifx) {
        sWhy = "not a sound it can read: neither WAV, FLAC, Ogg nor MP3";
        return false;
    }
    if (cb < 12 || std::memcmp(p + 8, "WAVE", 4) != 0) {
        sWhy = "not a sound it can read: a RIFF file that is no WAVE";
        return false;
    }
    for (size_t at = 12; at + 8 <= cb;) {
        const uint64_t cbChunk = bRiff ? Le32(p + at + 4) : Be32(p + at + 4);
        const bool bData = std::memcmp(p + at, "data", 4) == 0;
        if (at + 8 + cbChunk > cb) {
            if (bData) return true;  // samples cut short: what is there is read
            sWhy = "not a sound it can read: its \"" + std::string(reinterpret_cast<const char*>(p + at), 4) +
                   "\" chunk at byte " + std::to_string(at) + " runs past the end of the file";
            return false;
        }
        at += 8 + size_t(cbChunk) + size_t(cbChunk & 1);
    }
    return true;
}

}  // namespace

bool DecodeSound(const uint8_t* p, size_t cb, Sound& out, std::string& sWhy) {
    out = Sound{};
    if (!KindTaken(p, cb, sWhy)) return false;
    Memory mem{p, sf_count_t(cb), 0};
    SF_VIRTUAL_IO io{MemLength, MemSeek, MemRead, MemWrite, MemTell};
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &mem);
    if (!sf) {
        sWhy = std::string("not a sound it can read: ") + sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.samplerate < 1) {
        sf_close(sf);
        sWhy = "the sound has no channels or no sample rate";
        return false;
    }
    // Every format is read as samples from -1 to 1 (integers of n bits
    // divided by 2^(n-1)) and made 16-bit here, louder samples clipped: a
    // 16-bit source comes out exactly as it was.
    std::vector<int16_t> a;
    std::vector<float> block(size_t(4096) * size_t(info.channels));
    bool bTooLong = false, bFailed = false;
    try {
        for (;;) {
            const sf_count_t n = sf_readf_float(sf, block.data(), 4096);
            if (n <= 0) break;
            const size_t nSamples = size_t(n) * size_t(info.channels);
            if (a.size() + nSamples > kMaxSamples) {
                bTooLong = true;
                break;
            }
            for (size_t i = 0; i < nSamples; ++i)
                a.push_back(int16_t(std::clamp(std::lrint(double(block[i]) * 32768.0), -32768L, 32767L)));
        }
    } catch (const std::bad_alloc&) {
        bFailed = true;
    }
    const int nError = sf_error(sf);
    const std::string sError = sf_strerror(sf);
    sf_close(sf);
    if (bTooLong || bFailed) {
        sWhy = bTooLong ? "the sound is longer than an hour" : "out of memory for the sound";
        return false;
    }
    if (nError != SF_ERR_NO_ERROR) {
        sWhy = "the sound does not decode: " + sError;
        return false;
    }
    int nChannels = info.channels;
    try {
        if (nChannels > 2) {
            a = MixToStereo(a, nChannels);
            nChannels = 2;
        }
        int nRate = info.samplerate;
        const int nTo = std::clamp<int>(nRate, int(dsound::DSBFREQUENCY_MIN), int(dsound::DSBFREQUENCY_MAX));
        if (nTo != nRate) {
            if (a.size() / size_t(nRate) * size_t(nTo) > kMaxSamples) {
                sWhy = "the sound is longer than an hour at " + std::to_string(nTo) + " samples a second";
                return false;
            }
            a = Resample(a, nChannels, nRate, nTo);
            nRate = nTo;
        }
        out.nRate = nRate;
    } catch (const std::bad_alloc&) {
        sWhy = "out of memory for the sound";
        return false;
    }
    out.nChannels = nChannels;
    out.samples = std::move(a);
    return true;
}

}  // namespace snd
