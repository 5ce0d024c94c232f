// The event machine driven through whole stories: the transitions from the
// title through scene files, entries, text pieces and choice lists, the menu,
// and the mends for stories that name what their files do not hold.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "graphics/Sprite.h"
#include "scenario/Choice.h"
#include "scenario/Madang.h"
#include "scenario/Textread.h"
#include "sound/Ds.h"
#include "sound/Music.h"
#include "story_fixture.h"

using namespace story;

namespace {

// A two-scene-file story: entry texts with stops, a choice, waves, music.
void WriteTwoFileStory(StoryDir& d) {
    // A two-file story that takes the tests through each way an entry can end: next id, choice,
    // end of the scene file (-2) and end of the game (-3). Changing a text, id or line count here
    // shifts the key counts in the tests that use it.
    d.Put("G_m_info.st", Lines({"1,.\\Sin\\s1.st,", "2,.\\Sin\\s2.st,", "end."}));
    // Entry 2 has 1 in its second field, so a choice follows it and its next id 0 goes unused.
    // Entries 3 to 5 are the targets of the three options and all lead on to 6, whose -2 ends the
    // file.
    d.Put("Sin/s1.st", Lines(Join({Entry(1, 0, 2, ".\\Text\\t1.st", ".\\SprInfo\\pics.st"),
                                   Entry(2, 1, 0, ".\\Text\\t2.st"),
                                   Entry(3, 0, 6, ".\\Text\\t3.st"), Entry(4, 0, 6, ".\\Text\\t3.st"),
                                   Entry(5, 0, 6, ".\\Text\\t3.st"), Entry(6, 0, -2), {"end."}})));
    // The block head "2;3;" ties the block to entry 2 and announces three options; each option
    // line is its text, then the id of the entry it leads to.
    d.Put("Choice/m1.st", Lines({"2;3;", "\xBF\xB9;3;", "\xBE\xC6\xB4\xCF;4;", "x y;5;", "end."}));
    // Positions count characters, not bytes, and the stop marks count too: two double-byte
    // characters put the first @ at 2, two more put the second at 5. The tests read these numbers
    // from nTextPos. The # ends the last piece.
    d.Put("Text/t1.st", Lines({"\xB0\xA1\xB3\xAA@\xB4\xD9\xB6\xF3@", "\xB8\xB6#"}));
    d.Put("Text/t2.st", Lines({"\xBC\xB1\xC5\xC3#"}));
    d.Put("Text/t3.st", Lines({"three#"}));
    // One entry each with pictures alone, waves alone, and text with music, so that finishing an
    // entry is tried without text as well.
    d.Put("Sin/s2.st", Lines(Join({Entry(1, 0, 2, "NULL", ".\\SprInfo\\pics.st"),
                                   Entry(2, 0, 3, "NULL", "NULL", ".\\Wave\\w.st"),
                                   Entry(3, 0, 4, ".\\Text\\t3.st", "NULL", "NULL", "a.mid"),
                                   Entry(4, 0, -3), {"end."}})));
    d.Put("Choice/m2.st", Lines({"end."}));
    // The NULL line is a step of its own: the list has three steps although two wave files exist.
    d.Put("Wave/w.st", Lines({"0,.\\Wave\\a.wav,", "NULL,", "0,.\\Wave\\b.wav,", "end."}));
    d.Put("Wave/a.wav", Wav());
    d.Put("Wave/b.wav", Wav());
    d.Put("a.mid", "MThd");
}

// Records the trace from construction on, so a test that makes it after Game leaves the start-up
// events out. The process id in the path keeps test processes running at once apart; two of these
// alive in one process would share the file.
struct TraceFile {
    std::string path = "/tmp/morivel-trace-" + std::to_string(getpid()) + ".jsonl";
    TraceFile() { trace::Open(path.c_str()); }
    ~TraceFile() {
        trace::Close();
        std::remove(path.c_str());
    }
    std::string Read() {
        // Closing comes first so that the file is complete when read. It also ends the recording:
        // what happens after the first Read is not in the trace.
        trace::Close();
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

}  // namespace

TEST(Gameproc, CreationShowsTitleAndSlidesMenuIn) {
    StoryDir d;
    WriteTwoFileStory(d);
    Game g(d);
    EXPECT_EQ(uCntGameStatus, GS_TITLE);
    EXPECT_EQ(uKeyStatus, KS_NOTHING);
    EXPECT_EQ(bDrawOn, TRUE);
    EXPECT_EQ(bKeyLockOn, FALSE);
    EXPECT_EQ(bMenuOn, TRUE);
    EXPECT_EQ(bMenuAnimateOn, TRUE);
    EXPECT_EQ(uMenuItem, MI_START);
    // The x position after each of the seven slide ticks; the steps shrink towards the resting
    // place at 100.
    const int xs[7] = {40, 80, 90, 95, 98, 99, 100};
    for (int i = 0; i < 7; ++i) {
        // Checked before the tick, so the menu must not take keys until the seventh position has
        // been reached.
        EXPECT_NE(uKeyStatus, KS_MENU) << "tick " << i;
        g.Tick();
        EXPECT_EQ(pGlobalSpr[GSPR_MENU]->nXPos, xs[i]) << "tick " << i;
    }
    EXPECT_EQ(uKeyStatus, KS_MENU);
    EXPECT_EQ(bMenuAnimateOn, FALSE);
    // The index is back at 0, ready for the next slide-in.
    EXPECT_EQ(nMenuXPosIndexOn, 0);
}

TEST(Gameproc, PlaysThroughBothSceneFilesAndBackToTitle) {
    StoryDir d;
    WriteTwoFileStory(d);
    Game g(d);
    // Return reaches the menu once the seven slide ticks are over, and MI_START is already
    // selected.
    g.Tick(7);
    g.Key(win::VK_RETURN);  // MI_START
    // First entry of the first scene file, first piece of its text.
    EXPECT_EQ(uCntGameStatus, GS_PLAYING);
    EXPECT_EQ(uKeyStatus, KS_PLAYING);
    EXPECT_EQ(bOneSinShow, TRUE);
    EXPECT_EQ(bGameOn, TRUE);
    EXPECT_EQ(nCurSin, 1);
    // The target is entry 1's next id, noted while entry 1 is still on show.
    EXPECT_EQ(nTargetSin, 2);
    // Both indices count from 1 and move together: scene file n goes with Choice/m<n>.st.
    EXPECT_EQ(nMadangIndex, 1);
    EXPECT_EQ(nChoiceFileIndex, 1);
    EXPECT_EQ(bIsText, TRUE);
    EXPECT_EQ(GetTextStop(), TRUE);
    EXPECT_EQ(nTextPos, 2);
    EXPECT_EQ(nCurSprite, 0);
    // Space: the next piece of the same entry; the picture follows the text.
    g.Key(win::VK_SPACE);
    EXPECT_EQ(nCurSin, 1);
    // The stop after the second piece, at the second @ of t1.st.
    EXPECT_EQ(nTextPos, 5);
    EXPECT_EQ(nCurSprite, 1);
    g.Key(win::VK_SPACE);
    // The third piece ends at #, so the next press finishes the entry instead of showing more
    // text.
    EXPECT_EQ(GetTextEnd(), TRUE);
    // The last piece finished: entry 2, which ends in a choice.
    g.Key(win::VK_SPACE);
    EXPECT_EQ(nCurSin, 2);
    EXPECT_EQ(bIsJump, TRUE);
    // A new entry starts again at its first picture; entry 1 had got as far as 1.
    EXPECT_EQ(nCurSprite, 0);
    g.Key(win::VK_SPACE);
    EXPECT_EQ(uCntGameStatus, GS_CHOICE);
    EXPECT_EQ(uKeyStatus, KS_CHOICE);
    ASSERT_NE(pCurChoice, nullptr);
    EXPECT_EQ(pCurChoice->nSin, 2);
    EXPECT_EQ(nChoiceCount, 3);
    EXPECT_EQ(bOneSinShow, FALSE);
    // The third option leads to entry 5, which leads on to 6 (the end of the file).
    g.Key(win::VK_DOWN, 2);
    g.Key(win::VK_RETURN);
    EXPECT_EQ(nCurSin, 5);
    EXPECT_EQ(bIsJump, FALSE);
    g.Key(win::VK_SPACE);
    // Entry 6 carries SIN_END_MADANG: not shown; the second scene file starts.
    EXPECT_EQ(nCurSin, 1);
    EXPECT_EQ(nMadangIndex, 2);
    EXPECT_EQ(nChoiceFileIndex, 2);
    EXPECT_EQ(bIsSprite, TRUE);
    g.Key(win::VK_SPACE);  // pictures only: finished at once
    EXPECT_EQ(nCurSin, 2);
    EXPECT_EQ(bIsWave, TRUE);
    EXPECT_EQ(bIsText, FALSE);
    // Three waves without text: presses 1 and 2 move on, press 3 finishes.
    g.Key(win::VK_SPACE);
    EXPECT_EQ(nCurSin, 2);
    // Index 1 is the NULL line: the press moves on to it although there is nothing to hear.
    EXPECT_EQ(nWaveIndex, 1);
    g.Key(win::VK_SPACE);
    EXPECT_EQ(nCurSin, 2);
    EXPECT_EQ(bLastWaveStopped, FALSE);
    g.Key(win::VK_SPACE);
    EXPECT_EQ(nCurSin, 3);
    EXPECT_EQ(bMusicOn, TRUE);
    ASSERT_NE(GetMusicFile(), nullptr);
    EXPECT_STREQ(GetMusicFile(), "a.mid");
    // Entry 4 carries SIN_END_GAME: back to the title, the music closed.
    g.Key(win::VK_SPACE);
    EXPECT_EQ(uCntGameStatus, GS_TITLE);
    EXPECT_EQ(bGameOn, FALSE);
    EXPECT_EQ(GetMusicFile(), nullptr);
    EXPECT_EQ(bMenuOn, TRUE);
    EXPECT_EQ(bMenuAnimateOn, TRUE);
    // The lists of the finished game are gone and their heads null, so the next start does not
    // meet old entries.
    EXPECT_EQ(pMadangsHead, nullptr);
    EXPECT_EQ(pOneSinHead, nullptr);
    EXPECT_EQ(pChoiceHead, nullptr);
}

TEST(Gameproc, ExhaustedSceneListReturnsToTitle) {
    StoryDir d;
    // The one scene file ends with -2, which asks for a second file that the list does not have.
    // That is a normal end of the game, unlike a list that is empty from the start, which shows an
    // error.
    OneSceneStory(d, Join({Entry(1, 0, 2, "t.st"), Entry(2, 0, -2), {"end."}}));
    Game g(d);
    TraceFile t;
    g.Tick(7);
    g.Key(win::VK_RETURN);
    g.Key(win::VK_SPACE);
    EXPECT_EQ(uCntGameStatus, GS_TITLE);
    EXPECT_EQ(bGameOn, FALSE);
    std::string s = t.Read();
    // Both lines are searched for as one string, so no other event may come between them.
    EXPECT_NE(s.find("{\"event\":\"GE_NEXT_MADANG\",\"lParam\":0}\n{\"event\":\"GE_TITLE\",\"lParam\":0}"),
              std::string::npos)
        << s;
}

TEST(Gameproc, FirstEntryIsShownWhateverItsNextId) {
    StoryDir d;
    // An end id is looked at when an entry is reached as the next one. The first entry of a file
    // is shown without that check, whereas entry 6 of the two-file story, reached from entry 5, is
    // not shown.
    OneSceneStory(d, Join({Entry(1, 0, -3, "t.st"), {"end."}}));
    Game g(d);
    g.MenuChoose(MI_START);
    EXPECT_EQ(uCntGameStatus, GS_PLAYING);
    EXPECT_EQ(nCurSin, 1);
    // Finishing it looks up entry -3: the first entry, whose own next id is
    // SIN_END_GAME, so the game ends without showing anything more.
    g.Key(win::VK_SPACE);
    EXPECT_EQ(uCntGameStatus, GS_TITLE);
}

TEST(Gameproc, MenuStartDuringGameReturnsToTitleThenStartsAnew) {
    StoryDir d;
    WriteTwoFileStory(d);
    Game g(d);
    g.MenuChoose(MI_START);
    g.Key(win::VK_SPACE);
    ASSERT_EQ(nTextPos, 5);
    g.MenuChoose(MI_START);  // during the game: back to the title
    EXPECT_EQ(uCntGameStatus, GS_TITLE);
    EXPECT_EQ(bGameOn, FALSE);
    EXPECT_EQ(pOneSinHead, nullptr);
    g.MenuChoose(MI_START);  // at the title: a new game from the first scene file
    EXPECT_EQ(uCntGameStatus, GS_PLAYING);
    EXPECT_EQ(nCurSin, 1);
    // Back at the first stop: the new game must not take over position 5 from the game that was
    // left.
    EXPECT_EQ(nTextPos, 2);
    EXPECT_EQ(nMadangIndex, 1);
}

TEST(Gameproc, NewGameAfterLeavingAtTheEndMarkShowsEveryPiece) {
    StoryDir d;
    WriteTwoFileStory(d);
    Game g(d);
    g.MenuChoose(MI_START);
    g.Key(win::VK_SPACE, 2);
    ASSERT_EQ(GetTextEnd(), TRUE);  // the last piece of entry 1 waits
    g.MenuChoose(MI_START);         // back to the title from there
    g.MenuChoose(MI_START);         // and a new game
    // With the end flag still set, the Space below would count entry 1 as finished and go to entry
    // 2, skipping two pieces.
    EXPECT_EQ(GetTextEnd(), FALSE);
    g.Key(win::VK_SPACE);
    EXPECT_EQ(nCurSin, 1);  // the second piece, not the next entry
    EXPECT_EQ(nTextPos, 5);
}

TEST(Gameproc, ItemsWithoutActionCloseMenuAndKeepStory) {
    for (UINT item : {MI_ITEM2, MI_ITEM3}) {
        StoryDir d;
        WriteTwoFileStory(d);
        Game g(d);
        g.MenuChoose(MI_START);
        // Opened after the game has started, so the sound found below comes from the item under
        // test.
        TraceFile t;
        g.MenuChoose(item);
        EXPECT_EQ(uCntGameStatus, GS_PLAYING);
        EXPECT_EQ(uKeyStatus, KS_PLAYING);
        EXPECT_EQ(bMenuOn, FALSE);
        EXPECT_EQ(nCurSin, 1);
        // The text has not moved, so choosing the item did not also count as a press for the next
        // piece.
        EXPECT_EQ(nTextPos, 2);
        EXPECT_NE(t.Read().find("{\"sound\":\"hsoForGetIt\",\"played\":true}"), std::string::npos);
    }
}

TEST(Gameproc, EscapeDuringSlidesIsIgnoredButStopsTheWave) {
    StoryDir d;
    WriteTwoFileStory(d);
    Game g(d);
    // During the slide-in: Escape sends GE_MENU_CLOSE, which sees the slide.
    g.Key(win::VK_ESCAPE);
    EXPECT_EQ(bMenuOn, TRUE);
    EXPECT_EQ(bMenuAnimateOn, TRUE);
    g.Tick(7);
    ASSERT_EQ(uKeyStatus, KS_MENU);
    // During the slide-out: GE_MENU_OPEN stops the wave, then changes nothing.
    g.Key(win::VK_ESCAPE);
    // bMenuOn drops as soon as the menu is told to close; bMenuAnimateOn stays TRUE until the
    // slide is over.
    EXPECT_EQ(bMenuOn, FALSE);
    g.Tick(2);
    TraceFile t;
    g.Key(win::VK_ESCAPE);
    EXPECT_EQ(bMenuOn, FALSE);
    EXPECT_EQ(bMenuAnimateOn, TRUE);
    // The index stays at the two ticks already made, so the slide goes on from there and does not
    // start over.
    EXPECT_EQ(nMenuXPosIndexOff, 2);
    std::string s = t.Read();
    EXPECT_NE(s.find("GE_MENU_OPEN"), std::string::npos);
    // The missing sound shows that the event arrived but opened nothing.
    EXPECT_EQ(s.find("hsoMenuMove"), std::string::npos) << s;
    // The last five of the seven slide-out positions; Tick(2) above used up the first two.
    const int xs[5] = {95, 88, 80, 40, -140};
    for (int x : xs) {
        g.Tick();
        EXPECT_EQ(pGlobalSpr[GSPR_MENU]->nXPos, x);
    }
    EXPECT_EQ(bMenuAnimateOn, FALSE);
}

TEST(Gameproc, MenuOverChoiceListRestoresChoiceKeys) {
    StoryDir d;
    WriteTwoFileStory(d);
    Game g(d);
    g.MenuChoose(MI_START);
    // From the first stop: the second piece, the third piece, entry 2, then its choice list.
    g.Key(win::VK_SPACE, 4);
    ASSERT_EQ(uKeyStatus, KS_CHOICE);
    g.Key(win::VK_DOWN);
    g.Key(win::VK_ESCAPE);
    g.Tick(7);
    EXPECT_EQ(uKeyStatus, KS_MENU);
    // The menu takes the keys through uKeyStatus alone. uCntGameStatus still says what lies
    // beneath, which tells where the keys go back to.
    EXPECT_EQ(uCntGameStatus, GS_CHOICE);
    // Enter on MI_ITEM2 closes the menu; the choice list takes keys again and
    // did not take that Enter.
    g.Key(win::VK_DOWN);
    g.Key(win::VK_RETURN);
    // No tick has passed since Return: the list has the keys again while the menu is still to
    // slide out.
    EXPECT_EQ(uKeyStatus, KS_CHOICE);
    EXPECT_EQ(uCntGameStatus, GS_CHOICE);
    // Still the option picked before the menu opened; the Down pressed in the menu moved the
    // menu's item, not this one.
    EXPECT_EQ(nChoiceSelect, 1);
    g.Key(win::VK_RETURN);
    // Option 1, counted from 0, is the second line of the block and names entry 4.
    EXPECT_EQ(nCurSin, 4);
}

TEST(Gameproc, UnusedEventCodesChangeNothing) {
    StoryDir d;
    WriteTwoFileStory(d);
    Game g(d);
    // The slide is finished first, so that the menu is at rest in both snapshots.
    g.Tick(7);
    // The line holds the whole field table, time_ms included, so no tick may go between the two
    // snapshots.
    std::string before = GameStateJson();
    for (UINT code : {0x1FFu, 0x20Au, 0x20Fu, 0x213u, 0x300u, 0u})
        win::SendMessage(g.Wnd(), WM_GAMEEVENT, code, 0);
    EXPECT_EQ(GameStateJson(), before);
}

TEST(Gameproc, ResetGameKeepsTheFieldsItDoesNotOwn) {
    // Works on the globals without a Game. The fields below get values other than their defaults,
    // so that one kept and one reset can be told apart.
    InitGameState();
    bMenuOn = TRUE;
    nMenuXPosIndexOn = 3;
    nMenuXPosIndexOff = 4;
    Choice c{};
    pCurChoice = &c;
    nChoiceSelect = 2;
    nChoiceCount = 3;
    nWaitFrame = 17;
    bMusicOn = TRUE;
    uKeyStatus = KS_MENU;
    ResetGame();
    EXPECT_EQ(bMenuOn, TRUE);
    EXPECT_EQ(nMenuXPosIndexOn, 3);
    EXPECT_EQ(nMenuXPosIndexOff, 4);
    EXPECT_EQ(pCurChoice, &c);
    EXPECT_EQ(nChoiceSelect, 2);
    EXPECT_EQ(nChoiceCount, 3);
    EXPECT_EQ(nWaitFrame, 17);
    EXPECT_EQ(bMusicOn, FALSE);
    EXPECT_EQ(uKeyStatus, KS_NOTHING);
    EXPECT_EQ(uMenuItem, MI_START);
    // The reset leaves the keys locked; by the time the title is up, the creation test expects the
    // lock off.
    EXPECT_EQ(bKeyLockOn, TRUE);
    // The global points at a local of this test and must be cleared before c goes out of scope, or
    // later tests would find a dangling pointer.
    pCurChoice = nullptr;
}

TEST(Gameproc, TitleReachedWhileMenuSlidesInStartsTheSlideAfresh) {
    StoryDir d;
    OneSceneStory(d, Join({Entry(1, 0, 2, "t.st"), Entry(2, 0, -3), {"end."}}));
    Game g(d);
    g.MenuChoose(MI_START);
    g.Key(win::VK_ESCAPE);  // the menu starts sliding in
    // Three ticks bring the menu to 90. A slide that merely went on would show 95 next, so the 40
    // expected below proves a fresh start. ResetGame keeps nMenuXPosIndexOn, so the restart must
    // come from elsewhere on the way to the title.
    g.Tick(3);
    ASSERT_EQ(uKeyStatus, KS_PLAYING);
    g.Key(win::VK_SPACE);  // the story ends meanwhile
    EXPECT_EQ(uCntGameStatus, GS_TITLE);
    EXPECT_EQ(bMenuOn, TRUE);
    EXPECT_EQ(bMenuAnimateOn, TRUE);
    const int xs[7] = {40, 80, 90, 95, 98, 99, 100};
    for (int x : xs) {
        g.Tick();
        EXPECT_EQ(pGlobalSpr[GSPR_MENU]->nXPos, x);
    }
    EXPECT_EQ(uKeyStatus, KS_MENU);
}

TEST(Gameproc, TitleReachedWhileMenuSlidesOutKeepsTheSlideIndices) {
    StoryDir d;
    OneSceneStory(d, Join({Entry(1, 0, 2, "t.st"), Entry(2, 0, -3), {"end."}}));
    Game g(d);
    g.MenuChoose(MI_START);
    g.Key(win::VK_ESCAPE);
    g.Tick(7);
    g.Key(win::VK_ESCAPE);  // the menu starts sliding out
    g.Tick(2);
    g.Key(win::VK_SPACE);  // the story ends meanwhile
    EXPECT_EQ(uCntGameStatus, GS_TITLE);
    EXPECT_EQ(nMenuXPosIndexOff, 2);  // the reset keeps it
    // The slide-in was finished before, which had already put its index back to 0.
    EXPECT_EQ(nMenuXPosIndexOn, 0);
}

TEST(Gameproc, ThirdSceneFileTakesThirdChoiceFile) {
    StoryDir d;
    d.Put("G_m_info.st", Lines({"1,a.st,", "2,b.st,", "3,c.st,", "end."}));
    for (const char* f : {"a.st", "b.st"})
        d.Put(f, Lines(Join({Entry(1, 0, 2, "t.st"), Entry(2, 0, -2), {"end."}})));
    // The ids jump from 2 to 7: an entry is found by its id, not by its place in the file.
    d.Put("c.st", Lines(Join({Entry(1, 0, 2, "t.st"), Entry(2, 1, 0, "t.st"), Entry(7, 0, -3), {"end."}})));
    d.Put("Choice/m1.st", Lines({"end."}));
    d.Put("Choice/m2.st", Lines({"end."}));
    // The block for entry 2 is in the third file alone. A choice index that lagged behind would
    // read a file without blocks and end in a message box, which the last check rules out.
    d.Put("Choice/m3.st", Lines({"2;1;", "go;7;", "end."}));
    d.Put("t.st", Lines({"a#"}));
    Game g(d);
    g.MenuChoose(MI_START);
    // One press for each file: its single text is finished, and entry 2 there carries -2.
    g.Key(win::VK_SPACE, 2);  // through a.st and b.st
    EXPECT_EQ(nMadangIndex, 3);
    EXPECT_EQ(nChoiceFileIndex, 3);
    g.Key(win::VK_SPACE, 2);
    ASSERT_EQ(uCntGameStatus, GS_CHOICE);
    ASSERT_NE(pCurChoice, nullptr);
    EXPECT_EQ(pCurChoice->nSin, 2);
    g.Key(win::VK_RETURN);  // "go" leads to entry 7, the end of the game
    EXPECT_EQ(uCntGameStatus, GS_TITLE);
    EXPECT_EQ(g.Device().MessageBoxCount(), 0);
}

struct BrokenStory {
    const char* szName;
    std::vector<std::string> scene;
    std::vector<std::string> choices;
    // Presses of Space from the first entry to the lookup that fails: 1 when entry 1's next id is
    // at fault, 2 when entry 2 must be finished as well.
    int nFinishPresses;
    const char* szMessage;
};

TEST(Gameproc, BrokenLookupsShowErrorAndReturnToTitle) {
    // The two lookups differ. An entry is sought by its id or the next above, so 9 fails because
    // the file stops at 2. A choice block must match exactly: the block for 5 does not serve entry
    // 2.
    const BrokenStory cases[] = {
        {"no entry for next id", Join({Entry(1, 0, 9, "t.st"), Entry(2, 0, -2), {"end."}}), {"end."}, 1,
         "s1.st: error: no entry 9 (or above) to go on with"},
        {"no choice block", Join({Entry(1, 0, 2, "t.st"), Entry(2, 1, 0, "t.st"), {"end."}}),
         {"5;1;", "x;1;", "end."}, 2, ".\\Choice\\m1.st: error: no choice block for entry 2"},
        {"empty choice file", Join({Entry(1, 0, 2, "t.st"), Entry(2, 1, 0, "t.st"), {"end."}}), {"end."}, 2,
         ".\\Choice\\m1.st: error: no choice block for entry 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        StoryDir d;
        OneSceneStory(d, c.scene, c.choices);
        Game g(d);
        g.MenuChoose(MI_START);
        g.Key(win::VK_SPACE, c.nFinishPresses);
        EXPECT_EQ(g.Device().MessageBoxCount(), 1);
        EXPECT_EQ(g.Device().LastMessageBox(), c.szMessage);
        EXPECT_EQ(uCntGameStatus, GS_TITLE);
        EXPECT_EQ(bGameOn, FALSE);
        EXPECT_EQ(pOneSinHead, nullptr);
        // These errors cost the running game but not the program, unlike a document that cannot be
        // loaded, which quits.
        EXPECT_EQ(IsFatalErrorShown(), FALSE);
    }
}

TEST(Gameproc, ChoiceWithoutOptionsReturnsToTitleOnEnter) {
    StoryDir d;
    OneSceneStory(d, Join({Entry(1, 0, 2, "t.st"), Entry(2, 1, 0, "t.st"), {"end."}}), {"2;0;", "end."});
    Game g(d);
    g.MenuChoose(MI_START);
    g.Key(win::VK_SPACE, 2);
    // A block with no options still opens as a list; the error waits for Return.
    ASSERT_EQ(uKeyStatus, KS_CHOICE);
    // Down is tried with a count of zero as well, before Return asks for an option that does not
    // exist.
    g.Key(win::VK_DOWN);
    g.Key(win::VK_RETURN);
    EXPECT_EQ(g.Device().MessageBoxCount(), 1);
    EXPECT_EQ(g.Device().LastMessageBox(), ".\\Choice\\m1.st: error: the choice of entry 2 has no options");
    EXPECT_EQ(uCntGameStatus, GS_TITLE);
}

TEST(Gameproc, EmptySceneListShowsErrorAndTitleStays) {
    StoryDir d;
    d.Put("G_m_info.st", Lines({"end."}));
    Game g(d);
    g.MenuChoose(MI_START);
    EXPECT_EQ(g.Device().MessageBoxCount(), 1);
    EXPECT_EQ(g.Device().LastMessageBox(), "G_m_info.st: error: the scene list names no scene file");
    EXPECT_EQ(uCntGameStatus, GS_TITLE);
    EXPECT_EQ(bGameOn, FALSE);
    // With drawing left off, the title would be there but the screen would not change.
    EXPECT_EQ(bDrawOn, TRUE);
    ASSERT_NE(pSpriteHead, nullptr);  // the title set is shown again
    EXPECT_FALSE(g.Quit());
}

TEST(Gameproc, BackspaceQuitsFromEverySituation) {
    // The situations build on each other: 0 is the title with the menu sliding in, 1 a text
    // waiting at its stop, 2 the choice list, 3 that list with the menu starting to slide in.
    for (int situation = 0; situation < 4; ++situation) {
        SCOPED_TRACE(situation);
        StoryDir d;
        WriteTwoFileStory(d);
        Game g(d);
        if (situation >= 1) g.MenuChoose(MI_START);
        if (situation >= 2) g.Key(win::VK_SPACE, 4);  // the choice list
        if (situation == 3) g.Key(win::VK_ESCAPE);    // while the menu slides
        g.Key(win::VK_BACK);
        EXPECT_TRUE(g.Quit());
        // Checked while Game is still alive, so it is the quitting itself that must have released
        // the lists and the global sprites.
        EXPECT_EQ(pMadangsHead, nullptr);
        EXPECT_EQ(pSpriteHead, nullptr);
        EXPECT_EQ(pGlobalSpr[GSPR_MENU], nullptr);
    }
}

TEST(Gameproc, MissingDocumentStopsTheChainAndQuits) {
    StoryDir d;
    // Entry 2 names pictures too, so the check on pSpriteHead covers an entry of which one part is
    // there and another is missing.
    OneSceneStory(d, Join({Entry(1, 0, 2, "t.st"), Entry(2, 0, 3, "missing.st", ".\\SprInfo\\pics.st"),
                               Entry(3, 0, -3, "t.st"), {"end."}}));
    Game g(d);
    g.MenuChoose(MI_START);
    // Opened once entry 1 is on show, so a GE_SHOW_SIN in the trace could come from the failed
    // entry alone.
    TraceFile t;
    g.Key(win::VK_SPACE);
    EXPECT_EQ(IsFatalErrorShown(), TRUE);
    EXPECT_EQ(g.Device().MessageBoxCount(), 1);
    EXPECT_NE(g.Device().LastMessageBox().find("missing.st"), std::string::npos);
    EXPECT_TRUE(g.Quit());
    EXPECT_EQ(pOneSinHead, nullptr);
    EXPECT_EQ(pSpriteHead, nullptr);
    std::string s = t.Read();
    // The chain stops at the failed load: the entry is never shown.
    EXPECT_EQ(s.find("GE_SHOW_SIN"), std::string::npos) << s;
    EXPECT_NE(s.find("GE_QUIT"), std::string::npos) << s;
}

TEST(Gameproc, OutOfMemoryWhileLoadingQuitsOnce) {
    StoryDir d;
    WriteTwoFileStory(d);
    Game g(d);
    g.Tick(7);
    // With 0 the very next allocation fails; -1 lifts the limit again right after the key, before
    // the checks and the clean-up need memory.
    SetAllocFailAfter(0);
    g.Key(win::VK_RETURN);  // the scene list cannot be read
    SetAllocFailAfter(-1);
    EXPECT_EQ(g.Device().MessageBoxCount(), 1);
    EXPECT_EQ(g.Device().LastMessageBox(), "Out of Memory, 니 컴퓨터 꼬물이여!");
    EXPECT_EQ(bDrawOn, FALSE);
    EXPECT_TRUE(g.Quit());
}

TEST(Gameproc, StateLineNamesEveryField) {
    StoryDir d;
    WriteTwoFileStory(d);
    Game g(d);
    // The field table holds the runner's fields, by these names, in this
    // order (tools read the line by them), and the line is the table's.
    const std::vector<std::string> contract = {
        "uKeyStatus", "uCntGameStatus", "bKeyLockOn", "bOneSinShow", "bIsJump", "bIsText", "bIsSprite",
        "bIsWave", "bMenuOn", "bMenuAnimateOn", "nMenuXPosIndexOn", "nMenuXPosIndexOff", "uMenuItem",
        "bGameOn", "bDrawOn", "bMusicOn", "nMadangIndex", "nChoiceFileIndex", "nTargetSin", "nCurSin",
        "pCurChoice", "nChoiceSelect", "nChoiceCount", "nCurSprite", "nWaitFrame", "nWaveIndex",
        "bTextStop", "bTextEnd", "nTextPos", "bLastWaveStopped", "nCharWidth", "nCharHeight",
        "nCharsPerLine", "nLinesPerBox", "nMenuXPos", "music", "time_ms"};
    std::vector<std::string> names;
    std::string line = "{";
    for (const StateField& f : StateFields()) {
        names.push_back(f.szName);
        // The line starts as "{", so a size above 1 means that a field is already there and a
        // comma is due. pfnValue gives finished JSON, with quotes where the value is a name.
        line += (line.size() > 1 ? ",\"" : "\"") + std::string(f.szName) + "\":" + f.pfnValue();
    }
    // Comparing whole vectors catches a field added, dropped, renamed or moved.
    EXPECT_EQ(names, contract);
    std::string s = GameStateJson();
    EXPECT_EQ(s, line + "}");
    EXPECT_NE(s.find("\"uKeyStatus\":\"KS_NOTHING\""), std::string::npos);
    EXPECT_NE(s.find("\"uCntGameStatus\":\"GS_TITLE\""), std::string::npos);
    EXPECT_NE(s.find("\"pCurChoice\":null"), std::string::npos);
    EXPECT_NE(s.find("\"music\":null"), std::string::npos);
    InitGameState();
    // Before a game is created the status is 0, which has no KS_ name, so the bare number is
    // written.
    EXPECT_NE(GameStateJson().find("\"uKeyStatus\":0"), std::string::npos);
}
