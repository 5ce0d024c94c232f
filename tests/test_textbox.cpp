// The text box on the screen: lines of nCharsPerLine + 1 characters from the
// start and after a wrap, nCharsPerLine after a stop mark, a fresh page when
// the box is full, and the marks never drawn.
#include <gtest/gtest.h>

#include <unistd.h>

#include "app/Check.h"
#include "app/Main.h"
#include "common/Global.h"
#include "graphics/Draw.h"
#include "platform/gdi.h"
#include "platform/gdifont.h"
#include "scenario/Textread.h"
#include "story_fixture.h"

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
    // The back buffer filled with noise that follows from the seed, and the
    // back buffer as it stands.
    static void Noise(uint32_t seed) {
        uint16_t* p = lpDDSBack->Bits();
        for (int i = 0; i < 640 * 480; ++i) p[i] = uint16_t((seed = seed * 1664525u + 1013904223u) >> 16);
    }
    static std::vector<uint16_t> Screen() {
        const uint16_t* p = lpDDSBack->Bits();
        return std::vector<uint16_t>(p, p + 640 * 480);
    }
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

// --check warns about a piece too long for the box exactly when some of the
// piece is not on the screen at its stop.
TEST_F(TextBox, CheckWarnsExactlyWhenAPieceIsNotAllShown) {
    SetTextBoxGeometry(nullptr);
    const int N = nCharsPerLine, B = nLinesPerBox;
    const int nFull = (N + 1) * B, nBelowFirstLine = N + (B - 2) * (N + 1);
    struct Row {
        std::string sDoc;
        int nPresses;   // Space presses to the stop of the piece looked at
        int nPieceLen;  // its characters
    } rows[] = {
        {Repeat(kHan, nFull) + "@" + kHan + "#", 0, nFull},
        {Repeat(kHan, nFull + 1) + "@" + kHan + "#", 0, nFull + 1},
        {kHan + "@" + Repeat(kHan, nBelowFirstLine) + "#", 1, nBelowFirstLine},
        {kHan + "@" + Repeat(kHan, nBelowFirstLine + 1) + "#", 1, nBelowFirstLine + 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.nPieceLen);
        game.reset();
        Play(row.sDoc, row.nPresses);
        int nShown = 0;
        for (int n = 0; n < B; ++n) nShown += CellsOnLine(n);
        game.reset();  // the check reads the story with nothing of a game loaded
        char szOld[4096];
        ASSERT_NE(getcwd(szOld, sizeof szOld), nullptr);
        ASSERT_EQ(chdir(d.Root().c_str()), 0);
        testing::internal::CaptureStdout();
        RunCheck();
        const std::string sOut = testing::internal::GetCapturedStdout();
        ASSERT_EQ(chdir(szOld), 0);
        EXPECT_EQ(sOut.find("fills the text box") != std::string::npos, nShown < row.nPieceLen)
            << sOut << "cells shown: " << nShown;
    }
}

// Text drawn at a point again (the choice list's characters, every frame),
// from the runs text output kept, leaves what drawing it afresh leaves, on
// any background, transparent or opaque, with a crisp or an antialiased
// font, at the edges.
TEST_F(TextBox, TextDrawnAgainLeavesWhatItLeftDrawnAfresh) {
    Play("#", 0);
    ddraw::LPDIRECTDRAWSURFACE back = lpDDSBack;
    gdi::LOGFONT lf{};
    lf.lfHeight = -15;
    lf.lfCharSet = 129;  // Korean
    lf.lfQuality = 4;    // antialiased
    gdi::HFONT hSoft = gdi::CreateFontIndirect(&lf);
    ASSERT_NE(hSoft, nullptr);
    const struct {
        int x, y;
        std::string text;
        int nBkMode;
    } cases[] = {
        {14, 147, kHan, gdi::TRANSPARENT}, {29, 147, "a", gdi::TRANSPARENT}, {630, 20, kHan, gdi::OPAQUE},
        {-5, 470, kHan + kHan, gdi::TRANSPARENT}, {100, 100, " ", gdi::OPAQUE}, {100, 100, " ", gdi::TRANSPARENT},
        {700, 10, "x", gdi::OPAQUE}, {300, -7, "g" + kHan, gdi::OPAQUE},
    };
    for (bool bSoft : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(c.text + " at " + std::to_string(c.x) + "," + std::to_string(c.y) + (bSoft ? " antialiased" : ""));
            auto draw = [&] {
                gdi::HDC hdc = nullptr;
                ASSERT_EQ(back->GetDC(&hdc), ddraw::DD_OK);
                gdi::GdiObject* pOld = bSoft ? gdi::SelectObject(hdc, hSoft) : SelectTextFont(hdc);
                gdi::SetBkMode(hdc, c.nBkMode);
                gdi::SetTextColor(hdc, RGB(10, 200, 30));
                gdi::TextOut(hdc, c.x, c.y, c.text.c_str(), int(c.text.size()));
                if (bSoft)
                    gdi::SelectObject(hdc, pOld);
                else
                    RestoreTextFont(hdc);
                back->ReleaseDC(hdc);
            };
            for (uint32_t salt : {1u, 2u}) {
                Noise(salt);
                gdi::ClearTextCache();
                draw();
                const std::vector<uint16_t> fresh = Screen();
                Noise(salt);
                draw();
                EXPECT_EQ(fresh, Screen()) << "drawn from what was kept";
            }
        }
    gdi::DeleteObject(hSoft);
}

// A line of the box drawn again comes from the runs kept when it was first
// drawn. Over any background, at the screen's edges and for text that
// changes, it must leave exactly what drawing it afresh leaves.
TEST_F(TextBox, ALineDrawnAgainLeavesWhatDrawingItAfreshLeaves) {
    Play("#", 0);
    const struct {
        int nColumn, nLine;
        std::string text;
    } cases[] = {
        {0, 0, Repeat(kHan, 41)},
        {0, 1, "ab " + Repeat(kHan, 3) + " cd"},
        {0, 1, "ab " + Repeat(kHan, 3) + " ce"},  // the same place, other text
        {38, 2, Repeat(kHan, 6)},                 // runs past the right edge
        {0, 30, Repeat(kHan, 4)},                 // half below the bottom
        {0, 40, "x"},                             // wholly below it
        {0, 3, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " at line " + std::to_string(c.nLine));
        for (uint32_t salt : {1u, 2u}) {
            Noise(salt);
            gdi::ClearTextCache();
            DrawTextLine(c.nColumn, c.nLine, c.text.c_str());
            const std::vector<uint16_t> fresh = Screen();
            Noise(salt + 10);
            DrawTextLine(c.nColumn, c.nLine, c.text.c_str());  // kept from the first drawing
            const std::vector<uint16_t> kept = Screen();
            Noise(salt + 10);
            gdi::ClearTextCache();
            DrawTextLine(c.nColumn, c.nLine, c.text.c_str());
            EXPECT_EQ(kept, Screen());
            EXPECT_NE(fresh, Screen()) << "the backgrounds differ, so must the frames";
        }
    }
}
