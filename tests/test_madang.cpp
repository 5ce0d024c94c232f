// The scene list and scene files: the grammar as stored files use it, the
// faults of malformed or missing files with the exact place reported, and
// exhausted memory at every allocation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scenario/Madang.h"
#include "story_fixture.h"

namespace {

std::string Entry(int nSin, int bJump, int nNext, const std::string& sDoc = "NULL",
                  const std::string& sSpr = "NULL", const std::string& sWave = "NULL",
                  const std::string& sMusic = "NULL") {
    return std::to_string(nSin) + "," + std::to_string(bJump) + "," + std::to_string(nNext) +
           ",\r\n" + sDoc + ",\r\n" + sSpr + ",\r\n" + sWave + ",\r\n" + sMusic + ",\r\n";
}

// Walks the list from the global head rather than through GetOneSinHead(), which dies on an empty
// list; here an empty list simply gives an empty vector.
std::vector<int> Ids() {
    std::vector<int> v;
    for (OneSin* p = pOneSinHead; p; p = p->pNext) v.push_back(p->nSin);
    return v;
}

class Madangs : public StoryTest {
protected:
    // Both lists are globals that outlive a test, so they are emptied here, whether or not the
    // test loaded anything, before the fixture's own clean-up.
    void TearDown() override {
        FreeMadangs();
        FreeOneSins();
        StoryTest::TearDown();
    }
};

TEST_F(Madangs, SceneListLinesInOrder) {
    Write("G_m_info.st",
          "1,scene1.st,\r\n"
          "2, .\\Sub dir\\\xB8\xB6\xB4\xE7.st,\r\n"  // leading space, '\', Korean: kept as written
          "3.5x,NULL,\r\n"
          "x,a.b;c.st,\r\n"
          "end.\r\n");
    ASSERT_TRUE(LoadMadangs("G_m_info.st"));
    Madang* p = GetMadangsHead();
    // A number counts up to its first byte that is no digit, so "3.5x" gives 3 and "x" gives 0. A
    // name runs to its comma, so '.' and ';' stay in it, and "NULL" is kept as plain text.
    struct {
        int n;
        const char* sz;
    } want[] = {
        {1, "scene1.st"}, {2, " .\\Sub dir\\\xB8\xB6\xB4\xE7.st"}, {3, "NULL"}, {0, "a.b;c.st"}};
    for (auto& w : want) {
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->nMadang, w.n);
        EXPECT_STREQ(p->szFileName, w.sz);
        p = p->pNext;
    }
    // The end line adds no record of its own.
    EXPECT_EQ(p, nullptr);
    EXPECT_TRUE(CollectedDiags().empty());
    FreeMadangs();
    EXPECT_EQ(pMadangsHead, nullptr);
    FreeMadangs();  // an empty list is fine
}

TEST_F(Madangs, EmptySceneListLoadsNothing) {
    Write("G_m_info.st", "end.\r\n");
    // A scene list with nothing but its end line is a success, while a scene file like that is an
    // error. After such a load GetMadangsHead() must not be called, as the head is still null.
    EXPECT_TRUE(LoadMadangs("G_m_info.st"));
    EXPECT_EQ(pMadangsHead, nullptr);
    EXPECT_TRUE(CollectedDiags().empty());
}

struct BadRow {
    const char* szWhat;
    std::string sData;  // nullptr-like: empty name means "no file at all"
    // The complete text of the one diagnostic expected, with line and column counted from 1.
    const char* szError;
};

TEST_F(Madangs, MalformedSceneListsFailWithTheirPlace) {
    // When data runs out, the place is where it stopped: "2,b" is three bytes, hence 2:4. For a
    // field that is too long it is the field's first byte, hence 2:3. In the LF row each two-byte
    // skip takes the '\n' and one byte more, so "end." loses its 'e', is no longer seen as the end
    // line, and the reader runs on to 4:1.
    const BadRow rows[] = {
        {"ends before its end line", "1,a.st,\r\n2,b",
         "G_m_info.st:2:4: error: file ends before its end line \"end.\""},
        {"end line preceded by a space", "1,a.st,\r\n end.\r\n",
         "G_m_info.st:3:1: error: file ends before its end line \"end.\""},
        {"end line after an empty line", "1,a.st,\r\n\r\nend.\r\n",
         "G_m_info.st:4:1: error: file ends before its end line \"end.\""},
        {"Ctrl-Z before the end line",
         "1,a.st,\r\n\x1A"
         "end.\r\n",
         "G_m_info.st:2:1: error: data ends at a Ctrl-Z byte before its end line \"end.\""},
        {"name longer than 259 bytes", "1,a.st,\r\n2," + std::string(260, 'n') + ",\r\nend.\r\n",
         "G_m_info.st:2:3: error: field longer than 259 bytes"},
        {"bare LF line ends", "1,a.st,\n2,b.st,\nend.\n",
         "G_m_info.st:4:1: error: file ends before its end line \"end.\" (its line ends are LF, "
         "not CR LF)"},
        {"empty file", "", "G_m_info.st:1:1: error: file ends before its end line \"end.\""},
    };
    for (const BadRow& row : rows) {
        SCOPED_TRACE(row.szWhat);
        // Diagnostics pile up over the rows; without this the comparison below would also see the
        // errors of earlier rows.
        CollectedDiags().clear();
        Write("G_m_info.st", row.sData);
        EXPECT_FALSE(LoadMadangs("G_m_info.st"));
        // Most rows begin with a good record, so this also shows that records read before the
        // fault are dropped.
        EXPECT_EQ(pMadangsHead, nullptr);
        EXPECT_EQ(Texts(), std::vector<std::string>{row.szError});
    }
}

