// Fonts and text output: metrics against the face's own tables, pixel-exact
// glyph placement, background modes, clipping, bad text bytes and the
// MORIVEL_FONT override. Reference figures come from FreeType directly.
#include <gtest/gtest.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/cp949.h"
#include "platform/gdifont.h"

using namespace gdi;

namespace {

const char* const kDotumFile = "/usr/share/fonts/truetype/baekmuk/dotum.ttf";
const char* const kGulimFile = "/usr/share/fonts/truetype/baekmuk/gulim.ttf";
const char kDotumName[] = "\xB5\xB8\xBF\xF2";  // "돋움" in code page 949
const char kGa[] = "\xB0\xA1";                 // '가' U+AC00
const char kHanA[] = "\xC7\xD1";               // '한' U+D55C

bool FileExists(const char* sz) {
    struct stat st;
    return stat(sz, &st) == 0;
}

// The text font the game asks for, with a chosen height and quality.
LOGFONT TextFont(LONG lfHeight = -15, BYTE quality = DRAFT_QUALITY, const char* face = kDotumName) {
    LOGFONT lf{};
    lf.lfHeight = lfHeight;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = HANGEUL_CHARSET;
    lf.lfOutPrecision = OUT_STROKE_PRECIS;
    lf.lfClipPrecision = CLIP_STROKE_PRECIS;
    lf.lfQuality = quality;
    lf.lfPitchAndFamily = FF_MODERN | VARIABLE_PITCH;
    std::strncpy(lf.lfFaceName, face, sizeof lf.lfFaceName);
    return lf;
}

struct FontDeleter {
    void operator()(Font* f) const { DeleteObject(f); }
};
using FontPtr = std::unique_ptr<Font, FontDeleter>;

FontPtr MakeFont(const LOGFONT& lf) { return FontPtr(CreateFontIndirect(&lf)); }

// The metrics of a font as a context holding it reports them.
TEXTMETRIC MetricsOf(Font* f) {
    DC dc;
    dc.hFont = f;
    TEXTMETRIC tm{};
    EXPECT_TRUE(GetTextMetrics(&dc, &tm));
    return tm;
}

// --- reference figures straight from FreeType -------------------------------

struct RefFace {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    explicit RefFace(const char* file, int em) {
        if (FT_Init_FreeType(&lib) != 0) return;
        if (FT_New_Face(lib, file, 0, &face) != 0) face = nullptr;
        if (face) FT_Set_Pixel_Sizes(face, 0, FT_UInt(em));
    }
    ~RefFace() {
        if (face) FT_Done_Face(face);
        if (lib) FT_Done_FreeType(lib);
    }
};

// GDI's TrueType metrics: font units scaled by em / unitsPerEm, each rounded.
TEXTMETRIC ExpectedMetrics(const char* file, int em) {
    RefFace r(file, em);
    TEXTMETRIC tm{};
    if (!r.face) return tm;
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(r.face, FT_SFNT_OS2));
    auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(r.face, FT_SFNT_HHEA));
    const double k = double(em) / r.face->units_per_EM;
    tm.tmAscent = LONG(std::lround(os2->usWinAscent * k));
    tm.tmDescent = LONG(std::lround(os2->usWinDescent * k));
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    tm.tmInternalLeading = tm.tmHeight - em;
    tm.tmMaxCharWidth = LONG(std::lround(hhea->advance_Width_Max * k));
    tm.tmAveCharWidth = LONG(std::lround(os2->xAvgCharWidth * k));
    return tm;
}

void ExpectSameMetrics(const TEXTMETRIC& want, const TEXTMETRIC& got) {
    EXPECT_EQ(want.tmAscent, got.tmAscent);
    EXPECT_EQ(want.tmDescent, got.tmDescent);
    EXPECT_EQ(want.tmHeight, got.tmHeight);
    EXPECT_EQ(want.tmInternalLeading, got.tmInternalLeading);
    EXPECT_EQ(want.tmMaxCharWidth, got.tmMaxCharWidth);
    EXPECT_EQ(want.tmAveCharWidth, got.tmAveCharWidth);
}

