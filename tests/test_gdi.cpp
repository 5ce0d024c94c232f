// Stretch copies between memory contexts (32-bit bitmaps) and surface
// contexts (16-bit pixels), checked pixel by pixel against the plain rule:
// each destination pixel inside both contexts takes the nearest source pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/gdi.h"

namespace {

struct Case {
    int xd, yd, wd, hd, xs, ys, ws, hs;
};

// A context over 16-bit pixels (as a surface lends them) or a 32-bit bitmap.
struct Target {
    Target(bool b16, int w, int h, uint32_t seed) : b16(b16) {
        dc.nWidth = w;
        dc.nHeight = h;
        dc.nPitch = w + (b16 ? 3 : 0);  // a surface row may be longer than its width
        if (b16) {
            p16.resize(size_t(dc.nPitch) * h);
            for (size_t i = 0; i < p16.size(); ++i) p16[i] = uint16_t(i * 2654435761u + seed);
            dc.pBits16 = p16.data();
        } else {
            bm.nWidth = w;
            bm.nHeight = h;
            bm.pixels.resize(size_t(w) * h);
            for (size_t i = 0; i < bm.pixels.size(); ++i)
                bm.pixels[i] = uint32_t(i * 2654435761u + seed) & (seed & 1 ? 0xFFFFFFFF : 0xFFFFFF);
            dc.hBitmap = &bm;
        }
    }
    // Pixel as stored: 16-bit value or 32-bit word.
    uint32_t At(int x, int y) const {
        return b16 ? p16[size_t(y) * dc.nPitch + x] : bm.pixels[size_t(y) * bm.nWidth + x];
    }
    void Set(int x, int y, uint32_t v) {
        if (b16) p16[size_t(y) * dc.nPitch + x] = uint16_t(v);
        else bm.pixels[size_t(y) * bm.nWidth + x] = v;
    }
    bool b16;
    gdi::DC dc;
    gdi::Bitmap bm;
    std::vector<uint16_t> p16;
};

uint32_t Convert(uint32_t p, bool bFrom16, bool bTo16) {
    const uint32_t rgb = bFrom16 ? [&] {
        const COLORREF c = gdi::ColorFrom565(uint16_t(p));
        return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
    }() : p & 0xFFFFFF;
    if (!bTo16) return rgb;
    if (bFrom16) return p;
    return ((rgb >> 8) & 0xF800) | ((rgb >> 5) & 0x07E0) | ((rgb >> 3) & 0x001F);
}

TEST(GdiStretchBlt, EveryPixelTakesTheNearestSourcePixel) {
    const Case cases[] = {
        {0, 0, 40, 30, 0, 0, 40, 30},      // same size, the whole of both
        {0, 0, 40, 30, 0, 0, 20, 15},      // doubled
        {3, 2, 33, 21, 1, 1, 11, 7},       // three times, placed inside
        {0, 0, 40, 30, 0, 0, 37, 29},      // shrunk by a little
        {0, 0, 13, 9, 2, 3, 38, 27},       // shrunk by much
        {-5, -4, 50, 40, 0, 0, 40, 30},    // hangs over the destination's top left
        {10, 12, 50, 40, 0, 0, 25, 20},    // hangs over its bottom right
        {0, 0, 40, 30, -6, -3, 40, 30},    // source rectangle starts outside
        {0, 0, 40, 30, 10, 8, 40, 30},     // source rectangle runs past the end
        {0, 0, 40, 30, -8, 5, 60, 45},     // both, and stretched
        {45, 0, 10, 10, 0, 0, 10, 10},     // wholly outside the destination
        {0, 0, 10, 10, 50, 0, 10, 10},     // source wholly outside
        {0, 0, 1, 1, 39, 29, 1, 1},        // one pixel
    };
    for (int kind = 0; kind < 4; ++kind) {
        const bool bSrc16 = kind & 1, bDst16 = kind & 2;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " case " << c.xd << "," << c.yd << " "
                                            << c.wd << "x" << c.hd << " from " << c.xs << "," << c.ys
                                            << " " << c.ws << "x" << c.hs);
            Target src(bSrc16, 40, 30, 7 + kind), dst(bDst16, 40, 30, 1000 + kind);
            Target want(bDst16, 40, 30, 1000 + kind);
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 40; ++x) {
                    if (x < c.xd || x >= c.xd + c.wd || y < c.yd || y >= c.yd + c.hd) continue;
                    const int sx = c.xs + (x - c.xd) * c.ws / c.wd, sy = c.ys + (y - c.yd) * c.hs / c.hd;
                    if (sx < 0 || sx >= 40 || sy < 0 || sy >= 30) continue;
                    want.Set(x, y, Convert(src.At(sx, sy), bSrc16, bDst16));
                }
            ASSERT_TRUE(gdi::StretchBlt(&dst.dc, c.xd, c.yd, c.wd, c.hd, &src.dc, c.xs, c.ys, c.ws, c.hs,
                                        gdi::SRCCOPY));
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 40; ++x) ASSERT_EQ(dst.At(x, y), want.At(x, y)) << "at " << x << "," << y;
            // The padding past a row's width is never written.
            if (bDst16) {
                for (int y = 0; y < 30; ++y)
                    for (int x = 40; x < dst.dc.nPitch; ++x)
                        ASSERT_EQ(dst.p16[size_t(y) * dst.dc.nPitch + x], want.p16[size_t(y) * want.dc.nPitch + x]);
            }
        }
    }
}

