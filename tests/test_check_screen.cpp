// What --check says about a piece too long for the text box, against what the
// real text box shows at that piece's stop: the warning comes exactly when
// some of the piece is not on the screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "app/Check.h"
#include "app/Main.h"
#include "storyfixture.h"

using namespace story;

namespace {

const std::string kHan = "\xC7\xD1";  // one full-width Korean character

std::string Repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// Full-width cells shown on line n of the box: its rightmost text pixel tells.
int CellsOnLine(Game& g, int n) {
    const auto& px = g.Device().Screen();
    int top = 26 + n * nCharHeight, maxX = -1;
    for (int y = top; y < top + nCharHeight; ++y)
        for (int x = 21; x < 640; ++x)
            if (px[size_t(y) * 640 + x] == 0) maxX = std::max(maxX, x);
    return maxX < 0 ? 0 : (maxX - 21) / nCharWidth + 1;
}

}  // namespace

TEST(CheckAgainstScreen, WarnsExactlyWhenAPieceIsNotAllShown) {
    SetTextBoxGeometry(nullptr);
    const int N = nCharsPerLine, B = nLinesPerBox;
    ASSERT_GT(N, 0);
    ASSERT_GT(B, 1);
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
        StoryDir d;
        OneSceneStory(d, Join({Entry(1, 0, 2, "t.st"), Entry(2, 0, -3), {"end."}}));
        d.Put("t.st", row.sDoc + "\r\n");
        d.Put("Bmp/textbox.bmp", Bmp(620, 104, 250, 250, 250));

        char szOld[4096];
        ASSERT_NE(getcwd(szOld, sizeof szOld), nullptr);
        ASSERT_EQ(chdir(d.Root().c_str()), 0);
        testing::internal::CaptureStdout();
        RunCheck();
        const std::string sOut = testing::internal::GetCapturedStdout();
        ASSERT_EQ(chdir(szOld), 0);
        const bool bWarned = sOut.find("fills the text box") != std::string::npos;

        Game g(d);
        g.MenuChoose(MI_START);
        g.Key(win::VK_SPACE, row.nPresses);
        g.Tick();
        int nShown = 0;
        for (int n = 0; n < B; ++n) nShown += CellsOnLine(g, n);
        EXPECT_EQ(bWarned, nShown < row.nPieceLen) << sOut << "cells shown: " << nShown;
    }
}