// A hinted monochrome glyph as FreeType renders it.
struct RefGlyph {
    int left = 0, top = 0, width = 0, rows = 0, advance = 0;
    std::vector<bool> on;  // rows x width
};
RefGlyph RenderReference(const char* file, int em, char32_t cp) {
    RefFace r(file, em);
    RefGlyph g;
    if (!r.face ||
        FT_Load_Char(r.face, cp, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0)
        return g;
    const FT_Bitmap& b = r.face->glyph->bitmap;
    g.left = r.face->glyph->bitmap_left;
    g.top = r.face->glyph->bitmap_top;
    g.width = int(b.width);
    g.rows = int(b.rows);
    g.advance = int((r.face->glyph->advance.x + 32) >> 6);
    for (int y = 0; y < g.rows; ++y)
        for (int x = 0; x < g.width; ++x)
            g.on.push_back(b.buffer[y * b.pitch + x / 8] & (0x80 >> (x % 8)));
    return g;
}

int ReferenceWidth(const char* file, int em, const std::u32string& text) {
    int w = 0;
    for (char32_t c : text) w += RenderReference(file, em, c).advance;
    return w;
}

// --- drawing targets ---------------------------------------------------------

// A 16-bit surface inside a guard frame: a write outside the lent area lands
// in the frame and is caught.
struct Surface16 {
    static constexpr int G = 24;
    static constexpr uint16_t GUARD = 0xA5A5;
    int w, h, pitch;
    std::vector<uint16_t> mem;
    DC dc;
    Surface16(const Surface16& o) : w(o.w), h(o.h), pitch(o.pitch), mem(o.mem), dc(o.dc) {
        Reseat();
    }
    Surface16& operator=(const Surface16& o) {
        w = o.w, h = o.h, pitch = o.pitch, mem = o.mem, dc = o.dc;
        Reseat();
        return *this;
    }
    void Reseat() { dc.pBits16 = &mem[size_t(G) * pitch + G]; }
    Surface16(int width, int height, COLORREF fill) : w(width), h(height), pitch(width + 2 * G) {
        mem.assign(size_t(pitch) * size_t(height + 2 * G), GUARD);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) at(x, y) = ColorTo565(fill);
        Reseat();
        dc.nWidth = w;
        dc.nHeight = h;
        dc.nPitch = pitch;
    }
    uint16_t& at(int x, int y) { return mem[size_t(y + G) * pitch + size_t(x + G)]; }
    COLORREF Pixel(int x, int y) { return ColorFrom565(at(x, y)); }
    bool GuardIntact() const {
        for (int y = -G; y < h + G; ++y)
            for (int x = -G; x < w + G; ++x) {
                bool inside = x >= 0 && x < w && y >= 0 && y < h;
                if (!inside && mem[size_t(y + G) * pitch + size_t(x + G)] != GUARD) return false;
            }
        return true;
    }
};

// A 32-bit memory context (0x00RRGGBB pixels).
struct Memory32 {
    int w, h;
    Bitmap bmp;
    DC dc;
    Memory32(int width, int height, COLORREF fill) : w(width), h(height) {
        bmp.nWidth = w;
        bmp.nHeight = h;
        uint32_t v =
            (uint32_t(GetRValue(fill)) << 16) | (uint32_t(GetGValue(fill)) << 8) | GetBValue(fill);
        bmp.pixels.assign(size_t(w) * size_t(h), v);
        dc.hBitmap = &bmp;
    }
    COLORREF Pixel(int x, int y) {
        uint32_t p = bmp.pixels[size_t(y) * w + x];
        return RGB(BYTE(p >> 16), BYTE(p >> 8), BYTE(p));
    }
};

// Colours exact in RGB565, so both targets compare the same way.
constexpr COLORREF kPaper = RGB(0, 130, 255);
constexpr COLORREF kInk = RGB(255, 0, 0);
constexpr COLORREF kBack = RGB(0, 255, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// Every test starts without MORIVEL_FONT and leaves it as it found it.
class GdiFontTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* v = std::getenv("MORIVEL_FONT")) saved_ = v;
        unsetenv("MORIVEL_FONT");
        if (!FileExists(kDotumFile)) GTEST_SKIP() << kDotumFile << " missing (fonts-baekmuk)";
    }
    void TearDown() override {
        if (saved_)
            setenv("MORIVEL_FONT", saved_->c_str(), 1);
        else
            unsetenv("MORIVEL_FONT");
    }
    std::optional<std::string> saved_;
};

TEST_F(GdiFontTest, TextFontMetricsFollowTheFaceTables) {
    // The text font's cell must fit the game's text box layout.
    FontPtr f = MakeFont(TextFont());
    ASSERT_TRUE(f);
    DC dc;
    dc.hFont = f.get();
    TEXTMETRIC tm{};
    ASSERT_TRUE(GetTextMetrics(&dc, &tm));
    ExpectSameMetrics(ExpectedMetrics(kDotumFile, 15), tm);
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    EXPECT_EQ(tm.tmInternalLeading, tm.tmHeight - 15);
    EXPECT_GE(tm.tmInternalLeading, 0);
    EXPECT_GE(tm.tmHeight, 15);
    EXPECT_LE(tm.tmHeight, 20);
    EXPECT_GE(tm.tmMaxCharWidth, 12);
    EXPECT_LE(tm.tmMaxCharWidth, 20);
    EXPECT_GT(tm.tmAveCharWidth, 0);
    EXPECT_LE(tm.tmAveCharWidth, tm.tmMaxCharWidth);
    EXPECT_LE(609 / tm.tmMaxCharWidth, 128);  // the text box's line buffer
    EXPECT_GE(104 / tm.tmHeight, 1);
    EXPECT_EQ(tm.tmWeight, FW_NORMAL);

    // A Korean character's advance is within the cell width.
    EXPECT_LE(RenderReference(kDotumFile, 15, U'가').advance, tm.tmMaxCharWidth);
}

