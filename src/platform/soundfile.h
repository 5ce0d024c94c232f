// Sounds in everyday formats, read for the importer through libsndfile from
// bytes in memory: WAV of any kind, FLAC, Ogg (Vorbis) and MP3, as 16-bit
// samples; other kinds, and a WAV whose chunks run past its end, are refused
// before libsndfile sees them. The game plays one or two channels at
// 100 to 200,000 samples a second, so more channels are mixed down to two
// and a rate outside that range is resampled to its nearest end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace snd {

struct Sound {
    int nRate = 0, nChannels = 0;  // 1 or 2 channels
    std::vector<int16_t> samples;  // interleaved
};

// The longest sound taken, in samples of all channels (an hour of CD sound).
inline constexpr size_t kMaxSamples = size_t(3600) * 44100 * 2;

// False with the reason in sWhy (out then empty).
bool DecodeSound(const uint8_t* p, size_t cb, Sound& out, std::string& sWhy);

}  // namespace snd
