// A small graphics device interface over in-memory pixels: device contexts
// onto 16-bit surfaces or 32-bit bitmaps, bitmap objects decoded from BMP
// files, pixel reads and writes, stretch copies, fonts and text output.
// Colours are COLORREF (0x00BBGGRR); 16-bit targets are RGB565.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace gdi {

inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;
inline constexpr UINT DT_SINGLELINE = 0x20;
inline constexpr DWORD SRCCOPY = 0x00CC0020;

// Every object handed out by this layer; DeleteObject frees any of them.
struct GdiObject {
    enum Kind { BITMAP_OBJ, FONT_OBJ } kind;
    explicit GdiObject(Kind k) : kind(k) {}
    virtual ~GdiObject() = default;
};
using HGDIOBJ = GdiObject*;

// A decoded bitmap: top-down rows of 0x00RRGGBB pixels.
struct Bitmap : GdiObject {
    Bitmap() : GdiObject(BITMAP_OBJ) {}
    int nWidth = 0, nHeight = 0;
    std::vector<uint32_t> pixels;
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

// --- bitmap files (bmp.cpp) ---
// Loads a BMP file; on failure returns null and sets szError to what is wrong.
HBITMAP LoadBitmapFile(const char* szPath, std::string& szError);
// Decodes BMP bytes already in memory (the loader and the fuzzer use it).
HBITMAP DecodeBitmap(const uint8_t* pData, size_t cb, std::string& szError);

// --- fonts and text (gdifont.cpp) ---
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

}  // namespace gdi
