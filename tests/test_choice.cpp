// Choice files: blocks, options and their characters as stored files write
// them, the "NULL" name, malformed and missing files with the exact place,
// and exhausted memory at every allocation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scenario/Choice.h"
#include "story_fixture.h"

namespace {

// Each test writes its choice files through the base fixture, loads them into the global list at
// pChoiceHead, and checks that list and the collected messages. The list outlives a test body, so
// TearDown frees it before the base fixture cleans up; otherwise the next test would start with
// old blocks.
class Choices : public StoryTest {
protected:
    void TearDown() override {
        FreeChoices();
        StoryTest::TearDown();
    }
};

// Walks the character list of one option. Each entry is a string because a character may take two
// bytes: "\xB0\xA1" is one entry. A null head gives an empty vector; p itself must not be null.
std::vector<std::string> Chars(const ChoiceItem* p) {
    std::vector<std::string> v;
    for (ChoiceChar* c = p->pCharHead; c; c = c->pNext) v.push_back(c->szCh);
    return v;
}

TEST_F(Choices, BlocksOptionsAndCharacters) {
    Write("Choice/m1.st",
          "5;2;\r\n"
          "\xB0\xA1 A;7;\r\n"  // Korean, space, Latin letter
          ";-2;\r\n"           // an empty text
          "7.9x;0;\r\n"        // no option lines follow
          "3;1;\r\n"
          "a\r\nb;12345678901;\r\n"  // a line break inside a text is one LF
          "end.\r\n");
    ASSERT_TRUE(LoadChoices(".\\Choice\\m1.st"));
    Choice* p = GetChoiceHead();
    EXPECT_EQ(p->nSin, 5);
    EXPECT_EQ(p->nItem, 2);
    ChoiceItem* pItem = p->pItemHead;
    EXPECT_EQ(Chars(pItem), (std::vector<std::string>{"\xB0\xA1", " ", "A"}));
    EXPECT_EQ(pItem->nNextSin, 7);
    pItem = pItem->pNext;
    // An empty text makes an item without character nodes, not an item with one empty character.
    // Its target keeps the minus sign.
    EXPECT_EQ(pItem->pCharHead, nullptr);
    EXPECT_EQ(pItem->nNextSin, -2);
    EXPECT_EQ(pItem->pNext, nullptr);
    p = p->pNext;
    // "7.9x" reads as 7: the number ends at the first byte that is no digit, and the rest of the
    // field raises no message.
    EXPECT_EQ(p->nSin, 7);
    EXPECT_EQ(p->nItem, 0);
    EXPECT_EQ(p->pItemHead, nullptr);
    p = p->pNext;
    EXPECT_EQ(p->nSin, 3);
    EXPECT_EQ(Chars(p->pItemHead), (std::vector<std::string>{"a", "\n", "b"}));
    // The target has 11 digits, just within the field limit of 11 bytes, so only its value is out
    // of range.
    EXPECT_EQ(p->pItemHead->nNextSin, 2147483647);  // saturated, not overflowed
    EXPECT_EQ(p->pNext, nullptr);
    EXPECT_TRUE(CollectedDiags().empty());
}

TEST_F(Choices, NullNameAndEmptyFileLoadNothing) {
    EXPECT_TRUE(LoadChoices("NULL"));
    EXPECT_EQ(pChoiceHead, nullptr);
    Write("c.st", "end.\r\n");
    EXPECT_TRUE(LoadChoices("c.st"));
    EXPECT_EQ(pChoiceHead, nullptr);
    // Freeing an empty list must do no harm; TearDown does it once more after this.
    FreeChoices();
    EXPECT_TRUE(CollectedDiags().empty());
}

TEST_F(Choices, FileNames) {
    char sz[MAX_PATH];
    // The index counts from 0 and the file number from 1, so 11 gives m12.
    ChoiceFileName(0, sz);
    EXPECT_STREQ(sz, ".\\Choice\\m1.st");
    ChoiceFileName(1, sz);
    EXPECT_STREQ(sz, ".\\Choice\\m2.st");
    ChoiceFileName(11, sz);
    EXPECT_STREQ(sz, ".\\Choice\\m12.st");
}

TEST_F(Choices, MalformedFilesFailWithTheirPlace) {
    struct {
        const char* szWhat;
        std::string sData;
        const char* szError;
    } rows[] = {
        {"ends inside an option text", "5;1;\r\nab",
         "c.st:2:3: error: file ends before its end line \"end.\""},
        {"fewer options than the header says", "5;2;\r\na;1;\r\n",
         "c.st:3:1: error: file ends before its end line \"end.\""},
        {"ends before the end line", "5;1;\r\na;1;\r\n",
         "c.st:3:1: error: file ends before its end line \"end.\""},
        {"Ctrl-Z inside a block", "5;1;\r\na\x1A;1;\r\nend.\r\n",
         "c.st:2:2: error: data ends at a Ctrl-Z byte before its end line \"end.\""},
        {"target id longer than 11 bytes", "5;1;\r\na;123456789012;\r\nend.\r\n",
         "c.st:2:3: error: field longer than 11 bytes"},
        {"header field longer than 259 bytes", "5;" + std::string(260, '1') + ";\r\nend.\r\n",
         "c.st:1:3: error: field longer than 259 bytes"},
        {"bare LF line ends", "5;1;\na;1;\nend.\n",
         "c.st:4:1: error: file ends before its end line \"end.\" (its line ends are LF, not CR "
         "LF)"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.szWhat);
        // Messages pile up across loads, so each row starts from none and must add exactly one.
        CollectedDiags().clear();
        Write("c.st", row.sData);
        EXPECT_FALSE(LoadChoices("c.st"));
        // A failed load leaves no partial list, even when whole options were read before the
        // error.
        EXPECT_EQ(pChoiceHead, nullptr);
        // An overlong field is reported where it starts: in "a;123456789012;" that is column 3,
        // not the twelfth digit.
        EXPECT_EQ(Texts(), std::vector<std::string>{row.szError});
    }
}

TEST_F(Choices, MissingFile) {
    EXPECT_FALSE(LoadChoices(".\\Choice\\m2.st"));
    EXPECT_EQ(Texts(), std::vector<std::string>{
                           ".\\Choice\\m2.st: error: cannot open file (tried \"Choice/m2.st\")"});
}

// Blocks, options and characters: every allocation in turn fails, the load
// reports once and frees whatever it had built.
TEST_F(Choices, ExhaustedMemoryAtEveryAllocation) {
    Write("c.st",
          "5;1;\r\n\xB0\xA1"
          "b;6;\r\nend.\r\n");
    // Choice, item, three characters (the last one for the ';'), Choice for the end line.
    const char* aszPlace[] = {"c.st:1:1", "c.st:2:1", "c.st:2:1",
                              "c.st:2:3", "c.st:2:4", "c.st:3:1"};
    // nOk is the number of allocations that succeeded before the failing one, so it indexes
    // aszPlace directly. With all six granted the load must succeed, and the early return keeps
    // the index within the table.
    const int nAllocs = LoadWhileMemoryRunsOut([] { return LoadChoices("c.st"); }, [&](int nOk, BOOL bLoaded) {
        if (bLoaded) {
            EXPECT_NE(pChoiceHead, nullptr);
            EXPECT_TRUE(Texts().empty());
            return;
        }
        EXPECT_EQ(pChoiceHead, nullptr);
        EXPECT_EQ(Texts(), std::vector<std::string>{std::string(aszPlace[nOk]) + ": error: out of memory"});
    });
    EXPECT_EQ(nAllocs, 6);
}

// No fixture is needed: nothing is loaded, so the head is null and the check inside GetChoiceHead
// must end the process with this text.
TEST(ChoicesDeathTest, Preconditions) { EXPECT_DEATH(GetChoiceHead(), "pChoiceHead != nullptr"); }

}  // namespace