// A copy of the same width converts 32-bit rows to 16-bit ones a vector
// block at a time with a scalar tail: every width around the block sizes
// (8 and 16 pixels), from and to unaligned places, gives exactly the
// per-pixel formula, whatever the unused fourth byte holds, and writes no
// pixel outside the rectangle.
TEST(GdiStretchBlt, SameWidthConversionTo16BitsMatchesThePerPixelFormula) {
    uint32_t seed = 99;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (bool bBaseline : {false, true}) {
        gdi::UseBaselineRowsForTest(bBaseline);
        for (int n = 1; n <= 70; ++n)
            for (int xs : {0, 1, 3})
                for (int xd : {0, 2, 5}) {
                    SCOPED_TRACE(testing::Message() << (bBaseline ? "baseline" : "fastest") << " rows, width " << n
                                                    << " from " << xs << " to " << xd);
                    Target src(false, 80, 2, 3), dst(true, 80, 2, next());
                    for (uint32_t& p : src.bm.pixels) p = next();
                    const std::vector<uint16_t> before = dst.p16;
                    ASSERT_TRUE(gdi::StretchBlt(&dst.dc, xd, 0, n, 2, &src.dc, xs, 0, n, 2, gdi::SRCCOPY));
                    std::vector<uint16_t> want = before;
                    for (int y = 0; y < 2; ++y)
                        for (int i = 0; i < n; ++i)
                            want[size_t(y) * dst.dc.nPitch + xd + i] = uint16_t(Convert(src.At(xs + i, y), false, true));
                    ASSERT_EQ(dst.p16, want);
                }
    }
    gdi::UseBaselineRowsForTest(false);
}

TEST(GdiStretchBlt, RefusesEmptySizesAndOtherOperations) {
    Target src(false, 4, 4, 1), dst(true, 4, 4, 2);
    EXPECT_FALSE(gdi::StretchBlt(&dst.dc, 0, 0, 0, 4, &src.dc, 0, 0, 4, 4, gdi::SRCCOPY));
    EXPECT_FALSE(gdi::StretchBlt(&dst.dc, 0, 0, 4, 4, &src.dc, 0, 0, 4, -1, gdi::SRCCOPY));
    EXPECT_FALSE(gdi::StretchBlt(&dst.dc, 0, 0, 4, 4, &src.dc, 0, 0, 4, 4, 0));
    EXPECT_FALSE(gdi::StretchBlt(&dst.dc, 0, 0, 4, 4, nullptr, 0, 0, 4, 4, gdi::SRCCOPY));
}

}  // namespace
