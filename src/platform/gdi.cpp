// Device contexts, objects, pixels and stretch copies of the gdi layer.
// A context draws into 16-bit pixels lent by a surface, or into the 32-bit
// bitmap selected into a memory context; copies convert between the two.
#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_set>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/cp949.h"
#include "platform/gdi.h"
#include "platform/gdifont.h"

namespace gdi {

namespace {

// Memory contexts made by CreateCompatibleDC and not yet deleted: lives for
// the process. Only these may be deleted; surface contexts belong to surfaces.
std::unordered_set<HDC>& MemoryContexts() {
    static std::unordered_set<HDC> set;
    return set;
}

uint16_t Rgb565Of(uint32_t p) {
    return uint16_t(((p >> 8) & 0xF800) | ((p >> 5) & 0x07E0) | ((p >> 3) & 0x001F));
}

}  // namespace

PixelView PixelsOf(HDC hdc) {
    PixelView v;
    if (!hdc) return v;
    if (hdc->pBits16) {
        if (hdc->nWidth > 0 && hdc->nHeight > 0 && hdc->nPitch >= hdc->nWidth) {
            v.p16 = hdc->pBits16;
            v.nWidth = hdc->nWidth;
            v.nHeight = hdc->nHeight;
            v.nPitch = hdc->nPitch;
        }
    } else if (HBITMAP b = hdc->hBitmap) {
        if (b->nWidth > 0 && b->nHeight > 0 &&
            b->pixels.size() >= size_t(b->nWidth) * size_t(b->nHeight)) {
            v.p32 = b->pixels.data();
            v.nWidth = v.nPitch = b->nWidth;
            v.nHeight = b->nHeight;
        }
    }
    return v;
}

// The text state of a context: the same for every font layer.
int SetBkMode(HDC hdc, int mode) {
    if (!hdc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    int old = hdc->nBkMode;
    hdc->nBkMode = mode;
    return old;
}

COLORREF SetTextColor(HDC hdc, COLORREF c) {
    if (!hdc) return CLR_INVALID;
    COLORREF old = hdc->crText;
    hdc->crText = c & 0xFFFFFF;
    return old;
}

COLORREF SetBkColor(HDC hdc, COLORREF c) {
    if (!hdc) return CLR_INVALID;
    COLORREF old = hdc->crBk;
    hdc->crBk = c & 0xFFFFFF;
    return old;
}

HDC CreateCompatibleDC(HDC) {
    HDC hdc = new (std::nothrow) DC;
    if (!hdc) return nullptr;
    try {
        MemoryContexts().insert(hdc);
    } catch (const std::bad_alloc&) {
        delete hdc;
        return nullptr;
    }
    return hdc;
}

BOOL DeleteDC(HDC hdc) {
    if (!hdc || MemoryContexts().erase(hdc) == 0) return FALSE;
    delete hdc;
    return TRUE;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
    if (!hdc || !h) return nullptr;
    if (h->kind == GdiObject::BITMAP_OBJ) {
        // Only memory contexts hold bitmaps; a surface context has its pixels.
        if (hdc->pBits16) return nullptr;
        HGDIOBJ old = hdc->hBitmap;
        hdc->hBitmap = static_cast<HBITMAP>(h);
        hdc->nWidth = hdc->hBitmap->nWidth;
        hdc->nHeight = hdc->hBitmap->nHeight;
        hdc->nPitch = hdc->hBitmap->nWidth;
        return old;
    }
    HGDIOBJ old = hdc->hFont;
    hdc->hFont = static_cast<HFONT>(h);
    return old;
}

BOOL DeleteObject(HGDIOBJ h) {
    if (!h) return FALSE;
    // An object still selected into a memory context stays, as in GDI.
    for (HDC hdc : MemoryContexts())
        if (static_cast<HGDIOBJ>(hdc->hBitmap) == h || static_cast<HGDIOBJ>(hdc->hFont) == h)
            return FALSE;
    delete h;
    return TRUE;
}

int GetObject(HGDIOBJ h, int cb, void* pv) {
    if (!h || h->kind != GdiObject::BITMAP_OBJ) return 0;
    if (!pv) return int(sizeof(BITMAP));
    if (cb < int(sizeof(BITMAP))) return 0;
    const auto* b = static_cast<const Bitmap*>(h);
    BITMAP bm{b->nWidth, b->nHeight};
    std::memcpy(pv, &bm, sizeof bm);
    return int(sizeof bm);
}

COLORREF GetPixel(HDC hdc, int x, int y) {
    PixelView v = PixelsOf(hdc);
    if (!v.Valid() || x < 0 || y < 0 || x >= v.nWidth || y >= v.nHeight) return CLR_INVALID;
    const size_t i = size_t(y) * size_t(v.nPitch) + size_t(x);
    return v.p16 ? ColorFrom565(v.p16[i]) : ColorOf(v.p32[i]);
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF c) {
    PixelView v = PixelsOf(hdc);
    if (!v.Valid() || x < 0 || y < 0 || x >= v.nWidth || y >= v.nHeight) return CLR_INVALID;
    const size_t i = size_t(y) * size_t(v.nPitch) + size_t(x);
    if (v.p16) {
        v.p16[i] = ColorTo565(c);
        return ColorFrom565(v.p16[i]);  // the colour the pixel really got
    }
    v.p32[i] = RgbOf(c) & 0xFFFFFF;
    return ColorOf(v.p32[i]);
}

namespace {

// One row of 0x00RRGGBB pixels to RGB565, the conversion every picture goes
// through once when it is loaded: a vector of pixels at a time, 8 with SSE2
// (baseline x86-64), 16 with AVX2, chosen at start-up. Each vector gives
// exactly Rgb565Of: red is shifted up to the sign bit and back, so each
// 32-bit result is its 16-bit value sign-extended and the signed pack keeps it.
using Rgb565RowFn = void (*)(uint16_t*, const uint32_t*, size_t);

void Rgb565RowTail(uint16_t* dst, const uint32_t* src, size_t i, size_t n) {
    for (; i < n; ++i) dst[i] = Rgb565Of(src[i]);
}

#if defined(__x86_64__)
inline __m128i Rgb565OfSse2(__m128i p) {
    const __m128i r = _mm_and_si128(_mm_srai_epi32(_mm_slli_epi32(p, 8), 16), _mm_set1_epi32(int(0xFFFFF800)));
    const __m128i g = _mm_and_si128(_mm_srli_epi32(p, 5), _mm_set1_epi32(0x07E0));
    const __m128i b = _mm_and_si128(_mm_srli_epi32(p, 3), _mm_set1_epi32(0x001F));
    return _mm_or_si128(r, _mm_or_si128(g, b));
}

void Rgb565RowSse2(uint16_t* dst, const uint32_t* src, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packs_epi32(Rgb565OfSse2(a), Rgb565OfSse2(b)));
    }
    Rgb565RowTail(dst, src, i, n);
}

__attribute__((target("avx2"))) inline __m256i Rgb565OfAvx2(__m256i p) {
    const __m256i r =
        _mm256_and_si256(_mm256_srai_epi32(_mm256_slli_epi32(p, 8), 16), _mm256_set1_epi32(int(0xFFFFF800)));
    const __m256i g = _mm256_and_si256(_mm256_srli_epi32(p, 5), _mm256_set1_epi32(0x07E0));
    const __m256i b = _mm256_and_si256(_mm256_srli_epi32(p, 3), _mm256_set1_epi32(0x001F));
    return _mm256_or_si256(r, _mm256_or_si256(g, b));
}

__attribute__((target("avx2"))) void Rgb565RowAvx2(uint16_t* dst, const uint32_t* src, size_t n) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 8));
        // The pack works within each 128-bit half; the permute puts the
        // four groups of four pixels back in order.
        const __m256i packed = _mm256_packs_epi32(Rgb565OfAvx2(a), Rgb565OfAvx2(b));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_permute4x64_epi64(packed, 0xD8));
    }
    Rgb565RowTail(dst, src, i, n);
}

