// Background music: pieces open, play once from their start into the mixer,
// end by themselves and close. The test pulls the mix itself, so the music's
// clock is exactly the frames mixed.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cstdlib>
#include <functional>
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
#include "sound/Soundfont.h"
#include "platform/dsound.h"
#include "story_fixture.h"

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

class MusicTest : public StoryTest {
protected:
    void SetUp() override {
        StoryTest::SetUp();
        // Every test starts as a run does: no piece open, no soundfont loaded
        // yet (a test before may have loaded a bad one, or a good one that a
        // late-soundfont test must not find in place).
        UnloadMusicSoundFont();
        Write("one beat.mid", Midi(1));
        Write("four.mid", Midi(4));
    }
    void TearDown() override {
        CloseMusic();
        SkipMusicRest(true);
        SkipUnusedChorus(true);
        StoryTest::TearDown();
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
    // A file past the size limit is refused; one at the limit is read.
    Write("huge.mid", Midi(1) + std::string(kMaxMidiBytes - Midi(1).size() + 1, '\0'));
    EXPECT_EQ(PlayMusic("huge.mid"), FALSE);
    Write("huge.mid", Midi(1) + std::string(kMaxMidiBytes - Midi(1).size(), '\0'));
    EXPECT_EQ(PlayMusic("huge.mid"), TRUE);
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

// The headless device playing the mix, DirectSound made on it, while it
// lives; it hears only with a WAV file.
struct HeadlessSound {
    headless::HeadlessDevice device{nullptr, nullptr};
    dsound::LPDIRECTSOUND lpDS = nullptr;
    explicit HeadlessSound(bool bHeard = false) {
        if (bHeard) {
            EXPECT_TRUE(device.SetAudioOut("/dev/null"));
        }
        dev::SetDevice(&device);
        EXPECT_EQ(dsound::DirectSoundCreate(nullptr, &lpDS, nullptr), dsound::DS_OK);
    }
    ~HeadlessSound() {
        CloseMusic();
        if (lpDS) lpDS->Release();
        dev::SetDevice(nullptr);
    }
};

// Music nobody hears is clocked, not synthesised. The headless device hears
// only with a WAV file; the pulls are its own, the clock moved in steps of
// msStep. Returns the step after which GetMusicFile() turned null (0: it
// would not open, -1: still playing after msLimit).
int PullThatEnds(const char* szFile, bool bHeard, uint32_t msStep, uint32_t msLimit) {
    HeadlessSound sound(bHeard);
    EXPECT_EQ(dsound::MixHeard(), bHeard);
    int nEnds = PlayMusic(szFile) ? -1 : 0;
    for (uint32_t ms = msStep; nEnds < 0 && ms <= msLimit; ms += msStep) {
        sound.device.AdvanceTo(ms);
        if (!GetMusicFile()) nEnds = int(ms / msStep);
    }
    return nEnds;
}

// The end of a piece shows at the same pull, heard or not: the unheard
// synthesizer keeps the same sample clock, and where a heard player's end
// waits on its notes dying away, the unheard one asks a heard synthesizer.
TEST_F(MusicTest, APieceEndsAtTheSamePullHeardOrNot) {
    const std::string sBeat = std::string("\x00\xC0\x00\x00\x90\x3C\x64\x60\x80\x3C\x00", 11);
    const auto tempo = [](uint32_t us) { return std::string("\xFF\x51\x03", 3) + U32BE(us).substr(1); };
    std::ifstream theme(MORIVEL_SOURCE_DIR "/tests/reference/story/Music/theme.mid", std::ios::binary);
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

// A soundfont that comes during the run (as the browser fetches it): the
// piece that starts before it is kept in time silently, and from the pull
// after it has come sounds exactly as a piece heard from its start does, and
// ends at the same pull. The soundfont comes after nArrives pulls of 10 ms;
// returns the loudest sample after it.
int ExpectLateSoundfontHeardAsFromTheStart(const char* szFile, int nArrives) {
    static int nAsked;  // a plain function pointer asks for it: counted here
    nAsked = 0;
    g_settings.pfnFetchSoundFont = [] { ++nAsked; };
    struct Run {
        std::vector<int16_t> samples;
        int nEndStep = -1;  // the pull after which the piece had ended
    };
    auto play = [&](bool bLate) {
        Run run;
        EXPECT_EQ(PlayMusic(szFile), TRUE);
        for (int i = 0; i < 600; ++i) {
            if (bLate && i == nArrives) MusicSoundFontArrived();
            std::vector<int16_t> piece = Capture(10);
            run.samples.insert(run.samples.end(), piece.begin(), piece.end());
            if (run.nEndStep < 0 && !GetMusicFile()) run.nEndStep = i;
        }
        return run;
    };
    const Run late = play(true);
    g_settings.pfnFetchSoundFont = nullptr;
    const Run whole = play(false);
    EXPECT_EQ(nAsked, 1);
    EXPECT_EQ(late.nEndStep, whole.nEndStep);
    EXPECT_GT(whole.nEndStep, nArrives);
    const size_t nEarly = 2 * size_t(dsound::MIX_RATE) / 100 * nArrives;
    const std::vector<int16_t>& a = late.samples;
    const std::vector<int16_t>& b = whole.samples;
    EXPECT_EQ(a.size(), b.size());
    if (a.size() != b.size()) return 0;
    EXPECT_TRUE(std::all_of(a.begin(), a.begin() + nEarly, [](int16_t v) { return v == 0; }));
    EXPECT_TRUE(std::equal(a.begin() + nEarly, a.end(), b.begin() + nEarly)) << "heard late, the piece differs";
    return *std::max_element(a.begin() + nEarly, a.end());
}

TEST_F(MusicTest, ASoundfontThatComesLateSoundsFromThenOnAsFromTheStart) {
    EXPECT_GT(ExpectLateSoundfontHeardAsFromTheStart("four.mid", 70), 300);
}

// Every event at the start: a bare player is done after two seconds, but the
// piece ends only when its note has died away (after three), which only the
// soundfont knows: one that comes between the two still tells it.
TEST_F(MusicTest, APieceAllAtItsStartWaitsForALateSoundfontToEnd) {
    Write("at once.mid", MidiFile(96, {std::string("\x00\xC0\x00\x00\x90\x3C\x64\x00\x80\x3C\x00", 11)}));
    ExpectLateSoundfontHeardAsFromTheStart("at once.mid", 250);
}

// What a file uses decides whether an unheard piece may have to ask a heard
// synthesizer when it ends (a note struck) and whether a heard one needs the
// chorus (a send level, a parameter that may set one, a system exclusive
// message, or a program).
TEST(MidiUse, EventsTellNotesChorusSendsAndPrograms) {
    const struct {
        const char* szWhat;
        std::vector<std::string> tracks;
        bool bNotes, bChorusSend;
        std::vector<int> programs;
    } cases[] = {
        {"a note on", {std::string("\x00\x90\x3C\x64", 4)}, true, false, {}},
        {"a note on by running status", {std::string("\x00\x90\x3C\x00\x00\x3C\x40", 7)}, true, false, {}},
        {"a note on of velocity 0 (a note off)", {std::string("\x00\x90\x3C\x00", 4)}, false, false, {}},
        {"controllers, a program and a tempo",
         {std::string("\x00\xB0\x07\x64\x00\xC0\x05\x00\xFF\x51\x03\x07\xA1\x20", 14)}, false, false, {5}},
        {"a note on in the second track", {"", std::string("\x00\x9F\x24\x01", 4)}, true, false, {}},
        {"programs on two channels and by running status",
         {std::string("\x00\xC3\x30\x00\x7F\x00\xC9\x00", 8)}, false, false, {0, 48, 127}},
        {"a chorus send level of 0", {std::string("\x00\xB2\x5D\x00", 4)}, false, false, {}},
        {"a chorus send level above 0", {std::string("\x00\xB2\x5D\x01", 4)}, false, true, {}},
        {"a non-registered parameter", {std::string("\x00\xB0\x63\x78\x00\xB0\x62\x0F", 8)}, false, true, {}},
        {"its second half alone", {std::string("\x00\xB0\x62\x0F", 4)}, false, true, {}},
        {"a system exclusive message", {std::string("\x00\xF0\x05\x7E\x7F\x09\x01\xF7", 8)}, false, true, {}},
        {"a system exclusive continuation", {std::string("\x00\xF7\x01\xF7", 4)}, false, true, {}},
        {"a registered parameter", {std::string("\x00\xB0\x65\x00\x00\xB0\x64\x00", 8)}, false, false, {}},
        {"no event", {""}, false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        const std::string sMidi = MidiFile(96, c.tracks);
        std::string sWhy;
        size_t nAt = 0;
        MidiUse use;
        use.bNotes = !c.bNotes;
        EXPECT_EQ(ValidateMidiFile(reinterpret_cast<const unsigned char*>(sMidi.data()), sMidi.size(), &sWhy, &nAt,
                                   &use),
                  MidiFault::None)
            << sWhy;
        EXPECT_EQ(use.bNotes, c.bNotes);
        EXPECT_EQ(use.bChorusSend, c.bChorusSend);
        std::bitset<128> programs;
        for (int n : c.programs) programs.set(size_t(n));
        EXPECT_EQ(use.programs, programs);
    }
}

// A soundfont's tables, built record by record: presets (program, first
// zone), instruments (first zone), zones (first generator, first
// modulator), generators (operator, amount) and modulators (destination,
// amount); the terminal records are added.
struct Tables {
    std::vector<std::pair<int, int>> presets, instruments;
    std::vector<std::pair<int, int>> pbags, ibags;
    std::vector<std::pair<int, int>> pgens, igens, pmods, imods;
    int nPgenEnd = -1;  // the terminal zone's first generator, if not the end
};

std::string U16LE(unsigned v) { return {char(v), char(v >> 8)}; }
std::string U32LE(uint32_t v) { return U16LE(v & 0xFFFF) + U16LE(v >> 16); }

std::string Pdta(const Tables& t) {
    auto chunk = [](const char* szId, const std::string& body) {
        const uint32_t n = uint32_t(body.size());
        return std::string(szId, 4) + U32LE(n) + body;
    };
    std::string phdr, inst, pbag, ibag, pgen, igen, pmod, imod;
    for (auto [nProgram, nBag] : t.presets) phdr += std::string(20, 'p') + U16LE(nProgram) + U16LE(0) + U16LE(nBag) + std::string(12, 0);
    phdr += std::string(20, 0) + U16LE(0) + U16LE(0) + U16LE(unsigned(t.pbags.size())) + std::string(12, 0);
    for (auto [nBag, nUnused] : t.instruments) inst += std::string(20, 'i') + U16LE(nBag);
    inst += std::string(20, 0) + U16LE(unsigned(t.ibags.size()));
    for (auto [nGen, nMod] : t.pbags) pbag += U16LE(nGen) + U16LE(nMod);
    pbag += U16LE(t.nPgenEnd < 0 ? unsigned(t.pgens.size()) : unsigned(t.nPgenEnd)) + U16LE(unsigned(t.pmods.size()));
    for (auto [nGen, nMod] : t.ibags) ibag += U16LE(nGen) + U16LE(nMod);
    ibag += U16LE(unsigned(t.igens.size())) + U16LE(unsigned(t.imods.size()));
    for (auto [nOper, nAmount] : t.pgens) pgen += U16LE(nOper) + U16LE(unsigned(nAmount));
    for (auto [nOper, nAmount] : t.igens) igen += U16LE(nOper) + U16LE(unsigned(nAmount));
    pgen += std::string(4, 0);
    igen += std::string(4, 0);
    for (auto [nDest, nAmount] : t.pmods) pmod += U16LE(2) + U16LE(nDest) + U16LE(unsigned(nAmount)) + std::string(4, 0);
    for (auto [nDest, nAmount] : t.imods) imod += U16LE(2) + U16LE(nDest) + U16LE(unsigned(nAmount)) + std::string(4, 0);
    pmod += std::string(10, 0);
    imod += std::string(10, 0);
    return chunk("phdr", phdr) + chunk("pbag", pbag) + chunk("pmod", pmod) + chunk("pgen", pgen) +
           chunk("inst", inst) + chunk("ibag", ibag) + chunk("imod", imod) + chunk("igen", igen);
}

// Which programs may send to the chorus: through a preset's own zones or
// the instruments they play, by a generator or a modulator; tables that do
// not hold together leave every program sending.
TEST(SoundfontChorus, ProgramsSendThroughTheirZonesAndInstruments) {
    // Instruments: 0 plain (pan only), 1 with a chorus send in its second
    // zone, 2 with a modulator driving the send, 3 with a send of 0.
    Tables base;
    base.instruments = {{0, 0}, {1, 0}, {3, 0}, {4, 0}};
    base.ibags = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}};
    base.igens = {{17, 100}, {17, 0}, {15, 500}, {15, 0}};
    base.imods = {{15, 200}};
    // Presets: program 0 plays instrument 0; 5 plays 1; 7 plays 0 with a
    // send of its own (in a zone of its own); 9 plays 2; 11 plays 3 and 0;
    // 13 plays 0 with a modulator of amount 0 and one to another
    // destination; 200 plays 1 (no program change reaches it).
    base.presets = {{0, 0}, {5, 1}, {7, 2}, {9, 4}, {11, 5}, {13, 7}, {200, 8}};
    base.pbags = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 2}};
    base.pgens = {{41, 0}, {41, 1}, {15, 20}, {41, 0}, {41, 2}, {41, 3}, {41, 0}, {41, 0}, {41, 1}};
    base.pmods = {{15, 0}, {16, 300}};

