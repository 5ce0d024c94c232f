// The display surface layer on small surfaces, and the display set-up of Draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "graphics/Bitmap.h"
#include "graphics/Draw.h"
#include "platform/blitrows.h"
#include "platform/ddraw.h"
#include "platform/device.h"
#include "platform/headless/headless.h"
#include "platform/win.h"

using namespace ddraw;

namespace {

// Counts presented frames and keeps the last one.
class RecordingDevice : public dev::Device {
public:
    // nPitch counts pixels, not bytes, because it is multiplied into a uint16_t pointer range. The
    // frame is copied, so later drawing on the surface does not change what a test compares.
    void Present(const uint16_t* p, int nPitch) override {
        ++nPresents;
        frame.assign(p, p + size_t(nPitch) * dev::SCREEN_HEIGHT);
    }
    uint32_t Now() override { return 0; }
    // Answers at once with a dismissal, so code that waits on a message box does not block the
    // test.
    dev::Event WaitEvent(uint32_t) override { return {dev::Event::DISMISS, 0}; }
    void BeginMessageBox(const std::string& caption, const std::string& text) override {
        boxes.push_back(caption + "|" + text);
    }
    int nPresents = 0;
    std::vector<uint16_t> frame;
    std::vector<std::string> boxes;
};

class DDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The simulated busy state is shared by all surfaces and outlives a test, so it is cleared
        // both here and in TearDown.
        SetStillDrawingForTest(0);
        ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
    }
    void TearDown() override {
        // Surfaces go first, since they may hold references to the clipper, and the display object
        // goes last.
        for (auto* s : surfaces) s->Release();
        if (clipper) clipper->Release();
        dd->Release();
        SetStillDrawingForTest(0);
    }
    // Makes an off-screen surface and copies px into it; px may hold at most w * h pixels. The
    // fixture owns the result and releases it in TearDown, so a test must not release it as well.
    // Null comes back only after a recorded failure.
    LPDIRECTDRAWSURFACE Make(int w, int h, std::vector<uint16_t> px = {}) {
        DDSURFACEDESC d{};
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
        d.dwWidth = DWORD(w);
        d.dwHeight = DWORD(h);
        LPDIRECTDRAWSURFACE s = nullptr;
        EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DD_OK);
        if (!s) return nullptr;
        if (!px.empty()) std::memcpy(s->Bits(), px.data(), px.size() * 2);
        surfaces.push_back(s);
        return s;
    }
    // Reads the pixels as one block, which relies on rows lying next to each other without
    // padding.
    static std::vector<uint16_t> Pixels(LPDIRECTDRAWSURFACE s) {
        return std::vector<uint16_t>(s->Bits(), s->Bits() + s->Width() * s->Height());
    }
    // Created on first use and shared by every surface of the test that asks for it. The fixture
    // keeps one reference of its own. No clip list is set, so the expected results clip to the
    // surface's own edges.
    LPDIRECTDRAWCLIPPER Clipper() {
        if (!clipper) {
            EXPECT_EQ(dd->CreateClipper(0, &clipper, nullptr), DD_OK);
        }
        return clipper;
    }

    LPDIRECTDRAW dd = nullptr;
    LPDIRECTDRAWCLIPPER clipper = nullptr;
    std::vector<LPDIRECTDRAWSURFACE> surfaces;
};

constexpr RECT kWhole{INT32_MIN, 0, 0, 0};  // marker: pass no rectangle

// One blit onto a 4 x 3 surface filled with 9. bKey is separate from dwFlags so that a row can ask
// for a keyed blit on a source that has no key.
struct BltCase {
    const char* name;
    int sw, sh;
    std::vector<uint16_t> src;
    RECT rcDest, rcSrc;
    DWORD dwFlags;
    bool bClipper, bKey;
    HRESULT hr;
    std::vector<uint16_t> expect;  // the 4 x 3 destination afterwards
};

const std::vector<uint16_t> k2x2{1, 2, 3, 4};
// Both the starting picture of every destination and the expected result of a blit that is refused
// or wholly clipped away.
const std::vector<uint16_t> kUntouched(12, 9);