Rgb565RowFn PickRgb565Row() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? Rgb565RowAvx2 : Rgb565RowSse2;
}
#else
void Rgb565RowPlain(uint16_t* dst, const uint32_t* src, size_t n) { Rgb565RowTail(dst, src, 0, n); }
Rgb565RowFn PickRgb565Row() { return Rgb565RowPlain; }
#endif

// Chosen once, before main (tests may choose the baseline one).
Rgb565RowFn Rgb565Row = PickRgb565Row();

// One destination row from source pixels sp[cols[i]] (cols == nullptr: the
// run starting at sp), converted between the pixel kinds; the kind test is
// outside the pixel loop so that each loop is a plain conversion.
template <typename D, typename S>
void StretchRow(D* dp, const S* sp, const int* cols, size_t n) {
    auto conv = [](S p) -> D {
        if constexpr (sizeof(D) == 2 && sizeof(S) == 4) return Rgb565Of(p);
        else if constexpr (sizeof(D) == 2) return p;
        else if constexpr (sizeof(S) == 4) return p & 0xFFFFFF;
        else return RgbOf(ColorFrom565(p));
    };
    if constexpr (sizeof(D) == 2 && sizeof(S) == 4) {
        if (!cols) return Rgb565Row(dp, sp, n);
    }
    if (!cols) {
        for (size_t i = 0; i < n; ++i) dp[i] = conv(sp[i]);
    } else {
        for (size_t i = 0; i < n; ++i) dp[i] = conv(sp[cols[i]]);
    }
}

}  // namespace

