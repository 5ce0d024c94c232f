// The display: a 640 x 480 16-bit exclusive mode with a visible primary
// surface, one back buffer and a clipper; the whole-surface fills.
#pragma once
#include "platform/ddraw.h"
#include "platform/types.h"
#include "platform/win.h"

// The display objects: set by InitDirectDraw, null again after ReleaseDirectDraw.
extern ddraw::LPDIRECTDRAW lpDD;
extern ddraw::LPDIRECTDRAWSURFACE lpDDSPrimary;
extern ddraw::LPDIRECTDRAWSURFACE lpDDSBack;  // belongs to lpDDSPrimary
extern ddraw::LPDIRECTDRAWCLIPPER lpDDClipper;

// TRUE when the display is set up; otherwise ShowDirectDrawFailure's 0.
BOOL InitDirectDraw(win::HWND hWnd);
HRESULT FillPrimary(DWORD dwColor);
HRESULT FillBackBuffer(DWORD dwColor);
void ReleaseDirectDraw();
// Releases the display, shows "다이렉트 드로우 생성 실패" and closes hWnd. Returns 0.
BOOL ShowDirectDrawFailure(win::HWND hWnd);

// Test hook: set-up step nStep (1 DirectDrawCreate ... 9 SetClipper, as
// InitDirectDraw takes them) fails from now on; 0 makes every step work again.
void SetDrawInitFailStep(int nStep);
