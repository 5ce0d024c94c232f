// Bitmap files loaded into picture surfaces of their own size, and the
// source colour keys that make one colour of a surface transparent.
#pragma once
#include "platform/ddraw.h"
#include "platform/gdi.h"
#include "platform/types.h"

// Loads the bitmap file szName (a story file name, CP949) into a new surface
// of the picture's size; prcBitmap gets (0, 0, width, height) as soon as the
// picture is read. Null on failure: BitmapLoadError() then says why.
ddraw::LPDIRECTDRAWSURFACE LoadBitmapSurface(ddraw::LPDIRECTDRAW lpDD, const char* szName,
                                             RECT* prcBitmap);
// Why the last LoadBitmapSurface failed (UTF-8; names the bitmap, the path
// tried and what is wrong); empty after a success.
const char* BitmapLoadError();

// Copies the whole bitmap onto the whole surface. The result of obtaining the
// surface's context; ddraw::E_FAIL when an argument is null.
HRESULT CopyBitmapToSurface(ddraw::LPDIRECTDRAWSURFACE pdds, gdi::HBITMAP hbm);
// The surface's own pixel value for rgb, or gdi::CLR_INVALID when the surface
// cannot be locked. Pixel (0, 0) is borrowed for the conversion and restored.
DWORD MatchSurfaceColor(ddraw::LPDIRECTDRAWSURFACE pdds, COLORREF rgb);
// Sets the source colour key of the surface to the value of rgb.
HRESULT SetSurfaceColorKey(ddraw::LPDIRECTDRAWSURFACE pdds, COLORREF rgb);