    struct Case {
        const char* szWhat;
        std::function<void(Tables&)> change;
        bool bRead;
        std::vector<int> programs;
    };
    const Case cases[] = {
        {"as built", [](Tables&) {}, true, {5, 7, 9}},
        {"an instrument index past the table", [](Tables& t) { t.pgens[0] = {41, 9}; }, false, {}},
        {"zones running backwards", [](Tables& t) { t.pbags[2] = {9, 0}; }, false, {}},
        {"a preset's zones past the bag table", [](Tables& t) { t.presets[6].second = 40; }, false, {}},
        {"an instrument's modulators running backwards", [](Tables& t) { t.ibags[4] = {3, 0}; t.ibags[3] = {3, 1}; }, false, {}},
        {"the last zone's generators past their table", [](Tables& t) { t.nPgenEnd = 10; }, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        Tables t = base;
        c.change(t);
        const std::string sPdta = Pdta(t);
        std::bitset<128> programs;
        EXPECT_EQ(FindChorusPrograms(reinterpret_cast<const unsigned char*>(sPdta.data()), sPdta.size(), &programs),
                  c.bRead);
        std::bitset<128> expected;
        if (!c.bRead) expected.set();
        for (int n : c.programs) expected.set(size_t(n));
        EXPECT_EQ(programs, expected);
    }
    // A table missing, cut short or of a broken record size.
    const std::string sGood = Pdta(base);
    for (const std::string& sBad : {sGood.substr(0, sGood.size() - 4), sGood.substr(0, sGood.find("igen")),
                                    std::string("phdr\x05\x00\x00\x00" "abcde", 13) + sGood}) {
        std::bitset<128> programs;
        EXPECT_FALSE(FindChorusPrograms(reinterpret_cast<const unsigned char*>(sBad.data()), sBad.size(), &programs));
        EXPECT_TRUE(programs.all());
    }
}

TEST_F(MusicTest, SoundfontFilesAreReadUpToTheirTables) {
    std::bitset<128> programs;
    // The samples come before the tables and are passed over unread.
    const std::string sPdta = Pdta(Tables{{{3, 0}}, {{0, 0}}, {{0, 0}}, {{0, 0}}, {{41, 0}}, {{15, 1}}, {}, {}});
    const auto list = [](const char* szType, const std::string& body) {
        const uint32_t n = uint32_t(body.size() + 4);
        return "LIST" + U32LE(n) + szType + body;
    };
    const std::string sForm = list("INFO", std::string("ifil\x04\x00\x00\x00\x02\x00\x01\x00", 12)) +
                              list("sdta", std::string("smpl\x07\x00\x00\x00", 8) + std::string(8, 's')) +
                              list("pdta", sPdta);
    const uint32_t n = uint32_t(sForm.size() + 4);
    Write("font.sf2", "RIFF" + U32LE(n) + "sfbk" + sForm);
    EXPECT_TRUE(ReadChorusPrograms("font.sf2", &programs));
    std::bitset<128> three;
    three.set(3);
    EXPECT_EQ(programs, three);
    Write("no tables.sf2", "RIFF" + U32LE(n) + "sfbk" + sForm.substr(0, sForm.find("LIST", 20)));
    Write("not a font.sf2", "RIFF\x04\x00\x00\x00WAVE");
    for (const char* szFile : {"no tables.sf2", "not a font.sf2", "missing.sf2"}) {
        SCOPED_TRACE(szFile);
        programs.reset();
        EXPECT_FALSE(ReadChorusPrograms(szFile, &programs));
        EXPECT_TRUE(programs.all());
    }
}

// A piece plays without the chorus only where that changes no sample: the
// same capture as with the chorus, over pieces that use it and pieces that
// do not (with this soundfont, program 5's electric piano sends to it;
// the piano, the organ of program 19 and the drum kit do not).
TEST_F(MusicTest, APieceWithoutTheChorusSoundsTheSameAsWithIt) {
    if (!std::filesystem::exists("/usr/share/sounds/sf2/TimGM6mb.sf2")) GTEST_SKIP() << "no soundfont";
    const std::string sNotes = std::string("\x00\x90\x3C\x64\x30\x90\x40\x64\x60\x80\x3C\x00\x00\x80\x40\x00", 16);
    const std::string sDrums = std::string("\x00\x99\x24\x64\x18\x99\x26\x64\x30\x89\x24\x00\x00\x89\x26\x00", 16);
    // Controls a piece uses every day: volume, pan, expression, reverb,
    // modulation, sustain and a pitch bend.
    const std::string sControls = std::string("\x00\xB0\x07\x50\x00\xB0\x0A\x20\x00\xB0\x0B\x70\x00\xB0\x5B\x7F"
                                              "\x00\xB0\x01\x40\x00\xB0\x40\x7F\x00\xE0\x00\x50", 28);
    const struct {
        const char* szName;
        std::string sTrack;
        bool bChorus;
    } cases[] = {
        {"piano.mid", sNotes, false},
        {"organ with controls.mid", std::string("\x00\xC0\x13", 3) + sControls + sNotes, false},
        {"drums.mid", sDrums, false},
        {"electric piano.mid", std::string("\x00\xC0\x05", 3) + sNotes, true},
        {"piano with a chorus send.mid", std::string("\x00\xB0\x5D\x7F", 4) + sNotes, true},
        {"piano and a reset message.mid", std::string("\x00\xF0\x05\x7E\x7F\x09\x01\xF7", 8) + sNotes, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        Write(c.szName, MidiFile(96, {c.sTrack}));
        std::vector<int16_t> captures[2];
        for (bool bSkip : {false, true}) {
            SkipUnusedChorus(bSkip);
            ASSERT_EQ(PlayMusic(c.szName), TRUE);
            EXPECT_EQ(MusicChorusOn(), !bSkip || c.bChorus);
            captures[bSkip] = Capture(3000);
            CloseMusic();
        }
        SkipUnusedChorus(true);
        EXPECT_GT(*std::max_element(captures[1].begin(), captures[1].end()), 100);
        EXPECT_TRUE(captures[0] == captures[1]) << "the capture differs from the one with the chorus";
    }
}

// Unheard, nothing is synthesised into the mix and the soundfont is not even
// loaded (a bad one says so only once a piece is heard).
TEST_F(MusicTest, UnheardMusicLoadsNoSoundfontAndMixesNothing) {
    HeadlessSound sound;
    ASSERT_NE(sound.lpDS, nullptr);
    Write("bad.sf2", "RIFF");
    const char* szOldFont = g_settings.szSoundFont;
    g_settings.szSoundFont = "bad.sf2";
    testing::internal::CaptureStderr();
    ASSERT_EQ(PlayMusic("four.mid"), TRUE);
    EXPECT_EQ(Mix(1000), 0);
    EXPECT_STREQ(GetMusicFile(), "four.mid");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(sound.device.SetAudioOut("/dev/null"));
    testing::internal::CaptureStderr();
    ASSERT_EQ(PlayMusic("four.mid"), TRUE);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("bad.sf2: cannot load the soundfont"), std::string::npos);
    g_settings.szSoundFont = szOldFont;
}

// Piece after piece nobody hears leaves no memory behind (each had cost a
// few kilobytes while no synthesizer outlived its piece).
TEST_F(MusicTest, UnheardPiecesOneAfterAnotherKeepNoMemory) {
    HeadlessSound sound;
    ASSERT_NE(sound.lpDS, nullptr);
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
}

}  // namespace

