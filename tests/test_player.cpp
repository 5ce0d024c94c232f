// The player's layer, driven through the real binary headless: a load lands
// where the keys had led (state line and screen), saves that cannot load are
// refused with what is missing, skip, auto-advance, volumes in the captured
// audio, settings kept across runs, and the layer's script and trace lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "player/Saves.h"
#include "run_binary.h"

namespace {

const std::string kStory = std::string(MORIVEL_SOURCE_DIR) + "/tests/reference/story";

// A folder for one test's runs: its scripts, outputs and the player's data.
class PlayerRun : public ::testing::Test {
protected:
    void SetUp() override {
        char sz[] = "/tmp/morivel-player-XXXXXX";
        ASSERT_NE(mkdtemp(sz), nullptr);
        dir_ = sz;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // The player's folders for a run: data and settings under this test's folder.
    std::string Env() const { return "XDG_DATA_HOME=" + dir_ + "/data XDG_CONFIG_HOME=" + dir_ + "/config"; }
    // Runs a script on a story with the player's folders; the trace is kept in NAME.trace.
    RunResult Run(const std::string& sName, const std::string& sScript, const std::string& sStory = kStory,
                  const std::string& sMore = "") {
        std::ofstream(dir_ + "/" + sName + ".txt") << sScript;
        return Morivel("--headless --script " + dir_ + "/" + sName + ".txt --trace " + dir_ + "/" + sName +
                           ".trace --data " + sStory + " " + sMore,
                       Env());
    }
    std::string Trace(const std::string& sName) const { return ReadFile(dir_ + "/" + sName + ".trace"); }
    std::vector<std::string> PlayerLines(const std::string& sName) const {
        std::vector<std::string> v;
        std::istringstream in(Trace(sName));
        for (std::string l; std::getline(in, l);)
            if (l.rfind("{\"player\"", 0) == 0) v.push_back(l);
        return v;
    }
    std::string StoryFolderOf(const std::string& sStory) const {
        return StoryFolder(dir_ + "/data/morivel", IdentityOfSceneList(ReadFile(sStory + "/G_m_info.st")));
    }
    std::string dir_;
};

// The state line without what a load cannot make equal: the clock and the
// wait cursor's animation frame.
std::string Steady(std::string s) {
    s = std::regex_replace(s, std::regex(",\"time_ms\":[0-9]+"), "");
    return std::regex_replace(s, std::regex("\"nWaitFrame\":[0-9]+,"), "");
}

std::vector<std::string> LinesOf(const std::string& s) {
    std::vector<std::string> v;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

// 16-bit samples of a captured WAV file, after its 44-byte header.
std::vector<int16_t> Samples(const std::string& sWav) {
    std::vector<int16_t> v(sWav.size() > 44 ? (sWav.size() - 44) / 2 : 0);
    if (!v.empty()) std::memcpy(v.data(), sWav.data() + 44, v.size() * 2);
    return v;
}

const char kStart[] = "tick 8\nkey RETURN\ntick 8\n";  // the title's menu, Start, the first entry

}  // namespace

// For each place: played there by keys, saved (F5; the resume point is kept
// by itself), then in a new run loaded from the title by F9 (the resume
// point) and by the save screen (the quick slot): the same state line and
// the same screen as the keyed run shows.
TEST_F(PlayerRun, ALoadLandsWhereTheKeysLed) {
    const struct {
        const char* szPlace;
        const char* szKeys;
    } cases[] = {
        {"a text piece in the middle of an entry", "key SPACE\n"},
        {"an entry with waves", "key SPACE 4\n"},
        {"a choice list, its second option chosen", "key SPACE 5\nkey DOWN\n"},
        {"a later scene file", "key SPACE 5\nkey DOWN\nkey RETURN\nkey SPACE 4\n"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szPlace);
        std::filesystem::remove_all(dir_ + "/data");
        const std::string k = "keyed" + std::to_string(n), r = "resumed" + std::to_string(n),
                          q = "slot" + std::to_string(n);
        ++n;
        RunResult keyed = Run(k, std::string(kStart) + c.szKeys + "tick 10\nstate\nshot " + dir_ + "/" + k + ".png\nkey F5\n");
        ASSERT_EQ(keyed.status, 0) << keyed.err;
        RunResult resumed = Run(r, "tick 8\nkey F9\ntick 10\nstate\nshot " + dir_ + "/" + r + ".png\n");
        ASSERT_EQ(resumed.status, 0) << resumed.err;
        RunResult slot = Run(q, "tick 8\nkey F2\nkey RETURN\ntick 10\nstate\nshot " + dir_ + "/" + q + ".png\n");
        ASSERT_EQ(slot.status, 0) << slot.err;
        EXPECT_EQ(Steady(resumed.out), Steady(keyed.out));
        EXPECT_EQ(Steady(slot.out), Steady(keyed.out));
        const std::string sKeyedShot = ReadFile(dir_ + "/" + k + ".png");
        ASSERT_GT(sKeyedShot.size(), 100u);
        EXPECT_TRUE(ReadFile(dir_ + "/" + r + ".png") == sKeyedShot) << "the resumed screen differs";
        EXPECT_TRUE(ReadFile(dir_ + "/" + q + ".png") == sKeyedShot) << "the loaded screen differs";
        EXPECT_EQ(PlayerLines(k), std::vector<std::string>{"{\"player\":\"save\",\"slot\":0}"});
        EXPECT_EQ(PlayerLines(r), std::vector<std::string>{"{\"player\":\"resume\"}"});
        EXPECT_EQ(PlayerLines(q), (std::vector<std::string>{"{\"player\":\"saves\",\"open\":true}",
                                                            "{\"player\":\"load\",\"slot\":0}",
                                                            "{\"player\":\"saves\",\"open\":false}"}));
    }
}

// F9 pressed while the title's menu still slides in: the load waits until
// the menu stands, then goes as from a menu at rest.
TEST_F(PlayerRun, AContinueAskedWhileTheMenuSlidesInWaitsForIt) {
    RunResult keyed = Run("keyed", std::string(kStart) + "key SPACE\ntick 10\nstate\n");
    ASSERT_EQ(keyed.status, 0) << keyed.err;
    RunResult early = Run("early", "key F9\ntick 3\nstate\ntick 15\nstate\n");
    ASSERT_EQ(early.status, 0) << early.err;
    const std::vector<std::string> s = LinesOf(early.out);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_NE(s[0].find("\"uCntGameStatus\":\"GS_TITLE\""), std::string::npos) << "not yet: " << s[0];
    EXPECT_NE(s[1].find("\"nCurSin\":1,"), std::string::npos) << s[1];
    EXPECT_NE(s[1].find("\"nTextPos\":51,"), std::string::npos) << s[1];
    EXPECT_NE(s[1].find("\"nMenuXPos\":-140,"), std::string::npos) << "the menu slid away: " << s[1];
    EXPECT_EQ(PlayerLines("early"), std::vector<std::string>{"{\"player\":\"resume\"}"});
}

// The save names files and ids: texts, pictures and entries edited since
// leave it loadable, and it lands on the same entry.
TEST_F(PlayerRun, ASaveOfAnEditedStoryStillLoads) {
    const std::string sStory = dir_ + "/story";
    std::filesystem::copy(kStory, sStory, std::filesystem::copy_options::recursive);
    ASSERT_EQ(Run("keyed", std::string(kStart) + "key SPACE 5\nkey RETURN\nkey SPACE\nkey F5\n", sStory).status, 0);
    // Another text for the entry, another picture, one more entry in its scene file.
    std::ofstream(sStory + "/Text/t3.st", std::ios::binary) << "\xB4\xD9\xB8\xA5 \xB1\xDB@\xB5\xCE \xB9\xF8\xC2\xB0@\xBC\xC2#";
    std::filesystem::copy_file(sStory + "/Bmp/scene1.bmp", sStory + "/Bmp/scene3.bmp",
                               std::filesystem::copy_options::overwrite_existing);
    std::string sScene = ReadFile(sStory + "/Sin/s1.st");
    sScene.insert(sScene.find("end."), "7,0,5,\r\n.\\Text\\t4.st,\r\n.\\SprInfo\\s4.st,\r\nNULL,\r\nNULL,\r\n");
    std::ofstream(sStory + "/Sin/s1.st", std::ios::binary) << sScene;
    RunResult loaded = Run("loaded", "tick 8\nkey F9\ntick 2\nstate\n", sStory);
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_EQ(PlayerLines("loaded"), std::vector<std::string>{"{\"player\":\"resume\"}"});
    EXPECT_NE(loaded.out.find("\"nCurSin\":3,"), std::string::npos) << loaded.out;
    EXPECT_NE(loaded.out.find("\"uCntGameStatus\":\"GS_PLAYING\""), std::string::npos);
    EXPECT_NE(loaded.out.find("\"nTextPos\":9,"), std::string::npos) << "the second piece of the new text";
}

// A save whose place is gone, a damaged or foreign file, another story's
// save: refused with what is wrong in the trace and on the screen, and the
// game stays where it was.
TEST_F(PlayerRun, SavesThatCannotLoadAreRefusedSayingWhy) {
    ASSERT_EQ(Run("keyed", std::string(kStart) + "key SPACE\nkey F5\n").status, 0);
    const std::string sFolder = StoryFolderOf(kStory);
    const std::string sGood = ReadFile(SlotFile(sFolder, 0));
    ASSERT_NE(sGood.find("scene=.\\Sin\\s1.st\n"), std::string::npos) << sGood;
    auto with = [&](const std::string& from, const std::string& to) {
        std::string s = sGood;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    const struct {
        const char* szWhat;
        std::string sFile;
        std::string sError;
    } cases[] = {
        {"a scene file the scene list no longer names", with("scene=.\\Sin\\s1.st", "scene=.\\Sin\\s9.st"),
         "the scene list G_m_info.st no longer names the scene file .\\\\Sin\\\\s9.st"},
        {"an entry its scene file no longer has", with("entry=1\n", "entry=42\n"),
         "the scene file .\\\\Sin\\\\s1.st has no entry 42"},
        {"not a save", "GIF89a\x01\x02", "not a morivel save"},
        {"a later version", with("morivel save 1", "morivel save 7"), "a save of another version"},
        {"a line cut away", with("piece=1\n", ""), "no 'piece' line"},
        {"a number out of range", with("piece=1\n", "piece=-4\n"), "piece takes a whole number from 0"},
        {"another story's", with(sGood.substr(sGood.find("story=") + 6, 16), "0123456789abcdef"),
         "a save of another story"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        std::ofstream(SlotFile(sFolder, 3), std::ios::binary) << c.sFile;
        const std::string name = "refused" + std::to_string(n++);
        RunResult r = Run(name, "tick 8\nkey F2\nkey DOWN 3\nkey RETURN\ntick 2\nstate\n");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> lines = PlayerLines(name);
        ASSERT_EQ(lines.size(), 2u) << Trace(name);  // the screen opened, the refusal; it stays open
        EXPECT_EQ(lines[1].rfind("{\"player\":\"load\",\"slot\":3,\"error\":", 0), 0u) << lines[1];
        EXPECT_NE(lines[1].find(c.sError), std::string::npos) << lines[1];
        EXPECT_NE(r.out.find("\"uCntGameStatus\":\"GS_TITLE\""), std::string::npos) << "the game moved";
        EXPECT_EQ(r.err, "");
    }
}

// Skip presses Space each frame over pieces seen before and stops at an
// unseen one, at a choice list, at the menu and at the end; set to skip
// everything, it goes on over unseen pieces too.
TEST_F(PlayerRun, SkipGoesOverSeenPiecesAndStopsWhereItMust) {
    // A first play reads entry 1 (three pieces) and the first piece of entry 2.
    ASSERT_EQ(Run("first", std::string(kStart) + "key SPACE 3\n").status, 0);
    RunResult seen = Run("seen", std::string(kStart) + "key TAB\ntick 10\nstate\n");
    ASSERT_EQ(seen.status, 0) << seen.err;
    // Entry 2's second (last) piece was never shown.
    EXPECT_NE(seen.out.find("\"nCurSin\":2,"), std::string::npos) << "stops at the first unseen piece: " << seen.out;
    EXPECT_NE(seen.out.find("\"bTextEnd\":1,"), std::string::npos) << seen.out;
    EXPECT_EQ(PlayerLines("seen"),
              (std::vector<std::string>{"{\"player\":\"skip\",\"on\":true}", "{\"player\":\"skip\",\"on\":false}"}));

    // Held Ctrl, everything skipped: past the unseen pieces up to the choice list.
    std::filesystem::create_directories(dir_ + "/config/morivel");
    std::ofstream(dir_ + "/config/morivel/settings.ini") << "skip_unseen=1\n";
    RunResult all = Run("all", std::string(kStart) + "keydown CONTROL\ntick 20\nstate\nkeyup CONTROL\n");
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_NE(all.out.find("\"uCntGameStatus\":\"GS_CHOICE\""), std::string::npos) << all.out;
    EXPECT_EQ(PlayerLines("all"),
              (std::vector<std::string>{"{\"player\":\"skip\",\"on\":true}", "{\"player\":\"skip\",\"on\":false}"}))
        << "off at the choice list; the key's release after it changes nothing";

    // The menu stops it; after the choice, the end of the game stops it at the title.
    RunResult menu = Run("menu", std::string(kStart) + "key TAB\ntick\nkey ESCAPE\ntick 10\nstate\n");
    EXPECT_NE(menu.out.find("\"bMenuOn\":1"), std::string::npos) << menu.out;
    EXPECT_EQ(PlayerLines("menu").back(), "{\"player\":\"skip\",\"on\":false}");
    RunResult end = Run("end", std::string(kStart) + "key SPACE 5\nkey RETURN\nkey TAB\ntick 40\nstate\n");
    EXPECT_NE(end.out.find("\"uCntGameStatus\":\"GS_TITLE\""), std::string::npos) << end.out;
    EXPECT_EQ(PlayerLines("end").back(), "{\"player\":\"skip\",\"on\":false}");
    // Only the frames it needed: each one Space.
    const std::string te = Trace("end");
    const size_t nFrom = te.find("{\"player\":\"skip\",\"on\":true}");
    ASSERT_NE(nFrom, std::string::npos);
    int nSpaces = 0;
    for (size_t at = te.find("VK_SPACE", nFrom); at != std::string::npos; at = te.find("VK_SPACE", at + 1)) ++nSpaces;
    EXPECT_EQ(nSpaces, 5) << te;  // entry 3's two pieces, entry 5's picture, the two pieces of s2's entry 1
}

// While skip goes on, the interface sound of each Space, the waves it cuts
// short and the choice list's sound are not heard: from the moment Ctrl goes
// down the capture (music off) is silent, where the same pieces by Space sound.
TEST_F(PlayerRun, SkippingSilencesWavesAndInterfaceSounds) {
    std::filesystem::create_directories(dir_ + "/config/morivel");
    std::ofstream(dir_ + "/config/morivel/settings.ini") << "music_volume=0\nskip_unseen=1\n";
    // The menu's sounds have ended by 1656 ms, when the keys below begin.
    const std::string sBefore = std::string(kStart) + "wait 1000\n";
    auto capture = [&](const std::string& sName, const std::string& sKeys) {
        RunResult r = Run(sName, sBefore + sKeys + "wait 1000\nstate\n", kStory, "--audio-out " + dir_ + "/" + sName + ".wav");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("\"uCntGameStatus\":\"GS_CHOICE\""), std::string::npos) << r.out;
        const std::vector<int16_t> v = Samples(ReadFile(dir_ + "/" + sName + ".wav"));
        const size_t nFrom = size_t(1656 * 441 / 10) * 2;
        EXPECT_GT(v.size(), nFrom);
        return std::vector<int16_t>(v.begin() + long(std::min(nFrom, v.size())), v.end());
    };
    const std::vector<int16_t> skipped = capture("skipped", "keydown CONTROL\ntick 20\nkeyup CONTROL\n");
    const std::vector<int16_t> keyed = capture("keyed", "key SPACE\ntick\nkey SPACE\ntick\nkey SPACE\ntick\nkey SPACE\ntick\nkey SPACE\ntick 15\n");
    EXPECT_TRUE(std::all_of(skipped.begin(), skipped.end(), [](int16_t v) { return v == 0; }));
    EXPECT_FALSE(std::all_of(keyed.begin(), keyed.end(), [](int16_t v) { return v == 0; }));
}

// Auto-advance goes on once the piece's voice wave has ended, after the
// base pause and the time per character; at a choice list it waits.
TEST_F(PlayerRun, AutoAdvanceWaitsForTheVoiceAndThePause) {
    std::filesystem::create_directories(dir_ + "/config/morivel");
    std::ofstream(dir_ + "/config/morivel/settings.ini") << "auto_base_ms=500\nauto_per_char_ms=20\n";
    // Entry 1, piece 0: 19 characters, no wave: 500 + 19 * 20 = 880 ms.
    RunResult r = Run("auto", std::string(kStart) + "key A\nwait 800\nstate\nwait 200\nstate\n"
                                                    "key SPACE 2\nwait 1000\nstate\nwait 600\nstate\n"
                                                    "wait 60000\nstate\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> s = LinesOf(r.out);
    ASSERT_EQ(s.size(), 5u) << r.out;
    EXPECT_NE(s[0].find("\"nTextPos\":19,"), std::string::npos) << "not yet: " << s[0];
    EXPECT_NE(s[1].find("\"nTextPos\":51,"), std::string::npos) << "went on: " << s[1];
    // Entry 2's first piece (14 characters: 780 ms) has a bell of 0.6 s:
    // it goes on only after both, 1.4 s after it was shown.
    EXPECT_NE(s[2].find("\"nCurSin\":2,"), std::string::npos) << s[2];
    EXPECT_NE(s[2].find("\"bTextEnd\":0,"), std::string::npos) << "the wave is waited for: " << s[2];
    EXPECT_NE(s[3].find("\"bTextEnd\":1,"), std::string::npos) << s[3];
    EXPECT_NE(s[4].find("\"uCntGameStatus\":\"GS_CHOICE\""), std::string::npos) << "waits at the choice: " << s[4];
    EXPECT_EQ(PlayerLines("auto"), std::vector<std::string>{"{\"player\":\"auto\",\"on\":true}"});
}

// The volumes scale the mix that --audio-out captures; at full volume it is
// the mix of a run without the layer's settings, sample for sample.
TEST_F(PlayerRun, VolumesScaleTheCapturedAudio) {
    const std::string sScript = std::string(kStart) + "key SPACE 3\nwait 1500\n";
    std::ofstream(dir_ + "/play.txt") << sScript;
    auto capture = [&](const std::string& sName, const std::string& sSettings) {
        std::filesystem::create_directories(dir_ + "/config/morivel");
        std::ofstream(dir_ + "/config/morivel/settings.ini") << sSettings;
        RunResult r = Morivel("--headless --script " + dir_ + "/play.txt --audio-out " + dir_ + "/" + sName +
                                  ".wav --data " + kStory,
                              sSettings.empty() ? "" : Env());
        EXPECT_EQ(r.status, 0) << r.err;
        return Samples(ReadFile(dir_ + "/" + sName + ".wav"));
    };
    const std::vector<int16_t> plain = capture("plain", "");
    const std::vector<int16_t> full = capture("full", "master_volume=100\nmusic_volume=100\n");
    const std::vector<int16_t> half = capture("half", "master_volume=50\n");
    const std::vector<int16_t> mute = capture("mute", "mute=1\n");
    const std::vector<int16_t> noMusic = capture("nomusic", "music_volume=0\n");
    const std::vector<int16_t> halfMusic = capture("halfmusic", "music_volume=50\n");
    ASSERT_GT(plain.size(), 44100u);
    EXPECT_TRUE(full == plain) << "unity gain mixes bit for bit as without the layer";
    ASSERT_EQ(half.size(), plain.size());
    ASSERT_EQ(noMusic.size(), plain.size());
    ASSERT_EQ(halfMusic.size(), plain.size());
    // Sums of magnitudes: of the mix, of the mix at half, of the music alone
    // (the mix without it taken away) and of what half the music takes away.
    double fPlain = 0, fHalf = 0, fMusic = 0, fHalfMusic = 0, fRest = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
        fPlain += std::abs(double(plain[i]));
        fHalf += std::abs(double(half[i]));
        fMusic += std::abs(double(plain[i]) - noMusic[i]);
        fHalfMusic += std::abs(double(plain[i]) - halfMusic[i]);
        fRest += std::abs(double(noMusic[i]));
    }
    ASSERT_GT(fPlain, 0.0);
    EXPECT_NEAR(fHalf / fPlain, 0.5, 0.02);
    ASSERT_GT(fMusic, 0.0);
    EXPECT_NEAR(fHalfMusic / fMusic, 0.5, 0.02);
    EXPECT_GT(fRest, 0.0);  // the bell and the interface sounds are left
    EXPECT_TRUE(std::all_of(mute.begin(), mute.end(), [](int16_t v) { return v == 0; }));
}

// Settings changed on the settings screen apply at once and are there in
// the next run; M mutes anywhere, and that is kept too.
TEST_F(PlayerRun, SettingsPersistAcrossRuns) {
    RunResult r = Run("set", "tick 8\nkey F1\nkey DOWN\nkey LEFT 3\nkey DOWN 6\nkey RETURN\nkey ESCAPE\nkey M\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(PlayerLines("set"),
              (std::vector<std::string>{"{\"player\":\"settings\",\"open\":true}",
                                        "{\"player\":\"set\",\"name\":\"음악\",\"value\":\"90%\"}",
                                        "{\"player\":\"set\",\"name\":\"음악\",\"value\":\"80%\"}",
                                        "{\"player\":\"set\",\"name\":\"음악\",\"value\":\"70%\"}",
                                        "{\"player\":\"set\",\"name\":\"건너뛰기\",\"value\":\"모든 글\"}",
                                        "{\"player\":\"settings\",\"open\":false}",
                                        "{\"player\":\"mute\",\"on\":true}"}));
    const std::string sIni = ReadFile(dir_ + "/config/morivel/settings.ini");
    EXPECT_NE(sIni.find("music_volume=70\n"), std::string::npos) << sIni;
    EXPECT_NE(sIni.find("skip_unseen=1\n"), std::string::npos) << sIni;
    EXPECT_NE(sIni.find("mute=1\n"), std::string::npos) << sIni;
    // The next run starts muted and unmutes.
    ASSERT_EQ(Run("again", "key M\n").status, 0);
    EXPECT_EQ(PlayerLines("again"), std::vector<std::string>{"{\"player\":\"mute\",\"on\":false}"});
    EXPECT_NE(ReadFile(dir_ + "/config/morivel/settings.ini").find("mute=0\n"), std::string::npos);
}

// Without the player's folders in the environment a headless run reads and
// writes nothing of them: the title shows no note whatever was kept, and the
// keys that need a folder say so.
TEST_F(PlayerRun, HeadlessRunsWithoutTheFoldersKeepNothing) {
    ASSERT_EQ(Run("kept", std::string(kStart) + "key SPACE\n").status, 0);
    std::ofstream(dir_ + "/t.txt") << "tick 8\nshot " + dir_ + "/bare.png\nkey F5\nkey F9\n";
    RunResult bare = Morivel("--headless --script " + dir_ + "/t.txt --trace " + dir_ + "/bare.trace --data " + kStory);
    ASSERT_EQ(bare.status, 0) << bare.err;
    RunResult noted = Run("noted", "tick 8\nshot " + dir_ + "/noted.png\n");
    ASSERT_EQ(noted.status, 0) << noted.err;
    EXPECT_EQ(ReadFile(dir_ + "/bare.png"), ReadFile(std::string(MORIVEL_SOURCE_DIR) + "/tests/reference/title.png"));
    EXPECT_NE(ReadFile(dir_ + "/noted.png"), ReadFile(dir_ + "/bare.png")) << "the note to continue shows";
    const std::string t = ReadFile(dir_ + "/bare.trace");
    EXPECT_NE(t.find("{\"player\":\"save\",\"slot\":0,\"error\":\"no folder to keep saves in\"}"), std::string::npos) << t;
    EXPECT_NE(t.find("{\"player\":\"load\",\"slot\":0,\"error\":\"no folder to keep saves in\"}"), std::string::npos) << t;
}

// The history opens on Page Up with the pieces shown and the option chosen,
// closes on Page Down and Escape; the screen is drawn over the frame.
TEST_F(PlayerRun, HistoryOpensAndClosesOverTheFrame) {
    RunResult r = Run("h", std::string(kStart) + "key SPACE 5\nkey DOWN\nkey RETURN\ntick\nshot " + dir_ +
                               "/before.png\nkey PRIOR\ntick\nshot " + dir_ + "/open.png\nkey UP 3\nkey NEXT\n"
                               "key PRIOR\nkey ESCAPE\nkey SPACE\nstate\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(PlayerLines("h"), (std::vector<std::string>{"{\"player\":\"history\",\"open\":true}",
                                                          "{\"player\":\"history\",\"open\":false}",
                                                          "{\"player\":\"history\",\"open\":true}",
                                                          "{\"player\":\"history\",\"open\":false}"}));
    EXPECT_NE(ReadFile(dir_ + "/open.png"), ReadFile(dir_ + "/before.png"));
    // Keys went to the history while it was open: the game saw only the last Space.
    const std::string t = Trace("h");
    EXPECT_EQ(t.find("VK_UP"), std::string::npos) << t;
    EXPECT_NE(r.out.find("\"nCurSin\":4,"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"bTextEnd\":1,"), std::string::npos) << "the Space after it went on: " << r.out;
}

// The layer's new script lines and key names, and their errors.
TEST_F(PlayerRun, ScriptLinesForHeldKeys) {
    const struct {
        const char* szScript;
        int nStatus;
        const char* szErr;
    } cases[] = {
        {"keydown CONTROL\nkeyup CONTROL\nkey F1\nkey F2\nkey F5\nkey F9\nkey PRIOR\nkey NEXT\nkey TAB\nkey A\n"
         "key M\nkey R\nkey V\nkey DELETE\nkey 0x11\nkey LEFT\nkey RIGHT\n",
         0, ""},
        {"keydown\n", 2, "script:1: keydown needs a key name"},
        {"keyup CTRL\n", 2, "script:1: unknown key 'CTRL'"},
        {"keydown CONTROL 2\n", 2, "script:1: unexpected '2'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szScript);
        RunResult r = Run("lines", c.szScript);
        EXPECT_EQ(r.status, c.nStatus);
        EXPECT_EQ(r.err.rfind(c.szErr, 0), 0u) << r.err;
    }
}
