// libFuzzer entry: arbitrary bytes as a bitmap file. First through the BMP
// decoder: a decoded bitmap is as large as it says, and copying it onto a
// small 16-bit context stays inside both. Then the way a sprite takes it: the
// file loaded into a surface of its own through the story-path resolver, its
// colour key set, and the surface blitted keyed and stretched across the
// edges of a screen-sized one. Every refusal says why.
#include <vector>

#include "fuzzing.h"
#include "graphics/Bitmap.h"
#include "platform/gdi.h"

using namespace fuzzing;

static void Decode(const uint8_t* pData, size_t cb) {
    std::string szError;
    gdi::HBITMAP hbm = gdi::DecodeBitmap(pData, cb, szError);
    if (!hbm) {
        Expect(!szError.empty(), "a refused bitmap without a reason");
        return;
    }
    Expect(hbm->nWidth > 0 && hbm->nHeight > 0 &&
               hbm->pixels.size() == size_t(hbm->nWidth) * size_t(hbm->nHeight),
           "a bitmap whose pixels differ from its size");
    std::vector<uint16_t> screen(32 * 24);
    gdi::DC dc;
    dc.pBits16 = screen.data();
    dc.nWidth = 32;
    dc.nHeight = 24;
    dc.nPitch = 32;
    gdi::HDC hdcImage = gdi::CreateCompatibleDC(nullptr);
    gdi::SelectObject(hdcImage, hbm);
    gdi::StretchBlt(&dc, -3, -2, 40, 30, hdcImage, 0, 0, hbm->nWidth, hbm->nHeight, gdi::SRCCOPY);
    gdi::DeleteDC(hdcImage);
    gdi::DeleteObject(hbm);
}

static ddraw::LPDIRECTDRAW Display() {
    static ddraw::LPDIRECTDRAW lpDD = [] {
        ddraw::LPDIRECTDRAW p = nullptr;
        Expect(ddraw::DirectDrawCreate(nullptr, &p, nullptr) == ddraw::DD_OK, "DirectDrawCreate");
        return p;
    }();
    return lpDD;
}

static ddraw::LPDIRECTDRAWSURFACE Screen() {
    static ddraw::LPDIRECTDRAWSURFACE lpDDS = [] {
        ddraw::DDSURFACEDESC ddsd{};
        ddsd.dwSize = sizeof ddsd;
        ddsd.dwFlags = ddraw::DDSD_CAPS | ddraw::DDSD_WIDTH | ddraw::DDSD_HEIGHT;
        ddsd.ddsCaps.dwCaps = ddraw::DDSCAPS_OFFSCREENPLAIN;
        ddsd.dwWidth = 640;
        ddsd.dwHeight = 480;
        ddraw::LPDIRECTDRAWSURFACE p = nullptr;
        Expect(Display()->CreateSurface(&ddsd, &p, nullptr) == ddraw::DD_OK, "CreateSurface");
        return p;
    }();
    return lpDDS;
}

static void LoadAsSprite(const uint8_t* pData, size_t cb) {
    const std::string sPath = PutFile("fuzz.bmp", pData, cb);
    RECT rc{};
    ddraw::LPDIRECTDRAWSURFACE lpDDS = LoadBitmapSurface(Display(), sPath.c_str(), &rc);
    if (!lpDDS) {
        Expect(*BitmapLoadError() != '\0', "a bitmap load that failed without a reason");
        return;
    }
    Expect(rc.left == 0 && rc.top == 0 && rc.right > 0 && rc.bottom > 0, "a sprite without a size");
    SetSurfaceColorKey(lpDDS, 0);
    ddraw::DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    // Across the screen's bottom right corner, at twice the size.
    RECT rcDest{600, 440, 600 + 2 * rc.right, 440 + 2 * rc.bottom};
    Screen()->Blt(&rcDest, lpDDS, &rc, ddraw::DDBLT_KEYSRC | ddraw::DDBLT_WAIT, &fx);
    lpDDS->Release();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cb) {
    Decode(pData, cb);
    LoadAsSprite(pData, cb);
    return 0;
}