// A destination column i reads source column i * source width / destination width, rounded down.
// Shrinking 4 pixels to 2 reads columns 0 and 2, hence 1 and 3. In the clipped stretch from -2 to
// 2 the visible columns are i = 2 and 3, and both read source column 1, hence 2 and 2: clipping
// must not restart the mapping at the visible edge.
const BltCase kBltCases[] = {
    {"copy at offset", 2, 2, k2x2, {1, 1, 3, 3}, kWhole, 0, false, false, DD_OK,
     {9, 9, 9, 9, 9, 1, 2, 9, 9, 3, 4, 9}},
    {"whole onto whole stretches", 2, 2, k2x2, kWhole, kWhole, 0, false, false, DD_OK,
     {1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4}},
    {"stretch wider", 2, 2, k2x2, {0, 0, 4, 2}, kWhole, 0, false, false, DD_OK,
     {1, 1, 2, 2, 3, 3, 4, 4, 9, 9, 9, 9}},
    {"shrink picks nearest", 4, 1, {1, 2, 3, 4}, {0, 0, 2, 1}, kWhole, 0, false, false, DD_OK,
     {1, 3, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}},
    {"source rectangle", 2, 2, k2x2, {0, 0, 1, 2}, {1, 0, 2, 2}, 0, false, false, DD_OK,
     {2, 9, 9, 9, 4, 9, 9, 9, 9, 9, 9, 9}},
    {"clipped at negative x", 2, 2, k2x2, {-1, 0, 1, 2}, kWhole, 0, true, false, DD_OK,
     {2, 9, 9, 9, 4, 9, 9, 9, 9, 9, 9, 9}},
    {"clipped at right and bottom", 2, 2, k2x2, {3, 2, 5, 4}, kWhole, 0, true, false, DD_OK,
     {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 1}},
    {"clipped stretch keeps its mapping", 2, 1, {1, 2}, {-2, 0, 2, 1}, kWhole, 0, true, false,
     DD_OK, {2, 2, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}},
    {"wholly outside with clipper", 2, 2, k2x2, {-5, 0, -3, 2}, kWhole, 0, true, false, DD_OK,
     kUntouched},
    {"outside without clipper", 2, 2, k2x2, {-1, 0, 1, 2}, kWhole, 0, false, false,
     DDERR_INVALIDRECT, kUntouched},
    {"inverted destination", 2, 2, k2x2, {2, 0, 1, 2}, kWhole, 0, true, false, DDERR_INVALIDRECT,
     kUntouched},
    {"source rectangle outside source", 2, 2, k2x2, {0, 0, 2, 2}, {1, 0, 3, 2}, 0, false, false,
     DDERR_INVALIDRECT, kUntouched},
    {"key skips source pixels of the key", 2, 2, {0, 5, 6, 0}, {0, 0, 2, 2}, kWhole, DDBLT_KEYSRC,
     false, true, DD_OK, {9, 5, 9, 9, 6, 9, 9, 9, 9, 9, 9, 9}},
    {"key while stretching", 2, 1, {0, 5}, {0, 0, 4, 1}, kWhole, DDBLT_KEYSRC, false, true, DD_OK,
     {9, 9, 5, 5, 9, 9, 9, 9, 9, 9, 9, 9}},
    {"key without a key set", 2, 2, k2x2, {0, 0, 2, 2}, kWhole, DDBLT_KEYSRC, false, false,
     DDERR_NOCOLORKEY, kUntouched},
};