TEST_F(Madangs, MissingSceneList) {
    EXPECT_FALSE(LoadMadangs("G_m_info.st"));
    EXPECT_EQ(Texts(), std::vector<std::string>{
                           "G_m_info.st: error: cannot open file (tried \"G_m_info.st\")"});
}

// Bare LF line ends are read as stored files expect: each two-byte skip
// swallows the first byte of the next line.
TEST_F(Madangs, BareLfSkipSwallowsAByte) {
    // After "a.st," the skip takes "\n1", so 12 is read as 2. The empty line gives the second skip
    // two line feeds to take, which leaves "end." whole.
    Write("G_m_info.st", "1,a.st,\n12,b.st,\n\nend.\r\n");
    ASSERT_TRUE(LoadMadangs("G_m_info.st"));
    ASSERT_NE(pMadangsHead->pNext, nullptr);
    EXPECT_EQ(pMadangsHead->pNext->nMadang, 2);
    EXPECT_STREQ(pMadangsHead->pNext->szFileName, "b.st");
}

// Every allocation of the reader in turn fails: the out-of-memory box is
// asked for once, the load fails and nothing is left half-built.
TEST_F(Madangs, ExhaustedMemoryAtEveryRecord) {
    Write("G_m_info.st", "1,a.st,\r\n2,b.st,\r\nend.\r\n");
    const int nAllocs = LoadWhileMemoryRunsOut([] { return LoadMadangs("G_m_info.st"); },
                                               [](int nOk, BOOL bLoaded) {
                                                   if (bLoaded) return;
                                                   EXPECT_EQ(pMadangsHead, nullptr);
                                                   ASSERT_EQ(CollectedDiags().size(), 1u);
                                                   EXPECT_TRUE(CollectedDiags()[0].bOutOfMemory);
                                                   // Texts are compared to the letter: the scene list
                                                   // writes "Out of Memory", the scene file reader "out
                                                   // of memory".
                                                   EXPECT_EQ(CollectedDiags()[0].sText,
                                                             "G_m_info.st:" + std::to_string(nOk + 1) +
                                                                 ":1: error: Out of Memory");
                                               });
    EXPECT_EQ(nAllocs, 3) << "two records and the end line";
    EXPECT_TRUE(CollectedDiags().empty());
}

TEST_F(Madangs, SceneFileEntries) {
    Write("scene1.st", Entry(1, 0, 2, "doc\\a.st", ".\\SprInfo\\s1.st") +
                           "2,1,-2,\r\n \xC7\xD1 b.st,\r\nNULL,\r\nw.st;x,\r\nm.mid,\r\n" +
                           "3.9,,x,\r\n,\r\n,\r\n,\r\n,\r\n"
                           "end.\r\n");
    ASSERT_TRUE(LoadOneSins("scene1.st"));
    OneSin* p = GetOneSinHead();
    EXPECT_EQ(p->nSin, 1);
    EXPECT_EQ(p->bJump, 0);
    EXPECT_EQ(p->nNextSin, 2);
    EXPECT_STREQ(p->szDoc, "doc\\a.st");
    EXPECT_STREQ(p->szSprInfo, ".\\SprInfo\\s1.st");
    // "NULL" is stored as the four letters, not turned into a null pointer or an empty name.
    EXPECT_STREQ(p->szWaveInfo, "NULL");
    EXPECT_STREQ(p->szMusic, "NULL");
    p = p->pNext;
    EXPECT_EQ(p->nSin, 2);
    EXPECT_EQ(p->bJump, 1);
    EXPECT_EQ(p->nNextSin, -2);
    EXPECT_STREQ(p->szDoc, " \xC7\xD1 b.st");
    EXPECT_STREQ(p->szWaveInfo, "w.st;x");
    EXPECT_STREQ(p->szMusic, "m.mid");
    p = p->pNext;
    EXPECT_EQ(p->nSin, 3);      // bytes after the '.' count for nothing
    EXPECT_EQ(p->bJump, 0);     // empty
    EXPECT_EQ(p->nNextSin, 0);  // not a number
    // An empty field gives an empty string, which is not the same as "NULL".
    EXPECT_STREQ(p->szDoc, "");
    EXPECT_EQ(p->pNext, nullptr);
    EXPECT_TRUE(CollectedDiags().empty());
}

