// The text box on the screen: lines of nCharsPerLine + 1 characters from the
// start and after a wrap, nCharsPerLine after a stop mark, a fresh page when
// the box is full, and the marks never drawn.
#include <gtest/gtest.h>

#include "scenario/Textread.h"
#include "storyfixture.h"

using namespace story;

namespace {

const std::string kHan = "\xC7\xD1";  // one full-width Korean character

std::string Repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

class TextBox : public ::testing::Test {
protected:
    void Play(const std::string& doc, int nPresses) {
        d.Put("G_m_info.st", Lines({"1,s.st,", "end."}));
        d.Put("s.st", Lines(Join({Entry(1, 0, 2, "t.st"), Entry(2, 0, -3), {"end."}})));
        d.Put("Choice/m1.st", Lines({"end."}));
        d.Put("t.st", doc + "\r\n");
        // A panel as wide as the screen's right part, so that only text is black there.
        d.Put("Bmp/textbox.bmp", Bmp(620, 104, 250, 250, 250));
        game = std::make_unique<Game>(d);
        game->MenuChoose(MI_START);
        game->Key(win::VK_SPACE, nPresses);
        game->Tick();
        ASSERT_EQ(uCntGameStatus, GS_PLAYING);
    }
    // How many full-width cells line n of the box shows: its rightmost text
    // pixel tells, since every character here is one cell wide.
    int CellsOnLine(int n) {
        const auto& px = game->Device().Screen();
        int top = 26 + n * nCharHeight, maxX = -1;
        for (int y = top; y < top + nCharHeight; ++y)
            for (int x = 21; x < 640; ++x)
                if (px[size_t(y) * 640 + x] == 0) maxX = std::max(maxX, x);
        return maxX < 0 ? 0 : (maxX - 21) / nCharWidth + 1;
    }
    StoryDir d;
    std::unique_ptr<Game> game;
};

}  // namespace

TEST_F(TextBox, LinesWrapAfterOneMoreThanTheCellsPerLine) {
    Play(Repeat(kHan, 2 * 40 + 3) + "#", 0);
    ASSERT_EQ(nCharsPerLine, 40) << "the default face's cell is 15 pixels wide";
    EXPECT_EQ(CellsOnLine(0), 41);
    EXPECT_EQ(CellsOnLine(1), 41);
    EXPECT_EQ(CellsOnLine(2), 1);
    EXPECT_EQ(CellsOnLine(3), 0);
}

TEST_F(TextBox, AfterAStopTheLineHoldsOneCellLess) {
    Play(Repeat(kHan, 3) + "@" + Repeat(kHan, 50) + "#", 1);
    ASSERT_EQ(nCharsPerLine, 40);
    EXPECT_EQ(CellsOnLine(0), 3);
    EXPECT_EQ(CellsOnLine(1), 40);  // the '@' took the first column
    EXPECT_EQ(CellsOnLine(2), 10);
}

TEST_F(TextBox, AFullBoxStartsAFreshPage) {
    // Seven one-character pieces; the box holds six lines.
    std::string doc;
    for (int i = 0; i < 7; ++i) doc += Repeat(kHan, i + 1) + (i < 6 ? "@" : "#");
    Play(doc, 5);
    ASSERT_EQ(nLinesPerBox, 6);
    for (int n = 0; n < 6; ++n) EXPECT_EQ(CellsOnLine(n), n + 1) << n;
    game->Key(win::VK_SPACE);
    game->Tick();
    EXPECT_EQ(CellsOnLine(0), 7);  // the seventh piece alone on a fresh page
    for (int n = 1; n < 6; ++n) EXPECT_EQ(CellsOnLine(n), 0) << n;
    EXPECT_EQ(GetTextEnd(), TRUE);
}

TEST_F(TextBox, ADocumentStartingWithAStopShowsAnEmptyFirstLine) {
    Play(std::string(1, '@').append(Repeat(kHan, 2)) + "#", 0);
    EXPECT_EQ(CellsOnLine(0), 0);
    EXPECT_EQ(CellsOnLine(1), 2);
}
