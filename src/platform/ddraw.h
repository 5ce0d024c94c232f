// The display surface layer: DirectDraw-style objects over in-memory RGB565
// pixels. Blits are done in software (copy, nearest-pixel stretch, colour fill,
// source colour key); a clipper cuts blits to the destination surface; a
// flipping primary/back pair shows its visible half through the Device.
// Objects are reference-counted like COM objects: the last Release deletes.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/gdi.h"
#include "platform/types.h"
#include "platform/win.h"

namespace ddraw {

using ULONG = uint32_t;

// --- result codes ---
inline constexpr HRESULT DD_OK = 0;
inline constexpr HRESULT E_FAIL = HRESULT(0x80004005);
inline constexpr HRESULT DDERR_GENERIC = E_FAIL;
inline constexpr HRESULT DDERR_INVALIDPARAMS = HRESULT(0x80070057);
inline constexpr HRESULT DDERR_OUTOFMEMORY = HRESULT(0x8007000E);
inline constexpr HRESULT DDERR_INVALIDRECT = HRESULT(0x88760001);
inline constexpr HRESULT DDERR_WASSTILLDRAWING = HRESULT(0x88760002);
inline constexpr HRESULT DDERR_SURFACEBUSY = HRESULT(0x88760003);
inline constexpr HRESULT DDERR_NOTLOCKED = HRESULT(0x88760004);
inline constexpr HRESULT DDERR_NOCOLORKEY = HRESULT(0x88760005);
inline constexpr HRESULT DDERR_NOTFLIPPABLE = HRESULT(0x88760006);
inline constexpr HRESULT DDERR_NOTFOUND = HRESULT(0x88760007);
inline constexpr HRESULT DDERR_INVALIDMODE = HRESULT(0x88760008);
inline constexpr HRESULT DDERR_NOEXCLUSIVEMODE = HRESULT(0x88760009);
inline constexpr HRESULT DDERR_NOCOOPERATIVELEVELSET = HRESULT(0x8876000A);
inline constexpr HRESULT DDERR_PRIMARYSURFACEALREADYEXISTS = HRESULT(0x8876000B);
inline constexpr HRESULT DDERR_NOHWND = HRESULT(0x8876000C);
inline constexpr HRESULT DDERR_DCALREADYCREATED = HRESULT(0x8876000D);
inline constexpr HRESULT DDERR_NODC = HRESULT(0x8876000E);

// --- flags ---
inline constexpr DWORD DDSCL_FULLSCREEN = 0x0001;
inline constexpr DWORD DDSCL_ALLOWREBOOT = 0x0002;
inline constexpr DWORD DDSCL_NORMAL = 0x0008;
inline constexpr DWORD DDSCL_EXCLUSIVE = 0x0010;

inline constexpr DWORD DDSD_CAPS = 0x0001;
inline constexpr DWORD DDSD_HEIGHT = 0x0002;
inline constexpr DWORD DDSD_WIDTH = 0x0004;
inline constexpr DWORD DDSD_PITCH = 0x0008;
inline constexpr DWORD DDSD_BACKBUFFERCOUNT = 0x0020;
inline constexpr DWORD DDSD_LPSURFACE = 0x0800;
inline constexpr DWORD DDSD_PIXELFORMAT = 0x1000;

inline constexpr DWORD DDSCAPS_BACKBUFFER = 0x0004;
inline constexpr DWORD DDSCAPS_COMPLEX = 0x0008;
inline constexpr DWORD DDSCAPS_FLIP = 0x0010;
inline constexpr DWORD DDSCAPS_FRONTBUFFER = 0x0020;
inline constexpr DWORD DDSCAPS_OFFSCREENPLAIN = 0x0040;
inline constexpr DWORD DDSCAPS_PRIMARYSURFACE = 0x0200;
inline constexpr DWORD DDSCAPS_SYSTEMMEMORY = 0x0800;
inline constexpr DWORD DDSCAPS_VIDEOMEMORY = 0x4000;

inline constexpr DWORD DDBLT_COLORFILL = 0x0400;
inline constexpr DWORD DDBLT_KEYSRC = 0x8000;
inline constexpr DWORD DDBLT_WAIT = 0x01000000;
inline constexpr DWORD DDFLIP_WAIT = 0x0001;
inline constexpr DWORD DDLOCK_WAIT = 0x0001;
inline constexpr DWORD DDLOCK_READONLY = 0x0010;  // the pixels are only read
inline constexpr DWORD DDCKEY_SRCBLT = 0x0008;
inline constexpr DWORD DDPF_RGB = 0x0040;

// Largest surface: either side and the pixel count; and the pixels of all
// live surfaces together (256 MiB), so that no story can exhaust memory.
inline constexpr int DD_MAX_SIDE = 16384;
inline constexpr int64_t DD_MAX_PIXELS = 16 * 1024 * 1024;
inline constexpr int64_t DD_MAX_TOTAL_PIXELS = 128 * 1024 * 1024;

// --- records ---
struct DDSCAPS {
    DWORD dwCaps;
};
struct DDPIXELFORMAT {
    DWORD dwSize, dwFlags, dwRGBBitCount, dwRBitMask, dwGBitMask, dwBBitMask;
};
struct DDCOLORKEY {
    DWORD dwColorSpaceLowValue, dwColorSpaceHighValue;
};
struct DDSURFACEDESC {
    DWORD dwSize, dwFlags, dwHeight, dwWidth;
    LONG lPitch;  // bytes
    DWORD dwBackBufferCount;
    void* lpSurface;
    DDCOLORKEY ddckCKSrcBlt;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS ddsCaps;
};
struct DDBLTFX {
    DWORD dwSize;
    DWORD dwFillColor;  // raw pixel value; masked to 16 bits
};

class IDirectDraw;

class IDirectDrawClipper {
public:
    ULONG AddRef();
    ULONG Release();
    HRESULT SetHWnd(DWORD dwFlags, win::HWND hWnd);

private:
    friend class IDirectDraw;
    IDirectDrawClipper() = default;
    ~IDirectDrawClipper() = default;
    ULONG m_cRef = 1;
    win::HWND m_hWnd = nullptr;
};

class IDirectDrawSurface final {
public:
    ULONG AddRef();
    // The attached back buffer belongs to its primary: its Release only
    // counts, and it goes when the primary goes.
    ULONG Release();