TEST_F(DDrawTest, BltTable) {
    for (const BltCase& c : kBltCases) {
        SCOPED_TRACE(c.name);
        // Fresh surfaces for each row, so a clipper or key set for one case cannot reach the next.
        LPDIRECTDRAWSURFACE dst = Make(4, 3, kUntouched);
        LPDIRECTDRAWSURFACE src = Make(c.sw, c.sh, c.src);
        if (c.bClipper) {
            ASSERT_EQ(dst->SetClipper(Clipper()), DD_OK);
        }
        if (c.bKey) {
            DDCOLORKEY key{0, 0};
            ASSERT_EQ(src->SetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
        }
        // Only the left edge is compared with the marker. A null rectangle means the whole
        // surface.
        const RECT* pd = c.rcDest.left == INT32_MIN ? nullptr : &c.rcDest;
        const RECT* ps = c.rcSrc.left == INT32_MIN ? nullptr : &c.rcSrc;
        EXPECT_EQ(dst->Blt(pd, src, ps, c.dwFlags, nullptr), c.hr);
        // Checked after refused blits too: an error must leave the destination as it was, not half
        // drawn.
        EXPECT_EQ(Pixels(dst), c.expect);
        EXPECT_EQ(Pixels(src), c.src) << "the source is never changed";
    }
}

TEST_F(DDrawTest, KeyRangeAndInvalidKey) {
    // The key range is inclusive; a key that no 16-bit value equals (the
    // value of a failed colour match) lets every pixel through.
    LPDIRECTDRAWSURFACE dst = Make(4, 1, {9, 9, 9, 9});
    LPDIRECTDRAWSURFACE src = Make(4, 1, {3, 4, 5, 0xFFFF});
    DDCOLORKEY key{4, 5};
    src->SetColorKey(DDCKEY_SRCBLT, &key);
    ASSERT_EQ(dst->Blt(nullptr, src, nullptr, DDBLT_KEYSRC, nullptr), DD_OK);
    EXPECT_EQ(Pixels(dst), (std::vector<uint16_t>{3, 9, 9, 0xFFFF}));
    // The source holds 0xFFFF so that a key cut down to 16 bits would show: that pixel would then
    // be skipped, although the full key value matches nothing.
    key = DDCOLORKEY{0xFFFFFFFF, 0xFFFFFFFF};
    src->SetColorKey(DDCKEY_SRCBLT, &key);
    ASSERT_EQ(dst->Blt(nullptr, src, nullptr, DDBLT_KEYSRC, nullptr), DD_OK);
    EXPECT_EQ(Pixels(dst), (std::vector<uint16_t>{3, 4, 5, 0xFFFF}));
}

TEST_F(DDrawTest, BltWithinOneSurfaceReadsTheOldPicture) {
    LPDIRECTDRAWSURFACE s = Make(4, 1, {1, 2, 3, 4});
    // Source and destination overlap by two pixels. A plain left-to-right copy in place would read
    // pixels it had just written and give 1, 1, 1, 1.
    RECT rcDest{1, 0, 4, 1}, rcSrc{0, 0, 3, 1};
    ASSERT_EQ(s->Blt(&rcDest, s, &rcSrc, 0, nullptr), DD_OK);
    EXPECT_EQ(Pixels(s), (std::vector<uint16_t>{1, 1, 2, 3}));
}

// A fill uses the low 16 bits of the colour, so 0x12345 stores 0x2345. The rectangle {-2, 1, 2, 5}
// on a 3 x 2 surface leaves columns 0 and 1 of row 1 when clipped, and is refused without a
// clipper.
TEST_F(DDrawTest, ColorFill) {
    struct {
        DWORD dwColor;
        RECT rc;
        bool bClipper;
        HRESULT hr;
        std::vector<uint16_t> expect;
    } cases[] = {
        {0xFFFFFF, kWhole, false, DD_OK, std::vector<uint16_t>(6, 0xFFFF)},
        {0x12345, kWhole, false, DD_OK, std::vector<uint16_t>(6, 0x2345)},
        {0, {1, 0, 3, 1}, false, DD_OK, {9, 0, 0, 9, 9, 9}},
        {7, {-2, 1, 2, 5}, true, DD_OK, {9, 9, 9, 7, 7, 9}},
        {7, {-2, 1, 2, 5}, false, DDERR_INVALIDRECT, std::vector<uint16_t>(6, 9)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.dwColor);
        LPDIRECTDRAWSURFACE s = Make(3, 2, std::vector<uint16_t>(6, 9));
        if (c.bClipper) s->SetClipper(Clipper());
        DDBLTFX fx{};
        fx.dwFillColor = c.dwColor;
        const RECT* pr = c.rc.left == INT32_MIN ? nullptr : &c.rc;
        EXPECT_EQ(s->Blt(pr, nullptr, nullptr, DDBLT_COLORFILL, &fx), c.hr);
        EXPECT_EQ(Pixels(s), c.expect);
    }
    LPDIRECTDRAWSURFACE s = Make(1, 1);
    // A colour fill takes its colour from the effects structure and cannot do without it; a blit
    // with neither a source nor the fill flag is refused as well.
    EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, nullptr), DDERR_INVALIDPARAMS);
    EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, 0, nullptr), DDERR_INVALIDPARAMS);
}

// The single-key row is done in vector blocks with a scalar tail: every
// width around the block size, at clipped and unclipped positions, must give
// exactly the per-pixel rule (a source pixel of the key leaves the
// destination, any other replaces it).
TEST_F(DDrawTest, KeyedBlitMatchesThePerPixelRuleAtEveryWidth) {
    // A fixed seed gives the same pixels on every run, so a failing width can be reproduced. The
    // unsigned arithmetic wraps by definition.
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (rows::KeyedRows kind : {rows::KeyedRows::FASTEST, rows::KeyedRows::BASELINE, rows::KeyedRows::PORTABLE})
    for (uint16_t key : {uint16_t(0), uint16_t(0xF81F), uint16_t(0xFFFF)}) {
        // Forces one implementation of the row loop. All three must agree with the same reference
        // picture.
        rows::UseKeyedRowsForTest(kind);
        for (int w = 1; w <= 140; ++w) {
            // At -5 the left edge is clipped, so the row starts inside the source; widths up to 5
            // are then wholly outside, and the blit must still succeed and draw nothing. At 3 the
            // widest picture ends at 143, within the 160 columns.
            for (int x : {0, 3, -5}) {
                SCOPED_TRACE(testing::Message() << "key " << key << " width " << w << " at " << x);
                std::vector<uint16_t> src(size_t(w) * 2), dst(size_t(160) * 2);
                // Scattered key pixels, then stripes of key and of opaque
                // pixels longer than a vector block, or than four of them.
                const size_t nStripe = w % 2 ? 20 : 70;
                for (size_t i = 0; i < src.size(); ++i) {
                    // Narrow pictures have about one key pixel in three. From width 35 on, stripes
                    // alternate, key first: at width 140 columns 0 to 69 are key and 70 to 139
                    // opaque, while at width 36 the whole row is key.
                    const bool bKeyed = w < 35 ? next() % 3 == 0 : (i % size_t(w)) / nStripe % 2 == 0;
                    src[i] = bKeyed ? key : uint16_t(next() >> 8);
                    // A random value may happen to equal the key. Flipping its lowest bit keeps
                    // the pixel opaque, as the pattern intends.
                    if (!bKeyed && src[i] == key) src[i] ^= 1;
                }
                // The low bits of this kind of generator repeat after a short period, so pixel
                // values are taken from higher bits.
                for (auto& p : dst) p = uint16_t(next() >> 12);
                LPDIRECTDRAWSURFACE s = Make(w, 2, src);
                LPDIRECTDRAWSURFACE d = Make(160, 2, dst);
                d->SetClipper(Clipper());
                DDCOLORKEY ck{key, key};
                s->SetColorKey(DDCKEY_SRCBLT, &ck);
                RECT rc{x, 0, x + w, 2};
                ASSERT_EQ(d->Blt(&rc, s, nullptr, DDBLT_KEYSRC, nullptr), DD_OK);
                // The reference starts as the old destination, so pixels under the key and outside
                // the rectangle are compared as well.
                std::vector<uint16_t> want = dst;
                for (int y = 0; y < 2; ++y)
                    for (int i = 0; i < w; ++i) {
                        const int dx = x + i;
                        const uint16_t p = src[size_t(y * w + i)];
                        if (dx >= 0 && dx < 160 && p != key) want[size_t(y * 160 + dx)] = p;
                    }
                ASSERT_EQ(Pixels(d), want) << "rows of kind " << int(kind);
            }
        }
    }
    // The choice of row loop is global, so it is set back for the tests that follow.
    rows::UseKeyedRowsForTest(rows::KeyedRows::FASTEST);
}