// What the player is handed of a broken file: chunks cut to the file, a
// header cut short dropped, a sound file left as it is.
TEST(Midifile, BrokenChunksAreFitToTheFile) {
    const std::string sTrack = std::string("\x00\x90\x40\x40\x60\x80\x40\x00\x00\xFF\x2F\x00", 12);
    const std::string sGood = MidiFile(96, {sTrack});
    const std::string sHead = sGood.substr(0, 14);
    const struct {
        const char* szWhat;
        std::string sIn, sOut;
    } rows[] = {
        {"a good file", sGood, sGood},
        {"a track that claims more than the file holds", sHead + "MTrk" + U32BE(0xFFFF5F60) + sTrack,
         sHead + "MTrk" + U32BE(12) + sTrack},
        {"a header that claims more", "MThd" + U32BE(1000) + sGood.substr(8), "MThd" + U32BE(uint32_t(sGood.size() - 8)) + sGood.substr(8)},
        {"a chunk header cut short at the end", sGood + "MTr", sGood},
        {"fewer bytes than a chunk header", "MThd", "MThd"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.szWhat);
        std::vector<unsigned char> data(row.sIn.begin(), row.sIn.end());
        FitChunksToFile(data);
        EXPECT_EQ(std::string(data.begin(), data.end()), row.sOut);
    }
}
