/*
 * Turns a story's bitmap file into an off-screen surface and makes one of its colours transparent.
 * Loading resolves the name to a path, reads the picture into a GDI bitmap, creates a surface of
 * the same size and copies the pixels across through device contexts. Each failing step of a load
 * leaves its reason in one shared string, which the next load clears. Colour keys are set
 * separately, by asking the surface itself how it stores the wanted colour.
 */
#include "graphics/Bitmap.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/Stfile.h"
#include "platform/cp949.h"
#include "platform/path.h"

using namespace ddraw;

// Why the last load failed: rewritten by every LoadBitmapSurface.
static std::string sLoadError;

// The pointer aims into sLoadError, so it holds only until the next LoadBitmapSurface; copy the
// text to keep it longer.
const char* BitmapLoadError() { return sLoadError.c_str(); }

static void SetLoadError(const char* szName, const std::string& sPath, const std::string& sWhy) {
    sLoadError = "cannot load bitmap \"" + Cp949ToUtf8(szName ? szName : "") + "\"";
    if (!sPath.empty()) sLoadError += " (" + sPath + ")";
    sLoadError += ": " + sWhy;
}

LPDIRECTDRAWSURFACE LoadBitmapSurface(LPDIRECTDRAW lpDD, const char* szName, RECT* prcBitmap) {
    sLoadError.clear();
    if (!lpDD || !szName || !prcBitmap) {
        SetLoadError(szName, "", "no display object or name");
        return nullptr;
    }
    // The program carries no bitmaps of its own: every picture is a file of
    // the story, found through the story-path resolver.
    std::string sPath;
    if (win::ResolveStoryPath(szName, sPath) == win::PathFound::Missing) {
        SetLoadError(szName, "tried " + win::PathForDisplay(sPath), "no such file" + StMissingNameHint(szName));
        return nullptr;
    }
    std::string sWhy;
    gdi::HBITMAP hbm = gdi::LoadBitmapFile(sPath.c_str(), sWhy);
    if (!hbm) {
        SetLoadError(szName, win::PathForDisplay(sPath), sWhy);
        return nullptr;
    }

    gdi::BITMAP bm{};
    gdi::GetObject(hbm, sizeof bm, &bm);
    *prcBitmap = RECT{0, 0, bm.bmWidth, bm.bmHeight};

    DDSURFACEDESC ddsd;
    std::memset(&ddsd, 0, sizeof ddsd);
    ddsd.dwSize = sizeof ddsd;
    ddsd.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    ddsd.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    ddsd.dwWidth = DWORD(bm.bmWidth);
    ddsd.dwHeight = DWORD(bm.bmHeight);
    LPDIRECTDRAWSURFACE pdds = nullptr;
    if (lpDD->CreateSurface(&ddsd, &pdds, nullptr) != DD_OK) {
        // The bitmap can go before the message is built, since bm is a separate copy of its sizes.
        gdi::DeleteObject(hbm);
        SetLoadError(szName, win::PathForDisplay(sPath),
                     "no surface of " + std::to_string(bm.bmWidth) + " x " +
                         std::to_string(bm.bmHeight) + " pixels could be made");
        return nullptr;
    }
    CopyBitmapToSurface(pdds, hbm);
    // The surface has its own pixels by now, so the bitmap is no longer needed; the caller owns
    // the surface and must Release it.
    gdi::DeleteObject(hbm);
    return pdds;
}

HRESULT CopyBitmapToSurface(LPDIRECTDRAWSURFACE pdds, gdi::HBITMAP hbm) {
    if (!pdds || !hbm) return E_FAIL;
    // A lost DirectDraw surface has no memory to draw into until it is restored, so this comes
    // before GetDC.
    pdds->Restore();
    gdi::HDC hdcImage = gdi::CreateCompatibleDC(nullptr);
    if (!hdcImage)
        std::fputs("createcompatible dc failed\n", stderr);
    else
        gdi::SelectObject(hdcImage, hbm);

    gdi::BITMAP bm{};
    gdi::GetObject(hbm, sizeof bm, &bm);
    DDSURFACEDESC ddsd;
    std::memset(&ddsd, 0, sizeof ddsd);
    ddsd.dwSize = sizeof ddsd;
    ddsd.dwFlags = DDSD_HEIGHT | DDSD_WIDTH;
    pdds->GetSurfaceDesc(&ddsd);

    gdi::HDC hdc = nullptr;
    HRESULT hr = pdds->GetDC(&hdc);
    if (hr == DD_OK) {
        // Scales when the sizes differ; a surface fresh from LoadBitmapSurface has the bitmap's
        // size, so there it copies pixel for pixel.
        gdi::StretchBlt(hdc, 0, 0, int(ddsd.dwWidth), int(ddsd.dwHeight), hdcImage, 0, 0,
                        bm.bmWidth, bm.bmHeight, gdi::SRCCOPY);
        pdds->ReleaseDC(hdc);
    }
    gdi::DeleteDC(hdcImage);
    return hr;
}

DWORD MatchSurfaceColor(LPDIRECTDRAWSURFACE pdds, COLORREF rgb) {
    if (!pdds) return gdi::CLR_INVALID;
    COLORREF rgbT = gdi::CLR_INVALID;
    gdi::HDC hdc = nullptr;
    // Let the context convert the colour by writing it to pixel (0, 0).
    const bool bWrote = pdds->GetDC(&hdc) == DD_OK;
    if (bWrote) {
        rgbT = gdi::GetPixel(hdc, 0, 0);
        gdi::SetPixel(hdc, 0, 0, rgb);
        // The context must be given back before Lock, as DirectDraw refuses to lock a surface
        // whose context is still out.
        pdds->ReleaseDC(hdc);
    }

    DWORD dw = gdi::CLR_INVALID;
    DDSURFACEDESC ddsd;
    std::memset(&ddsd, 0, sizeof ddsd);
    ddsd.dwSize = sizeof ddsd;
    HRESULT hr = RepeatWhileStillDrawing([&] { return pdds->Lock(nullptr, &ddsd, DDLOCK_READONLY, nullptr); });
    if (hr == DD_OK) {
        // Only the pixel's own bytes are read: a one-pixel surface has no
        // 32-bit word to read.
        const DWORD nBits = ddsd.ddpfPixelFormat.dwRGBBitCount;
        if (nBits >= 1 && nBits <= 32) {
            DWORD v = 0;
            // Rounds up to whole bytes: 16 bits copy 2, 24 bits copy 3, and the rest of v stays 0.
            std::memcpy(&v, ddsd.lpSurface, (nBits + 7) / 8);
            // Masks off bits beyond the pixel's depth, so 16 bits keep 0xFFFF; 32 is handled apart
            // because shifting a 32-bit value by 32 is undefined.
            dw = nBits < 32 ? (v & ((DWORD(1) << nBits) - 1)) : v;
        }
        pdds->Unlock(nullptr);
    }

    if (bWrote && pdds->GetDC(&hdc) == DD_OK) {
        gdi::SetPixel(hdc, 0, 0, rgbT);
        pdds->ReleaseDC(hdc);
    }
    return dw;
}

HRESULT SetSurfaceColorKey(LPDIRECTDRAWSURFACE pdds, COLORREF rgb) {
    if (!pdds) return E_FAIL;
    DDCOLORKEY ddck;
    ddck.dwColorSpaceLowValue = MatchSurfaceColor(pdds, rgb);
    // Low and high are equal, so the key is a single colour, not a range.
    ddck.dwColorSpaceHighValue = ddck.dwColorSpaceLowValue;
    return pdds->SetColorKey(DDCKEY_SRCBLT, &ddck);
}