TEST_F(GdiFontTest, HeightsMapToEmSizesAsGdiDoes) {
    struct Case {
        LONG lfHeight;
        int em;  // expected em, or 0: a cell height of |lfHeight| +- 1
    };
    const Case cases[] = {{-9, 9},   {-12, 12}, {-16, 16}, {-24, 24},
                          {-41, 41}, {0, 16},   {15, 0},   {30, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lfHeight);
        FontPtr f = MakeFont(TextFont(c.lfHeight));
        ASSERT_TRUE(f);
        DC dc;
        dc.hFont = f.get();
        TEXTMETRIC tm{};
        ASSERT_TRUE(GetTextMetrics(&dc, &tm));
        if (c.em) {
            ExpectSameMetrics(ExpectedMetrics(kDotumFile, c.em), tm);
        } else {
            EXPECT_NEAR(tm.tmHeight, c.lfHeight, 1);
        }
    }
    // Absurd heights are clamped, never a crash or a giant allocation.
    for (LONG h : {LONG(INT_MIN), LONG(INT_MAX), LONG(-1), LONG(-100000)}) {
        SCOPED_TRACE(h);
        FontPtr f = MakeFont(TextFont(h));
        ASSERT_TRUE(f);
        Memory32 m(8, 8, kWhite);
        m.dc.hFont = f.get();
        EXPECT_TRUE(TextOut(&m.dc, 0, 0, kGa, 2));
    }
}

TEST_F(GdiFontTest, FaceNamesResolveToTheKoreanFace) {
    // Whatever the name, the text draws with a face that has Hangul: the
    // rendering of '가' matches the one of the face asked for by "돋움".
    auto render = [](const LOGFONT& lf) {
        FontPtr f = MakeFont(lf);
        Memory32 m(20, 20, kWhite);
        if (!f) return std::vector<uint32_t>();
        m.dc.hFont = f.get();
        TextOut(&m.dc, 0, 0, kGa, 2);
        return std::vector<uint32_t>(m.bmp.pixels.begin(), m.bmp.pixels.end());
    };
    const std::vector<uint32_t> want = render(TextFont());
    ASSERT_FALSE(want.empty());
    const std::string names[] = {"Dotum", "DOTUMCHE", "", "No Such Face", std::string(32, 'Q')};
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size() == 32 ? "32 bytes without NUL" : name);
        LOGFONT lf = TextFont();
        std::memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
        std::memcpy(lf.lfFaceName, name.data(), std::min(sizeof lf.lfFaceName, name.size()));
        EXPECT_EQ(want, render(lf));
    }
}

TEST_F(GdiFontTest, KoreanGlyphMatchesFreeTypeInsideItsCell) {
    FontPtr f = MakeFont(TextFont());
    ASSERT_TRUE(f);
    const int x0 = 5, y0 = 4;
    struct Case {
        const char* bytes;
        char32_t cp;
    };
    for (const Case& c : {Case{kGa, U'가'}, Case{kHanA, U'한'}, Case{"\xBB\xE7", U'사'}}) {
        SCOPED_TRACE(uint32_t(c.cp));
        Memory32 m(40, 30, kWhite);
        m.dc.hFont = f.get();
        m.dc.nBkMode = TRANSPARENT;
        ASSERT_TRUE(TextOut(&m.dc, x0, y0, c.bytes, 2));
        TEXTMETRIC tm{};
        ASSERT_TRUE(GetTextMetrics(&m.dc, &tm));
        const RefGlyph g = RenderReference(kDotumFile, 15, c.cp);
        ASSERT_GT(g.width, 0);
        const int gx = x0 + g.left, gy = y0 + tm.tmAscent - g.top;
        int inked = 0;
        for (int y = 0; y < m.h; ++y)
            for (int x = 0; x < m.w; ++x) {
                bool ref = x >= gx && x < gx + g.width && y >= gy && y < gy + g.rows &&
                           g.on[size_t(y - gy) * g.width + (x - gx)];
                COLORREF p = m.Pixel(x, y);
                ASSERT_TRUE(p == kWhite || p == kBlack) << x << "," << y;
                EXPECT_EQ(ref, p == kBlack) << x << "," << y;
                if (p == kBlack) {
                    ++inked;
                    EXPECT_GE(x, x0);
                    EXPECT_LT(x, x0 + tm.tmMaxCharWidth);
                    EXPECT_GE(y, y0);
                    EXPECT_LT(y, y0 + tm.tmHeight);
                }
            }
        EXPECT_GT(inked, 10);
    }
}

