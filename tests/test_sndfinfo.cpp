// Wave info files: wave lines, "NULL" steps and the end line as stored files
// write them; malformed, empty and missing files; exhausted memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sound/Sndfinfo.h"
#include "story_fixture.h"

namespace {

// The loaded list hangs on one global head, pWaveInfoHead, so TearDown frees it to keep one test's
// entries from reaching the next.
class Sndfinfo : public StoryTest {
protected:
    void TearDown() override {
        FreeWaveInfo();
        StoryTest::TearDown();
    }
};

TEST_F(Sndfinfo, LinesInOrder) {
    Write("w.st",
          "1,.\\Wave\\a.wav,\r\n"
          "NULL,\r\n"
          "1.5, b c.wav,\r\n"  // the number stops at the '.'; the name keeps its blanks
          "end,x.wav,\r\n"     // "end" before a comma is a wave line with 0
          "-3,\xC7\xD1.wav,\r\n"
          "end.\r\n");
    ASSERT_TRUE(LoadWaveInfo("w.st"));
    // One entry for each line before "end."; a line with no number in front, such as "NULL,", gets
    // 0.
    struct {
        int n;
        const char* sz;
    } want[] = {
        {1, ".\\Wave\\a.wav"}, {0, "NULL"}, {1, " b c.wav"}, {0, "x.wav"}, {-3, "\xC7\xD1.wav"}};
    WaveInfo* p = GetWaveInfoHead();
    for (auto& w : want) {
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->nParam, w.n);
        EXPECT_STREQ(p->szFileName, w.sz);
        p = p->pNext;
    }
    EXPECT_EQ(p, nullptr);
    EXPECT_TRUE(CollectedDiags().empty());
    FreeWaveInfo();
    EXPECT_EQ(pWaveInfoHead, nullptr);
    // The head is already null here, and a second free must do no harm.
    FreeWaveInfo();
}

// Places are line and column, counted from 1. "1,a.wav" has 7 bytes, so running out of data is
// reported at 1:8, one past the last. An overlong name is reported where it starts: 259 letters
// and the x make 260 bytes, and the place is 1:3.
TEST_F(Sndfinfo, MalformedFilesFailWithTheirPlace) {
    struct {
        const char* szWhat;
        std::string sData;
        const char* szError;
    } rows[] = {
        {"no entry before the end line", "end.\r\n",
         "w.st:1:1: error: the wave info file lists no entries before its end line"},
        {"ends before the end line", "1,a.wav,\r\n",
         "w.st:2:1: error: file ends before its end line \"end.\""},
        {"ends inside a name", "1,a.wav",
         "w.st:1:8: error: file ends before its end line \"end.\""},
        {"Ctrl-Z before the end line",
         "NULL,\r\n\x1A"
         "end.\r\n",
         "w.st:2:1: error: data ends at a Ctrl-Z byte before its end line \"end.\""},
        {"name longer than 259 bytes", "1," + std::string(259, 'a') + "x,\r\nend.\r\n",
         "w.st:1:3: error: field longer than 259 bytes"},
        // The skip swallows the 'e' of the end line, which then reads "nd.".
        {"bare LF line ends", "1,a.wav,\nend.\n",
         "w.st:3:1: error: file ends before its end line \"end.\" (its line ends are LF, not CR "
         "LF)"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.szWhat);
        // Messages pile up across rows, and the comparison below allows exactly one.
        CollectedDiags().clear();
        Write("w.st", row.sData);
        EXPECT_FALSE(LoadWaveInfo("w.st"));
        // Some rows fail after a good first entry, which must not stay behind as a partial list.
        EXPECT_EQ(pWaveInfoHead, nullptr);
        EXPECT_EQ(Texts(), std::vector<std::string>{row.szError});
    }
    CollectedDiags().clear();
    EXPECT_FALSE(LoadWaveInfo(".\\Wave\\none.st"));
    EXPECT_EQ(Texts(), std::vector<std::string>{
                           ".\\Wave\\none.st: error: cannot open file (tried \"Wave/none.st\")"});
}

TEST_F(Sndfinfo, ExhaustedMemory) {
    Write("w.st", "1,a.wav,\r\nNULL,\r\nend.\r\n");
    // Indexed by nOk: 0 fails at the first line, 2 at the end line, which costs an allocation
    // though it yields no entry. Hence three in all.
    const char* aszPlace[] = {"w.st:1:1", "w.st:2:1", "w.st:3:1"};
    const int nAllocs = LoadWhileMemoryRunsOut([] { return LoadWaveInfo("w.st"); }, [&](int nOk, BOOL bLoaded) {
        if (bLoaded) {
            EXPECT_NE(pWaveInfoHead, nullptr);
            EXPECT_TRUE(Texts().empty());
            return;
        }
        EXPECT_EQ(pWaveInfoHead, nullptr);
        EXPECT_EQ(Texts(), std::vector<std::string>{std::string(aszPlace[nOk]) + ": error: out of memory"});
    });
    EXPECT_EQ(nAllocs, 3);
}

TEST(SndfinfoDeathTest, GetterRequiresALoadedList) {
    // With nothing loaded the getter's assertion ends the process, so EXPECT_DEATH makes the call
    // in a child process and matches this text against its stderr.
    EXPECT_DEATH(GetWaveInfoHead(), "pWaveInfoHead != nullptr");
}

}  // namespace
