// Background music: pieces open, play once from their start into the mixer,
// end by themselves and close. The test pulls the mix itself, so the music's
// clock is exactly the frames mixed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sound/Music.h"
#include "sound/dsound.h"
#include "platform/trace.h"
#include "story_dir.h"

namespace {

std::string U32BE(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// A format-0 MIDI file at 120 beats a minute (a beat is 0.5 s): one note per
// beat, nBeats of them, on a piano.
std::string Midi(int nBeats) {
    std::string track = std::string("\x00\xC0\x00", 3);
    for (int i = 0; i < nBeats; ++i) {
        track += std::string("\x00\x90\x3C\x64", 4);  // note on, middle C
        track += std::string("\x60\x80\x3C\x00", 4);  // 96 ticks later: off
    }
    track += std::string("\x00\xFF\x2F\x00", 4);
    return "MThd" + U32BE(6) + std::string("\x00\x00\x00\x01\x00\x60", 6) + "MTrk" +
           U32BE(uint32_t(track.size())) + track;
}

// Mixes ms milliseconds; returns the largest sample magnitude.
int Mix(int ms) {
    std::vector<int16_t> buf(size_t(dsound::MIX_RATE) / 100 * 2);
    int nPeak = 0;
    for (int i = 0; i < ms / 10; ++i) {
        dsound::MixAudio(buf.data(), dsound::MIX_RATE / 100);
        for (int16_t s : buf) nPeak = std::max(nPeak, std::abs(int(s)));
    }
    return nPeak;
}

// The mix of ms milliseconds (music alone when no buffer plays), pulled in
// pieces of 10 ms, which fall across the synthesizer's blocks.
std::vector<int16_t> Capture(int ms) {
    const size_t nStep = size_t(dsound::MIX_RATE) / 100;
    std::vector<int16_t> all(nStep * 2 * size_t(ms / 10));
    for (size_t at = 0; at < all.size(); at += 2 * nStep) dsound::MixAudio(all.data() + at, int(nStep));
    return all;
}

class MusicTest : public StoryDir {
protected:
    void SetUp() override {
        StoryDir::SetUp();
        CloseMusic();
        Write("one beat.mid", Midi(1));
        Write("four.mid", Midi(4));
    }
    void TearDown() override {
        CloseMusic();
        SkipMusicRest(true);
        StoryDir::TearDown();
    }
};

TEST_F(MusicTest, PlaysOnceAndEndsByItself) {
    ASSERT_EQ(PlayMusic("one beat.mid"), TRUE);  // a name with a blank
    ASSERT_NE(GetMusicFile(), nullptr);
    EXPECT_STREQ(GetMusicFile(), "one beat.mid");
    int nPeak = Mix(300);
    EXPECT_STREQ(GetMusicFile(), "one beat.mid");
    if (std::filesystem::exists("/usr/share/sounds/sf2/TimGM6mb.sf2")) {
        EXPECT_GT(nPeak, 100);
    }
    Mix(1000);
    EXPECT_EQ(GetMusicFile(), nullptr);
    EXPECT_EQ(CloseMusic(), TRUE);
    EXPECT_EQ(CloseMusic(), TRUE);  // nothing open
}

TEST_F(MusicTest, PlayingTheSamePieceAgainRestartsIt) {
    ASSERT_EQ(PlayMusic("four.mid"), TRUE);
    Mix(1500);
    ASSERT_EQ(PlayMusic("four.mid"), TRUE);
    Mix(1500);  // 3 s after the first start: only a restart keeps it going
    EXPECT_STREQ(GetMusicFile(), "four.mid");
    Mix(1500);
    EXPECT_EQ(GetMusicFile(), nullptr);
}

TEST_F(MusicTest, ClosingStopsTheSound) {
    if (!std::filesystem::exists("/usr/share/sounds/sf2/TimGM6mb.sf2")) GTEST_SKIP() << "no soundfont";
    ASSERT_EQ(PlayMusic("four.mid"), TRUE);
    EXPECT_GT(Mix(200), 100);
    CloseMusic();
    EXPECT_EQ(GetMusicFile(), nullptr);
    EXPECT_EQ(Mix(200), 0);
}

TEST_F(MusicTest, PiecesThatCannotOpenLeaveNoMusic) {
    Write("riff.mid", "RIFF....");
    Write("empty.mid", "");
    std::filesystem::create_directory("dir.mid");
    const std::string sLong(224, 'm');
    for (const char* szName : {"missing.mid", "riff.mid", "empty.mid", "dir.mid"}) {
        SCOPED_TRACE(szName);
        ASSERT_EQ(PlayMusic("four.mid"), TRUE);
        EXPECT_EQ(PlayMusic(szName), FALSE);
        EXPECT_EQ(GetMusicFile(), nullptr);  // the old piece was closed first
    }
    // A name too long for the command sends nothing: the piece plays on.
    ASSERT_EQ(PlayMusic("four.mid"), TRUE);
    EXPECT_EQ(PlayMusic(sLong.c_str()), FALSE);
    EXPECT_STREQ(GetMusicFile(), "four.mid");
    // 223 bytes still fit.
    const std::string sFits = std::string(219, 'n') + ".mid";
    Write(sFits, Midi(1));
    EXPECT_EQ(PlayMusic(sFits.c_str()), TRUE);
}

TEST_F(MusicTest, TraceShowsPlayAndClose) {
    std::string sPath = dir_.string() + "/trace.jsonl";
    trace::Open(sPath.c_str());
    PlayMusic("one beat.mid");
    PlayMusic("four.mid");
    CloseMusic();
    CloseMusic();
    trace::Close();
    std::ifstream in(sPath);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(),
              "{\"music\":\"play\",\"file\":\"one beat.mid\"}\n{\"music\":\"close\"}\n"
              "{\"music\":\"play\",\"file\":\"four.mid\"}\n{\"music\":\"close\"}\n");
}

// A rest is played back from what the synthesizer rendered, not rendered:
// the same bytes either way, and the next piece starts from a fresh
// synthesizer whatever came before it, so it sounds as it does first.
TEST_F(MusicTest, ARestPlayedBackEqualsOneRenderedAndThePieceAfterSoundsAsFirst) {
    ASSERT_EQ(PlayMusic("four.mid"), TRUE);
    const std::vector<int16_t> first = Capture(2500);
    std::vector<int16_t> runs[2];
    for (bool bSkip : {true, false}) {
        SCOPED_TRACE(bSkip ? "played back" : "rendered");
        SkipMusicRest(bSkip);
        ASSERT_EQ(PlayMusic("one beat.mid"), TRUE);
        runs[bSkip] = Capture(7130);  // a rest of no whole number of periods
        EXPECT_EQ(MusicAtRest(), bSkip);
        ASSERT_EQ(PlayMusic("four.mid"), TRUE);
        const std::vector<int16_t> again = Capture(2500);
        EXPECT_TRUE(again == first) << "the piece after a rest differs from its first play";
        runs[bSkip].insert(runs[bSkip].end(), again.begin(), again.end());
        EXPECT_FALSE(MusicAtRest());
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    size_t nDiffer = 0;
    for (size_t i = 0; i < runs[0].size(); ++i) nDiffer += runs[0][i] != runs[1][i];
    EXPECT_EQ(nDiffer, 0u);
}

// The synthesizer runs on the mixer's thread alone: no pool of idle threads.
// (It is made at the first piece of a process: CTest runs each test alone.)
TEST_F(MusicTest, SynthesizerStartsNoThreads) {
    auto threads = [] {
        size_t n = 0;
        for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
        return n;
    };
    size_t nBefore = threads();
    ASSERT_EQ(PlayMusic("four.mid"), TRUE);
    Mix(500);
    CloseMusic();
    EXPECT_EQ(threads(), nBefore);
}

}  // namespace