// Draws "가A나" at (3, 2) in draft quality with ink on paper and checks that
// only the two colours of the mode appear, and where.
template <typename Target>
void CheckBackgroundMode(Target& t, Font* f, int mode) {
    t.dc.hFont = f;
    SetTextColor(&t.dc, kInk);
    SetBkColor(&t.dc, kBack);
    SetBkMode(&t.dc, mode);
    const char text[] =
        "\xB0\xA1"
        "A"
        "\xB3\xAA";
    const int x0 = 3, y0 = 2;
    ASSERT_TRUE(TextOut(&t.dc, x0, y0, text, 5));
    TEXTMETRIC tm{};
    ASSERT_TRUE(GetTextMetrics(&t.dc, &tm));
    const int boxRight = x0 + ReferenceWidth(kDotumFile, 15, U"가A나");
    const int boxBottom = y0 + tm.tmHeight;
    int ink = 0, back = 0;
    for (int y = 0; y < t.h; ++y)
        for (int x = 0; x < t.w; ++x) {
            const COLORREF p = t.Pixel(x, y);
            const bool inBox = x >= x0 && x < boxRight && y >= y0 && y < boxBottom;
            ink += p == kInk;
            back += p == kBack;
            if (mode == OPAQUE && inBox)
                ASSERT_TRUE(p == kInk || p == kBack) << x << "," << y;
            else if (mode == OPAQUE)
                ASSERT_EQ(kPaper, p) << x << "," << y;
            else
                ASSERT_TRUE(p == kInk || p == kPaper) << x << "," << y;
            if (p == kInk) {
                EXPECT_TRUE(inBox) << x << "," << y;
            }
        }
    EXPECT_GT(ink, 20);
    if (mode == OPAQUE) {
        EXPECT_GT(back, ink);
    }
}

TEST_F(GdiFontTest, DraftTextUsesOnlyTheModesColours) {
    FontPtr f = MakeFont(TextFont());
    ASSERT_TRUE(f);
    for (int mode : {TRANSPARENT, OPAQUE}) {
        SCOPED_TRACE(mode == OPAQUE ? "OPAQUE" : "TRANSPARENT");
        {
            SCOPED_TRACE("16-bit surface");
            Surface16 s(64, 24, kPaper);
            CheckBackgroundMode(s, f.get(), mode);
            EXPECT_TRUE(s.GuardIntact());
        }
        {
            SCOPED_TRACE("32-bit memory context");
            Memory32 m(64, 24, kPaper);
            CheckBackgroundMode(m, f.get(), mode);
        }
    }
}

TEST_F(GdiFontTest, OtherQualitiesAntialias) {
    FontPtr f = MakeFont(TextFont(-15, 4 /* ANTIALIASED_QUALITY */));
    ASSERT_TRUE(f);
    Memory32 m(80, 24, kWhite);
    m.dc.hFont = f.get();
    ASSERT_TRUE(TextOut(&m.dc, 2, 2, "\xB0\xA1\xC7\xD1 Aw", 7));
    int grey = 0, black = 0;
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x) {
            COLORREF p = m.Pixel(x, y);
            ASSERT_TRUE(GetRValue(p) == GetGValue(p) &&
                        GetGValue(p) == GetBValue(p));  // blends stay grey
            grey += p != kWhite && p != kBlack;
            black += p == kBlack;
        }
    EXPECT_GT(grey, 0);
    EXPECT_GT(black + grey, 20);
}

TEST_F(GdiFontTest, DrawTextStaysInsideItsRectangle) {
    FontPtr f = MakeFont(TextFont());
    ASSERT_TRUE(f);
    // Ten Korean characters, far wider than the rectangle; the rectangle is
    // also lower than a line.
    std::string text;
    for (int i = 0; i < 10; ++i) text += kGa;
    RECT rc{10, 6, 52, 14};
    auto draw = [&](int cch) {
        Surface16 s(100, 30, kPaper);
        s.dc.hFont = f.get();
        s.dc.crBk = kBack;
        s.dc.crText = kInk;
        RECT r = rc;
        EXPECT_EQ(15, DrawText(&s.dc, text.c_str(), cch, &r, DT_SINGLELINE));
        EXPECT_TRUE(s.GuardIntact());
        return s;
    };
    Surface16 s = draw(int(text.size()));
    int ink = 0;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            const bool inside = x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom;
            const COLORREF p = s.Pixel(x, y);
            if (inside)
                ASSERT_TRUE(p == kInk || p == kBack)
                    << x << "," << y;  // the line covers the whole rectangle
            else
                ASSERT_EQ(kPaper, p) << x << "," << y;
            ink += p == kInk;
        }
    EXPECT_GT(ink, 20);
    // -1 reads up to the NUL and draws the same.
    EXPECT_EQ(s.mem, draw(-1).mem);

    // The text's top-left is the rectangle's; nothing is drawn without a rectangle.
    Surface16 one(40, 30, kPaper), two(40, 30, kPaper);
    one.dc.hFont = two.dc.hFont = f.get();
    RECT big{7, 9, 40, 30};
    EXPECT_GT(DrawText(&one.dc, kGa, 2, &big, DT_SINGLELINE), 0);
    EXPECT_TRUE(TextOut(&two.dc, 7, 9, kGa, 2));
    EXPECT_EQ(one.mem, two.mem);
    EXPECT_EQ(0, DrawText(&one.dc, kGa, 2, nullptr, DT_SINGLELINE));
    EXPECT_EQ(0, DrawText(nullptr, kGa, 2, &big, DT_SINGLELINE));
}

