// A small graphics device interface over in-memory pixels: device contexts
// onto 16-bit surfaces or 32-bit bitmaps, bitmap objects decoded from BMP
// files, pixel reads and writes, stretch copies, fonts and text output.
// Colours are COLORREF (0x00BBGGRR); 16-bit targets are RGB565.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/types.h"

namespace gdi {

inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;
inline constexpr UINT DT_SINGLELINE = 0x20;
inline constexpr UINT ETO_CLIPPED = 0x0004;
inline constexpr DWORD SRCCOPY = 0x00CC0020;

// Every object handed out by this layer; DeleteObject frees any of them.
struct GdiObject {
    enum Kind { BITMAP_OBJ, FONT_OBJ } kind;
    explicit GdiObject(Kind k) : kind(k) {}
    virtual ~GdiObject() = default;
};
using HGDIOBJ = GdiObject*;

// An allocator for pixel vectors that are written whole once made: resize()
// leaves the new pixels as the memory came, which with bZeroed is calloc's
// (all zero, and without a write when the memory is a fresh mapping), and
// otherwise unset, for a writer that sets every one before any is read.
template <typename T, bool bZeroed>
struct PixelAllocator {
    using value_type = T;
    template <typename U>
    struct rebind {
        using other = PixelAllocator<U, bZeroed>;
    };
    PixelAllocator() = default;
    template <typename U>
    PixelAllocator(const PixelAllocator<U, bZeroed>&) {}
    T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        void* p = bZeroed ? std::calloc(n, sizeof(T)) : std::malloc(n * sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { std::free(p); }
    // Made without a value: pixels are left as the memory holds them (a
    // trivial type's objects begin with the storage, so calloc's zeros stay
    // well defined); other calls take the usual way.
    template <typename U>
    void construct(U* p) {
        if constexpr (!std::is_trivially_default_constructible_v<U>) ::new (static_cast<void*>(p)) U;
    }
    friend bool operator==(const PixelAllocator&, const PixelAllocator&) { return true; }
};

// A decoded bitmap: top-down rows of 0x00RRGGBB pixels.
struct Bitmap : GdiObject {
    Bitmap() : GdiObject(BITMAP_OBJ) {}
    int nWidth = 0, nHeight = 0;
    std::vector<uint32_t, PixelAllocator<uint32_t, false>> pixels;  // resize leaves them unset
};
using HBITMAP = Bitmap*;

struct Font;  // defined by the font layer
using HFONT = Font*;

struct BITMAP {  // what GetObject reports
    LONG bmWidth, bmHeight;
};

// A device context. It draws either into 16-bit pixels lent by a surface
// (pBits16) or into the bitmap selected into a memory context (hBitmap).
struct DC {
    uint16_t* pBits16 = nullptr;
    int nWidth = 0, nHeight = 0, nPitch = 0;  // pitch in pixels
    HBITMAP hBitmap = nullptr;                // memory contexts
    HFONT hFont = nullptr;
    COLORREF crText = 0;           // black
    COLORREF crBk = 0xFFFFFF;      // white
    int nBkMode = OPAQUE;
};
using HDC = DC*;

// What a context draws on, as one view over either pixel kind: 16-bit
// surface pixels, or a memory context's bitmap of 0x00RRGGBB pixels. Not
// Valid() when it has neither or they make no picture.
struct PixelView {
    uint16_t* p16 = nullptr;
    uint32_t* p32 = nullptr;
    int nWidth = 0, nHeight = 0, nPitch = 0;  // pitch in pixels
    bool Valid() const { return (p16 || p32) && nWidth > 0 && nHeight > 0; }
};
PixelView PixelsOf(HDC hdc);

// Bitmap pixels are 0x00RRGGBB; COLORREF is 0x00BBGGRR.
inline uint32_t RgbOf(COLORREF c) {
    return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}
inline COLORREF ColorOf(uint32_t p) { return RGB(BYTE(p >> 16), BYTE(p >> 8), BYTE(p)); }
// over laid on under at coverage a (0..255), each channel rounded.
inline COLORREF Blend(COLORREF under, COLORREF over, int a) {
    auto mix = [a](int u, int o) { return BYTE((u * (255 - a) + o * a + 127) / 255); };
    return RGB(mix(GetRValue(under), GetRValue(over)), mix(GetGValue(under), GetGValue(over)),
               mix(GetBValue(under), GetBValue(over)));
}

inline uint16_t ColorTo565(COLORREF c) {
    return uint16_t(((GetRValue(c) >> 3) << 11) | ((GetGValue(c) >> 2) << 5) | (GetBValue(c) >> 3));
}
inline COLORREF ColorFrom565(uint16_t p) {
    BYTE r = BYTE((p >> 11) & 0x1F), g = BYTE((p >> 5) & 0x3F), b = BYTE(p & 0x1F);
    return RGB(BYTE((r << 3) | (r >> 2)), BYTE((g << 2) | (g >> 4)), BYTE((b << 3) | (b >> 2)));
}

// --- contexts, objects, pixels (gdi.cpp) ---
HDC CreateCompatibleDC(HDC hdc);  // a memory context; hdc may be null
BOOL DeleteDC(HDC hdc);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);  // returns the object it displaced
BOOL DeleteObject(HGDIOBJ h);
int GetObject(HGDIOBJ h, int cb, void* pv);  // BITMAP for bitmaps
COLORREF GetPixel(HDC hdc, int x, int y);
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF c);
BOOL StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc,
                int ySrc, int wSrc, int hSrc, DWORD rop);
// Test hook: 32-bit to 16-bit rows by the baseline x86-64 code even where AVX2 runs.
void UseBaselineRowsForTest(bool bBaseline);

// --- bitmap files (bmp.cpp) ---
// Loads a BMP file; on failure returns null and sets szError to what is wrong.
HBITMAP LoadBitmapFile(const char* szPath, std::string& szError);
// Decodes BMP bytes already in memory (the loader and the fuzzer use it).
HBITMAP DecodeBitmap(const uint8_t* pData, size_t cb, std::string& szError);

// --- fonts (gdifont.cpp, or the browser's webfont.cpp) and text (textout.cpp) ---
struct LOGFONT {
    LONG lfHeight, lfWidth, lfEscapement, lfOrientation, lfWeight;
    BYTE lfItalic, lfUnderline, lfStrikeOut, lfCharSet, lfOutPrecision, lfClipPrecision,
        lfQuality, lfPitchAndFamily;
    char lfFaceName[32];  // code page 949
};
struct TEXTMETRIC {
    LONG tmHeight, tmAscent, tmDescent, tmInternalLeading, tmExternalLeading, tmAveCharWidth,
        tmMaxCharWidth, tmWeight;
};
HFONT CreateFontIndirect(const LOGFONT* plf);
BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* ptm);
int SetBkMode(HDC hdc, int mode);
COLORREF SetTextColor(HDC hdc, COLORREF c);
COLORREF SetBkColor(HDC hdc, COLORREF c);
BOOL TextOut(HDC hdc, int x, int y, const char* psz, int cch);    // code page 949 bytes
int DrawText(HDC hdc, const char* psz, int cch, RECT* prc, UINT uFormat);  // cch -1: NUL-terminated
// TextOut clipped to *prc when fuOptions has ETO_CLIPPED.
BOOL ExtTextOut(HDC hdc, int x, int y, UINT fuOptions, const RECT* prc, const char* psz, int cch);
// Forgets the lines text output keeps (for measurements, and when fonts go).
void ClearTextCache();

}  // namespace gdi
