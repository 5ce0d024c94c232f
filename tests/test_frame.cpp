// Frame composition seen on the headless screen: where the title, the menu,
// its selector, the choice boxes and the wait cursor land, tick by tick.
#include <gtest/gtest.h>

#include "graphics/Sprite.h"
#include "platform/gdi.h"
#include "story_fixture.h"

using namespace story;

namespace {

uint16_t C565(Rgb c) { return gdi::ColorTo565(RGB(c.r, c.g, c.b)); }

// Wait cursor cell f has its own colour, so the screen tells which cell shows.
uint32_t CellColour(int f) { return uint32_t(40 + f * 8) << 16 | uint32_t(200 - f * 4) << 8 | 90; }
uint16_t Cell565(int f) {
    uint32_t c = CellColour(f);
    return gdi::ColorTo565(RGB(BYTE(c >> 16), BYTE(c >> 8), BYTE(c)));
}

class Frame : public ::testing::Test {
protected:
    void SetUp() override {
        d.Put("Bmp/wait.bmp", BmpOf(325, 50, [](int x, int y) { return CellColour(y / 25 * 13 + x / 25); }));
        d.Put("G_m_info.st", Lines({"1,s.st,", "end."}));
        d.Put("s.st", Lines(Join({Entry(1, 0, 2, "t.st", ".\\SprInfo\\pics.st"), Entry(2, 1, 0, "t.st"),
                                  Entry(3, 0, -3), {"end."}})));
        d.Put("Choice/m1.st", Lines({"2;3;", "AB;3;", "CD;3;", "EF;3;", "end."}));
        d.Put("t.st", Lines({"x@#"}));
    }
    uint16_t At(int x, int y) { return game->Device().Screen()[size_t(y) * 640 + x]; }
    StoryDir d;
    std::unique_ptr<Game> game;
};

}  // namespace

TEST_F(Frame, TitlePictureFillsTheScreenBeforeTheFirstTick) {
    game = std::make_unique<Game>(d);
    for (auto [x, y] : {std::pair{0, 0}, {639, 479}, {320, 240}, {5, 470}}) EXPECT_EQ(At(x, y), C565(kTitle));
    game->Tick();
    EXPECT_EQ(At(320, 10), C565(kPicture));  // the title set's first picture
}

TEST_F(Frame, MenuSlidesInOverSevenTicksThenShowsTheSelector) {
    game = std::make_unique<Game>(d);
    const int xs[7] = {40, 80, 90, 95, 98, 99, 100};
    for (int x : xs) {
        game->Tick();
        EXPECT_EQ(At(x, 200), C565(kMenu)) << x;
        EXPECT_NE(At(x - 1, 200), C565(kMenu)) << x;
        EXPECT_EQ(At(x + 199, 200), C565(kMenu)) << x;
    }
    // Selector: x from its file, y the menu's top plus the item's offset.
    const struct {
        UINT uItem;
        int nOffset;
    } rows[] = {{MI_START, 81}, {MI_ITEM2, 119}, {MI_ITEM3, 156}, {MI_QUIT, 192}};
    for (auto& r : rows) {
        uMenuItem = r.uItem;
        game->Tick();
        int y = 120 + r.nOffset;
        EXPECT_EQ(pGlobalSpr[GSPR_MENUSELECTOR]->nYPos, y);
        EXPECT_EQ(At(110, y), C565(kSelector)) << r.nOffset;
        EXPECT_EQ(At(289, y + 29), C565(kSelector)) << r.nOffset;
        EXPECT_EQ(At(110, y - 1), C565(kMenu)) << r.nOffset;
        EXPECT_EQ(At(109, y), C565(kMenu)) << r.nOffset;
    }
}

TEST_F(Frame, ChoiceBoxesStackWithTheHighlightOnTheChosenOne) {
    game = std::make_unique<Game>(d);
    game->MenuChoose(MI_START);
    game->Key(win::VK_SPACE, 4);
    ASSERT_EQ(uCntGameStatus, GS_CHOICE);
    game->Key(win::VK_DOWN);
    game->Tick();
    const int ys[3] = {141, 168, 195};
    for (int i = 0; i < 3; ++i) {
        Rgb want = i == 1 ? kChoiceSel : kChoiceBox;
        EXPECT_EQ(At(0, ys[i]), C565(want)) << i;
        EXPECT_EQ(At(299, ys[i] + 24), C565(want)) << i;
        EXPECT_EQ(At(299, ys[i] + 2), C565(want)) << i;
        // The option's text is black, from 14 right and 6 below the box's corner.
        int nBlack = 0;
        for (int y = ys[i] + 6; y < ys[i] + 6 + nCharHeight && y < ys[i] + 25; ++y)
            for (int x = 0; x < 14 + 2 * nCharWidth; ++x) {
                if (At(x, y) == 0) {
                    ++nBlack;
                    EXPECT_GE(x, 14) << i;
                }
            }
        EXPECT_GT(nBlack, 10) << i;
    }
    // Under the boxes: black, since the finished entry's pictures are gone.
    EXPECT_EQ(At(320, 300), 0);
    EXPECT_NE(At(300, 150), C565(kChoiceBox));
    // The text box panel is still drawn.
    EXPECT_EQ(At(300, 60), C565(kTextBox));
}

TEST_F(Frame, WaitCursorShowsOneCellPerTick) {
    game = std::make_unique<Game>(d);
    game->MenuChoose(MI_START);
    ASSERT_EQ(uCntGameStatus, GS_PLAYING);
    // Back to frame 0 with a new piece of text.
    nWaitFrame = 0;
    for (int f = 0; f < 28; ++f) {
        game->Tick();
        int shown = f % 26;
        if (shown == 0 || shown == 13 || shown == 25) {
            EXPECT_EQ(At(600, 100), Cell565(shown)) << f;
            EXPECT_EQ(At(624, 124), Cell565(shown)) << f;
            EXPECT_NE(At(625, 124), Cell565(shown)) << f;
        }
    }
    EXPECT_EQ(nWaitFrame, 2);
}

TEST_F(Frame, NothingIsDrawnWhileDrawingIsOff) {
    game = std::make_unique<Game>(d);
    game->Tick(7);
    std::vector<uint16_t> before = game->Device().Screen();
    bDrawOn = FALSE;
    uMenuItem = MI_QUIT;
    game->Tick();
    EXPECT_EQ(game->Device().Screen(), before);
    bDrawOn = TRUE;
}