// Stretches keep the nearest-pixel rule whatever the factor, including the
// doubled rows (a picture of half the screen's size) and their clipped edges.
TEST_F(DDrawTest, StretchMatchesTheNearestPixelRule) {
    uint32_t seed = 777;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    // The factors are exactly 2, just above 2, exactly 3 and about one and a half. The widest
    // result is 120 pixels on a 160-pixel surface, and the last position, 160 - dw + 3, pushes
    // three columns over the right edge.
    for (int sw = 1; sw <= 40; ++sw)
        for (int dw : {2 * sw, 2 * sw + 1, 3 * sw, sw + sw / 2 + 1})
            for (int x : {0, 1, -1, -4, 160 - dw + 3}) {
                SCOPED_TRACE(testing::Message() << "source width " << sw << " onto " << dw << " at " << x);
                std::vector<uint16_t> src(size_t(sw) * 3), dst(size_t(160) * 6);
                for (auto& p : src) p = uint16_t(next() >> 8);
                for (auto& p : dst) p = uint16_t(next() >> 12);
                LPDIRECTDRAWSURFACE s = Make(sw, 3, src);
                LPDIRECTDRAWSURFACE d = Make(160, 6, dst);
                d->SetClipper(Clipper());
                // Three source rows go onto six, so every row is doubled whatever the horizontal
                // factor.
                RECT rc{x, 0, x + dw, 6};
                ASSERT_EQ(d->Blt(&rc, s, nullptr, 0, nullptr), DD_OK);
                // The reference divides in integers: for 2 pixels onto 5, columns 0 to 4 read
                // source columns 0, 0, 0, 1, 1. i counts from the unclipped left edge, so a
                // negative x hides columns without shifting the rest.
                std::vector<uint16_t> want = dst;
                for (int y = 0; y < 6; ++y)
                    for (int i = 0; i < dw; ++i)
                        if (x + i >= 0 && x + i < 160)
                            want[size_t(y * 160 + x + i)] = src[size_t(y * 3 / 6 * sw + i * sw / dw)];
                ASSERT_EQ(Pixels(d), want);
            }
}

