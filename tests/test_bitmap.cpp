// Bitmap files into surfaces, colour matching and colour keys.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "graphics/Bitmap.h"
#include "platform/ddraw.h"
#include "bmp_fixture.h"
#include "story_fixture.h"

using namespace ddraw;

namespace {

// The tests write small bitmap files into the story folder or make blank surfaces, run the bitmap
// functions on them and compare raw 16-bit pixels, five bits red, six green, five blue. Load and
// Make put the surfaces they get into one list, which TearDown releases before the DirectDraw
// object that made them. The base SetUp has to run first, because the file names are relative to
// the folder it makes current.
class BitmapTest : public StoryTest {
protected:
    void SetUp() override {
        StoryTest::SetUp();
        ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
    }
    void TearDown() override {
        for (auto* s : surfaces) s->Release();
        dd->Release();
        StoryTest::TearDown();
    }
    LPDIRECTDRAWSURFACE Load(const char* szName, RECT* prc) {
        LPDIRECTDRAWSURFACE s = LoadBitmapSurface(dd, szName, prc);
        // A failed load stays off the list, since TearDown calls Release on each entry without a
        // null check.
        if (s) surfaces.push_back(s);
        return s;
    }
    LPDIRECTDRAWSURFACE Make(int w, int h) {
        DDSURFACEDESC d{};
        // dwFlags says which fields of the description hold values, so it must name the size as
        // well as the caps.
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
        d.dwWidth = DWORD(w);
        d.dwHeight = DWORD(h);
        LPDIRECTDRAWSURFACE s = nullptr;
        EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DD_OK);
        surfaces.push_back(s);
        return s;
    }
    LPDIRECTDRAW dd = nullptr;
    std::vector<LPDIRECTDRAWSURFACE> surfaces;
};

TEST_F(BitmapTest, PaletteBitmapReachesTheSurfaceInItsTrueColours) {
    const std::vector<uint32_t> table{0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x808080};
    // The indices run 0 to 5 in reading order, so pixel (1, 1) is entry 4, white, and swapped rows
    // would show.
    Write("Bmp/pal.bmp", bmpfile::Make(3, 2, table, [](int x, int y) { return uint32_t(y * 3 + x); }));
    // Starting at -1 proves that the load writes all four edges, the zeros included.
    RECT rc{-1, -1, -1, -1};
    LPDIRECTDRAWSURFACE s = Load(".\\Bmp\\pal.bmp", &rc);
    ASSERT_NE(s, nullptr) << BitmapLoadError();
    EXPECT_STREQ(BitmapLoadError(), "");
    EXPECT_EQ(rc.left, 0);
    EXPECT_EQ(rc.top, 0);
    EXPECT_EQ(rc.right, 3);
    EXPECT_EQ(rc.bottom, 2);
    ASSERT_EQ(s->Width(), 3);
    ASSERT_EQ(s->Height(), 2);
    // For grey 0x808080, red is 128 >> 3 = 16, green 128 >> 2 = 32 and blue 16, which pack to
    // 0x8410.
    const uint16_t expect[] = {0x0000, 0xF800, 0x07E0, 0x001F, 0xFFFF, 0x8410};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(s->Bits()[i], expect[i]) << i;
}

TEST_F(BitmapTest, FullScreenPicture) {
    Write("big.bmp", bmpfile::Make(640, 480, {}, [](int x, int y) { return uint32_t((x ^ y) & 0xFF) << 8; }));
    RECT rc{};
    LPDIRECTDRAWSURFACE s = Load("big.bmp", &rc);
    ASSERT_NE(s, nullptr) << BitmapLoadError();
    EXPECT_EQ(rc.right, 640);
    EXPECT_EQ(rc.bottom, 480);
    EXPECT_EQ(s->Width(), 640);
    EXPECT_EQ(s->Height(), 480);
    // A pixel in the last row shows that the whole height arrived: 100 ^ 479 is 443, and the low
    // byte, 187, is the green that the file holds.
    EXPECT_EQ(s->Bits()[479 * 640 + 100], gdi::ColorTo565(RGB(0, BYTE(100 ^ 479), 0)));
}