    // Rectangles: null means the whole surface. Flags 0 copies (stretching
    // where the sizes differ), DDBLT_KEYSRC skips source pixels of the
    // source's key, DDBLT_COLORFILL fills with lpFx->dwFillColor.
    HRESULT Blt(const RECT* lpDestRect, IDirectDrawSurface* lpSrc, const RECT* lpSrcRect,
                DWORD dwFlags, const DDBLTFX* lpFx);
    HRESULT Flip(IDirectDrawSurface* lpOverride, DWORD dwFlags);
    HRESULT GetAttachedSurface(const DDSCAPS* lpCaps, IDirectDrawSurface** lplpSurface);
    HRESULT SetClipper(IDirectDrawClipper* lpClipper);
    HRESULT GetDC(gdi::HDC* phdc);
    HRESULT ReleaseDC(gdi::HDC hdc);
    HRESULT Lock(const RECT* lpRect, DDSURFACEDESC* lpDesc, DWORD dwFlags, void* hEvent);
    HRESULT Unlock(void* lpSurfaceData);
    HRESULT GetSurfaceDesc(DDSURFACEDESC* lpDesc);
    HRESULT SetColorKey(DWORD dwFlags, const DDCOLORKEY* lpKey);  // null key removes it
    HRESULT Restore();  // memory surfaces are never lost

    // Direct pixel access for the platform layer and tests (pitch in pixels).
    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    uint16_t* Bits();

private:
    friend class IDirectDraw;
    IDirectDrawSurface() = default;
    ~IDirectDrawSurface();
    bool IsBusy() const { return m_bLocked || m_bDCOut; }
    void FillDesc(DDSURFACEDESC* lpDesc) const;
    void PresentIfVisible() const;
    // The copy part of Blt, its rectangles checked; rcVis is the part of
    // rcDest inside this surface.
    HRESULT Copy(const RECT& rcDest, const RECT& rcVis, IDirectDrawSurface* lpSrc, const RECT& rcSrc, bool bKey);
    // A whole fill held back (see m_bFillHeld) is done now.
    void DoHeldFill();

