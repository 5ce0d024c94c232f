// Sprite info files, the sprite lists and the global sprites, and drawing.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "common/Checkreg.h"
#include "graphics/Draw.h"
#include "graphics/Sprite.h"
#include "platform/win.h"
#include "bmp_fixture.h"
#include "story_fixture.h"

using namespace ddraw;

namespace {

using bmpfile::Solid;

// Writes small .st and .bmp files, loads them as sprite lists and checks the list nodes, the
// collected reports and the 16-bit pixels that drawing leaves behind. The state is global:
// pSpriteHead, pSpriteInfoHead, the pGlobalSpr slots and the DirectDraw surfaces. SpriteTest
// therefore builds a window and a display before a test, and afterwards gives the sprites back
// before the display. The table loops clear the reports or the back buffer before each case, so
// that no case sees what the last one left.
constexpr uint16_t kRed = 0xF800, kGreen = 0x07E0, kBlue = 0x001F;

LRESULT WndProc(win::HWND h, UINT m, WPARAM w, LPARAM l) { return win::DefWindowProc(h, m, w, l); }

class SpriteTest : public StoryTest {
protected:
    void SetUp() override {
        StoryTest::SetUp();
        win::ResetWindowManager();
        win::WNDCLASS wc{};
        wc.lpfnWndProc = WndProc;
        wc.lpszClassName = "sprite test";
        ASSERT_NE(win::RegisterClass(&wc), 0u);
        win::HWND hWnd = win::CreateWindowEx(0, "sprite test", "", 0, 0, 0, 640, 480, nullptr,
                                             nullptr, nullptr, nullptr);
        ASSERT_NE(hWnd, nullptr);
        win::SetActiveWindow(hWnd);
        ASSERT_EQ(InitDirectDraw(hWnd), TRUE);
        // The widths differ, 2 and 3, so rc.right tells which picture an entry loaded.
        Write("a.bmp", Solid(2, 2, 0xFF0000));
        Write("b.bmp", Solid(3, 1, 0x00FF00));
    }
    // The sprites hold surfaces of the display, so both kinds go before ReleaseDirectDraw. The
    // display may already be gone here, as after the check mode test, which releases it itself.
    void TearDown() override {
        FreeSpriteList();
        ReleaseGlobalSprites();
        ReleaseDirectDraw();
        win::ResetWindowManager();
        StoryTest::TearDown();
    }
    // Reads one 16-bit pixel, with rows 640 pixels apart: (1, 479) is index 479 * 640 + 1 =
    // 306561. Nothing checks the range, so x must stay in 0..639 and y in 0..479.
    static uint16_t Back(int x, int y) { return lpDDSBack->Bits()[y * 640 + x]; }
    static uint16_t Front(int x, int y) { return lpDDSPrimary->Bits()[y * 640 + x]; }
    static int Length(const Sprite* p) {
        int n = 0;
        for (; p; p = p->pNext) ++n;
        return n;
    }
    static std::string Errors() {
        std::string s;
        for (const CollectedDiag& d : CollectedDiags())
            if (!d.bWarning) s += d.sText + "\n";
        return s;
    }
};

// One expected list node. An entry hidden by NULL has mode -1, no surface and w 0; w is compared
// with rc.right.
struct Expect {
    int x, y, mode, param;
    bool bSurface;
    int w;
};

struct GrammarCase {
    const char* name;
    std::string file;
    std::vector<Expect> sprites;
    const char* error;  // part of the report, or null
};

// Two rows to trace: "12.75,1,a.bmp,1,0," gives x = 12, because only the bytes before the period
// of a first field count, the rule that also serves "end.". "4,4,NULL,1,0," loses its position
// along with its picture and becomes the node 0, 0, mode -1.
const GrammarCase kGrammar[] = {
    {"two pictures", "5,6,a.bmp,1,7,\r\n-3,4,b.bmp,0,0,\r\nend.\r\n",
     {{5, 6, 1, 7, true, 2}, {-3, 4, 0, 0, true, 3}}, nullptr},
    {"NULL entry keeps its place", "NULL,\r\n0,0,a.bmp,1,0,\r\nend.\r\n",
     {{0, 0, -1, 0, false, 0}, {0, 0, 1, 0, true, 2}}, nullptr},
    {"period ends the first field's number", "12.75,1,a.bmp,1,0,\r\nend.\r\n",
     {{12, 1, 1, 0, true, 2}}, nullptr},
    {"nothing after the end mark is read", "1,1,a.bmp,1,0,\r\nend.more\r\nx,y,\r\n",
     {{1, 1, 1, 0, true, 2}}, nullptr},
    {"lower-case null is the number 0", "null,2,a.bmp,3,0,\r\nend.\r\n", {{0, 2, 3, 0, true, 2}},
     nullptr},
    {"third field NULL hides the picture", "4,4,NULL,1,0,\r\nend.\r\n", {{0, 0, -1, 0, false, 0}},
     nullptr},
    {"blanks before numbers", " 7,\t8,a.bmp, 2 , -1,\r\nend.\r\n", {{7, 8, 2, -1, true, 2}},
     nullptr},
    {"only the end line", "end.\r\n", {}, "s.st:1:1: error: the sprite info file lists no pictures"},
    {"missing bitmap", "0,0,a.bmp,1,0,\r\n0,0,none.bmp,1,0,\r\nend.\r\n", {},
     "s.st:2:5: error: cannot load bitmap \"none.bmp\" (tried none.bmp): no such file"},
    {"malformed bitmap", "0,0,bad.bmp,1,0,\r\nend.\r\n", {}, "s.st:1:5: error: cannot load bitmap \"bad.bmp\""},
    {"data ends before the end line", "0,0,a.bmp,1,0,\r\n", {}, "s.st:"},
    {"data ends inside an entry", "0,0,a.bmp,1", {}, "s.st:"},
    {"field too long", "0,0," + std::string(300, 'x') + ",1,0,\r\nend.\r\n", {},
     "field longer than 259 bytes"},
};

TEST_F(SpriteTest, SpriteInfoGrammar) {
    Write("bad.bmp", "BM but not really a bitmap");
    for (const GrammarCase& c : kGrammar) {
        SCOPED_TRACE(c.name);
        CollectedDiags().clear();
        Write("SprInfo/s.st", c.file);
        const BOOL bOk = LoadSpriteList(".\\SprInfo\\s.st");
        EXPECT_EQ(pSpriteInfoHead, nullptr);
        if (c.error) {
            EXPECT_EQ(bOk, FALSE);
            EXPECT_EQ(pSpriteHead, nullptr) << "a failed load leaves no list";
            EXPECT_NE(Errors().find(c.error), std::string::npos) << Errors();
            continue;
        }
        ASSERT_EQ(bOk, TRUE) << Errors();
        EXPECT_EQ(Errors(), "");
        // Has to be fatal: the loop below advances p once per expected entry and never tests it
        // for null.
        ASSERT_EQ(Length(pSpriteHead), int(c.sprites.size()));
        const Sprite* p = pSpriteHead;
        for (const Expect& e : c.sprites) {
            EXPECT_EQ(p->nXPos, e.x);
            EXPECT_EQ(p->nYPos, e.y);
            EXPECT_EQ(p->nMode, e.mode);
            EXPECT_EQ(p->nParam, e.param);
            EXPECT_EQ(p->lpDDSSprite != nullptr, e.bSurface);
            EXPECT_EQ(p->rc.right, e.w);
            p = p->pNext;
        }
        FreeSpriteList();
        EXPECT_EQ(pSpriteHead, nullptr);
    }
    CollectedDiags().clear();
    EXPECT_EQ(LoadSpriteList(".\\SprInfo\\nofile.st"), FALSE);
    EXPECT_NE(Errors().find("nofile.st: error: cannot open file"), std::string::npos) << Errors();
}

TEST_F(SpriteTest, ListsFreeAndReload) {
    FreeSpriteList();  // an empty list: nothing happens
    Write("s.st", "0,0,a.bmp,1,0,\r\n0,0,a.bmp,1,0,\r\nend.\r\n");
    ASSERT_EQ(LoadSpriteList("s.st"), TRUE);
    ASSERT_EQ(Length(pSpriteHead), 2);
    EXPECT_NE(pSpriteHead->lpDDSSprite, pSpriteHead->pNext->lpDDSSprite)
        << "each entry gets a surface of its own";
    FreeSpriteList();
    ASSERT_EQ(LoadSpriteList("s.st"), TRUE);
    EXPECT_EQ(Length(pSpriteHead), 2);
}

// Runs the load under failing allocations and accepts two outcomes only: all three entries, the
// NULL one included, with no error, or no list at all with one report.
TEST_F(SpriteTest, ExhaustedMemoryIsReportedAndNothingIsKept) {
    Write("s.st", "NULL,\r\n0,0,a.bmp,1,0,\r\n1,1,b.bmp,1,0,\r\nend.\r\n");
    const int nAllocs = LoadWhileMemoryRunsOut([] { return LoadSpriteList("s.st"); }, [](int, BOOL bLoaded) {
        EXPECT_EQ(pSpriteInfoHead, nullptr);
        if (bLoaded) {
            EXPECT_EQ(Length(pSpriteHead), 3);
            EXPECT_EQ(Count(true), 0);
            return;
        }
        EXPECT_EQ(Count(true), 1) << "one out-of-memory report";
        EXPECT_EQ(pSpriteHead, nullptr);
    });
    EXPECT_GT(nAllocs, 0);
}

class GlobalSpriteTest : public SpriteTest {
protected:
    // Adds the line ends and the end line, so callers pass bare entries; an empty vector gives a
    // file with only "end.".
    void WriteGlobal(const std::vector<std::string>& lines) {
        std::string s;
        for (const std::string& l : lines) s += l + "\r\n";
        Write("SprInfo/global.st", s + "end.\r\n");
    }
    // Puts the index into the x field, so Entries(2) is "0,0,a.bmp,0,0," and "1,0,a.bmp,0,0,", and
    // a slot can be matched to its line.
    static std::vector<std::string> Entries(int n) {
        std::vector<std::string> v;
        for (int i = 0; i < n; ++i) v.push_back(std::to_string(i) + ",0,a.bmp,0,0,");
        return v;
    }
    static bool AllSlotsEmpty() {
        for (Sprite* p : pGlobalSpr)
            if (p) return false;
        return true;
    }
};

TEST_F(GlobalSpriteTest, ExactlyEight) {
    WriteGlobal(Entries(8));
    ASSERT_EQ(LoadGlobalSprites(), TRUE) << Errors();
    for (int i = 0; i < GSPR_COUNT; ++i) {
        ASSERT_NE(pGlobalSpr[i], nullptr);
        EXPECT_EQ(pGlobalSpr[i]->nXPos, i);
        EXPECT_NE(pGlobalSpr[i]->lpDDSSprite, nullptr);
    }
    EXPECT_EQ(pSpriteInfoHead, nullptr);
    ReleaseGlobalSprites();
    EXPECT_TRUE(AllSlotsEmpty());
    ReleaseGlobalSprites();  // a second time does nothing
    EXPECT_TRUE(AllSlotsEmpty());
}

// The expected places follow from the entries. Seven pictures are noticed on the end line, 8:1.
// Nine are noticed at the ninth entry, column 5, where the name in "8,0,a.bmp" begins. "NULL" has
// no special meaning in this file and is looked up as a bitmap.
TEST_F(GlobalSpriteTest, Failures) {
    std::vector<std::string> withNull = Entries(8);
    withNull[5] = "NULL,";
    std::vector<std::string> withBad = Entries(8);
    withBad[7] = "7,0,none.bmp,0,0,";
    struct {
        const char* name;
        std::vector<std::string> lines;
        const char* error;
    } cases[] = {
        {"seven", Entries(7), "global.st:8:1: error: the global sprite file lists 7 pictures; it must list exactly 8"},
        {"nine", Entries(9), "global.st:9:5: error: the global sprite file lists 9 pictures"},
        {"none", {}, "lists 0 pictures"},
        {"NULL is a bitmap name here", withNull, "global.st:6:1: error: cannot load bitmap \"NULL\""},
        {"a missing bitmap", withBad, "global.st:8:5: error: cannot load bitmap \"none.bmp\""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        CollectedDiags().clear();
        WriteGlobal(c.lines);
        EXPECT_EQ(LoadGlobalSprites(), FALSE);
        EXPECT_NE(Errors().find(c.error), std::string::npos) << Errors();
        EXPECT_TRUE(AllSlotsEmpty());
        EXPECT_EQ(pSpriteInfoHead, nullptr);
    }
}

// A negative number draws the first sprite, as 0 does; the NULL entry and numbers past the end
// draw nothing.
TEST_F(SpriteTest, DrawNthSprite) {
    DrawNthSprite(0);  // an empty list draws nothing
    Write("s.st", "0,0,a.bmp,1,0,\r\nNULL,\r\n1,1,b.bmp,0,0,\r\nend.\r\n");
    ASSERT_EQ(LoadSpriteList("s.st"), TRUE);
    struct {
        int n;
        // a.bmp at (0,0) covers (0,0) to (1,1). b.bmp at (1,1) is 3 wide and 1 high, so it covers
        // x = 1..3 of row 1 and leaves (0,0) alone.
        uint16_t at00, at11, at31;
    } cases[] = {
        {-1, kRed, kRed, 0}, {0, kRed, kRed, 0}, {1, 0, 0, 0},
        {2, 0, kGreen, kGreen},  // mode 0 is drawn opaque like any other
        {3, 0, 0, 0},        {100, 0, 0, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.n);
        FillBackBuffer(0);
        DrawNthSprite(c.n);
        EXPECT_EQ(Back(0, 0), c.at00);
        EXPECT_EQ(Back(1, 1), c.at11);
        EXPECT_EQ(Back(3, 1), c.at31);
        EXPECT_EQ(Back(4, 1), 0);
    }
}

TEST_F(SpriteTest, DrawingClipsAndKeys) {
    Write("k.bmp", bmpfile::Rgb24(2, 1, [](int x, int) { return x ? 0xFF0000u : 0u; }));
    // At (-1,479) only one of a.bmp's four pixels is on the 640 by 480 screen: its right column
    // falls on x = 0 and its top row on y = 479.
    Write("s.st", "10,10,k.bmp,1,0,\r\n-1,479,a.bmp,1,0,\r\nend.\r\n");
    ASSERT_EQ(LoadSpriteList("s.st"), TRUE);
    Sprite* pKey = pSpriteHead;
    Sprite* pEdge = pSpriteHead->pNext;

    FillBackBuffer(kBlue);
    EXPECT_EQ(DrawSpriteKeyed(pKey, 0), DD_OK);
    EXPECT_EQ(Back(10, 10), kBlue) << "black lets the frame below show through";
    EXPECT_EQ(Back(11, 10), kRed);
    EXPECT_EQ(DrawSprite(pKey), DD_OK);
    EXPECT_EQ(Back(10, 10), 0) << "drawn opaque, black covers";

    EXPECT_EQ(DrawSprite(pEdge), DD_OK) << "partly off screen is drawn clipped";
    EXPECT_EQ(Back(0, 479), kRed);
    EXPECT_EQ(Back(1, 479), kBlue);

    // INT_MAX plus the width 2 does not fit in an int, so clipping has to cope with such a
    // position; both calls must still return DD_OK, and the corner nearest to it stays blue.
    pEdge->nXPos = INT_MAX;
    pEdge->nYPos = INT_MIN;
    FillBackBuffer(kBlue);
    EXPECT_EQ(DrawSprite(pEdge), DD_OK);
    EXPECT_EQ(DrawSpriteKeyed(pEdge, 0), DD_OK);
    EXPECT_EQ(Back(639, 0), kBlue);
}

// DrawTitlePicture reaches the primary surface by itself: Front is read right after it, with no
// FlipScreen in between. The entry's own position, such as 30,40, has no effect.
TEST_F(SpriteTest, TitlePictureFillsTheScreenAndFlipShowsTheBackBuffer) {
    const uint32_t quad[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    // Stretched to 640 by 480, each of the four pixels fills 320 by 240, so the colour changes
    // between x = 319 and 320 and between y = 239 and 240.
    Write("t.bmp", bmpfile::Rgb24(2, 2, [&](int x, int y) { return quad[y * 2 + x]; }));
    Write("full.bmp", bmpfile::Rgb24(640, 480, [](int x, int y) { return uint32_t(x + y) & 0xFF; }));
    Write("s.st", "30,40,t.bmp,1,0,\r\n5,5,full.bmp,1,0,\r\nend.\r\n");
    ASSERT_EQ(LoadSpriteList("s.st"), TRUE);

    EXPECT_EQ(DrawTitlePicture(pSpriteHead), DD_OK);
    EXPECT_EQ(Front(0, 0), kRed);
    EXPECT_EQ(Front(319, 239), kRed);
    EXPECT_EQ(Front(320, 0), kGreen);
    EXPECT_EQ(Front(0, 240), kBlue);
    EXPECT_EQ(Front(639, 479), 0xFFFF);

    EXPECT_EQ(DrawTitlePicture(pSpriteHead->pNext), DD_OK);
    // full.bmp has the size of the screen, so its pixels arrive unscaled: at (100,200) blue is 300
    // & 0xFF = 44.
    for (auto [x, y] : {std::pair{0, 0}, {639, 0}, {100, 200}, {639, 479}})
        EXPECT_EQ(Front(x, y), gdi::ColorTo565(RGB(0, 0, BYTE((x + y) & 0xFF)))) << x << "," << y;

    // The front pixel (0,0) is black at this point, from x + y = 0, so green there can only come
    // from the flip.
    FillBackBuffer(kGreen);
    EXPECT_EQ(FlipScreen(), DD_OK);
    EXPECT_EQ(Front(0, 0), kGreen);
}

}  // namespace

namespace {

TEST_F(SpriteTest, CheckModeReportsEveryProblemOfAFile) {
    // The checkers registered for --check, taken from the registry.
    CheckFileFn pfnScene = CheckRegisterFileKind("sprinfo", nullptr);
    // Registering returns the function that was there before, so the call with null takes the
    // checker out and this one puts it back.
    CheckRegisterFileKind("sprinfo", pfnScene);
    CheckFileFn pfnGlobal = CheckRegisterFileKind("sprinfo-global", nullptr);
    CheckRegisterFileKind("sprinfo-global", pfnGlobal);
    ASSERT_NE(pfnScene, nullptr);
    ASSERT_NE(pfnGlobal, nullptr);

    ReleaseDirectDraw();  // the check runs without a display
    Write("Bmp/Pic.bmp", Solid(2, 2, 0x123456));
    Write("s.st", "0,0,none.bmp,1,0,\r\nNULL,\r\n0,0,.\\bmp\\pic.bmp,1,0,\r\n0,0,also.bmp,1,0,\r\nend.\r\n");
    StSetCheckMode(TRUE);
    pfnScene("s.st");
    std::vector<std::string> texts = Texts();
    ASSERT_EQ(texts.size(), 3u) << Errors();
    EXPECT_NE(texts[0].find("s.st:1:5: error: cannot load bitmap \"none.bmp\""), std::string::npos);
    EXPECT_NE(texts[1].find("s.st:3:5: warning: bitmap found only as \"Bmp/Pic.bmp\""),
              std::string::npos)
        << texts[1];
    EXPECT_NE(texts[2].find("s.st:4:5: error: cannot load bitmap \"also.bmp\""), std::string::npos);
    EXPECT_EQ(lpDD, nullptr) << "the check's own display object is gone again";
    EXPECT_EQ(pSpriteInfoHead, nullptr);

    CollectedDiags().clear();
    Write("g.st", "end.\r\n");
    pfnGlobal("g.st");
    EXPECT_NE(Errors().find("g.st:1:1: error: the global sprite file lists 0 pictures"),
              std::string::npos)
        << Errors();
}

}  // namespace