TEST_F(BitmapTest, FailuresSayWhichFileAndWhy) {
    Write("Bmp/text.bmp", "this is no picture");
    struct {
        const char* szName;
        std::vector<const char*> parts;
    } cases[] = {
        {".\\Bmp\\none.bmp", {"cannot load bitmap \".\\Bmp\\none.bmp\"", "Bmp/none.bmp", "no such file"}},
        {".\\Bmp\\text.bmp", {"\".\\Bmp\\text.bmp\"", "Bmp/text.bmp", "not a bitmap file"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.szName);
        RECT rc{7, 7, 7, 7};
        EXPECT_EQ(Load(c.szName, &rc), nullptr);
        const std::string err = BitmapLoadError();
        // The message must quote the name as the caller gave it, and also hold the path with
        // forward slashes and the reason.
        for (const char* part : c.parts) EXPECT_NE(err.find(part), std::string::npos) << err;
        EXPECT_EQ(rc.right, 7) << "no picture, no rectangle";
    }
}

TEST_F(BitmapTest, MatchSurfaceColorBorrowsPixelZero) {
    for (int nSize : {1, 4}) {  // a one-pixel surface has no 32-bit word to read
        SCOPED_TRACE(nSize);
        LPDIRECTDRAWSURFACE s = Make(nSize, 1);
        // A value that none of the matched colours gives, so a missing restore would be noticed.
        s->Bits()[0] = 0x1234;
        EXPECT_EQ(MatchSurfaceColor(s, RGB(0, 0, 0)), 0u);
        EXPECT_EQ(MatchSurfaceColor(s, RGB(255, 255, 255)), 0xFFFFu);
        EXPECT_EQ(MatchSurfaceColor(s, RGB(255, 0, 0)), 0xF800u);
        EXPECT_EQ(MatchSurfaceColor(s, RGB(7, 3, 7)), 0u) << "near-black is black at 16 bits";
        EXPECT_EQ(s->Bits()[0], 0x1234) << "pixel (0, 0) holds its former colour again";
    }
    LPDIRECTDRAWSURFACE s = Make(2, 2);
    DDSURFACEDESC d{};
    ASSERT_EQ(s->Lock(nullptr, &d, 0, nullptr), DD_OK);
    // A locked surface gives CLR_INVALID, the same answer as a null one.
    EXPECT_EQ(MatchSurfaceColor(s, 0), gdi::CLR_INVALID);
    s->Unlock(nullptr);
    EXPECT_EQ(MatchSurfaceColor(nullptr, 0), gdi::CLR_INVALID);
}

TEST_F(BitmapTest, BlackKeyMakesExactlyBlackTransparent) {
    // Black, a near-black that narrows to 0, the darkest red that does not,
    // and white.
    const std::vector<uint32_t> colours{0x000000, 0x070307, 0x080000, 0xFFFFFF};
    Write("k.bmp", bmpfile::Make(4, 1, {}, [&](int x, int) { return colours[size_t(x)]; }));
    RECT rc{};
    LPDIRECTDRAWSURFACE pic = Load("k.bmp", &rc);
    ASSERT_NE(pic, nullptr) << BitmapLoadError();
    LPDIRECTDRAWSURFACE dst = Make(4, 1);
    // Green fills the target first, so a pixel that the key holds back still reads 0x07E0 after
    // the blit.
    for (int i = 0; i < 4; ++i) dst->Bits()[i] = 0x07E0;
    EXPECT_EQ(SetSurfaceColorKey(pic, RGB(0, 0, 0)), DD_OK);
    ASSERT_EQ(dst->Blt(nullptr, pic, nullptr, DDBLT_KEYSRC, nullptr), DD_OK);
    EXPECT_EQ(dst->Bits()[0], 0x07E0);
    EXPECT_EQ(dst->Bits()[1], 0x07E0);
    // Red 0x08 >> 3 is 1, the lowest red bit, so this pixel differs from the key and is copied.
    EXPECT_EQ(dst->Bits()[2], 0x0800);
    EXPECT_EQ(dst->Bits()[3], 0xFFFF);
    EXPECT_EQ(pic->Bits()[0], 0) << "the key's derivation leaves the picture as it was";
}

TEST_F(BitmapTest, CopyBitmapToSurfaceNeedsBoth) {
    EXPECT_EQ(CopyBitmapToSurface(nullptr, nullptr), E_FAIL);
    LPDIRECTDRAWSURFACE s = Make(2, 1);
    EXPECT_EQ(CopyBitmapToSurface(s, nullptr), E_FAIL);
    // A copy onto a surface of another size stretches the whole picture.
    gdi::Bitmap bm;
    bm.nWidth = 1;
    bm.nHeight = 1;
    bm.pixels = {0xFF0000};
    // The single red pixel has to fill both pixels of the 2 x 1 surface.
    EXPECT_EQ(CopyBitmapToSurface(s, &bm), DD_OK);
    EXPECT_EQ(s->Bits()[0], 0xF800);
    EXPECT_EQ(s->Bits()[1], 0xF800);
}

}  // namespace