    ULONG m_cRef = 1;
    int m_nWidth = 0, m_nHeight = 0;
    DWORD m_dwCaps = 0;
    // m_nWidth per row, zero (black) at creation: calloc's zeros, which a
    // fresh mapping gives without a write (the picture then overwrites them).
    std::vector<uint16_t, gdi::PixelAllocator<uint16_t, true>> m_pixels;
    IDirectDrawSurface* m_pBack = nullptr;   // primary: its attached back buffer
    IDirectDrawSurface* m_pOwner = nullptr;  // back buffer: its primary
    IDirectDraw* m_pDD = nullptr;            // primary: the object that made it
    IDirectDrawClipper* m_pClipper = nullptr;
    // A fill of the whole of a surface that is not shown is held back until
    // something else touches the pixels: an opaque copy over all of them
    // (the picture after the clear that opens every frame) makes it moot.
    bool m_bFillHeld = false;
    uint16_t m_heldFill = 0;
    bool m_bHasKey = false;
    DDCOLORKEY m_key{};
    gdi::DC m_dc;
    bool m_bDCOut = false;
    bool m_bLocked = false;
    bool m_bLockedToRead = false;
};

class IDirectDraw {
public:
    ULONG AddRef();
    ULONG Release();
    HRESULT SetCooperativeLevel(win::HWND hWnd, DWORD dwFlags);
    HRESULT Compact();
    HRESULT SetDisplayMode(DWORD dwWidth, DWORD dwHeight, DWORD dwBpp);  // 640x480x16 only
    HRESULT CreateSurface(const DDSURFACEDESC* lpDesc, IDirectDrawSurface** lplpSurface,
                          void* pUnkOuter);
    HRESULT CreateClipper(DWORD dwFlags, IDirectDrawClipper** lplpClipper, void* pUnkOuter);

private:
    friend class IDirectDrawSurface;
    friend HRESULT DirectDrawCreate(void*, IDirectDraw**, void*);
    IDirectDraw() = default;
    ~IDirectDraw();
    ULONG m_cRef = 1;
    win::HWND m_hWnd = nullptr;
    DWORD m_dwCoop = 0;
    bool m_bModeSet = false;
    IDirectDrawSurface* m_pPrimary = nullptr;
};

using LPDIRECTDRAW = IDirectDraw*;
using LPDIRECTDRAWSURFACE = IDirectDrawSurface*;
using LPDIRECTDRAWCLIPPER = IDirectDrawClipper*;

// lpGUID null: the default display driver. No outer object.
HRESULT DirectDrawCreate(void* lpGUID, LPDIRECTDRAW* lplpDD, void* pUnkOuter);

// Repeats a drawing call while it answers DDERR_WASSTILLDRAWING, but never
// more than DD_STILLDRAWING_TRIES times, so a surface that stays busy cannot
// hang the game; the last answer is returned.
inline constexpr int DD_STILLDRAWING_TRIES = 1000;
template <class Fn>
HRESULT RepeatWhileStillDrawing(Fn&& fn) {
    HRESULT hr = fn();
    for (int n = 1; hr == DDERR_WASSTILLDRAWING && n < DD_STILLDRAWING_TRIES; ++n) hr = fn();
    return hr;
}

// What is shown passes through this hook (the player's overlays): given the
// pixels about to be presented and their pitch (in pixels), it returns the
// pixels to present in their place and sets *pnPitch to their pitch; with
// nothing to add it returns pPixels itself, and nothing is copied. They must
// stay valid and unchanged until the next present. Null (the default): none.
using PresentHook = const uint16_t* (*)(const uint16_t* pPixels, int nPitch, int* pnPitch);
void SetPresentHook(PresentHook pfnHook);

// Test hook: the next nTimes calls of Blt, Flip and Lock answer
// DDERR_WASSTILLDRAWING (-1: every call, 0: none, the default).
void SetStillDrawingForTest(int nTimes);

}  // namespace ddraw