TEST_F(Madangs, SceneFilesAppendAndAFailedOneLeavesTheListAsItWas) {
    Write("a.st", Entry(1, 0, 2) + Entry(2, 0, -2) + "end.\r\n");
    Write("b.st", Entry(5, 0, -3) + "end.\r\n");
    // One complete entry and then a cut one, so the load fails when it has already read something
    // it must throw away.
    Write("bad.st", Entry(7, 0, 8) + "8,0,");
    ASSERT_TRUE(LoadOneSins("a.st"));
    ASSERT_TRUE(LoadOneSins("b.st"));
    EXPECT_EQ(Ids(), (std::vector<int>{1, 2, 5}));
    EXPECT_FALSE(LoadOneSins("bad.st"));
    // Entry 7 was complete, yet it does not show: a file joins the list as a whole or not at all.
    EXPECT_EQ(Ids(), (std::vector<int>{1, 2, 5}));
    FreeOneSins();
    // The same failure with no list to fall back on must leave the head null.
    EXPECT_FALSE(LoadOneSins("bad.st"));
    EXPECT_EQ(pOneSinHead, nullptr);
}

TEST_F(Madangs, MalformedSceneFilesFailWithTheirPlace) {
    // Lines add up from Entry's five: one entry and three more lines end at 9:1, and "en" after
    // one entry at 6:3. The Ctrl-Z literal is split because a hex escape takes in every hex digit
    // after it, so "\x1A2" would be read as one escape.
    const BadRow rows[] = {
        {"no entry before the end line", "end.\r\n",
         "scene1.st:1:1: error: the scene file lists no entries before its end line"},
        {"ends inside an entry", Entry(1, 0, 2) + "2,0,-2,\r\nNULL,\r\nNULL,\r\n",
         "scene1.st:9:1: error: file ends before its end line \"end.\""},
        {"ends before the end line", Entry(1, 0, 2) + "en",
         "scene1.st:6:3: error: file ends before its end line \"end.\""},
        {"Ctrl-Z inside an entry",
         "1,0,\x1A"
         "2,\r\n",
         "scene1.st:1:5: error: data ends at a Ctrl-Z byte before its end line \"end.\""},
        {"document name longer than 259 bytes", "1,0,2,\r\n" + std::string(300, 'd') + ",\r\n",
         "scene1.st:2:1: error: field longer than 259 bytes"},
        {"number field longer than 259 bytes", "1," + std::string(260, '0') + ",2,\r\n",
         "scene1.st:1:3: error: field longer than 259 bytes"},
        {"bare LF line ends", "1,0,2,\nNULL,\nNULL,\nNULL,\nNULL,\nend.\n",
         "scene1.st:7:1: error: file ends before its end line \"end.\" (its line ends are LF, not "
         "CR LF)"},
    };
    for (const BadRow& row : rows) {
        SCOPED_TRACE(row.szWhat);
        CollectedDiags().clear();
        Write("scene1.st", row.sData);
        EXPECT_FALSE(LoadOneSins("scene1.st"));
        EXPECT_EQ(pOneSinHead, nullptr);
        EXPECT_EQ(Texts(), std::vector<std::string>{row.szError});
    }
}

TEST_F(Madangs, MissingSceneFile) {
    // The message gives the name as it was asked for and then the path tried, with the leading
    // ".\" gone and '\' turned into '/'.
    EXPECT_FALSE(LoadOneSins(".\\Scenes\\s1.st"));
    EXPECT_EQ(Texts(), std::vector<std::string>{
                           ".\\Scenes\\s1.st: error: cannot open file (tried \"Scenes/s1.st\")"});
}

TEST_F(Madangs, ExhaustedMemoryInASceneFile) {
    Write("a.st", Entry(1, 0, 2) + "end.\r\n");
    Write("b.st", Entry(5, 0, 6) + Entry(6, 0, -2) + "end.\r\n");
    ASSERT_TRUE(LoadOneSins("a.st"));
    const char* aszPlace[] = {"b.st:1:1", "b.st:6:1", "b.st:11:1"};
    const int nAllocs = LoadWhileMemoryRunsOut([] { return LoadOneSins("b.st"); }, [&](int nOk, BOOL bLoaded) {
        if (bLoaded) {
            // The run that has enough memory appends behind the entry of a.st, which every failed
            // run before it has left alone.
            EXPECT_EQ(Ids(), (std::vector<int>{1, 5, 6}));
            EXPECT_TRUE(Texts().empty());
            return;
        }
        EXPECT_EQ(Ids(), std::vector<int>{1});
        EXPECT_EQ(Texts(), std::vector<std::string>{std::string(aszPlace[nOk]) + ": error: out of memory"});
    });
    EXPECT_EQ(nAllocs, 3);
}

// A plain TEST without the fixture, as it needs both lists empty. GoogleTest runs suites whose
// names end in DeathTest ahead of the others, and matches the second argument against what the
// dying child process writes to stderr.
TEST(MadangsDeathTest, GettersRequireALoadedList) {
    EXPECT_DEATH(GetMadangsHead(), "pMadangsHead != nullptr");
    EXPECT_DEATH(GetOneSinHead(), "pOneSinHead != nullptr");
}

}  // namespace
