/*
 * Sets up and takes down the full-screen DirectDraw display and fills its surfaces with a colour.
 * InitDirectDraw builds the shared objects step by step, each step using what earlier ones made;
 * the first checked step that fails goes to ShowDirectDrawFailure, which releases whatever exists,
 * tells the player and closes the window. ReleaseDirectDraw copes with a half-built display
 * because it tests each pointer and nulls it after use.
 */
#include "graphics/Draw.h"

#include <cstring>

using namespace ddraw;

// The display objects: from window creation to window destruction.
LPDIRECTDRAW lpDD = nullptr;
LPDIRECTDRAWSURFACE lpDDSPrimary = nullptr;
LPDIRECTDRAWSURFACE lpDDSBack = nullptr;
LPDIRECTDRAWCLIPPER lpDDClipper = nullptr;

// Test hook: the set-up step made to fail (0: none); set by tests only.
static int nFailStep = 0;

void SetDrawInitFailStep(int nStep) { nFailStep = nStep; }

// A step's result as InitDirectDraw sees it: the hook can turn it into a failure.
static HRESULT StepResult(int nStep, HRESULT ddrval) {
    // The real call has already run when its result arrives here, so a forced failure leaves real
    // objects behind for ReleaseDirectDraw to free.
    return nStep == nFailStep ? DDERR_GENERIC : ddrval;
}

BOOL InitDirectDraw(win::HWND hWnd) {
    HRESULT ddrval = StepResult(1, DirectDrawCreate(nullptr, &lpDD, nullptr));
    if (ddrval != DD_OK) return ShowDirectDrawFailure(hWnd);

    // Must come before SetDisplayMode and the flipping primary surface, as both need the exclusive
    // level.
    ddrval = StepResult(2, lpDD->SetCooperativeLevel(
                               win::GetActiveWindow() ? win::GetActiveWindow() : hWnd,
                               DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN | DDSCL_ALLOWREBOOT));
    if (ddrval != DD_OK) return ShowDirectDrawFailure(hWnd);

    // The result is not looked at, so set-up goes on whatever it is; the next checked step is
    // number 4.
    lpDD->Compact();

    ddrval = StepResult(4, lpDD->SetDisplayMode(640, 480, 16));
    if (ddrval != DD_OK) return ShowDirectDrawFailure(hWnd);

    DDSURFACEDESC ddsd;
    std::memset(&ddsd, 0, sizeof ddsd);
    ddsd.dwSize = sizeof ddsd;
    ddsd.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    ddsd.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    ddsd.dwBackBufferCount = 1;
    ddrval = StepResult(5, lpDD->CreateSurface(&ddsd, &lpDDSPrimary, nullptr));
    if (ddrval != DD_OK) return ShowDirectDrawFailure(hWnd);

    // The back buffer was created together with the primary surface, so it is fetched from the
    // chain, not made.
    DDSCAPS ddscaps{DDSCAPS_BACKBUFFER};
    ddrval = StepResult(6, lpDDSPrimary->GetAttachedSurface(&ddscaps, &lpDDSBack));
    if (ddrval != DD_OK) return ShowDirectDrawFailure(hWnd);

    ddrval = StepResult(7, lpDD->CreateClipper(0, &lpDDClipper, nullptr));
    if (ddrval != DD_OK) return ShowDirectDrawFailure(hWnd);

    ddrval = StepResult(8, lpDDClipper->SetHWnd(0, hWnd));
    if (ddrval != DD_OK) return ShowDirectDrawFailure(hWnd);

    // With a clipper, a sprite partly outside the screen is cut at the edge; without one, Blt
    // rejects such a rectangle.
    ddrval = StepResult(9, lpDDSBack->SetClipper(lpDDClipper));
    if (ddrval != DD_OK) return ShowDirectDrawFailure(hWnd);
    return TRUE;
}

// dwColor is a raw pixel value in the surface's format, not a COLORREF; MatchSurfaceColor gives
// such a value.
static HRESULT FillSurface(LPDIRECTDRAWSURFACE pdds, DWORD dwColor) {
    if (!pdds) return DDERR_INVALIDPARAMS;
    DDBLTFX ddbltfx;
    std::memset(&ddbltfx, 0, sizeof ddbltfx);
    ddbltfx.dwSize = sizeof ddbltfx;
    ddbltfx.dwFillColor = dwColor;
    return RepeatWhileStillDrawing(
        [&] { return pdds->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &ddbltfx); });
}

HRESULT FillPrimary(DWORD dwColor) { return FillSurface(lpDDSPrimary, dwColor); }

HRESULT FillBackBuffer(DWORD dwColor) { return FillSurface(lpDDSBack, dwColor); }

void ReleaseDirectDraw() {
    if (!lpDD) return;
    if (lpDDSPrimary) {
        lpDDSPrimary->Release();  // the back buffer goes with it
        lpDDSPrimary = nullptr;
    }
    // Not released on its own, but no longer valid either.
    lpDDSBack = nullptr;
    if (lpDDClipper) {
        lpDDClipper->Release();
        lpDDClipper = nullptr;
    }
    // The display object goes last, after the surfaces and the clipper made through it.
    lpDD->Release();
    lpDD = nullptr;
}

BOOL ShowDirectDrawFailure(win::HWND hWnd) {
    // Released before the message box, so that the box does not have to appear over an exclusive
    // full-screen display.
    ReleaseDirectDraw();
    win::MessageBox(hWnd, "다이렉트 드로우 생성 실패", "Fail", win::MB_ICONERROR);
    win::SendMessage(hWnd, win::WM_CLOSE, 0, 0);
    return FALSE;
}