void UseBaselineRowsForTest(bool bBaseline) {
#if defined(__x86_64__)
    Rgb565Row = bBaseline ? Rgb565RowSse2 : PickRgb565Row();
#else
    (void)bBaseline;
#endif
}

BOOL StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc,
                int ySrc, int wSrc, int hSrc, DWORD rop) {
    if (rop != SRCCOPY || wDest <= 0 || hDest <= 0 || wSrc <= 0 || hSrc <= 0) return FALSE;
    PixelView s = PixelsOf(hdcSrc), d = PixelsOf(hdcDest);
    if (!d.Valid() || !s.Valid()) return FALSE;

    // Destination pixels that fall outside either context are left alone;
    // each remaining one takes the nearest source pixel. The columns whose
    // source lies inside form one run, since the mapping only grows.
    int64_t x0 = std::max<int64_t>(xDest, 0);
    const int64_t y0 = std::max<int64_t>(yDest, 0);
    int64_t x1 = std::min<int64_t>(int64_t(xDest) + wDest, d.nWidth);
    const int64_t y1 = std::min<int64_t>(int64_t(yDest) + hDest, d.nHeight);
    auto srcCol = [&](int64_t x) { return xSrc + (x - xDest) * wSrc / wDest; };
    while (x0 < x1 && srcCol(x0) < 0) ++x0;
    while (x0 < x1 && srcCol(x1 - 1) >= s.nWidth) --x1;
    if (x0 >= x1 || y0 >= y1) return TRUE;

    // A copy of the same width reads one run of source pixels per row;
    // any other width looks its columns up in a table.
    const size_t n = size_t(x1 - x0);
    const bool bSameWidth = wSrc == wDest;
    std::vector<int> cols;
    if (!bSameWidth) {
        try {
            cols.resize(n);
        } catch (const std::bad_alloc&) {
            return FALSE;
        }
        const int64_t sx0 = srcCol(x0);
        for (size_t i = 0; i < n; ++i) cols[i] = int(srcCol(x0 + int64_t(i)) - sx0);
    }
    const size_t sx0 = size_t(srcCol(x0));
    const int* pCols = bSameWidth ? nullptr : cols.data();

    for (int64_t y = y0; y < y1; ++y) {
        const int64_t sy = ySrc + (y - yDest) * hSrc / hDest;
        if (sy < 0 || sy >= s.nHeight) continue;
        const size_t so = size_t(sy) * size_t(s.nPitch) + sx0;
        const size_t dofs = size_t(y) * size_t(d.nPitch) + size_t(x0);
        if (d.p16 && s.p32) StretchRow(d.p16 + dofs, s.p32 + so, pCols, n);
        else if (d.p16) StretchRow(d.p16 + dofs, s.p16 + so, pCols, n);
        else if (s.p32) StretchRow(d.p32 + dofs, s.p32 + so, pCols, n);
        else StretchRow(d.p32 + dofs, s.p16 + so, pCols, n);
    }
    return TRUE;
}

}  // namespace gdi