TEST_F(GdiFontTest, TextOutsideTheContextIsClippedExactly) {
    // The same text drawn onto a window of a larger surface: the window shows
    // exactly that part of the large image, and nothing is written outside it.
    FontPtr f = MakeFont(TextFont());
    ASSERT_TRUE(f);
    const char text[] = "\xB0\xA1\xC7\xD1gA\xBB\xE7";
    const int n = int(sizeof text - 1);
    const int bigX = 40, bigY = 30;
    Surface16 big(160, 80, kPaper);
    big.dc.hFont = f.get();
    big.dc.crBk = kBack;
    ASSERT_TRUE(TextOut(&big.dc, bigX, bigY, text, n));

    struct Case {
        int ox, oy, w, h;  // window on the large surface
    };
    const Case cases[] = {
        {45, 30, 40, 20},  // text starts left of the window
        {40, 36, 40, 20},  // above
        {20, 20, 30, 16},  // runs off the right and the bottom
        {50, 33, 4, 4},    // a window inside one glyph
        {0, 0, 10, 10},    // text entirely outside
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ox << "," << c.oy);
        Surface16 s(c.w, c.h, kPaper);
        s.dc.hFont = f.get();
        s.dc.crBk = kBack;
        ASSERT_TRUE(TextOut(&s.dc, bigX - c.ox, bigY - c.oy, text, n));
        EXPECT_TRUE(s.GuardIntact());
        Memory32 m(c.w, c.h, kPaper);
        m.dc.hFont = f.get();
        m.dc.crBk = kBack;
        ASSERT_TRUE(TextOut(&m.dc, bigX - c.ox, bigY - c.oy, text, n));
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                ASSERT_EQ(big.Pixel(c.ox + x, c.oy + y), s.Pixel(x, y)) << x << "," << y;
                ASSERT_EQ(big.Pixel(c.ox + x, c.oy + y), m.Pixel(x, y)) << x << "," << y;
            }
    }
    // Extreme coordinates draw nothing and write nowhere.
    const int far[][2] = {
        {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}, {INT_MAX - 3, 0}, {-20, INT_MAX}, {INT_MIN, 0}};
    for (const auto& p : far) {
        SCOPED_TRACE(testing::Message() << p[0] << "," << p[1]);
        Surface16 s(30, 20, kPaper);
        s.dc.hFont = f.get();
        ASSERT_TRUE(TextOut(&s.dc, p[0], p[1], text, n));
        EXPECT_TRUE(s.GuardIntact());
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x) ASSERT_EQ(kPaper, s.Pixel(x, y));
    }
}

TEST_F(GdiFontTest, BadTextBytesAreSafe) {
    FontPtr f = MakeFont(TextFont());
    ASSERT_TRUE(f);
    // Each text is copied into a buffer of exactly its length (no NUL), so a
    // read past cch is an overflow the sanitizer reports.
    struct Case {
        std::string bytes;
        bool startsWithGa;
    };
    const Case cases[] = {
        {"\xB0", false},                        // lead byte cut off at the end
        {"\xB0\xA1\xB0", true},                 // '가' then a cut-off lead byte
        {"\xFF\xFE\x80", false},                // bytes that start no character
        {"\xB0\xA1\x81\x20Z", true},            // a lead byte followed by an invalid trail
        {std::string("\xB0\xA1\0A", 4), true},  // an embedded NUL
        {"\xB0\xA1\xA2\xE8", true},            // a pair the converter consumes, then rejects
        {"\xA2\xE8", false},
    };
    Surface16 ga(60, 24, kPaper);
    ga.dc.hFont = f.get();
    ga.dc.nBkMode = TRANSPARENT;
    ASSERT_TRUE(TextOut(&ga.dc, 2, 2, kGa, 2));
    const int cellRight = 2 + RenderReference(kDotumFile, 15, U'가').advance;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes.size() << " bytes");
        std::unique_ptr<char[]> buf(new char[c.bytes.size()]);
        std::memcpy(buf.get(), c.bytes.data(), c.bytes.size());
        Surface16 s(60, 24, kPaper);
        s.dc.hFont = f.get();
        s.dc.nBkMode = TRANSPARENT;
        EXPECT_TRUE(TextOut(&s.dc, 2, 2, buf.get(), int(c.bytes.size())));
        RECT rc{0, 0, 60, 24};
        EXPECT_EQ(15, DrawText(&s.dc, buf.get(), int(c.bytes.size()), &rc, DT_SINGLELINE));
        EXPECT_TRUE(s.GuardIntact());
        if (c.startsWithGa) {
            Surface16 t(60, 24, kPaper);
            t.dc.hFont = f.get();
            t.dc.nBkMode = TRANSPARENT;
            ASSERT_TRUE(TextOut(&t.dc, 2, 2, buf.get(), int(c.bytes.size())));
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < cellRight; ++x)
                    ASSERT_EQ(ga.at(x, y), t.at(x, y)) << x << "," << y;
        }
    }
    EXPECT_FALSE(TextOut(&ga.dc, 0, 0, kGa, -1));
    EXPECT_FALSE(TextOut(&ga.dc, 0, 0, nullptr, 2));
    EXPECT_TRUE(TextOut(&ga.dc, 0, 0, nullptr, 0));
}

