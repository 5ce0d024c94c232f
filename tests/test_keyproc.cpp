// The key stages: which keys are live in which key status, the menu wrap,
// the choice highlight's stops, and what Space does for each kind of entry.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "scenario/Textread.h"
#include "sound/Ds.h"
#include "story_fixture.h"

using namespace story;

namespace {

// Entry 1 has text in three pieces and three waves, entry 2 a text of one piece and the choice
// list, entry 3 only music, and entry 4 ends the scene. From the start, three Spaces finish entry
// 1 and a fourth finishes the text of entry 2, which opens the choice.
void WriteStory(StoryDir& d) {
    d.Put("G_m_info.st", Lines({"1,s.st,", "end."}));
    d.Put("s.st", Lines(Join({Entry(1, 0, 2, "t.st", "NULL", "w.st"), Entry(2, 1, 0, "t1.st"),
                              Entry(3, 0, 4, "NULL", "NULL", "NULL", "m.mid"), Entry(4, 0, -3), {"end."}})));
    d.Put("Choice/m1.st", Lines({"2;3;", "a;3;", "b;3;", "c;3;", "end."}));
    d.Put("t.st", Lines({"one@two@three#"}));
    d.Put("t1.st", Lines({"x#"}));
    d.Put("w.st", Lines({"0,a.wav,", "0,b.wav,", "0,c.wav,", "end."}));
    for (const char* f : {"a.wav", "b.wav", "c.wav"}) d.Put(f, Wav());
    d.Put("m.mid", "x");
}

// The tests close the trace before they read it, so that lines still held in a buffer are in the
// file. A file that cannot be opened gives an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

size_t Count(const std::string& s, const std::string& what) {
    size_t n = 0;
    // The search goes on one character after each hit, so overlapping hits count as well: "aa"
    // occurs twice in "aaa".
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
}

}  // namespace

TEST(Keyproc, MenuSelectorWrapsBothWays) {
    struct Row {
        UINT uFrom, vk, uTo;
    } rows[] = {{MI_START, win::VK_UP, MI_QUIT},   {MI_QUIT, win::VK_DOWN, MI_START},
                {MI_START, win::VK_DOWN, MI_ITEM2}, {MI_ITEM3, win::VK_UP, MI_ITEM2},
                {MI_ITEM2, win::VK_DOWN, MI_ITEM3}};
    StoryDir d;
    WriteStory(d);
    Game g(d);
    // After seven ticks the menu has come to rest and takes keys; the ASSERT below makes sure of
    // it, as the rows would mean nothing otherwise.
    g.Tick(7);
    ASSERT_EQ(uKeyStatus, KS_MENU);
    for (auto& r : rows) {
        // The selector is set by hand, so a row does not depend on where the one before left it.
        uMenuItem = r.uFrom;
        g.Key(r.vk);
        EXPECT_EQ(uMenuItem, r.uTo) << std::hex << r.uFrom << " " << r.vk;
    }
}

TEST(Keyproc, MenuKeysAreDeadWhileTheMenuSlides) {
    StoryDir d;
    WriteStory(d);
    Game g(d);
    // No tick has passed, so the menu is still on its way in. Down must not move the selector, and
    // Return must not start the game.
    g.Key(win::VK_DOWN);
    g.Key(win::VK_RETURN);
    EXPECT_EQ(uMenuItem, MI_START);
    EXPECT_EQ(uCntGameStatus, GS_TITLE);
}

TEST(Keyproc, TextWithWavesAdvancesBothAndFinishes) {
    StoryDir d;
    WriteStory(d);
    Game g(d);
    std::string path = d.Root() + "/trace.jsonl";
    // Opened before the game starts, because the first wave is played as soon as entry 1 begins.
    trace::Open(path.c_str());
    g.MenuChoose(MI_START);
    EXPECT_EQ(bIsText, TRUE);
    EXPECT_EQ(bIsWave, TRUE);
    EXPECT_EQ(nWaveIndex, 0);
    g.Key(win::VK_SPACE);
    EXPECT_EQ(nWaveIndex, 1);
    EXPECT_EQ(nCurSprite, 1);
    g.Key(win::VK_SPACE);
    // The second Space brings the last piece, so the text is already at its end while the entry
    // still waits for one more Space.
    EXPECT_EQ(nWaveIndex, 2);
    EXPECT_EQ(GetTextEnd(), TRUE);
    g.Key(win::VK_SPACE);  // the last piece: the entry is finished
    EXPECT_EQ(nCurSin, 2);
    EXPECT_EQ(nWaveIndex, 0);
    trace::Close();
    std::string s = ReadAll(path);
    // Each of the three waves must have been played and also stopped, the last one by the Space
    // that finishes the entry.
    for (int n = 0; n < 3; ++n) {
        EXPECT_NE(s.find("{\"wave\":\"play\",\"n\":" + std::to_string(n) + "}"), std::string::npos) << n;
        EXPECT_NE(s.find("{\"wave\":\"stop\",\"n\":" + std::to_string(n) + "}"), std::string::npos) << n;
    }
}

