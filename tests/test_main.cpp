// The window's life: start-up in order, set-up failures that stop it
// cleanly, the exit statuses, and the text box geometry.
#include <gtest/gtest.h>

#include <cstdio>

#include "graphics/Draw.h"
#include "graphics/Sprite.h"
#include "sound/Ds.h"
#include "story_fixture.h"

using namespace story;

namespace {

// Runs WinMain on a headless device reading the given script.
struct MainRun {
    // Neither 0 nor 1, the two statuses the tests expect, so an unset result cannot pass for
    // either.
    int nExit = -1;
    int nBoxes = 0;
    std::string lastBox;
    // Taken from the device's virtual clock: true once it has moved off 0.
    bool bTimerSeen = false;
};

// Plays one run of the program inside the story's directory and returns what is left to see. The
// story's files are named relative to the current directory, so it is changed before WinMain and
// put back at the end for the tests that follow.
MainRun RunMain(StoryDir& d, const std::string& script) {
    char cwd[4096];
    getcwd(cwd, sizeof cwd);
    chdir(d.Root().c_str());
    // The stream reads the string's own bytes, so script must outlive it. The cast only satisfies
    // the parameter type; mode "r" does not write.
    FILE* f = fmemopen(const_cast<char*>(script.data()), script.size(), "r");
    MainRun r;
    {
        // The device lives in a block of its own: its results are read while it exists, and it is
        // gone before the stream it reads from is closed.
        headless::HeadlessDevice device(f, GameStateJson);
        BeginRun(&device);
        r.nExit = WinMain(nullptr, nullptr, "", win::SW_SHOWNORMAL);
        r.nBoxes = device.MessageBoxCount();
        r.lastBox = device.LastMessageBox();
        r.bTimerSeen = device.Now() > 0;
        EndRun();
    }
    std::fclose(f);
    chdir(cwd);
    return r;
}

// A minimal story: the list names one scene file, whose first entry shows t.st and leads to the
// second. Tests that need something broken overwrite a file after this call.
void WriteStory(StoryDir& d) {
    d.Put("G_m_info.st", Lines({"1,s.st,", "end."}));
    d.Put("s.st", Lines(Join({Entry(1, 0, 2, "t.st"), Entry(2, 0, -3), {"end."}})));
    d.Put("Choice/m1.st", Lines({"end."}));
    d.Put("t.st", Lines({"a#"}));
}

}  // namespace

TEST(Main, BackspaceEndsWithStatusZero) {
    StoryDir d;
    WriteStory(d);
    MainRun r = RunMain(d, "tick 7\nkey RETURN\nkey BACK\n");
    EXPECT_EQ(r.nExit, 0);
    EXPECT_EQ(r.nBoxes, 0);
    EXPECT_EQ(pGlobalSpr[GSPR_TITLE], nullptr);
}

TEST(Main, ClosingTheWindowReleasesEverything) {
    StoryDir d;
    WriteStory(d);
    MainRun r = RunMain(d, "tick 3\n");  // the script ends: the system closes the window
    EXPECT_EQ(r.nExit, 0);
    EXPECT_EQ(lpDD, nullptr);
    EXPECT_EQ(pGlobalSpr[GSPR_MENU], nullptr);
}

TEST(Main, DisplaySetupFailureStopsStartupInOrder) {
    // Every step of the display set-up that can fail.
    for (int nStep : {1, 2, 4, 5, 6, 7, 8, 9}) {
        SCOPED_TRACE(nStep);
        StoryDir d;
        WriteStory(d);
        SetDrawInitFailStep(nStep);
        MainRun r = RunMain(d, "tick 5\nstate\n");
        // The setting is global, so it is put back before the checks and cannot reach a later run.
        SetDrawInitFailStep(0);
        EXPECT_EQ(r.nExit, 1);
        EXPECT_EQ(r.nBoxes, 1);
        EXPECT_EQ(r.lastBox, "다이렉트 드로우 생성 실패");
        EXPECT_FALSE(r.bTimerSeen);  // no timer was started, no tick ran
        EXPECT_EQ(lpDD, nullptr);
        EXPECT_EQ(pGlobalSpr[GSPR_TEXTBOX], nullptr);
    }
}