TEST_F(GdiFontTest, ContextWithoutFontUsesTheDefaultFace) {
    Memory32 m(40, 24, kWhite);
    ASSERT_EQ(nullptr, m.dc.hFont);
    TEXTMETRIC tm{};
    ASSERT_TRUE(GetTextMetrics(&m.dc, &tm));
    ExpectSameMetrics(ExpectedMetrics(kDotumFile, 16), tm);
    ASSERT_TRUE(TextOut(&m.dc, 1, 1, kGa, 2));
    int inked = 0;
    for (uint32_t p : m.bmp.pixels) inked += p == 0;
    EXPECT_GT(inked, 10);
    EXPECT_FALSE(GetTextMetrics(nullptr, &tm));
    EXPECT_FALSE(GetTextMetrics(&m.dc, nullptr));
}

TEST_F(GdiFontTest, FontsCreatedPerCallDrawTheSame) {
    // The game creates, selects, draws with and deletes a font per line; the
    // context holds some other font before and after.
    FontPtr other = MakeFont(TextFont(-12));
    ASSERT_TRUE(other);
    const LOGFONT lf = TextFont();
    Surface16 first(60, 20, kWhite);
    for (int i = 0; i < 50; ++i) {
        Surface16 s(60, 20, kWhite);
        s.dc.hFont = other.get();
        HFONT f = CreateFontIndirect(&lf);
        ASSERT_NE(nullptr, f);
        HGDIOBJ old = SelectObject(&s.dc, f);
        EXPECT_EQ(other.get(), old);
        ASSERT_TRUE(TextOut(&s.dc, 1, 1, "\xB0\xA1\xC7\xD1", 4));
        EXPECT_EQ(f, SelectObject(&s.dc, old));
        EXPECT_EQ(other.get(), s.dc.hFont);
        EXPECT_TRUE(DeleteObject(f));
        if (i == 0)
            first = s;
        else
            ASSERT_EQ(first.mem, s.mem) << "iteration " << i;
    }
}

TEST_F(GdiFontTest, ContextStateSettersReturnThePreviousValue) {
    DC dc;
    EXPECT_EQ(OPAQUE, SetBkMode(&dc, TRANSPARENT));
    EXPECT_EQ(0, SetBkMode(&dc, 7));  // not a mode: refused, mode kept
    EXPECT_EQ(TRANSPARENT, dc.nBkMode);
    EXPECT_EQ(0u, SetTextColor(&dc, kInk));
    EXPECT_EQ(kInk, SetTextColor(&dc, kBlack));
    EXPECT_EQ(0xFFFFFFu, SetBkColor(&dc, kBack));
    EXPECT_EQ(kBack, dc.crBk);
    EXPECT_EQ(CLR_INVALID, SetTextColor(nullptr, kInk));
    EXPECT_EQ(CLR_INVALID, SetBkColor(nullptr, kInk));
    EXPECT_EQ(0, SetBkMode(nullptr, OPAQUE));
}

TEST_F(GdiFontTest, MorivelFontOverridesTheFace) {
    if (!FileExists(kGulimFile)) GTEST_SKIP() << kGulimFile << " missing";
    const TEXTMETRIC dotum = ExpectedMetrics(kDotumFile, 15);
    const TEXTMETRIC gulim = ExpectedMetrics(kGulimFile, 15);
    ASSERT_NE(dotum.tmAscent, gulim.tmAscent);  // the faces can be told apart

    // A file that is no font: the default face is used instead.
    char dir[] = "/tmp/morivel-gdifont-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    const std::string junk = std::string(dir) + "/junk.ttf";
    std::ofstream(junk) << "this is not a font";

    struct Case {
        std::string env;
        const TEXTMETRIC* want;
    };
    const Case cases[] = {
        {kGulimFile, &gulim},
        {"Baekmuk Gulim", &gulim},
        {junk, &dotum},
        {"", &dotum},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env);
        setenv("MORIVEL_FONT", c.env.c_str(), 1);
        FontPtr f = MakeFont(TextFont());
        ASSERT_TRUE(f);
        ExpectSameMetrics(*c.want, MetricsOf(f.get()));
    }
    unsetenv("MORIVEL_FONT");
    FontPtr f = MakeFont(TextFont());
    ExpectSameMetrics(dotum, MetricsOf(f.get()));  // no override sticks once the variable is gone
    std::remove(junk.c_str());
    rmdir(dir);
}