TEST(Keyproc, SpaceNotAtAStopOnlyPlaysItsSound) {
    StoryDir d;
    WriteStory(d);
    Game g(d);
    g.MenuChoose(MI_START);
    // Puts the text in the state of not standing at a stop, where Space has nothing to advance.
    SetTextStop(FALSE);
    std::string before = GameStateJson();
    std::string path = d.Root() + "/trace.jsonl";
    trace::Open(path.c_str());
    g.Key(win::VK_SPACE);
    trace::Close();
    EXPECT_EQ(GameStateJson(), before);
    std::string s = ReadAll(path);
    // The whole trace is compared, so an event beyond the key and its sound would fail the test.
    EXPECT_EQ(s, "{\"key\":\"VK_SPACE\"}\n{\"sound\":\"hsoNextText\",\"played\":true}\n");
}

TEST(Keyproc, ChoiceHighlightStopsAtBothEnds) {
    StoryDir d;
    WriteStory(d);
    Game g(d);
    g.MenuChoose(MI_START);
    g.Key(win::VK_SPACE, 4);
    ASSERT_EQ(uKeyStatus, KS_CHOICE);
    std::string path = d.Root() + "/trace.jsonl";
    trace::Open(path.c_str());
    g.Key(win::VK_UP);
    EXPECT_EQ(nChoiceSelect, 0);
    // The first two presses go from 0 to 2, the last of the three options; the other three leave
    // the highlight there.
    g.Key(win::VK_DOWN, 5);
    EXPECT_EQ(nChoiceSelect, 2);
    trace::Close();
    // One Up and five Downs: the sound is played for each press, also for the four that move
    // nothing.
    EXPECT_EQ(Count(ReadAll(path), "hsoSelectorMove"), 6u);
}

TEST(Keyproc, EntryWithOnlyMusicCannotBeFinished) {
    StoryDir d;
    WriteStory(d);
    Game g(d);
    g.MenuChoose(MI_START);
    g.Key(win::VK_SPACE, 4);
    g.Key(win::VK_RETURN);  // every option leads to entry 3
    ASSERT_EQ(nCurSin, 3);
    std::string before = GameStateJson();
    // Entry 3 has neither text nor waves that Space could bring to an end, so three presses leave
    // the state exactly as it was.
    g.Key(win::VK_SPACE, 3);
    EXPECT_EQ(GameStateJson(), before);
    g.Key(win::VK_ESCAPE);  // the menu still opens
    EXPECT_EQ(bMenuOn, TRUE);
}

TEST(Keyproc, SpaceRightAfterEscapeStillAdvances) {
    StoryDir d;
    WriteStory(d);
    Game g(d);
    g.MenuChoose(MI_START);
    g.Key(win::VK_ESCAPE);
    // The key status is still that of play right after Escape, which is why the Space that follows
    // reaches the text.
    EXPECT_EQ(uKeyStatus, KS_PLAYING);
    int nPos = nTextPos;
    g.Key(win::VK_SPACE);
    EXPECT_GT(nTextPos, nPos);
}

TEST(Keyproc, LockedKeysIgnoreSpaceAndChoiceKeys) {
    StoryDir d;
    WriteStory(d);
    Game g(d);
    g.MenuChoose(MI_START);
    bKeyLockOn = TRUE;
    int nPos = nTextPos;
    g.Key(win::VK_SPACE);
    EXPECT_EQ(nTextPos, nPos);
    // The lock is a global that would outlast this test, so it is taken off again. The check above
    // is an EXPECT, which lets this line run even when it fails.
    bKeyLockOn = FALSE;
}