// Fills are done in vector blocks or by memset (when both bytes of the
// value agree); every width and offset must fill exactly its rectangle.
TEST_F(DDrawTest, FillCoversExactlyItsRectangleAtEveryWidth) {
    // 0x1234 has two different bytes. 0x0101 and the low half of 0xFFFFFF have equal ones, so both
    // ways of filling are covered.
    for (DWORD dwColor : {DWORD(0x1234), DWORD(0x0101), DWORD(0xFFFFFF)}) {
        for (int w = 1; w <= 40; ++w) {
            SCOPED_TRACE(testing::Message() << "colour " << dwColor << " width " << w);
            LPDIRECTDRAWSURFACE s = Make(48, 2, std::vector<uint16_t>(96, 9));
            DDBLTFX fx{};
            fx.dwFillColor = dwColor;
            // Only row 1 is filled, from column 3 to at most 43 of 48. Row 0 and both sides must
            // keep their 9s, which catches a block written past either end.
            RECT rc{3, 1, 3 + w, 2};
            ASSERT_EQ(s->Blt(&rc, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
            std::vector<uint16_t> want(96, 9);
            for (int x = 3; x < 3 + w; ++x) want[size_t(48 + x)] = uint16_t(dwColor);
            ASSERT_EQ(Pixels(s), want);
        }
    }
}

// A whole fill, then anything that draws on the pixels or reads them: each
// sees the fill, as done at once.
TEST_F(DDrawTest, AWholeFillIsSeenByWhatComesNext) {
    // The zeros are the key pixels in the keyed cases; the 7s of the earlier fill must show
    // through exactly there.
    const std::vector<uint16_t> k3x2{1, 0, 3, 4, 0, 6};
    const std::vector<uint16_t> kFilled(6, 7);
    struct Case {
        const char* name;
        // Called with the destination, already filled with 7, and the source. Its drawing or
        // reading is the first access after that fill.
        std::function<void(LPDIRECTDRAWSURFACE, LPDIRECTDRAWSURFACE)> then;
        std::vector<uint16_t> expect;
        bool bSourceFilled = false;  // the source waits on a fill too; it is checked
    } cases[] = {
        {"covering copy", [](auto d, auto s) { d->Blt(nullptr, s, nullptr, 0, nullptr); }, k3x2},
        {"covering keyed copy",
         [](auto d, auto s) { d->Blt(nullptr, s, nullptr, DDBLT_KEYSRC, nullptr); },
         {1, 7, 3, 4, 7, 6}},
        {"partial copy",
         [](auto d, auto s) {
             // A one-pixel destination takes the whole 3 x 2 source, so nearest-pixel mapping
             // picks source pixel 0, which is 1. The other five pixels must hold the fill.
             RECT rc{1, 0, 2, 1};
             d->Blt(&rc, s, nullptr, 0, nullptr);
         },
         {7, 1, 7, 7, 7, 7}},
        {"partial fill",
         [](auto d, auto) {
             DDBLTFX fx{};
             fx.dwFillColor = 2;
             // Row 0 lies outside this second fill and must still receive the first one.
             RECT rc{0, 1, 3, 2};
             d->Blt(&rc, nullptr, nullptr, DDBLT_COLORFILL, &fx);
         },
         {7, 7, 7, 2, 2, 2}},
        {"another whole fill",
         [](auto d, auto) {
             DDBLTFX fx{};
             fx.dwFillColor = 5;
             d->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx);
         },
         std::vector<uint16_t>(6, 5)},
        {"read as a source",
         [](auto d, auto s) {
             d->Blt(nullptr, s, nullptr, 0, nullptr);  // d is covered...
             s->Blt(nullptr, d, nullptr, 0, nullptr);  // ...and s, still waiting, is read
         },
         kFilled, true},
        {"lock",
         [](auto d, auto) {
             DDSURFACEDESC desc{};
             ASSERT_EQ(d->Lock(nullptr, &desc, 0, nullptr), DD_OK);
             // The caller writes through a raw pointer, so the fill has to be in memory before
             // Lock returns. If it arrived later it would wipe out this 8.
             static_cast<uint16_t*>(desc.lpSurface)[0] = 8;
             d->Unlock(nullptr);
         },
         {8, 7, 7, 7, 7, 7}},
        {"device context",
         [](auto d, auto) {
             gdi::HDC hdc = nullptr;
             ASSERT_EQ(d->GetDC(&hdc), DD_OK);
             // GetPixel returns a full colour, so the 16-bit value 7 is widened before the
             // comparison.
             EXPECT_EQ(gdi::GetPixel(hdc, 2, 1), gdi::ColorFrom565(7));
             d->ReleaseDC(hdc);
         },
         kFilled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with 9s, so a fill that gets lost shows up as 9 in the result.
        LPDIRECTDRAWSURFACE d = Make(3, 2, std::vector<uint16_t>(6, 9));
        LPDIRECTDRAWSURFACE s = Make(3, 2, k3x2);
        DDCOLORKEY ck{0, 0};
        s->SetColorKey(DDCKEY_SRCBLT, &ck);
        DDBLTFX fx{};
        fx.dwFillColor = 7;
        ASSERT_EQ(d->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
        if (c.bSourceFilled) {
            ASSERT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
        }
        c.then(d, s);
        EXPECT_EQ(Pixels(c.bSourceFilled ? s : d), c.expect);
    }
}

TEST_F(DDrawTest, LockAndContexts) {
    LPDIRECTDRAWSURFACE s = Make(3, 2, {1, 2, 3, 4, 5, 6});
    DDSURFACEDESC d{};
    ASSERT_EQ(s->Lock(nullptr, &d, 0, nullptr), DD_OK);
    EXPECT_EQ(d.ddpfPixelFormat.dwRGBBitCount, 16u);
    // The pitch of a locked surface is in bytes, 3 pixels of 2 bytes, whereas the nPitch of a
    // device context counts pixels and is 3 for this same surface.
    EXPECT_EQ(d.lPitch, 6);
    EXPECT_EQ(d.dwWidth, 3u);
    EXPECT_EQ(d.dwHeight, 2u);
    EXPECT_EQ(static_cast<uint16_t*>(d.lpSurface)[4], 5);
    // A locked surface takes no other access until it is unlocked.
    DDSURFACEDESC d2{};
    EXPECT_EQ(s->Lock(nullptr, &d2, 0, nullptr), DDERR_SURFACEBUSY);
    gdi::HDC hdc = nullptr;
    EXPECT_EQ(s->GetDC(&hdc), DDERR_SURFACEBUSY);
    LPDIRECTDRAWSURFACE other = Make(3, 2);
    // The lock also bars use as a source by another surface, not only drawing on the locked one.
    EXPECT_EQ(other->Blt(nullptr, s, nullptr, 0, nullptr), DDERR_SURFACEBUSY);
    EXPECT_EQ(s->Unlock(nullptr), DD_OK);
    EXPECT_EQ(s->Unlock(nullptr), DDERR_NOTLOCKED);

    ASSERT_EQ(s->GetDC(&hdc), DD_OK);
    EXPECT_EQ(hdc->pBits16, s->Bits());
    EXPECT_EQ(hdc->nWidth, 3);
    EXPECT_EQ(hdc->nPitch, 3);
    gdi::SetPixel(hdc, 2, 1, RGB(255, 0, 0));
    gdi::HDC hdc2 = nullptr;
    EXPECT_EQ(s->GetDC(&hdc2), DDERR_DCALREADYCREATED);
    // A refused release leaves the context in use; the next line can still release it.
    EXPECT_EQ(s->ReleaseDC(nullptr), DDERR_NODC);
    EXPECT_EQ(s->ReleaseDC(hdc), DD_OK);
    // Column 2 of row 1 is index 1 * 3 + 2 = 5, and pure red in 5-6-5 bits is 0xF800.
    EXPECT_EQ(s->Bits()[5], 0xF800);
    EXPECT_EQ(hdc->pBits16, nullptr) << "a released context no longer reaches the pixels";

    DDSURFACEDESC sd{};
    ASSERT_EQ(s->GetSurfaceDesc(&sd), DD_OK);
    EXPECT_EQ(sd.dwWidth, 3u);
    EXPECT_EQ(sd.dwHeight, 2u);
}

TEST_F(DDrawTest, CreateSurfaceChecks) {
    DDSURFACEDESC d{};
    LPDIRECTDRAWSURFACE s = nullptr;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    // Each side may be 1 to 16384. A surface of 16384 x 16384 passes that check and fails on its
    // total size instead, with a different error.
    struct {
        DWORD w, h;
        HRESULT hr;
    } sizes[] = {{0, 5, DDERR_INVALIDPARAMS},     {5, 0, DDERR_INVALIDPARAMS},
                 {16385, 1, DDERR_INVALIDPARAMS}, {16384, 16384, DDERR_OUTOFMEMORY},
                 {0xFFFFFFFF, 2, DDERR_INVALIDPARAMS}};
    for (auto& c : sizes) {
        d.dwWidth = c.w;
        d.dwHeight = c.h;
        EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), c.hr) << c.w << "x" << c.h;
        // A refused request leaves the output pointer null, so no caller is handed a surface it
        // should release.
        EXPECT_EQ(s, nullptr);
    }
    // The primary needs the exclusive mode first, and exists once.
    d = DDSURFACEDESC{};
    d.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    d.dwBackBufferCount = 1;
    EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DDERR_NOCOOPERATIVELEVELSET);
    EXPECT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DDERR_NOHWND);
    // The normal level needs no window. It is enough to create the primary below, but not to
    // change the display mode.
    EXPECT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
    EXPECT_EQ(dd->SetDisplayMode(640, 480, 16), DDERR_NOEXCLUSIVEMODE);
    ASSERT_EQ(dd->CreateSurface(&d, &s, nullptr), DD_OK);
    // Handed to the fixture, so it is released before the display object.
    surfaces.push_back(s);
    LPDIRECTDRAWSURFACE s2 = nullptr;
    EXPECT_EQ(dd->CreateSurface(&d, &s2, nullptr), DDERR_PRIMARYSURFACEALREADYEXISTS);
    // The description gave no size: the primary takes that of the screen.
    EXPECT_EQ(s->Width(), 640);
    EXPECT_EQ(s->Height(), 480);
}

