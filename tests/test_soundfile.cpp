// The importer's sound reader, on files libsndfile writes itself in each
// format: what comes out is 16-bit, one or two channels, at a rate the game
// plays, every frame kept; files it cannot read are refused with a reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "media_fixture.h"
#include "platform/soundfile.h"

namespace {

// The first four numbers describe the file to write, the rest what the decoder must give back.
// Frames are counted per channel, so a stereo frame holds two samples.
struct SoundRow {
    const char* szWhat;
    int nFormat, nRate, nChannels, nFrames;
    int nOutRate, nOutChannels;
    int nMinFrames, nMaxFrames;  // what comes out (lossy codecs pad)
};

TEST(Soundfile, EveryFormatBecomesSixteenBitsTheGamePlays) {
    // Rates are kept unless they fall outside what the game plays, and then the frame count scales
    // with the rate: 100 frames at 50 Hz become 100 * 100 / 50 = 200 at 100 Hz, and 3840 at 384000
    // Hz become 3840 * 200000 / 384000 = 2000. Six channels come out as two.
    const SoundRow rows[] = {
        {"8-bit WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 11025, 1, 1000, 11025, 1, 1000, 1000},
        {"24-bit stereo WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 2, 4800, 48000, 2, 4800, 4800},
        {"floating-point WAV", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1, 2000, 44100, 1, 2000, 2000},
        {"extensible WAV of six channels", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 44100, 6, 1000, 44100, 2, 1000, 1000},
        {"FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050, 1, 3000, 22050, 1, 3000, 3000},
        {"Ogg Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, 44100, 44100, 2, 44100, 44100 + 2048},
        {"MP3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 1, 44100, 44100, 1, 44100, 44100 + 4096},
        {"a rate below the game's, resampled", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 50, 1, 100, 100, 1, 200, 200},
        {"a rate above the game's, resampled", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 384000, 2, 3840, 200000, 2, 2000,
         2000},
    };
    for (const SoundRow& row : rows) {
        SCOPED_TRACE(row.szWhat);
        const std::string s = media::Sound(row.nFormat, row.nRate, row.nChannels, row.nFrames);
        ASSERT_FALSE(s.empty());
        snd::Sound so;
        std::string sWhy;
        ASSERT_TRUE(snd::DecodeSound(reinterpret_cast<const uint8_t*>(s.data()), s.size(), so, sWhy)) << sWhy;
        EXPECT_EQ(so.nRate, row.nOutRate);
        EXPECT_EQ(so.nChannels, row.nOutChannels);
        // The samples are interleaved, so 9600 of them in stereo are 4800 frames.
        const int nFrames = int(so.samples.size()) / so.nChannels;
        EXPECT_GE(nFrames, row.nMinFrames);
        EXPECT_LE(nFrames, row.nMaxFrames);
        // The tone (peaks at half the full range) keeps its loudness.
        int nPeak = 0;
        // Widened to int because the magnitude of -32768 does not fit in 16 bits.
        for (int16_t v : so.samples) nPeak = std::max(nPeak, std::abs(int(v)));
        // Half the full range is about 16384; the wide bounds leave room for lossy codecs and
        // resampling, yet catch silence or a tone driven to full scale.
        EXPECT_GT(nPeak, 8000);
        EXPECT_LT(nPeak, 24000);
    }
}

TEST(Soundfile, WhatIsNoSoundIsRefused) {
    // The same FLAC file is cut twice below: 60 bytes are too few to open it, while half of it
    // opens and then fails among its frames, which gives the other reason.
    const std::string sFlac = media::Sound(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050, 1, 20000);
    const struct {
        const char* szWhat;
        std::string s;
        const char* szWhy;
    } rows[] = {
        {"nothing", "", "not a sound"},
        {"text", "this is not a sound file at all", "not a sound"},
        {"a RIFF header alone", std::string("RIFF\x24\0\0\0WAVE", 12), "not a sound"},
        {"FLAC cut in its header", sFlac.substr(0, 60), "not a sound"},
        {"FLAC cut in its frames", sFlac.substr(0, sFlac.size() / 2), "does not decode"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.szWhat);
        snd::Sound so;
        std::string sWhy;
        const bool bOk = snd::DecodeSound(reinterpret_cast<const uint8_t*>(row.s.data()), row.s.size(), so, sWhy);
        EXPECT_FALSE(bOk);
        EXPECT_NE(sWhy.find(row.szWhy), std::string::npos) << sWhy;
        // Frames decoded before the failure must not be handed out either, which matters for the
        // FLAC cut in half.
        EXPECT_TRUE(so.samples.empty());
    }
}

}  // namespace
