// Text documents and text stops: characters as stored documents write them,
// the walk from mark to mark, a document that is only its end mark, and the
// faults of malformed, missing and memory-starved loads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scenario/Textread.h"
#include "story_fixture.h"

namespace {

class Textread : public StoryTest {
protected:
    void SetUp() override {
        StoryTest::SetUp();
        ResetStops();
    }
    void TearDown() override {
        FreeDocs();
        ResetStops();
        StoryTest::TearDown();
    }
    static void ResetStops() {
        SetTextStop(FALSE);
        SetTextEnd(FALSE);
        nTextPos = 0;
    }
    static std::vector<std::string> Chars() {
        std::vector<std::string> v;
        for (DocChar* p = pDocHead->pChHead; p; p = p->pNext) {
            EXPECT_EQ(p->crColor, 0xFFFFFFu);
            v.push_back(p->szCh);
        }
        return v;
    }
    // The stops reached from a fresh start: nTextPos and bTextEnd at each.
    static std::vector<std::pair<int, BOOL>> Stops() {
        std::vector<std::pair<int, BOOL>> v;
        SetTextStop(FALSE);
        for (int i = 0; i < 10; ++i) {
            NextTextStop();
            EXPECT_TRUE(GetTextStop());
            v.push_back({nTextPos, GetTextEnd()});
            if (GetTextEnd()) break;
            SetTextStop(FALSE);
        }
        return v;
    }
};

TEST_F(Textread, CharactersOfADocument) {
    // Two Korean characters, '@', one Korean character, '#', then text that
    // is never read; the line break leaves no trace.
    Write("d.st", "\xC7\xD1\xB1\xDB@\r\n\xB8\xBB#never read");
    nTextPos = 7;
    ASSERT_TRUE(LoadDoc("d.st"));
    EXPECT_EQ(nTextPos, 0);
    EXPECT_EQ(Chars(), (std::vector<std::string>{"\xC7\xD1", "\xB1\xDB", "@", "\xB8\xBB", "#"}));
    EXPECT_EQ(pDocHead->pNext, nullptr);
    // Outside the check mode bytes after '#' are only a warning.
    EXPECT_EQ(Texts(), std::vector<std::string>{
                           "d.st:2:4: warning: bytes after the end mark '#' are ignored"});
}

TEST_F(Textread, LineBreaksVanishAndOtherBytesStay) {
    Write("d.st", "a b\r\nc\nd\re\x1A#");
    EXPECT_FALSE(LoadDoc("d.st"));  // the Ctrl-Z cuts the '#' off
    Write("d.st", "a b\r\nc\nd\re@ ;,#\r\n");
    ASSERT_TRUE(LoadDoc("d.st"));
    EXPECT_EQ(Chars(),
              (std::vector<std::string>{"a", " ", "b", "c", "d", "e", "@", " ", ";", ",", "#"}));
}

TEST_F(Textread, StopsFromMarkToMark) {
    struct {
        const char* szWhat;
        const char* szDoc;
        std::vector<std::pair<int, BOOL>> stops;
    } rows[] = {
        {"three pieces", "ab@cd@e#", {{2, FALSE}, {5, FALSE}, {7, TRUE}}},
        {"a first '@' is passed over", "@ab@c#", {{3, FALSE}, {5, TRUE}}},
        {"one piece", "abc#", {{3, TRUE}}},
        {"'@' right before '#'", "a@#", {{1, FALSE}, {2, TRUE}}},
        {"only the end mark: the text stands at it", "#", {{0, TRUE}}},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.szWhat);
        FreeDocs();
        ResetStops();
        Write("d.st", row.szDoc);
        ASSERT_TRUE(LoadDoc("d.st"));
        EXPECT_EQ(Stops(), row.stops);
    }
}

TEST_F(Textread, AStopAtTheEndStaysThere) {
    Write("d.st", "a#");
    ASSERT_TRUE(LoadDoc("d.st"));
    NextTextStop();
    EXPECT_EQ(nTextPos, 1);
    SetTextStop(FALSE);
    NextTextStop();  // nothing behind the end mark: it does not walk off
    EXPECT_EQ(nTextPos, 1);
    EXPECT_TRUE(GetTextStop());
    EXPECT_TRUE(GetTextEnd());
}

TEST_F(Textread, NoDocumentChangesNothing) {
    nTextPos = 3;
    NextTextStop();
    EXPECT_EQ(nTextPos, 3);
    EXPECT_FALSE(GetTextStop());
    EXPECT_FALSE(GetTextEnd());
}

TEST_F(Textread, MalformedAndMissingDocuments) {
    struct {
        const char* szWhat;
        std::string sData;  // empty: no file
        const char* szError;
    } rows[] = {
        {"no end mark", "ab@\r\ncd", "d.st:2:3: error: file ends before its end mark '#'"},
        {"Ctrl-Z before the end mark", "ab\x1A#",
         "d.st:1:3: error: data ends at a Ctrl-Z byte before its end mark '#'"},
        {"empty", "", "d.st:1:1: error: file ends before its end mark '#'"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.szWhat);
        CollectedDiags().clear();
        Write("d.st", row.sData);
        EXPECT_FALSE(LoadDoc("d.st"));
        EXPECT_EQ(pDocHead, nullptr);
        EXPECT_EQ(Texts(), std::vector<std::string>{row.szError});
        NextTextStop();  // with the failed load there is nothing to walk
        EXPECT_FALSE(GetTextStop());
    }
    CollectedDiags().clear();
    EXPECT_FALSE(LoadDoc(".\\Text\\none.txt"));
    EXPECT_EQ(Texts(), std::vector<std::string>{
                           ".\\Text\\none.txt: error: cannot open file (tried \"Text/none.txt\")"});
}

TEST_F(Textread, BareLfDocumentsLoad) {
    Write("d.st", "ab\ncd@\nef#\n");
    ASSERT_TRUE(LoadDoc("d.st"));
    EXPECT_EQ(Chars(), (std::vector<std::string>{"a", "b", "c", "d", "@", "e", "f", "#"}));
    EXPECT_TRUE(CollectedDiags().empty());
}

// The Doc itself goes through the error report; a character through the
// out-of-memory box, once. Nothing is left loaded.
TEST_F(Textread, ExhaustedMemory) {
    Write("d.st", "a\xB0\xA1#");
    const char* aszWant[] = {"d.st:1:1: error: out of memory", "d.st:1:2: error: Out of Memory",
                             "d.st:1:4: error: Out of Memory", "d.st:1:5: error: Out of Memory"};
    const int nNeeded = LoadWhileMemoryRunsOut([] { return LoadDoc("d.st"); }, [&](int nOk, BOOL bLoaded) {
        if (bLoaded) {
            EXPECT_TRUE(Texts().empty());
            return;
        }
        EXPECT_EQ(pDocHead, nullptr);
        ASSERT_LT(nOk, 4);
        EXPECT_EQ(Texts(), std::vector<std::string>{aszWant[nOk]});
        EXPECT_EQ(Count(true), nOk == 0 ? 0 : 1);
    });
    EXPECT_EQ(nNeeded, 4);
    FreeDocs();
}

TEST(TextreadDeathTest, NextTextStopRequiresNoStop) {
    SetTextStop(TRUE);
    EXPECT_DEATH(NextTextStop(), "bTextStop == FALSE");
    SetTextStop(FALSE);
}

}  // namespace