// Adds a full-screen display to the base fixture: a primary with one attached back buffer,
// presenting to a recording device. The steps in SetUp depend on each other: cooperative level,
// then mode, then primary, then its back buffer. TearDown releases only the primary, which takes
// the back buffer with it, and detaches the device after everything that could present to it is
// gone.
class DisplayTest : public DDrawTest {
protected:
    void SetUp() override {
        DDrawTest::SetUp();
        dev::SetDevice(&device);
        win::HWND hWnd = reinterpret_cast<win::HWND>(&device);  // never dereferenced by ddraw
        ASSERT_EQ(dd->SetCooperativeLevel(hWnd, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
        ASSERT_EQ(dd->SetDisplayMode(640, 480, 16), DD_OK);
        EXPECT_EQ(dd->SetDisplayMode(800, 600, 16), DDERR_INVALIDMODE);
        DDSURFACEDESC d{};
        d.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
        d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
        d.dwBackBufferCount = 1;
        ASSERT_EQ(dd->CreateSurface(&d, &primary, nullptr), DD_OK);
        DDSCAPS caps{DDSCAPS_BACKBUFFER};
        ASSERT_EQ(primary->GetAttachedSurface(&caps, &back), DD_OK);
    }
    void TearDown() override {
        primary->Release();
        DDrawTest::TearDown();
        dev::SetDevice(nullptr);
    }
    RecordingDevice device;
    LPDIRECTDRAWSURFACE primary = nullptr, back = nullptr;
};

TEST_F(DisplayTest, FlipSwapsAndPresents) {
    back->Bits()[0] = 0x1234;
    primary->Bits()[0] = 0x0042;
    // The pixels change places, not the surface objects: primary still names the visible surface
    // and back the hidden one, so callers keep their pointers across flips.
    ASSERT_EQ(primary->Flip(nullptr, 0), DD_OK);
    EXPECT_EQ(primary->Bits()[0], 0x1234);
    EXPECT_EQ(back->Bits()[0], 0x0042) << "the former visible picture becomes the back buffer";
    EXPECT_EQ(device.nPresents, 1);
    EXPECT_EQ(device.frame[0], 0x1234);
    // Only the primary can flip.
    EXPECT_EQ(back->Flip(nullptr, 0), DDERR_NOTFLIPPABLE);
}

TEST_F(DisplayTest, DrawingOnThePrimaryPresents) {
    LPDIRECTDRAWSURFACE pic = Make(2, 2, {5, 5, 5, 5});
    RECT rc{0, 0, 640, 480};
    // The 2 x 2 picture is stretched over the whole screen, so the check of the last pixel, column
    // 639 of row 479, shows that the full frame arrived. One blit on the primary gives one
    // presented frame, without a flip.
    ASSERT_EQ(primary->Blt(&rc, pic, nullptr, 0, nullptr), DD_OK);
    EXPECT_EQ(device.nPresents, 1);
    EXPECT_EQ(device.frame[639 + 479 * 640], 5);
    ASSERT_EQ(back->Blt(nullptr, pic, nullptr, 0, nullptr), DD_OK);
    EXPECT_EQ(device.nPresents, 1) << "the back buffer is not visible";
}

// The headless device keeps the shown frame by reference: it must show the
// flipped frame, not what is drawn on the back buffer afterwards, and keep
// it once the display is released (the sanitizer build reads freed pixels
// otherwise).
TEST(HeadlessFrame, ShowsTheFlippedFrameAndOutlivesTheDisplay) {
    headless::HeadlessDevice device(nullptr, nullptr);
    dev::SetDevice(&device);
    LPDIRECTDRAW dd = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
    win::HWND hWnd = reinterpret_cast<win::HWND>(&device);
    ASSERT_EQ(dd->SetCooperativeLevel(hWnd, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
    DDSURFACEDESC d{};
    d.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    d.dwBackBufferCount = 1;
    LPDIRECTDRAWSURFACE primary = nullptr, back = nullptr;
    ASSERT_EQ(dd->CreateSurface(&d, &primary, nullptr), DD_OK);
    DDSCAPS caps{DDSCAPS_BACKBUFFER};
    ASSERT_EQ(primary->GetAttachedSurface(&caps, &back), DD_OK);
    DDBLTFX fx{};
    fx.dwFillColor = 0x1234;
    ASSERT_EQ(back->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    ASSERT_EQ(primary->Flip(nullptr, 0), DD_OK);
    fx.dwFillColor = 0x5678;
    // This paints the buffer that left the screen with the flip. If the device followed the wrong
    // buffer, the check below would read 0x5678 instead of 0x1234.
    ASSERT_EQ(back->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    EXPECT_EQ(device.Screen()[640 * 480 - 1], 0x1234);
    ASSERT_EQ(primary->Flip(nullptr, 0), DD_OK);
    back->Release();
    primary->Release();
    dd->Release();
    // Read only after both surfaces and the display object are released, so the device itself must
    // keep the pixels alive.
    const std::vector<uint16_t>& shown = device.Screen();
    EXPECT_EQ(shown.front(), 0x5678);
    EXPECT_EQ(shown.back(), 0x5678);
    // The device is a local object, so the global pointer to it is cleared before it goes out of
    // scope.
    dev::SetDevice(nullptr);
}

TEST_F(DisplayTest, StillDrawingRetriesAreBounded) {
    // A few "still drawing" answers are waited out...
    SetStillDrawingForTest(3);
    int nCalls = 0;
    EXPECT_EQ(RepeatWhileStillDrawing([&] {
                  ++nCalls;
                  return primary->Flip(nullptr, 0);
              }),
              DD_OK);
    // Three busy answers and then the one that succeeds make four calls.
    EXPECT_EQ(nCalls, 4);
    // ...but a surface that never finishes does not hang the caller.
    SetStillDrawingForTest(-1);
    nCalls = 0;
    DDBLTFX fx{};
    EXPECT_EQ(RepeatWhileStillDrawing([&] {
                  ++nCalls;
                  return back->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx);
              }),
              DDERR_WASSTILLDRAWING);
    EXPECT_EQ(nCalls, DD_STILLDRAWING_TRIES);
}

TEST_F(DisplayTest, BackBufferGoesWithItsPrimary) {
    // Releasing the back buffer on its own only counts; the primary still
    // flips onto it, and the whole chain goes with the primary (under the
    // leak checker this shows no surface is left behind).
    back->Release();
    back->Release();
    EXPECT_EQ(primary->Flip(nullptr, 0), DD_OK);
    LPDIRECTDRAWCLIPPER c = Clipper();
    ASSERT_EQ(back->SetClipper(c), DD_OK);
    EXPECT_EQ(c->AddRef(), 3u);  // ours, the back buffer's, this one
    // The back buffer keeps its own reference to the clipper and drops it when the primary goes,
    // so the fixture's final release balances the count.
    EXPECT_EQ(c->Release(), 2u);
}

// ---------------------------------------------------------------- Draw

LRESULT TestWndProc(win::HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == win::WM_CLOSE) {
        win::DestroyWindow(h);
        return 0;
    }
    return win::DefWindowProc(h, m, w, l);
}

// Runs the display set-up against a real window of the test window manager. The surfaces live in
// globals such as lpDD and lpDDSBack, and the forced failure step and the busy count are global
// too, so TearDown resets them all. It releases the display while device is still attached.
class DrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears windows and classes left from before, so that the class name can be registered
        // again when a test calls SetUp a second time.
        win::ResetWindowManager();
        dev::SetDevice(&device);
        win::WNDCLASS wc{};
        wc.lpfnWndProc = TestWndProc;
        wc.lpszClassName = "draw test";
        ASSERT_NE(win::RegisterClass(&wc), 0u);
        hWnd = win::CreateWindowEx(0, "draw test", "t", 0, 0, 0, 640, 480, nullptr, nullptr,
                                   nullptr, nullptr);
        ASSERT_NE(hWnd, nullptr);
        win::SetActiveWindow(hWnd);
    }
    void TearDown() override {
        ReleaseDirectDraw();
        SetDrawInitFailStep(0);
        SetStillDrawingForTest(0);
        dev::SetDevice(nullptr);
        win::ResetWindowManager();
    }
    RecordingDevice device;
    win::HWND hWnd = nullptr;
};

TEST_F(DrawTest, InitFillFlipRelease) {
    ASSERT_EQ(InitDirectDraw(hWnd), TRUE);
    ASSERT_NE(lpDDSPrimary, nullptr);
    ASSERT_NE(lpDDSBack, nullptr);
    ASSERT_NE(lpDDClipper, nullptr);
    EXPECT_EQ(lpDDSPrimary->Width(), 640);
    lpDDSBack->Bits()[0] = 0x1111;
    EXPECT_EQ(FillBackBuffer(0xFFFFFF), DD_OK);
    EXPECT_EQ(lpDDSBack->Bits()[0], 0xFFFF);
    SetStillDrawingForTest(2);  // a fill that is still drawing is repeated
    // Draws on the visible surface, so the frame reaches the device without a flip.
    EXPECT_EQ(FillPrimary(0x1F), DD_OK);
    // at() throws if no frame was presented, rather than reading an empty vector.
    EXPECT_EQ(device.frame.at(0), 0x1F);

    ReleaseDirectDraw();
    EXPECT_EQ(lpDD, nullptr);
    EXPECT_EQ(lpDDSPrimary, nullptr);
    EXPECT_EQ(lpDDSBack, nullptr);
    EXPECT_EQ(lpDDClipper, nullptr);
    ReleaseDirectDraw();  // a second time does nothing
    // With the surfaces gone, a fill must report an error instead of using a null pointer.
    EXPECT_NE(FillBackBuffer(0), DD_OK);
    EXPECT_EQ(device.boxes.size(), 0u);
}

TEST_F(DrawTest, EveryFailingStepStopsInOrder) {
    for (int nStep : {1, 2, 4, 5, 6, 7, 8, 9}) {
        SCOPED_TRACE(nStep);
        // The previous round destroyed the window, so every round after the first builds a new
        // one.
        if (!win::IsWindow(hWnd)) SetUp();
        // The device survives the rounds, so its list is emptied to count this round's boxes
        // alone.
        device.boxes.clear();
        SetDrawInitFailStep(nStep);
        EXPECT_EQ(InitDirectDraw(hWnd), FALSE);
        // Whatever the earlier steps had created must be released and its globals cleared,
        // wherever the set-up stopped.
        EXPECT_EQ(lpDD, nullptr);
        EXPECT_EQ(lpDDSPrimary, nullptr);
        EXPECT_EQ(lpDDClipper, nullptr);
        // Exactly one box: the set-up stops at the first failure and does not go on to report
        // later ones.
        ASSERT_EQ(device.boxes.size(), 1u);
        EXPECT_EQ(device.boxes[0], "Fail|다이렉트 드로우 생성 실패");
        EXPECT_FALSE(win::IsWindow(hWnd)) << "the window was closed";
        // Cleared at the end of each round, so the forced failure does not stay set once the loop
        // is done.
        SetDrawInitFailStep(0);
    }
}

}  // namespace