// Every two-byte character of code page 949 with its Unicode value.
struct Cp949Char {
    char bytes[2];
    char32_t cp;
};
std::vector<Cp949Char> AllCp949Chars() {
    std::vector<Cp949Char> out;
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int trail = 0x41; trail <= 0xFE; ++trail) {
            const char b[2] = {char(lead), char(trail)};
            const std::u32string u = Cp949ToUtf32(std::string_view(b, 2));
            if (u.size() == 1 && u[0] != 0xFFFD) out.push_back({{b[0], b[1]}, u[0]});
        }
    return out;
}

// Whether the default face itself draws ink for cp.
bool DefaultFaceHasShape(RefFace& r, char32_t cp) {
    FT_UInt gi = FT_Get_Char_Index(r.face, cp);
    if (gi == 0 ||
        FT_Load_Glyph(r.face, gi, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0)
        return false;
    const FT_Bitmap& b = r.face->glyph->bitmap;
    for (unsigned y = 0; y < b.rows; ++y)
        for (unsigned x = 0; x < b.width; ++x)
            if (b.buffer[y * b.pitch + x / 8] & (0x80 >> (x % 8))) return true;
    return false;
}

// Characters of the code page that are blank by design.
bool IsBlankByDesign(char32_t cp) { return cp == 0x3000 || cp == 0x3164; }

TEST_F(GdiFontTest, EveryKoreanCharacterIsDrawnInsideItsCell) {
    // The default face has no shapes for the 8,822 syllables outside the
    // common set, nor for some symbols; those come from the next Korean face.
    FontPtr f = MakeFont(TextFont());
    ASSERT_TRUE(f);
    const TEXTMETRIC tm = MetricsOf(f.get());
    const int cw = tm.tmMaxCharWidth, ch = tm.tmHeight;
    // The cell in the middle of a canvas three cells wide and high: ink
    // outside it would overlap a neighbour.
    Memory32 m(3 * cw, 3 * ch, kWhite);
    m.dc.hFont = f.get();
    m.dc.nBkMode = TRANSPARENT;
    const uint32_t white = 0xFFFFFF;
    RefFace ref(kDotumFile, 15);
    ASSERT_TRUE(ref.face);
    int syllables = 0, symbols = 0, lent = 0;
    std::vector<std::string> blank, outside;
    for (const Cp949Char& c : AllCp949Chars()) {
        syllables += c.cp >= 0xAC00 && c.cp <= 0xD7A3;
        const uint8_t lead = uint8_t(c.bytes[0]), trail = uint8_t(c.bytes[1]);
        symbols += lead >= 0xA1 && lead <= 0xAC && trail >= 0xA1;
        std::fill(m.bmp.pixels.begin(), m.bmp.pixels.end(), white);
        ASSERT_TRUE(TextOut(&m.dc, cw, ch, c.bytes, 2));
        int in = 0, out = 0;
        for (int y = 0; y < m.h; ++y)
            for (int x = 0; x < m.w; ++x) {
                if (m.bmp.pixels[size_t(y) * m.w + x] == white) continue;
                (x >= cw && x < 2 * cw && y >= ch && y < 2 * ch ? in : out)++;
            }
        char name[32];
        std::snprintf(name, sizeof name, "%02X%02X U+%04X", lead, trail, unsigned(c.cp));
        if ((in == 0) != IsBlankByDesign(c.cp)) blank.push_back(name);
        // Borrowed glyphs are fitted into the cell; the default face's own
        // glyphs are drawn as the face has them.
        const bool borrowed = !DefaultFaceHasShape(ref, c.cp);
        lent += borrowed;
        if (out && borrowed) outside.push_back(name);
    }
    EXPECT_EQ(syllables, 11172);  // every modern syllable is in the code page
    EXPECT_EQ(symbols, 988);      // the assigned symbols of rows 0xA1..0xAC
    EXPECT_GE(lent, 8822);        // at least the syllables outside the common set
    EXPECT_TRUE(blank.empty()) << blank.size() << " wrongly blank or inked, first "
                               << blank.front();
    EXPECT_TRUE(outside.empty()) << outside.size() << " with ink outside the cell, first "
                                 << outside.front();

    // Drawing borrowed glyphs changes nothing about the font's cell.
    TEXTMETRIC after{};
    ASSERT_TRUE(GetTextMetrics(&m.dc, &after));
    ExpectSameMetrics(ExpectedMetrics(kDotumFile, 15), after);
}

TEST_F(GdiFontTest, BorrowedGlyphsSitOnTheDefaultBaselineAtTheSameEm) {
    // The default face has placeholders without shapes for these; the next
    // Korean face fontconfig names for the Dotum family draws them.
    const char* const kUnDotumFile = "/usr/share/fonts/truetype/unfonts-core/UnDotum.ttf";
    if (!FileExists(kUnDotumFile)) GTEST_SKIP() << kUnDotumFile << " missing (fonts-unfonts-core)";
    FontPtr f = MakeFont(TextFont());
    ASSERT_TRUE(f);
    const int x0 = 5, y0 = 4;
    const int advance = RenderReference(kDotumFile, 15, U'가').advance;
    for (const char* utf8 : {"똠", "햏", "뷁", "쌰"}) {
        SCOPED_TRACE(utf8);
        std::string bytes;
        ASSERT_TRUE(Utf8ToCp949(utf8, bytes));
        const std::u32string u = Cp949ToUtf32(bytes);
        ASSERT_EQ(1u, u.size());
        Memory32 m(40, 30, kWhite);
        m.dc.hFont = f.get();
        m.dc.nBkMode = TRANSPARENT;
        ASSERT_TRUE(TextOut(&m.dc, x0, y0, (bytes + "A").c_str(), 3));
        TEXTMETRIC tm{};
        ASSERT_TRUE(GetTextMetrics(&m.dc, &tm));
        ExpectSameMetrics(ExpectedMetrics(kDotumFile, 15), tm);
        // Pixel for pixel the lending face's glyph at em 15, on the default
        // face's baseline.
        const RefGlyph g = RenderReference(kUnDotumFile, 15, u[0]);
        ASSERT_GT(g.width, 0);
        const int gx = x0 + g.left, gy = y0 + tm.tmAscent - g.top;
        for (int y = 0; y < m.h; ++y)
            for (int x = 0; x < x0 + advance; ++x) {
                const bool ref = x >= gx && x < gx + g.width && y >= gy && y < gy + g.rows &&
                                 g.on[size_t(y - gy) * g.width + (x - gx)];
                ASSERT_EQ(ref, m.Pixel(x, y) == kBlack) << x << "," << y;
            }
        // The next character stands where it would after '가'.
        Memory32 ga(40, 30, kWhite);
        ga.dc.hFont = f.get();
        ASSERT_TRUE(TextOut(&ga.dc, x0, y0, "\xB0\xA1" "A", 3));
        for (int y = 0; y < m.h; ++y)
            for (int x = x0 + advance; x < m.w; ++x)
                ASSERT_EQ(ga.Pixel(x, y), m.Pixel(x, y)) << x << "," << y;
    }
    // Smooth text borrows too.
    FontPtr smooth = MakeFont(TextFont(-15, 4 /* ANTIALIASED_QUALITY */));
    ASSERT_TRUE(smooth);
    Memory32 m(20, 20, kWhite);
    m.dc.hFont = smooth.get();
    std::string ddom;
    ASSERT_TRUE(Utf8ToCp949("똠", ddom));
    ASSERT_TRUE(TextOut(&m.dc, 1, 1, ddom.c_str(), int(ddom.size())));
    EXPECT_GT(std::count_if(m.bmp.pixels.begin(), m.bmp.pixels.end(),
                            [](uint32_t p) { return p != 0xFFFFFF; }),
              20);
}

TEST_F(GdiFontTest, MorivelFontThatCannotBeUsedIsNamedOnce) {
    char dir[] = "/tmp/morivel-fontenv-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    const std::string root = dir;
    const std::string unique = root.substr(root.rfind('/') + 1);  // a name no face has
    const std::string empty = root + "/empty.ttf";
    std::ofstream(empty).flush();
    struct Case {
        std::string env;
        const char* szWhy;  // nullptr: the face is used without a word
    };
    const Case cases[] = {
        {"No Such Family " + unique, "no installed font family of that name"},
        {root, "a folder, not a font file"},
        {empty, "an empty file"},
        {root + "/missing.ttf", "No such file or directory"},
        {unique + ".otf", "No such file or directory"},
        {"Baekmuk Gulim", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env);
        setenv("MORIVEL_FONT", c.env.c_str(), 1);
        for (int round = 0; round < 2; ++round) {
            testing::internal::CaptureStderr();
            FontPtr f = MakeFont(TextFont());
            FontPtr bold = MakeFont([] {
                LOGFONT lf = TextFont();
                lf.lfWeight = 700;
                return lf;
            }());
            const std::string err = testing::internal::GetCapturedStderr();
            ASSERT_TRUE(f);
            if (!c.szWhy || round == 1) {
                EXPECT_EQ("", err);  // said once for the value, not per font
                continue;
            }
            // One line: what was asked for, why not, and what is used.
            EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << err;
            EXPECT_NE(std::string::npos, err.find("MORIVEL_FONT \"" + c.env + "\"")) << err;
            EXPECT_NE(std::string::npos, err.find(c.szWhy)) << err;
            EXPECT_NE(std::string::npos, err.find(std::string("using Baekmuk Dotum (") + kDotumFile))
                << err;
            ExpectSameMetrics(ExpectedMetrics(kDotumFile, 15), MetricsOf(f.get()));
        }
    }
    unsetenv("MORIVEL_FONT");
    std::remove(empty.c_str());
    rmdir(dir);
}

}  // namespace
