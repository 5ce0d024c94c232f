// The player's settings: settings.ini written and read back, bad lines
// named with their place and left at the default, a missing file, a file
// that cannot be read or written, and the settings in force.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "player/Prefs.h"
#include "run_binary.h"

namespace {

// Gives each test a folder of its own and afterwards puts back the settings file and the hook,
// which belong to the whole process and would otherwise carry over into the next test.
class PrefsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the folder's real name over the six X's, so this must be an array that
        // can be changed, not a pointer to a literal.
        char sz[] = "/tmp/morivel-prefs-XXXXXX";
        ASSERT_NE(mkdtemp(sz), nullptr);
        dir_ = sz;
    }
    void TearDown() override {
        SetPrefsFile("");
        SetPrefsHook(nullptr);
        std::filesystem::remove_all(dir_);
    }
    std::string dir_;
};

// The hook gets no arguments, so its calls are counted in a global, which a test sets to zero
// before it counts.
int nChanged = 0;
void CountChange() { ++nChanged; }

}  // namespace

TEST_F(PrefsTest, WhatIsWrittenReadsBackTheSame) {
    // Music volume 0, mute on and a duck of 0.25 differ from the defaults 100, off and 0.5, so a
    // setting lost on the way would show.
    Prefs p;
    p.nMasterVolume = 40;
    p.nMusicVolume = 0;
    p.nWaveVolume = 75;
    p.nSoundVolume = 10;
    p.bMute = true;
    p.nAutoBaseMs = 2500;
    p.nAutoPerCharMs = 0;
    p.bSkipUnseen = true;
    p.bFullScreen = false;
    p.nWindowScale = 3;
    p.bSelfVoicing = true;
    p.nSpeechRate = 220;
    p.nSpeechVolume = 55;
    p.bSpeakOverWaves = true;
    p.fSpeechDuck = 0.25f;
    const std::string sFile = dir_ + "/deep/er/settings.ini";  // folders made on the way
    std::string sError;
    ASSERT_TRUE(SavePrefs(sFile, p, &sError)) << sError;
    Prefs q;
    std::string sProblems;
    ASSERT_TRUE(LoadPrefs(sFile, &q, &sProblems));
    EXPECT_EQ(sProblems, "");
    EXPECT_EQ(PrefsToText(q), PrefsToText(p));
    // A field that PrefsToText leaves out would be missed by comparing the two texts, so a few are
    // also compared directly.
    EXPECT_FLOAT_EQ(q.fSpeechDuck, 0.25f);
    EXPECT_EQ(q.nWindowScale, 3);
    EXPECT_TRUE(q.bMute);
}

TEST_F(PrefsTest, BadLinesAreNamedAndKeepTheirDefault) {
    const struct {
        const char* szLine;
        const char* szProblem;  // empty: none
    } cases[] = {
        {"music_volume=101", "s.ini:2: music_volume takes a whole number from 0 to 100, not '101'"},
        {"music_volume=-1", "s.ini:2: music_volume takes a whole number from 0 to 100, not '-1'"},
        {"music_volume=5x", "s.ini:2: music_volume takes a whole number from 0 to 100, not '5x'"},
        {"music_volume=", "s.ini:2: music_volume takes a whole number from 0 to 100, not ''"},
        {"music_volume=99999999999999999999", "s.ini:2: music_volume takes a whole number"},
        {"mute=maybe", "s.ini:2: mute takes 0 or 1, not 'maybe'"},
        {"speech_duck=1.5", "s.ini:2: speech_duck takes a number from 0 to 1, not '1.5'"},
        {"speech_duck=nan", "s.ini:2: speech_duck takes a number from 0 to 1"},
        {"volume_of_everything=3", "s.ini:2: unknown setting 'volume_of_everything'"},
        {"just words", "s.ini:2: expected key=value"},
        {"  # a comment", ""},
        {"[section]", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szLine);
        std::string sProblems;
        // The bad line comes second, after a good one, which is why the problems begin with
        // "s.ini:2:".
        const Prefs p = PrefsFromText(std::string("wave_volume=30\n") + c.szLine + "\n", "s.ini", &sProblems);
        EXPECT_EQ(p.nWaveVolume, 30);  // the good line before still counts
        EXPECT_EQ(p.nMusicVolume, 100);
        EXPECT_FALSE(p.bMute);
        EXPECT_FLOAT_EQ(p.fSpeechDuck, 0.5f);
        // Only the start of the problem is compared, so a row may stop before the end of the
        // message, as the one with the twenty-digit number does.
        if (*c.szProblem)
            EXPECT_EQ(sProblems.rfind(c.szProblem, 0), 0u) << sProblems;
        else
            EXPECT_EQ(sProblems, "");
    }
    // Lines may end in CR LF, blanks around the parts do not count.
    EXPECT_EQ(PrefsFromText("  sound_volume = 20 \r\nmute = yes\r\n", "s.ini", nullptr).nSoundVolume, 20);
    // Besides 0 and 1, the words are taken too, though the problem text names only the digits.
    // Null is allowed for the problems.
    EXPECT_TRUE(PrefsFromText("mute=on\n", "s.ini", nullptr).bMute);
}

