// morivel --watch, in a game driven by the test on the headless device with
// real files changing under it: an edit is checked (by the real program)
// and read again, and play is back at its entry and piece with the new
// text and picture; a broken edit shows the check's lines over the last
// frame and the game waits until it is mended; at the title the menu stays
// as it was; the poll finds what inotify finds; a story broken from the
// start comes up once it is mended.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "app/Watch.h"
#include "scenario/Textread.h"
#include "story_fixture.h"

using namespace story;

namespace {

// Ticks (real time passing, for the files change in real time) until cond
// holds; false after a few seconds.
bool TickUntil(Game& g, const std::function<bool()>& cond) {
    for (int i = 0; i < 400; ++i) {
        if (cond()) return true;
        g.Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return cond();
}

// Entry 1: three pieces over two pictures of their own colours; entry 2
// ends the game.
void WriteStory(StoryDir& d, const std::string& sText = "one@two@three#", Rgb pic = {0, 128, 128}) {
    OneSceneStory(d, Join({Entry(1, 0, 2, "t.st", "p.st"), Entry(2, 0, -3), {"end."}}));
    d.Put("t.st", Lines({sText}));
    d.Put("p.st", Lines({"0,0,.\\Bmp\\a.bmp,1,0,", "0,0,.\\Bmp\\a.bmp,1,0,", "0,0,.\\Bmp\\a.bmp,1,0,", "end."}));
    d.Put("Bmp/a.bmp", Bmp(640, 480, pic.r, pic.g, pic.b));
}

uint16_t Rgb565(Rgb c) { return uint16_t((c.r >> 3) << 11 | (c.g >> 2) << 5 | (c.b >> 3)); }

struct Watching {
    explicit Watching(bool bPoll) { SetWatchSetup({MORIVEL_BINARY, bPoll}); }
    ~Watching() { SetWatchSetup({}); }
};

}  // namespace

TEST(Watch, AnEditIsReadAgainAtTheSamePlaceAndABrokenOneWaits) {
    for (bool bPoll : {false, true}) {
        SCOPED_TRACE(bPoll ? "polling" : "inotify");
        StoryDir d;
        WriteStory(d);
        Watching watching(bPoll);
        Game g(d);
        EXPECT_EQ(GetWatchStatus().bInotify, !bPoll);
        g.MenuChoose(MI_START);
        g.Key(win::VK_SPACE);  // the second piece
        g.Tick();
        ASSERT_EQ(nCurSin, 1);
        const int nPos = nTextPos;

        // A new text and a new picture: back at the second piece, both seen.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a time the poll tells apart
        WriteStory(d, "uno@dos@tres#", {200, 40, 40});
        ASSERT_TRUE(TickUntil(g, [] { return GetWatchStatus().nReloads == 1; }));
        g.Tick();
        EXPECT_EQ(uCntGameStatus, GS_PLAYING);
        EXPECT_EQ(nCurSin, 1);
        EXPECT_EQ(nTextPos, nPos);
        ASSERT_NE(pDocHead, nullptr);
        EXPECT_EQ(std::string(pDocHead->pChHead->szCh), "u");
        EXPECT_EQ(g.Device().Screen()[size_t(400) * 640 + 320], Rgb565({200, 40, 40}));
        EXPECT_FALSE(GetWatchStatus().bBroken);

        // A comma lost: the check's line is shown, the game waits.
        const std::vector<uint16_t> before = g.Device().Screen();
        d.Put("s1.st", Lines(Join({{"1,0,2,", "t.st", "p.st,", "NULL,", "NULL,"}, Entry(2, 0, -3), {"end."}})));
        ASSERT_TRUE(TickUntil(g, [] { return GetWatchStatus().bBroken && !GetWatchStatus().bChecking; }));
        const WatchStatus s = GetWatchStatus();
        ASSERT_FALSE(s.asLines.empty());
        EXPECT_NE(std::find(s.asLines.begin(), s.asLines.end(),
                            "s1.st:2:5: error: expected ',' before the end of the line (every field ends in ',')"),
                  s.asLines.end());
        EXPECT_EQ(s.asLines.back().rfind("1 error, ", 0), 0u) << s.asLines.back();
        g.Tick();
        EXPECT_NE(g.Device().Screen(), before);  // the lines over the frame, darkened
        EXPECT_LT(g.Device().Screen()[size_t(400) * 640 + 320], before[size_t(400) * 640 + 320]);
        g.Key(win::VK_SPACE);
        EXPECT_EQ(nTextPos, nPos);  // taken by the watch, not the game

        // Mended: read again, and at the same place still.
        WriteStory(d, "uno@dos@tres#", {200, 40, 40});
        ASSERT_TRUE(TickUntil(g, [] { return GetWatchStatus().nReloads == 2; }));
        EXPECT_FALSE(GetWatchStatus().bBroken);
        EXPECT_EQ(nCurSin, 1);
        EXPECT_EQ(nTextPos, nPos);
        g.Key(win::VK_SPACE);
        EXPECT_GT(nTextPos, nPos);  // the game takes keys again
        EXPECT_EQ(g.Device().MessageBoxCount(), 0);
    }
}

TEST(Watch, AtTheTitleTheMenuStaysAsItWas) {
    StoryDir d;
    WriteStory(d);
    Watching watching(false);
    Game g(d);
    g.Tick(7);
    ASSERT_EQ(uKeyStatus, KS_MENU);
    g.Key(win::VK_DOWN);
    const UINT uItem = uMenuItem;
    d.Put("Bmp/pic.bmp", Bmp(640, 480, 10, 200, 30));  // the title set's picture
    ASSERT_TRUE(TickUntil(g, [] { return GetWatchStatus().nReloads == 1; }));
    g.Tick();
    EXPECT_EQ(uCntGameStatus, GS_TITLE);
    EXPECT_EQ(uKeyStatus, KS_MENU);
    EXPECT_EQ(uMenuItem, uItem);
    EXPECT_EQ(bMenuOn, TRUE);
    EXPECT_EQ(g.Device().Screen()[size_t(470) * 640 + 630], Rgb565({10, 200, 30}));
}

TEST(Watch, AStoryBrokenFromTheStartComesUpWhenMended) {
    StoryDir d;
    WriteStory(d);
    const std::string sGlobal = Lines({"20,22,.\\Bmp\\textbox.bmp,0,0,", "100,120,.\\Bmp\\menu.bmp,0,0,",
                                       "110,0,.\\Bmp\\sel.bmp,0,0,", "0,0,.\\Bmp\\title.bmp,0,0,",
                                       "0,0,.\\Bmp\\box.bmp,0,0,", "0,0,.\\Bmp\\boxsel.bmp,0,0,",
                                       "0,0,.\\Bmp\\overlay.bmp,0,0,", "600,100,.\\Bmp\\wait.bmp,0,0,", "end."});
    d.Put("SprInfo/global.st", sGlobal.substr(0, sGlobal.size() - 6));  // no end line
    Watching watching(false);
    Game g(d);
    // An error met in play is shown, not the end of the game.
    EXPECT_EQ(IsFatalErrorShown(), FALSE);
    EXPECT_EQ(g.Device().MessageBoxCount(), 0);
    ASSERT_TRUE(TickUntil(g, [] { return GetWatchStatus().bBroken && !GetWatchStatus().bChecking; }));
    const std::vector<std::string> asLines = GetWatchStatus().asLines;
    EXPECT_NE(std::find_if(asLines.begin(), asLines.end(),
                           [](const std::string& l) { return l.rfind(".\\SprInfo\\global.st:9:1: error: ", 0) == 0; }),
              asLines.end())
        << asLines[0];
    d.Put("SprInfo/global.st", sGlobal);
    ASSERT_TRUE(TickUntil(g, [] { return GetWatchStatus().nReloads == 1; }));
    g.Tick(7);
    EXPECT_EQ(uCntGameStatus, GS_TITLE);
    EXPECT_EQ(uKeyStatus, KS_MENU);
    EXPECT_FALSE(g.Quit());
}
