// Background music: pieces open, play once from their start into the mixer,
// end by themselves and close. The test pulls the mix itself, so the music's
// clock is exactly the frames mixed.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/Settings.h"
#include "platform/headless/headless.h"
#include "platform/trace.h"
#include "sound/Midifile.h"
#include "sound/Music.h"
#include "sound/dsound.h"
#include "story_dir.h"

namespace {

std::string U32BE(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// A MIDI file of the given tracks (their events with delta times; each gets
// its end-of-track event), nDivision ticks a beat; format 0 for one track.
std::string MidiFile(int nDivision, const std::vector<std::string>& tracks) {
    const size_t n = tracks.size();
    std::string s = "MThd" + U32BE(6) + std::string{0, char(n > 1), char(n >> 8), char(n), char(nDivision >> 8), char(nDivision)};
    for (const std::string& events : tracks) {
        const std::string track = events + std::string("\x00\xFF\x2F\x00", 4);
        s += "MTrk" + U32BE(uint32_t(track.size())) + track;
    }
    return s;
}

// A format-0 MIDI file at 120 beats a minute (a beat is 0.5 s): one note per
// beat, nBeats of them, on a piano.
std::string Midi(int nBeats) {
    std::string track = std::string("\x00\xC0\x00", 3);
    for (int i = 0; i < nBeats; ++i) {
        track += std::string("\x00\x90\x3C\x64", 4);  // note on, middle C
        track += std::string("\x60\x80\x3C\x00", 4);  // 96 ticks later: off
    }
    return MidiFile(96, {track});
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

// Music nobody hears is clocked, not synthesised. The headless device hears
// only with a WAV file; the pulls are its own, the clock moved in steps of
// msStep. Returns the step after which GetMusicFile() turned null (0: it
// would not open, -1: still playing after msLimit).
int PullThatEnds(const char* szFile, bool bHeard, uint32_t msStep, uint32_t msLimit) {
    headless::HeadlessDevice device{nullptr, nullptr};
    if (bHeard) {
        EXPECT_TRUE(device.SetAudioOut("/dev/null"));
    }
    dev::SetDevice(&device);
    dsound::LPDIRECTSOUND lpDS = nullptr;
    EXPECT_EQ(dsound::DirectSoundCreate(nullptr, &lpDS, nullptr), dsound::DS_OK);
    EXPECT_EQ(dsound::MixHeard(), bHeard);
    int nEnds = PlayMusic(szFile) ? -1 : 0;
    for (uint32_t ms = msStep; nEnds < 0 && ms <= msLimit; ms += msStep) {
        device.AdvanceTo(ms);
        if (!GetMusicFile()) nEnds = int(ms / msStep);
    }
    CloseMusic();
    if (lpDS) lpDS->Release();
    dev::SetDevice(nullptr);
    return nEnds;
}

// The end of a piece shows at the same pull, heard or not: the unheard
// synthesizer keeps the same sample clock, and where a heard player's end
// waits on its notes dying away, the unheard one asks a heard synthesizer.
TEST_F(MusicTest, APieceEndsAtTheSamePullHeardOrNot) {
    const std::string sBeat = std::string("\x00\xC0\x00\x00\x90\x3C\x64\x60\x80\x3C\x00", 11);
    const auto tempo = [](uint32_t us) { return std::string("\xFF\x51\x03", 3) + U32BE(us).substr(1); };
    std::ifstream theme(MORIVEL_SOURCE_DIR "/stories/demo/Music/theme.mid", std::ios::binary);
    std::stringstream ssTheme;
    ssTheme << theme.rdbuf();
    ASSERT_GT(ssTheme.str().size(), 14u);
    const struct {
        const char* szName;
        std::string sMidi;
        bool bEnds;  // within the limit, heard
    } cases[] = {
        {"theme.mid", ssTheme.str(), true},
        {"beats.mid", Midi(3), true},
        {"tempos.mid",
         MidiFile(480, {std::string("\x00", 1) + tempo(250000) + sBeat + std::string("\x00", 1) + tempo(900000) +
                        sBeat + std::string("\x83\x60", 2) + tempo(400000) + sBeat}),
         true},
        // Twenty beats of nothing, then a controller: the notes are long gone.
        {"silence.mid", MidiFile(96, {sBeat + std::string("\x8F\x00\xB0\x07\x64", 5)}), true},
        {"empty track.mid", MidiFile(96, {sBeat, ""}), true},
        {"nothing.mid", MidiFile(96, {""}), true},
        {"rejected.mid", "MThd" + U32BE(6) + std::string("\x00\x00\x00\x01\x00\x60MTrk\x00\x00\x10\x00\x90", 11), true},
        // Every event at the start: the player is done when the note has died away.
        {"at once.mid", MidiFile(96, {std::string("\x00\xC0\x00\x00\x90\x3C\x64\x00\x80\x3C\x00", 11)}), true},
        // A tick of three seconds, the note held to the end.
        {"slow ticks.mid", MidiFile(1, {std::string("\x00", 1) + tempo(3000000) +
                                        std::string("\x00\xC0\x13\x00\x90\x3C\x64\x02\x80\x3C\x00", 11)}),
         true},
        // A note never let go, all at the start: it sounds on, heard.
        {"held.mid", MidiFile(96, {std::string("\x00\xC0\x13\x00\x90\x3C\x64", 7)}), false},
    };
    for (const auto& c : cases) {
        Write(c.szName, c.sMidi);
        for (uint32_t msStep : {1u, 7u, 41u, 250u}) {
            SCOPED_TRACE(std::string(c.szName) + ", steps of " + std::to_string(msStep) + " ms");
            const int nHeard = PullThatEnds(c.szName, true, msStep, 12000);
            EXPECT_EQ(PullThatEnds(c.szName, false, msStep, 12000), nHeard);
            if (std::filesystem::exists("/usr/share/sounds/sf2/TimGM6mb.sf2")) {
                EXPECT_EQ(nHeard > 0, c.bEnds);
            }
        }
    }
}

// Whether a file strikes a note decides whether an unheard piece may have
// to ask a heard synthesizer when it ends.
TEST(MidiNotes, AFileStrikesANoteOnlyWithANoteOnOfSomeVelocity) {
    const struct {
        const char* szWhat;
        std::vector<std::string> tracks;
        bool bNotes;
    } cases[] = {
        {"a note on", {std::string("\x00\x90\x3C\x64", 4)}, true},
        {"a note on by running status", {std::string("\x00\x90\x3C\x00\x00\x3C\x40", 7)}, true},
        {"a note on of velocity 0 (a note off)", {std::string("\x00\x90\x3C\x00", 4)}, false},
        {"controllers, a program and a tempo", {std::string("\x00\xB0\x07\x64\x00\xC0\x00\x00\xFF\x51\x03\x07\xA1\x20", 14)}, false},
        {"a note on in the second track", {"", std::string("\x00\x9F\x24\x01", 4)}, true},
        {"no event", {""}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        const std::string sMidi = MidiFile(96, c.tracks);
        std::string sWhy;
        size_t nAt = 0;
        bool bNotes = !c.bNotes;
        EXPECT_EQ(ValidateMidiFile(reinterpret_cast<const unsigned char*>(sMidi.data()), sMidi.size(), &sWhy, &nAt,
                                   &bNotes),
                  MidiFault::None)
            << sWhy;
        EXPECT_EQ(bNotes, c.bNotes);
    }
}

// Unheard, nothing is synthesised into the mix and the soundfont is not even
// loaded (a bad one says so only once a piece is heard).
TEST_F(MusicTest, UnheardMusicLoadsNoSoundfontAndMixesNothing) {
    headless::HeadlessDevice device{nullptr, nullptr};
    dev::SetDevice(&device);
    dsound::LPDIRECTSOUND lpDS = nullptr;
    ASSERT_EQ(dsound::DirectSoundCreate(nullptr, &lpDS, nullptr), dsound::DS_OK);
    Write("bad.sf2", "RIFF");
    const char* szOldFont = g_settings.szSoundFont;
    g_settings.szSoundFont = "bad.sf2";
    testing::internal::CaptureStderr();
    ASSERT_EQ(PlayMusic("four.mid"), TRUE);
    EXPECT_EQ(Mix(1000), 0);
    EXPECT_STREQ(GetMusicFile(), "four.mid");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(device.SetAudioOut("/dev/null"));
    testing::internal::CaptureStderr();
    ASSERT_EQ(PlayMusic("four.mid"), TRUE);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("bad.sf2: cannot load the soundfont"), std::string::npos);
    g_settings.szSoundFont = szOldFont;
    CloseMusic();
    lpDS->Release();
    dev::SetDevice(nullptr);
}

// Piece after piece nobody hears leaves no memory behind (each had cost a
// few kilobytes while no synthesizer outlived its piece).
TEST_F(MusicTest, UnheardPiecesOneAfterAnotherKeepNoMemory) {
    headless::HeadlessDevice device{nullptr, nullptr};
    dev::SetDevice(&device);
    dsound::LPDIRECTSOUND lpDS = nullptr;
    ASSERT_EQ(dsound::DirectSoundCreate(nullptr, &lpDS, nullptr), dsound::DS_OK);
    auto play = [](int n) {
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(PlayMusic("one beat.mid"), TRUE);
            Mix(20);
        }
        CloseMusic();
    };
    play(20);
    const size_t nBefore = mallinfo2().uordblks;
    play(400);
    const size_t nAfter = mallinfo2().uordblks;
    EXPECT_LT(nAfter, nBefore + 100 * 1024) << "bytes in use before " << nBefore << ", after " << nAfter;
    lpDS->Release();
    dev::SetDevice(nullptr);
}

}  // namespace
