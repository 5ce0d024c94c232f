// Text from baked glyphs: the glyph file is read once into per-font tables;
// a font object points at one of them. Drawing follows the desktop's font
// layer pixel for pixel: the cell filled in OPAQUE mode, each glyph placed
// from the pen on the baseline, coverage blended into the target.
#include "platform/web/webfont.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/cp949.h"
#include "platform/gdifont.h"
#include "platform/glyphfile.h"

namespace gdi {

// Loads baked fonts from a file and draws or measures CP949 text with them. LoadGlyphFile fills
// g_fonts through a bounds-checked reader; CreateFontIndirect then picks the closest entry for a
// request, and a Font keeps a plain pointer to it. DrawString, GetGlyphImage and GetTextMetrics
// follow that pointer, or use a shared default font when none is selected. Since loading replaces
// the entries, it has to come before fonts are created.
struct FontSize {
    LOGFONT key{};
    TEXTMETRIC tm{};
    std::unordered_map<char32_t, GlyphImage> glyphs;
};

namespace {

// The baked fonts: read by LoadGlyphFile, kept to the process's end.
std::vector<std::unique_ptr<FontSize>> g_fonts;
// Made on first need by DefaultFont; it points into g_fonts.
std::unique_ptr<Font> g_defaultFont;

// A bounds-checked reader over the file's bytes.
struct Reader {
    const std::vector<uint8_t>& data;
    size_t at = 0;
    // Once set it stays set: later reads yield null or 0, so a caller can read several fields and
    // test once.
    bool bad = false;
    const uint8_t* Take(size_t n) {
        // Comparing with the bytes left, rather than adding n to at, cannot overflow, as at never
        // passes the end.
        if (bad || data.size() - at < n) {
            bad = true;
            return nullptr;
        }
        const uint8_t* p = data.data() + at;
        at += n;
        return p;
    }
    uint32_t U32() {
        const uint8_t* p = Take(4);
        return p ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24 : 0;
    }
    // Little-endian and signed: the bytes FE FF give -2.
    int I16() {
        const uint8_t* p = Take(2);
        return p ? int(int16_t(uint16_t(p[0] | p[1] << 8))) : 0;
    }
    int U16() {
        const uint8_t* p = Take(2);
        return p ? int(p[0] | p[1] << 8) : 0;
    }
};

bool ReadGlyph(Reader& r, GlyphImage& g) {
    g.nLeft = r.I16();
    g.nTop = r.I16();
    g.nWidth = r.U16();
    g.nHeight = r.U16();
    g.nAdvance = r.I16();
    const uint8_t* pDepth = r.Take(1);
    // The side limits are tested before the coverage buffer is sized from them.
    if (!pDepth || g.nWidth > GLYPH_FILE_MAX_SIDE || g.nHeight > GLYPH_FILE_MAX_SIDE) return false;
    const size_t n = size_t(g.nWidth) * size_t(g.nHeight);
    g.coverage.assign(n, 0);
    if (*pDepth == 8) {
        const uint8_t* p = r.Take(n);
        if (!p) return false;
        std::copy(p, p + n, g.coverage.begin());
        return true;
    }
    if (*pDepth != 1) return false;
    // One-bit glyphs are packed without padding between rows. A 5x3 glyph has 15 bits in 2 bytes,
    // and the first pixel of its second row is i = 5, mask 0x04 of byte 0.
    const uint8_t* p = r.Take((n + 7) / 8);
    if (!p) return false;
    for (size_t i = 0; i < n; ++i) g.coverage[i] = (p[i / 8] & (0x80 >> (i % 8))) ? 255 : 0;
    return true;
}

// The length limit matters because the name is copied raw from the file and may fill the array
// without a terminator.
bool SameFace(const LOGFONT& a, const LOGFONT& b) {
    return strncmp(a.lfFaceName, b.lfFaceName, sizeof a.lfFaceName) == 0;
}

bool IsMono(const LOGFONT& lf) { return lf.lfQuality == DRAFT_QUALITY; }

// The baked font for a request: the exact one, else the nearest height of
// the same quality (the same face first), else any.
FontSize* FindFont(const LOGFONT& lf) {
    // Lower scores win, and a tie keeps the font that came first in the file. For height -16, a
    // -16 font with another face and weight scores 3 and beats a -15 font that matches otherwise,
    // which scores 4. Null means no fonts are loaded.
    FontSize* best = nullptr;
    long bestScore = 0;
    for (auto& f : g_fonts) {
        const LOGFONT& k = f->key;
        long score = std::labs(long(k.lfHeight) - long(lf.lfHeight)) * 4;
        // Large enough to outweigh ordinary height differences, so the other quality is taken only
        // when the wanted one is absent.
        if (IsMono(k) != IsMono(lf)) score += 100000;
        if (!SameFace(k, lf)) score += 2;
        if ((k.lfWeight >= 600) != (lf.lfWeight >= 600) || (k.lfItalic != 0) != (lf.lfItalic != 0)) score += 1;
        if (!best || score < bestScore) {
            best = f.get();
            bestScore = score;
        }
    }
    return best;
}

// Stays null while no fonts are loaded and is tried again on the next call. The object remains
// owned here.
Font* DefaultFont() {
    if (!g_defaultFont) {
        LOGFONT lf{};
        lf.lfHeight = -16;
        lf.lfWeight = FW_NORMAL;
        lf.lfQuality = DRAFT_QUALITY;
        if (FontSize* s = FindFont(lf)) g_defaultFont = std::make_unique<Font>(s, true);
    }
    return g_defaultFont.get();
}

// A missing character falls back to U+FFFD, then to a shared empty image, so callers always get a
// valid reference.
const GlyphImage& GlyphFor(const FontSize& s, char32_t cp) {
    static const GlyphImage empty;
    auto it = s.glyphs.find(cp);
    if (it == s.glyphs.end()) it = s.glyphs.find(U'\uFFFD');
    return it == s.glyphs.end() ? empty : it->second;
}

// Sets one pixel to colour c at coverage a (1..255).
void Plot(const PixelView& t, long long x, long long y, COLORREF c, int a) {
    // The caller has clipped x and y already. Full coverage stores the colour directly, without
    // reading the old pixel.
    if (t.p16) {
        uint16_t& p = t.p16[y * t.nPitch + x];
        p = a == 255 ? ColorTo565(c) : ColorTo565(Blend(ColorFrom565(p), c, a));
    } else {
        uint32_t& p = t.p32[y * t.nPitch + x];
        p = a == 255 ? RgbOf(c) : RgbOf(Blend(ColorOf(p), c, a));
    }
}

}  // namespace

// Returns the font's cell height even if nothing is visible, or -1 without a font. Coordinates are
// long long so that sums with glyph offsets do not overflow near the 32-bit limits.
int DrawString(HDC hdc, long long x, long long y, std::string_view text, const RECT* prc) {
    Font* font = hdc->hFont ? hdc->hFont : DefaultFont();
    if (!font || !font->pSize) return -1;
    const FontSize& s = *font->pSize;
    const PixelView t = PixelsOf(hdc, PixelUse::PIXEL);  // told below, once it writes
    long long cl = 0, ct = 0, cr = t.nWidth, cb = t.nHeight;
    if (prc) {
        cl = std::max<long long>(cl, prc->left);
        ct = std::max<long long>(ct, prc->top);
        cr = std::min<long long>(cr, prc->right);
        cb = std::min<long long>(cb, prc->bottom);
    }
    // Leaves before TouchPixels, so a call that draws nothing does not report a change.
    if (text.empty() || (!t.p16 && !t.p32) || cl >= cr || ct >= cb) return s.tm.tmHeight;
    TouchPixels(hdc, true);
    const std::u32string u = Cp949ToUtf32(text);
    std::vector<const GlyphImage*> glyphs;
    // The total width is needed first, as the background is filled before any glyph; filling per
    // glyph would erase parts reaching over from a neighbour.
    long long width = 0;
    for (char32_t cp : u) {
        glyphs.push_back(&GlyphFor(s, cp));
        width += glyphs.back()->nAdvance;
    }
    if (hdc->nBkMode == OPAQUE)
        for (long long py = std::max(y, ct); py < std::min(y + s.tm.tmHeight, cb); ++py)
            for (long long px = std::max(x, cl); px < std::min(x + width, cr); ++px) Plot(t, px, py, hdc->crBk, 255);
    const long long baseline = y + s.tm.tmAscent;
    long long pen = x;
    for (const GlyphImage* g : glyphs) {
        // nTop counts upwards from the baseline: with y = 10, ascent 12 and nTop 9 the glyph
        // starts at row 13. Clipping moves only the loop bounds, and coverage is still indexed
        // from x0 and y0.
        const long long x0 = pen + g->nLeft, y0 = baseline - g->nTop;
        for (long long py = std::max(y0, ct); py < std::min(y0 + g->nHeight, cb); ++py)
            for (long long px = std::max(x0, cl); px < std::min(x0 + g->nWidth, cr); ++px)
                if (int a = g->coverage[size_t(py - y0) * size_t(g->nWidth) + size_t(px - x0)])
                    Plot(t, px, py, hdc->crText, a);
        pen += g->nAdvance;
    }
    return s.tm.tmHeight;
}

bool LoadGlyphFile(const char* szPath, std::string& szError) {
    std::vector<uint8_t> data;
    std::FILE* fp = std::fopen(szPath, "rb");
    if (!fp) {
        szError = std::string(szPath) + ": cannot open the glyph file";
        return false;
    }
    uint8_t ab[65536];
    size_t n;
    while ((n = std::fread(ab, 1, sizeof ab, fp)) > 0) data.insert(data.end(), ab, ab + n);
    std::fclose(fp);
    Reader r{data};
    // A file that ends early is reported where it ends; a bad field after it.
    auto fail = [&](const char* szWhat) {
        // The number after the path is a byte offset into the file.
        szError = std::string(szPath) + ":" + std::to_string(r.bad ? data.size() : r.at) + ": " +
                  (r.bad ? "the file ends early" : szWhat);
        g_fonts.clear();
        return false;
    };
    const uint8_t* pMagic = r.Take(sizeof GLYPH_FILE_MAGIC);
    if (!pMagic || std::memcmp(pMagic, GLYPH_FILE_MAGIC, sizeof GLYPH_FILE_MAGIC) != 0) {
        szError = std::string(szPath) + ":0: not a glyph file";
        return false;
    }
    const uint32_t nFonts = r.U32();
    if (r.bad || nFonts == 0 || nFonts > GLYPH_FILE_MAX_FONTS) return fail("bad font count");
    g_fonts.clear();
    // The default font points at an entry just freed, so it must go too.
    g_defaultFont.reset();
    for (uint32_t i = 0; i < nFonts; ++i) {
        auto f = std::make_unique<FontSize>();
        // Heights can be negative, so the unsigned value is turned back into a signed one.
        f->key.lfHeight = LONG(int32_t(r.U32()));
        f->key.lfWeight = LONG(int32_t(r.U32()));
        const uint8_t* p = r.Take(2 + sizeof f->key.lfFaceName);
        if (!p) return fail("font header cut short");
        f->key.lfItalic = p[0];
        f->key.lfQuality = p[1];
        std::memcpy(f->key.lfFaceName, p + 2, sizeof f->key.lfFaceName);
        // The order of this list is the order of the fields in the file.
        for (LONG* v : {&f->tm.tmHeight, &f->tm.tmAscent, &f->tm.tmDescent, &f->tm.tmInternalLeading,
                        &f->tm.tmExternalLeading, &f->tm.tmAveCharWidth, &f->tm.tmMaxCharWidth, &f->tm.tmWeight})
            *v = LONG(int32_t(r.U32()));
        const uint32_t nGlyphs = r.U32();
        if (r.bad || nGlyphs > GLYPH_FILE_MAX_GLYPHS) return fail("bad glyph count");
        for (uint32_t j = 0; j < nGlyphs; ++j) {
            const char32_t cp = char32_t(r.U32());
            GlyphImage g;
            if (r.bad || !ReadGlyph(r, g)) return fail("bad glyph");
            // If a code point occurs twice, emplace keeps the first image.
            f->glyphs.emplace(cp, std::move(g));
        }
        // A font joins the list only once all its glyphs are read. Moving the pointer leaves the
        // FontSize at its address as the list grows.
        g_fonts.push_back(std::move(f));
    }
    if (r.at != data.size()) return fail("bytes after the last font");
    return true;
}

HFONT CreateFontIndirect(const LOGFONT* plf) {
    if (!plf) return nullptr;
    FontSize* s = FindFont(*plf);
    // The mono flag follows the request, even if the nearest font has the other quality.
    return s ? new Font(s, IsMono(*plf)) : nullptr;
}

// A character the font lacks still gives TRUE, with the fallback image.
BOOL GetGlyphImage(HFONT hFont, char32_t cp, GlyphImage* pOut) {
    Font* font = hFont ? hFont : DefaultFont();
    if (!font || !font->pSize || !pOut) return FALSE;
    *pOut = GlyphFor(*font->pSize, cp);
    return TRUE;
}

// The metrics are those of the baked font chosen, whose height may differ from the one requested.
BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* ptm) {
    if (!hdc || !ptm) return FALSE;
    Font* font = hdc->hFont ? hdc->hFont : DefaultFont();
    if (!font || !font->pSize) return FALSE;
    *ptm = font->pSize->tm;
    return TRUE;
}


}  // namespace gdi
