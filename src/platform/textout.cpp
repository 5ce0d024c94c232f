// Text output, written once over whatever font layer the build has (FreeType
// through fontconfig on the desktop, the baked glyph file in the browser):
// the font layer gives a font's metrics and its glyphs, this draws them. The
// cell behind opaque text is filled; each glyph is placed from the pen on the
// baseline and its coverage blended into the target.
//
// Kept lines: crisp text on 16-bit pixels (the text box and the choice list,
// drawn again every frame) writes each pixel it touches with the text or the
// background colour alone, whatever was below. Such a line is kept as the
// runs of pixels it writes, by everything that decides them (font, colours,
// mode, place, clip, text); drawn again, it is written from its runs: a few
// stores instead of a walk through its glyphs. That keeps a busy frame within
// a quarter of what SDL2's blitters take for the same layers (bench/run).
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp949.h"
#include "platform/gdi.h"
#include "platform/gdifont.h"

namespace gdi {

namespace {

// Clip box in pixels, right and bottom exclusive.
struct Box {
    long long left, top, right, bottom;
    bool Empty() const { return left >= right || top >= bottom; }
};

// A run of pixels a kept line writes: on row y from x, n pixels, their
// values the next n of the line's pixels.
struct Run {
    int y, x, n;
};

// A line of crisp text as drawn, and what it wrote.
struct KeptLine {
    const FontSize* pSize;
    COLORREF crText, crBk;
    int nBkMode;
    long long x, y;
    Box clip;
    std::string text;
    std::vector<Run> runs;
    std::vector<uint16_t> pixels;
};
// Kept lines: for the process, emptied by ClearTextCache and whenever it
// holds MAX_KEPT_LINES (a box shows six lines, a choice list a few dozen
// characters; pages and choices come and go). Frames draw the same lines in
// the same order, so a search starts after the line found last.
std::vector<KeptLine> g_kept;
constexpr size_t MAX_KEPT_LINES = 256;
size_t g_nNextLook = 0;

bool SameLine(const KeptLine& l, const Font& font, const DC& dc, long long x, long long y, const Box& clip,
              std::string_view text) {
    return l.pSize == font.pSize && l.crText == dc.crText && l.crBk == dc.crBk && l.nBkMode == dc.nBkMode &&
           l.x == x && l.y == y && l.clip.left == clip.left && l.clip.top == clip.top && l.clip.right == clip.right &&
           l.clip.bottom == clip.bottom && l.text == text;
}

// Where the drawing goes: the target's pixels; while a line is to be kept,
// also a mask over the box it may write (area), of the pixels it wrote.
// bKeepable goes false once a pixel is blended, which a kept line cannot hold.
struct Pen {
    const PixelView& t;
    bool bKeepable;
    Box area{};
    std::vector<uint8_t> mask;
    void Mark(long long y, long long x0, long long x1) {
        if (!bKeepable) return;
        std::fill(mask.begin() + (y - area.top) * (area.right - area.left) + (x0 - area.left),
                  mask.begin() + (y - area.top) * (area.right - area.left) + (x1 - area.left), 1);
    }
};

void FillBox(Pen& pen, const Box& b, COLORREF c) {
    const PixelView& t = pen.t;
    const uint16_t v16 = ColorTo565(c);
    const uint32_t v32 = RgbOf(c);
    for (long long y = b.top; y < b.bottom; ++y) {
        if (t.p16) {
            std::fill(t.p16 + y * t.nPitch + b.left, t.p16 + y * t.nPitch + b.right, v16);
            pen.Mark(y, b.left, b.right);
        } else {
            std::fill(t.p32 + y * t.nPitch + b.left, t.p32 + y * t.nPitch + b.right, v32);
        }
    }
}

// The part of a glyph's box at (x0, y0) inside the clip.
Box GlyphBox(const Box& clip, const GlyphImage& g, long long x0, long long y0) {
    return Box{std::max(x0, clip.left), std::max(y0, clip.top), std::min(x0 + g.nWidth, clip.right),
               std::min(y0 + g.nHeight, clip.bottom)};
}

void DrawGlyph(Pen& pen, const Box& clip, const GlyphImage& g, long long x0, long long y0, COLORREF cr) {
    const PixelView& t = pen.t;
    const Box b = GlyphBox(clip, g, x0, y0);
    const uint16_t v16 = ColorTo565(cr);
    const uint32_t v32 = RgbOf(cr);
    for (long long y = b.top; y < b.bottom; ++y) {
        const uint8_t* row = &g.coverage[size_t(y - y0) * size_t(g.nWidth)];
        for (long long x = b.left; x < b.right; ++x) {
            const int a = row[x - x0];
            if (a == 0) continue;
            if (t.p32) {
                uint32_t& p = t.p32[y * t.nPitch + x];
                p = a == 255 ? v32 : RgbOf(Blend(ColorOf(p), cr, a));
                continue;
            }
            uint16_t& p = t.p16[y * t.nPitch + x];
            if (a != 255) {
                p = ColorTo565(Blend(ColorFrom565(p), cr, a));
                pen.bKeepable = false;
                continue;
            }
            p = v16;
            pen.Mark(y, x, x + 1);
        }
    }
}

// What a line wrote, from its mask: runs of written pixels and their values.
void KeepWritten(const Pen& pen, KeptLine& l) {
    const Box& a = pen.area;
    const long long w = a.right - a.left;
    for (long long y = a.top; y < a.bottom; ++y) {
        const uint8_t* m = &pen.mask[size_t((y - a.top) * w)];
        for (long long x = 0; x < w;) {
            if (!m[x]) {
                ++x;
                continue;
            }
            const long long x0 = x;
            while (x < w && m[x]) ++x;
            l.runs.push_back(Run{int(y), int(a.left + x0), int(x - x0)});
            const uint16_t* p = pen.t.p16 + y * pen.t.nPitch + a.left;
            l.pixels.insert(l.pixels.end(), p + x0, p + x);
        }
    }
}

void WriteKept(const PixelView& t, const KeptLine& l) {
    const uint16_t* from = l.pixels.data();
    for (const Run& r : l.runs) {
        std::memcpy(t.p16 + size_t(r.y) * size_t(t.nPitch) + size_t(r.x), from, size_t(r.n) * sizeof(uint16_t));
        from += r.n;
    }
}

// Code page 949 text with its cell's top-left at (x, y), clipped to the
// context and, when given, to prc. Returns the font's line height, or -1.
int DrawString(HDC hdc, long long x, long long y, std::string_view text, const RECT* prc) {
    Font* font = hdc->hFont ? hdc->hFont : DefaultFont();
    if (!font || !font->pSize) return -1;
    const TEXTMETRIC& tm = FontMetrics(*font);
    const PixelView t = PixelsOf(hdc);
    Box clip{0, 0, t.nWidth, t.nHeight};
    if (prc) {
        clip.left = std::max<long long>(clip.left, prc->left);
        clip.top = std::max<long long>(clip.top, prc->top);
        clip.right = std::min<long long>(clip.right, prc->right);
        clip.bottom = std::min<long long>(clip.bottom, prc->bottom);
    }
    if (text.empty() || !t.Valid() || clip.Empty()) return tm.tmHeight;

    const bool bKeep = t.p16 && font->bMono;
    if (bKeep) {
        for (size_t i = 0; i < g_kept.size(); ++i) {
            const size_t nAt = (g_nNextLook + i) % g_kept.size();
            if (!SameLine(g_kept[nAt], *font, *hdc, x, y, clip, text)) continue;
            g_nNextLook = nAt + 1;
            WriteKept(t, g_kept[nAt]);
            return tm.tmHeight;
        }
    }

    const std::u32string u = Cp949ToUtf32(text);
    // Glyphs stay valid: the font layers never move or free them.
    std::vector<const GlyphImage*> glyphs;
    glyphs.reserve(u.size());
    long long width = 0;
    for (char32_t cp : u) {
        glyphs.push_back(&FontGlyph(*font, cp));
        width += glyphs.back()->nAdvance;
    }
    const long long baseline = y + tm.tmAscent;
    const Box cell{std::max(x, clip.left), std::max(y, clip.top), std::min(x + width, clip.right),
                   std::min(y + tm.tmHeight, clip.bottom)};
    const bool bCell = hdc->nBkMode == OPAQUE && !cell.Empty();

    Pen pen{t, bKeep, {}, {}};
    if (bKeep) {  // the box the line may write: its cell and its glyphs
        Box& a = pen.area;
        a = bCell ? cell : Box{clip.right, clip.bottom, clip.left, clip.top};
        long long at = x;
        for (const GlyphImage* g : glyphs) {
            const Box b = GlyphBox(clip, *g, at + g->nLeft, baseline - g->nTop);
            at += g->nAdvance;
            if (g->nWidth <= 0 || g->nHeight <= 0 || b.Empty()) continue;
            a = Box{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                    std::max(a.bottom, b.bottom)};
        }
        try {
            if (!a.Empty()) pen.mask.assign(size_t((a.right - a.left) * (a.bottom - a.top)), 0);
        } catch (const std::bad_alloc&) {
            pen.bKeepable = false;  // drawn all the same, only not kept
        }
        if (a.Empty()) pen.bKeepable = false;  // it writes nothing
    }
    if (bCell) FillBox(pen, cell, hdc->crBk);
    long long at = x;
    for (const GlyphImage* g : glyphs) {
        if (g->nWidth > 0 && g->nHeight > 0) DrawGlyph(pen, clip, *g, at + g->nLeft, baseline - g->nTop, hdc->crText);
        at += g->nAdvance;
    }
    if (bKeep && pen.bKeepable) {
        try {
            KeptLine l{font->pSize, hdc->crText, hdc->crBk, hdc->nBkMode, x, y, clip, std::string(text), {}, {}};
            KeepWritten(pen, l);
            if (g_kept.size() >= MAX_KEPT_LINES) ClearTextCache();
            g_kept.push_back(std::move(l));
        } catch (const std::bad_alloc&) {
            // No memory to keep the line: it is drawn all the same.
        }
    }
    return tm.tmHeight;
}

}  // namespace

void ClearTextCache() {
    g_kept.clear();
    g_nNextLook = 0;
}

BOOL TextOut(HDC hdc, int x, int y, const char* psz, int cch) { return ExtTextOut(hdc, x, y, 0, nullptr, psz, cch); }

BOOL ExtTextOut(HDC hdc, int x, int y, UINT fuOptions, const RECT* prc, const char* psz, int cch) {
    if (!hdc || cch < 0 || (cch > 0 && !psz) || ((fuOptions & ETO_CLIPPED) && !prc)) return FALSE;
    const RECT* prcClip = (fuOptions & ETO_CLIPPED) ? prc : nullptr;
    return DrawString(hdc, x, y, std::string_view(psz ? psz : "", size_t(cch)), prcClip) >= 0 ? TRUE : FALSE;
}

int DrawText(HDC hdc, const char* psz, int cch, RECT* prc, UINT) {
    // Every format draws one line at the rectangle's top-left.
    if (!hdc || !prc || !psz || cch < -1) return 0;
    const size_t n = cch == -1 ? std::strlen(psz) : size_t(cch);
    const int h = DrawString(hdc, prc->left, prc->top, std::string_view(psz, n), prc);
    return h >= 0 ? h : 0;
}

BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* ptm) {
    if (!hdc || !ptm) return FALSE;
    Font* font = hdc->hFont ? hdc->hFont : DefaultFont();
    if (!font || !font->pSize) return FALSE;
    *ptm = FontMetrics(*font);
    return TRUE;
}

BOOL GetGlyphImage(HFONT hFont, char32_t cp, GlyphImage* pOut) {
    Font* font = hFont ? hFont : DefaultFont();
    if (!font || !font->pSize || !pOut) return FALSE;
    *pOut = FontGlyph(*font, cp);
    return TRUE;
}

}  // namespace gdi