TEST_F(PrefsTest, AMissingFileGivesTheDefaultsAndAnUnreadableOneSaysSo) {
    Prefs p;
    // A value other than the default shows that loading a missing file resets the settings rather
    // than leaving them untouched.
    p.nMusicVolume = 3;
    std::string sProblems;
    EXPECT_TRUE(LoadPrefs(dir_ + "/none.ini", &p, &sProblems));
    EXPECT_EQ(p.nMusicVolume, 100);
    EXPECT_EQ(sProblems, "");
    // A folder cannot be read as a file even by root, whom permission bits would not stop.
    std::filesystem::create_directories(dir_ + "/folder.ini");
    EXPECT_FALSE(LoadPrefs(dir_ + "/folder.ini", &p, &sProblems));
    EXPECT_NE(sProblems.find(dir_ + "/folder.ini: cannot be read"), std::string::npos) << sProblems;
}

TEST_F(PrefsTest, AFailedWriteLeavesTheOldFileWhole) {
    const std::string sFile = dir_ + "/settings.ini";
    Prefs p;
    p.nMusicVolume = 60;
    ASSERT_TRUE(SavePrefs(sFile, p, nullptr));
    const std::string sBefore = ReadFile(sFile);
    // In a child whose files may not grow past 16 bytes, the new text is cut short.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // By default SIGXFSZ ends the process; ignored, it lets the write fail with an error that
        // SavePrefs can report.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl = {16, 16};
        setrlimit(RLIMIT_FSIZE, &rl);
        Prefs q;
        q.nMusicVolume = 10;
        std::string sError;
        const BOOL bSaved = SavePrefs(sFile, q, &sError);
        // _exit keeps the child from running the parent's exit handlers and flushing its copied
        // output. 0 means saved, 3 refused with the file named, 4 refused without the name.
        _exit(bSaved ? 0 : sError.find("settings.ini") != std::string::npos ? 3 : 4);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : -1, 3);  // refused, naming the file
    EXPECT_EQ(ReadFile(sFile), sBefore);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);  // no temporary left
}

TEST_F(PrefsTest, PutPrefsTellsTheHookAndKeepsTheFile) {
    const std::string sFile = dir_ + "/m/settings.ini";
    SetPrefsFile(sFile);
    EXPECT_EQ(GetPrefs().nMusicVolume, 100);
    SetPrefsHook(CountChange);
    // Zeroed after the hook is set, so that just the calls made by PutPrefs are counted.
    nChanged = 0;
    Prefs p = GetPrefs();
    p.bMute = true;
    ASSERT_TRUE(PutPrefs(p, nullptr));
    EXPECT_EQ(nChanged, 1);
    EXPECT_TRUE(GetPrefs().bMute);
    SetPrefsFile("");  // another run without a file starts from the defaults
    EXPECT_FALSE(GetPrefs().bMute);
    SetPrefsFile(sFile);  // and one with it finds what was kept
    EXPECT_TRUE(GetPrefs().bMute);
}