TEST(Main, SoundSetupFailureStopsStartupInOrder) {
    StoryDir d;
    WriteStory(d);
    SetSoundInitFailForTest(TRUE);
    MainRun r = RunMain(d, "tick 5\nstate\n");
    SetSoundInitFailForTest(FALSE);
    EXPECT_EQ(r.nExit, 1);
    EXPECT_EQ(r.nBoxes, 1);
    EXPECT_EQ(r.lastBox, "심각한 에러");
    EXPECT_FALSE(r.bTimerSeen);
    EXPECT_EQ(lpDD, nullptr);  // the display set up before it is released again
    EXPECT_EQ(pGlobalSpr[GSPR_TEXTBOX], nullptr);
}

TEST(Main, BrokenGlobalSpritesEndStartupWithStatusOne) {
    // The first list is one entry short of the eight in the second, whose third entry names a
    // bitmap that does not exist. The third list has no end line.
    const struct {
        const char* szName;
        std::string global;
        const char* szExpect;
    } cases[] = {
        {"seven entries", Lines({"0,0,.\\Bmp\\box.bmp,0,0,", "0,0,.\\Bmp\\box.bmp,0,0,", "0,0,.\\Bmp\\box.bmp,0,0,",
                                 "0,0,.\\Bmp\\box.bmp,0,0,", "0,0,.\\Bmp\\box.bmp,0,0,", "0,0,.\\Bmp\\box.bmp,0,0,",
                                 "0,0,.\\Bmp\\box.bmp,0,0,", "end."}),
         "global.st"},
        {"missing bitmap",
         Lines({"0,0,.\\Bmp\\box.bmp,0,0,", "0,0,.\\Bmp\\box.bmp,0,0,", "0,0,nothere.bmp,0,0,",
                "0,0,.\\Bmp\\box.bmp,0,0,", "0,0,.\\Bmp\\box.bmp,0,0,", "0,0,.\\Bmp\\box.bmp,0,0,",
                "0,0,.\\Bmp\\box.bmp,0,0,", "0,0,.\\Bmp\\box.bmp,0,0,", "end."}),
         "nothere.bmp"},
        {"no end line", "0,0,.\\Bmp\\box.bmp,0,0,\r\n", "global.st"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        StoryDir d;
        WriteStory(d);
        d.Put("SprInfo/global.st", c.global);
        MainRun r = RunMain(d, "tick 5\n");
        EXPECT_EQ(r.nExit, 1);
        EXPECT_EQ(r.nBoxes, 1);
        // Only the name of the file at fault is looked for, not the wording of the message.
        EXPECT_NE(r.lastBox.find(c.szExpect), std::string::npos) << r.lastBox;
        EXPECT_FALSE(r.bTimerSeen);
        EXPECT_EQ(lpDD, nullptr);
        // No slot may keep a sprite, not even for the good entries ahead of the missing bitmap.
        for (Sprite* p : pGlobalSpr) EXPECT_EQ(p, nullptr);
    }
}

TEST(Main, TextBoxGeometryFollowsTheCell) {
    StoryDir d;
    WriteStory(d);
    Game g(d);
    // Both are divisors below, so the test has to stop here if either is 0.
    ASSERT_GT(nCharWidth, 0);
    ASSERT_GT(nCharHeight, 0);
    // 609 is the width of the rectangle, 630 - 21, and 104 its height, 130 - 26. The division
    // drops what does not fill a cell: cells of 8 by 16 would give 76 characters and 6 lines.
    EXPECT_EQ(nCharsPerLine, 609 / nCharWidth);
    EXPECT_EQ(nLinesPerBox, 104 / nCharHeight);
    EXPECT_EQ(rcText.left, 21);
    EXPECT_EQ(rcText.top, 26);
    EXPECT_EQ(rcText.right, 630);
    EXPECT_EQ(rcText.bottom, 130);
}
