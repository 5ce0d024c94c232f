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

struct FontSize : BakedFont {
    explicit FontSize(BakedFont&& b) : BakedFont(std::move(b)) {}
};

namespace {

// The baked fonts: read by LoadGlyphFile, kept to the process's end.
std::vector<std::unique_ptr<FontSize>> g_fonts;
std::unique_ptr<Font> g_defaultFont;

bool SameFace(const LOGFONT& a, const LOGFONT& b) {
    return strncmp(a.lfFaceName, b.lfFaceName, sizeof a.lfFaceName) == 0;
}

bool IsMono(const LOGFONT& lf) { return lf.lfQuality == DRAFT_QUALITY; }

// The baked font for a request: the exact one, else the nearest height of
// the same quality (the same face first), else any.
FontSize* FindFont(const LOGFONT& lf) {
    FontSize* best = nullptr;
    long bestScore = 0;
    for (auto& f : g_fonts) {
        const LOGFONT& k = f->key;
        long score = std::labs(long(k.lfHeight) - long(lf.lfHeight)) * 4;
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

const GlyphImage& GlyphFor(const FontSize& s, char32_t cp) {
    static const GlyphImage empty;
    auto it = s.glyphs.find(cp);
    if (it == s.glyphs.end()) it = s.glyphs.find(U'\uFFFD');
    return it == s.glyphs.end() ? empty : it->second;
}

// Sets one pixel to colour c at coverage a (1..255).
void Plot(const PixelView& t, long long x, long long y, COLORREF c, int a) {
    if (t.p16) {
        uint16_t& p = t.p16[y * t.nPitch + x];
        p = a == 255 ? ColorTo565(c) : ColorTo565(Blend(ColorFrom565(p), c, a));
    } else {
        uint32_t& p = t.p32[y * t.nPitch + x];
        p = a == 255 ? RgbOf(c) : RgbOf(Blend(ColorOf(p), c, a));
    }
}

}  // namespace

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
    if (text.empty() || (!t.p16 && !t.p32) || cl >= cr || ct >= cb) return s.tm.tmHeight;
    TouchPixels(hdc, true);
    const std::u32string u = Cp949ToUtf32(text);
    std::vector<const GlyphImage*> glyphs;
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
    std::vector<BakedFont> fonts;
    size_t nAt = 0;
    std::string szWhat;
    if (!ReadGlyphFile(data.data(), data.size(), fonts, nAt, szWhat)) {
        szError = std::string(szPath) + ":" + std::to_string(nAt) + ": " + szWhat;
        return false;
    }
    g_defaultFont.reset();
    g_fonts.clear();
    for (BakedFont& f : fonts) g_fonts.push_back(std::make_unique<FontSize>(std::move(f)));
    return true;
}

HFONT CreateFontIndirect(const LOGFONT* plf) {
    if (!plf) return nullptr;
    FontSize* s = FindFont(*plf);
    return s ? new Font(s, IsMono(*plf)) : nullptr;
}

BOOL GetGlyphImage(HFONT hFont, char32_t cp, GlyphImage* pOut) {
    Font* font = hFont ? hFont : DefaultFont();
    if (!font || !font->pSize || !pOut) return FALSE;
    *pOut = GlyphFor(*font->pSize, cp);
    return TRUE;
}

BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* ptm) {
    if (!hdc || !ptm) return FALSE;
    Font* font = hdc->hFont ? hdc->hFont : DefaultFont();
    if (!font || !font->pSize) return FALSE;
    *ptm = font->pSize->tm;
    return TRUE;
}


}  // namespace gdi
