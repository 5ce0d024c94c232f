// The text history: its lines as the history screen lays them out, and the
// pieces and choices a game in play puts into it, with the option chosen,
// as the layer's observer is told them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/History.h"
#include "player/Player.h"
#include "story_fixture.h"

using namespace story;

namespace {

std::vector<std::string> Kinds(const std::vector<HistoryLine>& lines) {
    std::vector<std::string> v;
    for (const HistoryLine& l : lines) {
        static const char* const names[] = {"text", "option", "chosen", "gap"};
        v.push_back(std::string(names[l.kind]) + ":" + l.sText);
    }
    return v;
}

// What the observer hears, in order.
std::vector<std::string> g_heard;
void HearScreen(int n) { g_heard.push_back("screen " + std::to_string(n)); }
void HearPiece(const std::string& s) { g_heard.push_back("piece " + s); }
void HearChoice(const std::vector<std::string>& v) {
    std::string s = "choice";
    for (const std::string& o : v) s += " " + o;
    g_heard.push_back(s);
}
void HearHighlight(int n, const std::string& s) { g_heard.push_back("highlight " + std::to_string(n) + " " + s); }

}  // namespace

TEST(History, LinesWrapByCharactersAndMarkTheChosenOption) {
    ClearHistory();
    AddHistoryPiece("abcdef");
    AddHistoryPiece("\xB0\xA1\xB3\xAA\xB4\xD9x");  // 가나다x: four characters
    AddHistoryChoice({"one", "two"});
    MarkHistoryChoice(1);
    MarkHistoryChoice(5);  // no such option: the mark stays
    EXPECT_EQ(Kinds(LayOutHistory(4)),
              (std::vector<std::string>{"text:abcd", "text:ef", "gap:", "text:\xB0\xA1\xB3\xAA\xB4\xD9x", "gap:",
                                        "option:on", "option:e", "chosen:tw", "chosen:o"}));
    // A choice not yet made marks nothing; the oldest items go past the limit.
    AddHistoryChoice({"a", "b"});
    EXPECT_EQ(GetHistory().back().nChosen, -1);
    for (size_t i = 0; i < HISTORY_MAX_ITEMS; ++i) {
        std::string s = "p";  // (GCC 12 at -O3 takes "p" + std::to_string(i) for an overlapping copy)
        s += std::to_string(i);
        AddHistoryPiece(s);
    }
    EXPECT_EQ(GetHistory().size(), HISTORY_MAX_ITEMS);
    EXPECT_EQ(GetHistory().front().sText, "p0");
    ClearHistory();
    EXPECT_TRUE(LayOutHistory(10).empty());
}

// A game: two entries, a choice list (the second option taken), an entry
// after it; the history holds them in order, the observer heard them, and
// Page Up opens the history screen over the game, Escape closes it.
TEST(History, AGameFillsItWithPiecesAndTheChoiceMade) {
    StoryDir d;
    OneSceneStory(d, Join({Entry(1, 0, 2, "t1.st"), Entry(2, 1, 0, "t2.st"), Entry(3, 0, 9, "t3.st"),
                           Entry(9, 0, -3), {"end."}}),
                  {"2;2;", "x;1;", "y;3;", "end."});
    d.Put("t1.st", "ab#");
    d.Put("t2.st", "cd#");
    d.Put("t3.st", "ef#");
    PlayerObserver o{HearScreen, HearHighlight, HearPiece, HearChoice, nullptr, nullptr};
    SetPlayerObserver(&o);
    g_heard.clear();
    {
        Game g(d);
        g.MenuChoose(MI_START);
        g.Key(win::VK_SPACE, 2);
        ASSERT_EQ(uCntGameStatus, GS_CHOICE);
        g.Key(win::VK_DOWN);
        g.Key(win::VK_RETURN);
        EXPECT_EQ(PlayerHistoryTexts(), (std::vector<std::string>{"ab", "cd", "x", "▶ y", "ef"}));
        g.Key(win::VK_PRIOR);
        EXPECT_EQ(PlayerScreenOpen(), PS_HISTORY);
        g.Key(win::VK_SPACE);  // taken by the history screen
        EXPECT_EQ(PlayerScreenOpen(), PS_HISTORY);
        g.Key(win::VK_ESCAPE);
        EXPECT_EQ(PlayerScreenOpen(), PS_NONE);
        EXPECT_EQ(bMenuOn, FALSE) << "the Escape closed the history, not a menu opened";
        EXPECT_EQ(nCurSin, 3);
    }
    SetPlayerObserver(nullptr);
    ASSERT_GE(g_heard.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(g_heard.begin(), g_heard.begin() + 4),
              (std::vector<std::string>{"piece ab", "piece cd", "choice x y", "piece ef"}));
    EXPECT_EQ(g_heard[4], "screen " + std::to_string(PS_HISTORY));
    EXPECT_EQ(g_heard[5].rfind("highlight " + std::to_string(PS_HISTORY) + " ", 0), 0u) << g_heard[5];
    EXPECT_EQ(g_heard.back(), "screen " + std::to_string(PS_NONE));
}
