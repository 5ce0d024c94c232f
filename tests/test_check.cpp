// morivel --check on a small story written by the test: the clean story
// passes, and each break of it gives exactly the lines it should.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "app/Check.h"
#include "common/Checkreg.h"
#include "story_dir.h"

namespace {

class Check : public StoryDir {
protected:
    // Two scene files. The first: 1 -> 2, 2 ends in a choice (3 or 4),
    // 3 and 4 -> 5, whose next id ends the scene file. The second: 1 -> 2,
    // whose next id ends the game.
    static void WriteCleanStory() {
        Write("G_m_info.st", "1,s1.st,\r\n2,.\\Scenes\\s2.st,\r\nend.\r\n");
        Write("s1.st", Entry(1, 0, 2, "d1.st", "NULL", "w1.st", "m.mid") + Entry(2, 1, 0) +
                           Entry(3, 0, 5, "d1.st") + Entry(4, 0, 5) + Entry(5, 0, -2) + "end.\r\n");
        Write("Scenes/s2.st", Entry(1, 0, 2) + Entry(2, 0, -3) + "end.\r\n");
        Write("Choice/m1.st", "2;2;\r\nyes;3;\r\nno;4;\r\nend.\r\n");
        Write("Choice/m2.st", "end.\r\n");
        Write("d1.st", "\xC7\xD1@\r\nword#\r\n");
        Write("w1.st", "1,a.wav,\r\nNULL,\r\nend.\r\n");
        Write("a.wav", Wav());
        Write("m.mid", std::string("MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\4\0\xFF\x2F\0", 26));
        std::string sGlobal;
        for (int i = 0; i < 8; ++i) sGlobal += "0,0,p.bmp,0,0,\r\n";
        Write("SprInfo/global.st", sGlobal + "end.\r\n");
        Write("SprInfo/Title.st", "0,0,p.bmp,1,0,\r\nend.\r\n");
        Write("p.bmp", Bmp1x1());
    }
    // A 24-bit bitmap of one pixel.
    static std::string Bmp1x1() {
        std::string s("BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\1\0\0\0\1\0\0\0\1\0\x18\0", 30);
        s += std::string(24, '\0');
        return s + std::string("\x10\x20\x30\0", 4);
    }
    static std::string Entry(int nSin, int bJump, int nNext, const std::string& sDoc = "NULL",
                             const std::string& sSpr = "NULL", const std::string& sWave = "NULL",
                             const std::string& sMusic = "NULL") {
        return std::to_string(nSin) + "," + std::to_string(bJump) + "," + std::to_string(nNext) +
               ",\r\n" + sDoc + ",\r\n" + sSpr + ",\r\n" + sWave + ",\r\n" + sMusic + ",\r\n";
    }
    // A valid PCM wave of a few silent samples.
    static std::string Wav() {
        auto U32 = [](uint32_t v) {
            return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        };
        auto U16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
        std::string sData(16, '\0');
        return "RIFF" + U32(36 + (uint32_t)sData.size()) + "WAVEfmt " + U32(16) + U16(1) + U16(1) +
               U32(22050) + U32(44100) + U16(2) + U16(16) + "data" + U32((uint32_t)sData.size()) +
               sData;
    }
    static int Run(std::string& sOut) {
        testing::internal::CaptureStdout();
        int nRet = RunCheck();
        sOut = testing::internal::GetCapturedStdout();
        return nRet;
    }
};

TEST_F(Check, CleanStoryPasses) {
    WriteCleanStory();
    std::string sOut;
    EXPECT_EQ(Run(sOut), 0);
    EXPECT_EQ(sOut, "0 errors, 0 warnings\n");
    // The check leaves nothing loaded and the game's fatal path in place.
    EXPECT_FALSE(StIsCheckMode());
}

struct BrokenRow {
    const char* szWhat;
    std::function<void()> fnBreak;
    int nRet;
    const char* szOut;
};

TEST_F(Check, BrokenStories) {
    using std::filesystem::remove;
    using std::filesystem::rename;
    const BrokenRow rows[] = {
        {"no scene list", [] { remove("G_m_info.st"); }, 1,
         "G_m_info.st: error: cannot open file (tried \"G_m_info.st\")\n1 error, 0 warnings\n"},
        {"empty scene list", [] { Write("G_m_info.st", "end.\r\n"); }, 1,
         "G_m_info.st: error: the scene list names no scene files\n1 error, 0 warnings\n"},
        {"a next id that names no entry",
         [] {
             Write("s1.st", Entry(1, 0, 2) + Entry(2, 1, 0) + Entry(3, 0, 9) + Entry(4, 0, 5) +
                                Entry(5, 0, -2) + "end.\r\n");
         },
         1,
         "s1.st:11:1: error: entry 3 leads to entry 9, which the scene file does not have\n1 "
         "error, 0 warnings\n"},
        {"a choice target that names no entry",
         [] { Write("Choice/m1.st", "2;2;\r\nyes;3;\r\nno;7;\r\nend.\r\n"); }, 1,
         "s1.st:16:1: warning: entry 4 is never reached\n"
         ".\\Choice\\m1.st:3:1: error: option 2 of the choice of entry 2 leads to entry 7, which "
         "\"s1.st\" does not have\n"
         "1 error, 1 warning\n"},
        {"an entry with a choice and no block", [] { Write("Choice/m1.st", "end.\r\n"); }, 1,
         "s1.st:6:1: error: entry 2 ends in a choice, but \".\\Choice\\m1.st\" has no block for "
         "it\n"
         "s1.st:11:1: warning: entry 3 is never reached\n"
         "s1.st:16:1: warning: entry 4 is never reached\n"
         "s1.st:21:1: warning: entry 5 is never reached\n"
         "1 error, 3 warnings\n"},
        {"a block with no options, and one never offered",
         [] { Write("Choice/m1.st", "2;0;\r\n4;1;\r\nx;5;\r\nend.\r\n"); }, 1,
         "s1.st:11:1: warning: entry 3 is never reached\n"
         "s1.st:16:1: warning: entry 4 is never reached\n"
         "s1.st:21:1: warning: entry 5 is never reached\n"
         ".\\Choice\\m1.st:1:1: error: the choice of entry 2 has no options\n"
         ".\\Choice\\m1.st:2:1: warning: the choice block of entry 4 is never offered\n"
         "1 error, 4 warnings\n"},
        {"a scene file that does not read", [] { Write("s1.st", Entry(1, 0, 2) + "2,1,"); }, 1,
         "s1.st:6:5: error: file ends before its end line \"end.\"\n1 error, 0 warnings\n"},
        {"bare LF line ends in a document", [] { Write("d1.st", "ab\n@cd#"); }, 1,
         "d1.st:1:3: error: line ends in LF, not CR LF (1 such line end in the file)\n1 error, 0 "
         "warnings\n"},
        {"bytes after the end line",
         [] { Write("Scenes/s2.st", Entry(1, 0, 2) + Entry(2, 0, -3) + "end.\r\nold\r\n"); }, 0,
         ".\\Scenes\\s2.st:12:1: warning: bytes after the end line are ignored\n0 errors, 1 "
         "warning\n"},
        {"more scene files than choice files",
         [] {
             Write("G_m_info.st", "1,s1.st,\r\n2,.\\Scenes\\s2.st,\r\n3,s3.st,\r\nend.\r\n");
             Write("s3.st", Entry(1, 0, 2) + Entry(2, 0, -3) + "end.\r\n");
         },
         1,
         "G_m_info.st:3:1: error: scene file 3 (\"s3.st\") has no choice file \".\\Choice\\m3.st\" "
         "(tried "
         "\"Choice/m3.st\")\n1 error, 0 warnings\n"},
        {"files found only by case",
         [] {
             rename("d1.st", "D1.st");
             rename("Choice", "choice");
         },
         0,
         ".\\Choice\\m1.st: warning: found only as \"choice/m1.st\" (name differs in case)\n"
         "s1.st:2:1: warning: \"d1.st\" found only as \"D1.st\" (name differs in case)\n"
         ".\\Choice\\m2.st: warning: found only as \"choice/m2.st\" (name differs in case)\n"
         "0 errors, 3 warnings\n"},
        {"missing files named by an entry",
         [] {
             remove("d1.st");
             remove("w1.st");
         },
         1,
         "s1.st:2:1: error: \"d1.st\" cannot be opened (tried \"d1.st\")\n"
         "s1.st:4:1: error: \"w1.st\" cannot be opened (tried \"w1.st\")\n"
         "2 errors, 0 warnings\n"},
        {"a missing wave file", [] { remove("a.wav"); }, 1,
         "w1.st:1:3: error: \"a.wav\" cannot be opened (tried \"a.wav\")\n1 error, 0 warnings\n"},
        {"files named by an entry that is never shown",
         [] {
             Write("s1.st", Entry(1, 0, 2, "d1.st") + Entry(2, 1, 0) + Entry(3, 0, 5) +
                                Entry(4, 0, 5) + Entry(5, 0, -2, "none.st", "none.st", "none.st", "none.mid") +
                                "end.\r\n");
         },
         0, "0 errors, 0 warnings\n"},
        {"a missing music file", [] { remove("m.mid"); }, 0,
         "s1.st:5:1: warning: \"m.mid\" cannot be opened (tried \"m.mid\"); the story plays on "
         "without this music\n0 errors, 1 warning\n"},
        {"a choice file that does not read",
         [] { Write("Choice/m1.st", "2;2;\r\nyes;3;\r\nno;123456789012;\r\nend.\r\n"); }, 1,
         ".\\Choice\\m1.st:3:4: error: field longer than 11 bytes\n1 error, 0 warnings\n"},
    };
    for (const BrokenRow& row : rows) {
        SCOPED_TRACE(row.szWhat);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directory(dir_);
        std::filesystem::current_path(dir_);
        WriteCleanStory();
        row.fnBreak();
        std::string sOut;
        EXPECT_EQ(Run(sOut), row.nRet);
        if (std::string(row.szOut).find('\n') != std::string::npos)
            EXPECT_EQ(sOut, row.szOut);
        else
            EXPECT_NE(sOut.find(row.szOut), std::string::npos) << sOut;
    }
}

TEST_F(Check, UnreachedEntriesAndIgnoredChoices) {
    WriteCleanStory();
    Write("Scenes/s2.st", Entry(1, 1, 2) + Entry(2, 0, -3) + Entry(6, 0, -2) + "end.\r\n");
    std::string sOut;
    EXPECT_EQ(Run(sOut), 0);
    EXPECT_EQ(sOut,
              ".\\Scenes\\s2.st:1:1: warning: entry 1 is the first of its scene file: its choice "
              "is never offered\n"
              ".\\Scenes\\s2.st:11:1: warning: entry 6 is never reached\n"
              "0 errors, 2 warnings\n");
}

// A module plugs its own reader in for a kind of file.
std::vector<std::string> asSeen;
void RecordMusic(const char* szName) { asSeen.push_back(szName); }

TEST_F(Check, RegisteredCheckersSeeEachNameOnce) {
    WriteCleanStory();
    Write("s1.st", Entry(1, 0, 2, "NULL", "NULL", "NULL", "m.mid") +
                       Entry(2, 0, 3, "NULL", "NULL", "NULL", "m.mid") + Entry(3, 0, -2) +
                       "end.\r\n");
    Write("Choice/m1.st", "end.\r\n");
    Write("Scenes/s2.st",
          Entry(1, 0, 2, "NULL", "NULL", "NULL", "other.mid") + Entry(2, 0, -3) + "end.\r\n");
    CheckFileFn pfnOld = CheckRegisterFileKind("music", RecordMusic);
    std::string sOut;
    EXPECT_EQ(Run(sOut), 0);
    CheckRegisterFileKind("music", pfnOld);
    EXPECT_EQ(asSeen, (std::vector<std::string>{"m.mid", "other.mid"}));
    EXPECT_EQ(sOut, "0 errors, 0 warnings\n");
}

}  // namespace
