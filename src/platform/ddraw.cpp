// The display surface layer: see ddraw.h. Every blit is done at once, onto
// the pixels; the kernels it picks are in blitrows.cpp.
#include "platform/ddraw.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/blitrows.h"
#include "platform/device.h"

namespace ddraw {

namespace {

// Test hook state: calls still to answer "still drawing"; set by tests only.
int g_nStillDrawing = 0;
// Pixels of all live surfaces: for the whole process.
int64_t g_nLivePixels = 0;
// The present hook: set by the layer above for a run, null otherwise.
PresentHook g_pfnPresentHook = nullptr;

// A negative count is never used up, so every call asks "still drawing" and gets yes until the
// hook is set again. A positive count falls by one each time: 2 refuses two calls and lets the
// third through.
bool TakeStillDrawing() {
    if (g_nStillDrawing == 0) return false;
    if (g_nStillDrawing > 0) --g_nStillDrawing;
    return true;
}

// Right and bottom are exclusive, so a rectangle of no width or height, or one turned inside out,
// is not valid.
bool IsValidRect(const RECT& r) { return r.right > r.left && r.bottom > r.top; }

bool Inside(const RECT& r, int w, int h) {
    return r.left >= 0 && r.top >= 0 && r.right <= w && r.bottom <= h;
}

// May return an inverted rectangle when the two do not meet: left 700, right 800 on a width of 640
// gives left 700, right 640. Callers test the result with IsValidRect before using it.
RECT Intersect(const RECT& r, int w, int h) {
    return RECT{std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0), std::min<LONG>(r.right, w),
                std::min<LONG>(r.bottom, h)};
}

}  // namespace

void SetStillDrawingForTest(int nTimes) { g_nStillDrawing = nTimes; }

void SetPresentHook(PresentHook pfnHook) { g_pfnPresentHook = pfnHook; }

// ---------------------------------------------------------------- clipper

ULONG IDirectDrawClipper::AddRef() { return ++m_cRef; }

ULONG IDirectDrawClipper::Release() {
    ULONG n = --m_cRef;
    if (n == 0) delete this;
    return n;
}

HRESULT IDirectDrawClipper::SetHWnd(DWORD dwFlags, win::HWND hWnd) {
    if (dwFlags != 0) return DDERR_INVALIDPARAMS;
    m_hWnd = hWnd;
    return DD_OK;
}

// ---------------------------------------------------------------- surface

IDirectDrawSurface::~IDirectDrawSurface() {
    // The device may hold the shown pixels by reference: they go now.
    if (m_dwCaps & DDSCAPS_PRIMARYSURFACE)
        if (dev::Device* d = dev::GetDevice()) d->FrameGone(m_pixels.data());
    // Takes back what was really allocated: a surface given up half made in CreateSurface has an
    // empty vector here and subtracts nothing.
    g_nLivePixels -= int64_t(m_pixels.size());
    if (m_pClipper) m_pClipper->Release();
    // The back buffer goes with its front surface whatever its own count says, so a pointer from
    // GetAttachedSurface must not be used after this.
    delete m_pBack;
    if (m_pDD && m_pDD->m_pPrimary == this) m_pDD->m_pPrimary = nullptr;
}

ULONG IDirectDrawSurface::AddRef() { return ++m_cRef; }

ULONG IDirectDrawSurface::Release() {
    // An attached back buffer belongs to its front surface: its count stops at 1 here, and only
    // the owner's destructor deletes it.
    if (m_pOwner) {
        if (m_cRef > 1) --m_cRef;
        return m_cRef;
    }
    ULONG n = --m_cRef;
    if (n == 0) delete this;
    return n;
}

// Carries out a whole-surface fill that Blt only noted down. Whatever reads m_pixels or writes
// part of them must call this first, or it sees the pixels from before the fill, and a later call
// would paint over the new ones.
void IDirectDrawSurface::DoHeldFill() {
    if (!m_bFillHeld) return;
    m_bFillHeld = false;
    rows::Fill(m_pixels.data(), m_pixels.size(), m_heldFill);
}

// The pointer is good for the moment only: a later whole-surface fill may be held and not show
// through it, and a Flip moves the pixels to the other surface.
uint16_t* IDirectDrawSurface::Bits() {
    DoHeldFill();
    return m_pixels.data();
}

// Shows the pixels if this is the primary, and does nothing without a device. No held fill can be
// pending here: Blt never holds one on the primary, and Flip settles the back buffer's before the
// swap.
void IDirectDrawSurface::PresentIfVisible() const {
    if (!(m_dwCaps & DDSCAPS_PRIMARYSURFACE)) return;
    dev::Device* d = dev::GetDevice();
    if (!d) return;
    const uint16_t* p = m_pixels.data();
    int nPitch = m_nWidth;
    // The hook may hand back other pixels with a pitch of their own; both replace the surface's
    // for this one frame. The pitch is counted in pixels, not bytes.
    if (g_pfnPresentHook) p = g_pfnPresentHook(p, nPitch, &nPitch);
    d->Present(p, nPitch);
}

HRESULT IDirectDrawSurface::Blt(const RECT* lpDestRect, IDirectDrawSurface* lpSrc,
                                const RECT* lpSrcRect, DWORD dwFlags, const DDBLTFX* lpFx) {
    if (dwFlags & ~(DDBLT_COLORFILL | DDBLT_KEYSRC | DDBLT_WAIT)) return DDERR_INVALIDPARAMS;
    const bool bFill = (dwFlags & DDBLT_COLORFILL) != 0;
    if (bFill && ((dwFlags & DDBLT_KEYSRC) || !lpFx)) return DDERR_INVALIDPARAMS;
    if (!bFill && !lpSrc) return DDERR_INVALIDPARAMS;
    // Asked after the flag and pointer checks, so a malformed call does not use up a count.
    // DDBLT_WAIT is accepted but does not wait: this answer is returned with or without it.
    if (TakeStillDrawing()) return DDERR_WASSTILLDRAWING;
    if (IsBusy() || (!bFill && lpSrc->IsBusy())) return DDERR_SURFACEBUSY;

    const RECT rcDest = lpDestRect ? *lpDestRect : RECT{0, 0, m_nWidth, m_nHeight};
    if (!IsValidRect(rcDest)) return DDERR_INVALIDRECT;
    // With a clipper, what lies outside the surface is cut off; without one
    // the rectangle must lie inside.
    if (!m_pClipper && !Inside(rcDest, m_nWidth, m_nHeight)) return DDERR_INVALIDRECT;
    // The uncut rectangle is kept beside the visible one, because Copy needs it to work out the
    // scale.
    const RECT rcVis = Intersect(rcDest, m_nWidth, m_nHeight);

    if (bFill) {
        // A fill clipped away entirely is a success that changes and shows nothing.
        if (!IsValidRect(rcVis)) return DD_OK;
        const uint16_t v = uint16_t(lpFx->dwFillColor & 0xFFFF);
        const bool bWhole = rcVis.left == 0 && rcVis.top == 0 && rcVis.right == m_nWidth && rcVis.bottom == m_nHeight;
        // Filling the whole of an unseen surface is only noted, since a blit that covers it may
        // follow and make the work needless. The primary is filled at once because it has to be
        // shown. A second whole fill simply replaces the held colour.
        if (bWhole && !(m_dwCaps & DDSCAPS_PRIMARYSURFACE)) {
            m_bFillHeld = true;
            m_heldFill = v;
            return DD_OK;
        }
        // The held colour has to go down first: done later, it would wipe out the part filled
        // here.
        DoHeldFill();
        for (LONG y = rcVis.top; y < rcVis.bottom; ++y)
            rows::Fill(m_pixels.data() + size_t(y) * size_t(m_nWidth) + rcVis.left, size_t(rcVis.right - rcVis.left), v);
        PresentIfVisible();
        return DD_OK;
    }
    const RECT rcSrc = lpSrcRect ? *lpSrcRect : RECT{0, 0, lpSrc->m_nWidth, lpSrc->m_nHeight};
    // The source rectangle is never clipped, even when the destination has a clipper: it must lie
    // inside the source surface.
    if (!IsValidRect(rcSrc) || !Inside(rcSrc, lpSrc->m_nWidth, lpSrc->m_nHeight)) return DDERR_INVALIDRECT;
    const bool bKey = (dwFlags & DDBLT_KEYSRC) != 0;
    if (bKey && !lpSrc->m_bHasKey) return DDERR_NOCOLORKEY;
    if (!IsValidRect(rcVis)) return DD_OK;
    // The source is settled before the destination's held fill is dropped or done, because Copy
    // reads its pixels directly.
    lpSrc->DoHeldFill();
    // A keyed blit does not count as covering, since the old contents show through wherever the
    // key matches. A blit from the surface onto itself does not either: its held fill is part of
    // what is read.
    const bool bCoversAll = !bKey && rcVis.left == 0 && rcVis.top == 0 && rcVis.right == m_nWidth &&
                            rcVis.bottom == m_nHeight;
    if (bCoversAll && lpSrc != this)
        m_bFillHeld = false;  // every pixel is written
    else
        DoHeldFill();
    const HRESULT hr = Copy(rcDest, rcVis, lpSrc, rcSrc, bKey);
    if (hr == DD_OK) PresentIfVisible();
    return hr;
}

// Expects Blt's checks to have passed: both rectangles have a positive size, which keeps the
// divisions below valid, the source lies inside its surface, and rcVis is the part of rcDest on
// this surface. Source positions are measured from rcDest, so clipping cuts the picture without
// shifting or rescaling it.
HRESULT IDirectDrawSurface::Copy(const RECT& rcDest, const RECT& rcVis, IDirectDrawSurface* lpSrc, const RECT& rcSrc,
                                 bool bKey) {
    // Widened first because a clipped destination may reach far outside the surface, where right
    // minus left could overflow 32 bits.
    const int64_t nDestW = int64_t(rcDest.right) - rcDest.left;
    const int64_t nDestH = int64_t(rcDest.bottom) - rcDest.top;
    const int64_t nSrcW = int64_t(rcSrc.right) - rcSrc.left;
    const int64_t nSrcH = int64_t(rcSrc.bottom) - rcSrc.top;
    const bool bSameWidth = nSrcW == nDestW;

    // A blit within one surface reads from a copy, so overlapping rectangles
    // see the source as it was.
    std::vector<uint16_t> copy;
    const uint16_t* pSrcBits = lpSrc->m_pixels.data();
    if (lpSrc == this) {
        try {
            copy.assign(m_pixels.begin(), m_pixels.end());
        } catch (const std::bad_alloc&) {
            return DDERR_OUTOFMEMORY;
        }
        pSrcBits = copy.data();
    }

    // Keyed pixels are those whose distance above the low value is within the
    // range (unsigned, so one compare); a range no 16-bit pixel falls in keys
    // nothing. A single key value (the usual case) has its own fast row.
    const DWORD dwLow = bKey ? lpSrc->m_key.dwColorSpaceLowValue : 0;
    // With low 10 and high 20 the range is 10: pixel 15 is 5 above and keyed, 25 is 15 above and
    // drawn, and 5 wraps round to a huge distance and is drawn too.
    const DWORD dwRange = bKey ? lpSrc->m_key.dwColorSpaceHighValue - dwLow : 0;
    // False for an inverted range or a low value above 0xFFFF; the blit then takes the faster
    // unkeyed paths.
    const bool bKeyAny = bKey && dwLow <= lpSrc->m_key.dwColorSpaceHighValue && dwLow <= 0xFFFF;
    const bool bKeyOne = bKeyAny && dwRange == 0;

    // Nearest source column for every visible destination column; a copy of
    // the same width, or an unkeyed one of twice the width, needs only the
    // first.
    const bool bDoubled = nDestW == 2 * nSrcW && !bKeyAny;
    // Matters for doubling: with 3 columns cut off, the first visible one is the second copy of
    // source column 1, so an odd count starts the row halfway through a pair.
    const int64_t nFirstCol = int64_t(rcVis.left) - rcDest.left;  // visible columns skipped
    const size_t n = size_t(rcVis.right - rcVis.left);
    std::vector<int> table;
    int nCol0 = 0;
    if (!bSameWidth && !bDoubled) {
        try {
            table.resize(n);
        } catch (const std::bad_alloc&) {
            return DDERR_OUTOFMEMORY;
        }
    }
    int* cols = table.empty() ? &nCol0 : table.data();
    // The visible width is at least 1, so an empty table means only the first column is wanted. A
    // source 4 wide from column 10, stretched to 10, gives destination column 7 the source column
    // 10 + 7 * 4 / 10 = 12. The offset stays below nDestW, so the result stays inside the source
    // rectangle.
    for (size_t i = 0; i < (table.empty() ? 1 : n); ++i)
        cols[i] = int(rcSrc.left + (int64_t(rcVis.left) + int64_t(i) - rcDest.left) * nSrcW / nDestW);

    // No source row is negative, so the first row never counts as a repeat.
    int nPrevSy = -1;
    for (LONG y = rcVis.top; y < rcVis.bottom; ++y) {
        const int sy = int(rcSrc.top + (int64_t(y) - rcDest.top) * nSrcH / nDestH);
        const uint16_t* src = pSrcBits + size_t(sy) * size_t(lpSrc->m_nWidth);
        uint16_t* dst = m_pixels.data() + size_t(y) * size_t(m_nWidth) + rcVis.left;
        // Only unkeyed rows can be repeated from the row above: a keyed row lets its own
        // background through, which differs from line to line.
        if (!bKeyAny && sy == nPrevSy)
            std::memcpy(dst, dst - m_nWidth, n * sizeof(uint16_t));  // a stretched row repeats the one above
        else if (!bKeyAny && bSameWidth)
            std::memcpy(dst, src + cols[0], n * sizeof(uint16_t));
        else if (!bKeyAny && bDoubled)
            rows::Doubled(dst, src + cols[0], n, nFirstCol % 2 != 0);
        else if (!bKeyAny)
            rows::Stretched(dst, src, cols, n);
        else if (bSameWidth && bKeyOne)
            rows::Keyed(dst, src + cols[0], n, uint16_t(dwLow));
        else if (bSameWidth)
            rows::KeyedRange(dst, src + cols[0], n, dwLow, dwRange);
        else
            rows::StretchedKeyed(dst, src, cols, n, dwLow, dwRange);
        nPrevSy = sy;
    }
    return DD_OK;
}

HRESULT IDirectDrawSurface::Flip(IDirectDrawSurface* lpOverride, DWORD dwFlags) {
    if (lpOverride || (dwFlags & ~DDFLIP_WAIT)) return DDERR_INVALIDPARAMS;
    if (!m_pBack) return DDERR_NOTFLIPPABLE;
    if (TakeStillDrawing()) return DDERR_WASSTILLDRAWING;
    if (IsBusy() || m_pBack->IsBusy()) return DDERR_SURFACEBUSY;
    // The held-fill flag stays with the surface object while the pixels change hands. Left undone,
    // the fill would be missing from the shown frame and later paint over the wrong buffer.
    m_pBack->DoHeldFill();
    // Only the buffers trade places; the surface objects keep their roles. The back buffer is left
    // holding the picture that was shown before.
    m_pixels.swap(m_pBack->m_pixels);
    PresentIfVisible();
    return DD_OK;
}

HRESULT IDirectDrawSurface::GetAttachedSurface(const DDSCAPS* lpCaps,
                                               IDirectDrawSurface** lplpSurface) {
    if (!lpCaps || !lplpSurface) return DDERR_INVALIDPARAMS;
    *lplpSurface = nullptr;
    if (!(lpCaps->dwCaps & DDSCAPS_BACKBUFFER) || !m_pBack) return DDERR_NOTFOUND;
    // The caller gets a reference of its own and should release it; that release does not destroy
    // the buffer.
    m_pBack->AddRef();
    *lplpSurface = m_pBack;
    return DD_OK;
}

HRESULT IDirectDrawSurface::SetClipper(IDirectDrawClipper* lpClipper) {
    // The new clipper is taken before the old one is let go, so setting the same one again cannot
    // delete it in between.
    if (lpClipper) lpClipper->AddRef();
    if (m_pClipper) m_pClipper->Release();
    m_pClipper = lpClipper;
    return DD_OK;
}

HRESULT IDirectDrawSurface::GetDC(gdi::HDC* phdc) {
    if (!phdc) return DDERR_INVALIDPARAMS;
    *phdc = nullptr;
    // A context already out and a lock are told apart by their error codes. The context is a
    // member of the surface, so there can be only one at a time.
    if (m_bDCOut) return DDERR_DCALREADYCREATED;
    if (m_bLocked) return DDERR_SURFACEBUSY;
    // The context draws straight into m_pixels, so a held fill has to be there before the pointer
    // is handed out.
    DoHeldFill();
    m_dc = gdi::DC{};  // every context starts with the default state
    m_dc.pBits16 = m_pixels.data();
    m_dc.nWidth = m_nWidth;
    m_dc.nHeight = m_nHeight;
    m_dc.nPitch = m_nWidth;
    m_bDCOut = true;
    *phdc = &m_dc;
    return DD_OK;
}

HRESULT IDirectDrawSurface::ReleaseDC(gdi::HDC hdc) {
    if (!m_bDCOut || hdc != &m_dc) return DDERR_NODC;
    // A context used after its release finds no pixels to draw on.
    m_dc = gdi::DC{};
    m_bDCOut = false;
    // Drawing through the context is not shown as it happens; on the primary it appears here.
    PresentIfVisible();
    return DD_OK;
}

void IDirectDrawSurface::FillDesc(DDSURFACEDESC* lpDesc) const {
    std::memset(lpDesc, 0, sizeof *lpDesc);
    lpDesc->dwSize = sizeof *lpDesc;
    lpDesc->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
    lpDesc->dwWidth = DWORD(m_nWidth);
    lpDesc->dwHeight = DWORD(m_nHeight);
    // In bytes, unlike the pitch given to the device and to drawing contexts: a width of 640 gives
    // 1280.
    lpDesc->lPitch = LONG(m_nWidth * sizeof(uint16_t));
    lpDesc->dwBackBufferCount = m_pBack ? 1 : 0;
    lpDesc->ddckCKSrcBlt = m_key;
    // The masks describe 16-bit pixels with 5 bits of red, 6 of green and 5 of blue.
    lpDesc->ddpfPixelFormat = DDPIXELFORMAT{sizeof(DDPIXELFORMAT), DDPF_RGB, 16, 0xF800, 0x07E0,
                                            0x001F};
    lpDesc->ddsCaps.dwCaps = m_dwCaps;
}

HRESULT IDirectDrawSurface::Lock(const RECT* lpRect, DDSURFACEDESC* lpDesc, DWORD dwFlags,
                                 void* hEvent) {
    if (!lpDesc || hEvent || (dwFlags & ~(DDLOCK_WAIT | DDLOCK_READONLY))) return DDERR_INVALIDPARAMS;
    const RECT rc = lpRect ? *lpRect : RECT{0, 0, m_nWidth, m_nHeight};
    if (!IsValidRect(rc) || !Inside(rc, m_nWidth, m_nHeight)) return DDERR_INVALIDRECT;
    if (TakeStillDrawing()) return DDERR_WASSTILLDRAWING;
    if (IsBusy()) return DDERR_SURFACEBUSY;
    // Remembered for Unlock, which presents only after a lock that may have written.
    m_bLockedToRead = (dwFlags & DDLOCK_READONLY) != 0;
    DoHeldFill();
    FillDesc(lpDesc);
    lpDesc->dwFlags |= DDSD_LPSURFACE;
    // Points at the rectangle's top left pixel, while the pitch and size in the description remain
    // those of the whole surface. On a width of 640, left 10 and top 2 start at pixel 2 * 640 + 10
    // = 1290.
    lpDesc->lpSurface = m_pixels.data() + size_t(rc.top) * size_t(m_nWidth) + size_t(rc.left);
    m_bLocked = true;
    return DD_OK;
}

HRESULT IDirectDrawSurface::Unlock(void*) {
    if (!m_bLocked) return DDERR_NOTLOCKED;
    m_bLocked = false;
    if (!m_bLockedToRead) PresentIfVisible();
    return DD_OK;
}

HRESULT IDirectDrawSurface::GetSurfaceDesc(DDSURFACEDESC* lpDesc) {
    if (!lpDesc) return DDERR_INVALIDPARAMS;
    FillDesc(lpDesc);
    return DD_OK;
}

HRESULT IDirectDrawSurface::SetColorKey(DWORD dwFlags, const DDCOLORKEY* lpKey) {
    if (dwFlags != DDCKEY_SRCBLT) return DDERR_INVALIDPARAMS;
    // A null key takes the key away, after which Blt refuses DDBLT_KEYSRC with DDERR_NOCOLORKEY.
    m_bHasKey = lpKey != nullptr;
    m_key = lpKey ? *lpKey : DDCOLORKEY{};
    return DD_OK;
}

// Pixels live in ordinary process memory and are not lost, so there is nothing to bring back.
HRESULT IDirectDrawSurface::Restore() { return DD_OK; }

// ---------------------------------------------------------------- object

HRESULT DirectDrawCreate(void* lpGUID, LPDIRECTDRAW* lplpDD, void* pUnkOuter) {
    if (!lplpDD) return DDERR_INVALIDPARAMS;
    *lplpDD = nullptr;
    if (lpGUID || pUnkOuter) return DDERR_INVALIDPARAMS;
    *lplpDD = new (std::nothrow) IDirectDraw;
    return *lplpDD ? DD_OK : DDERR_OUTOFMEMORY;
}

IDirectDraw::~IDirectDraw() {
    // A primary that outlives its object no longer reports back to it.
    if (m_pPrimary) m_pPrimary->m_pDD = nullptr;
}

ULONG IDirectDraw::AddRef() { return ++m_cRef; }

ULONG IDirectDraw::Release() {
    ULONG n = --m_cRef;
    if (n == 0) delete this;
    return n;
}

HRESULT IDirectDraw::SetCooperativeLevel(win::HWND hWnd, DWORD dwFlags) {
    const bool bExclusive = (dwFlags & DDSCL_EXCLUSIVE) != 0;
    const bool bFull = (dwFlags & DDSCL_FULLSCREEN) != 0;
    // Exclusive and full screen go together or not at all; without them DDSCL_NORMAL is required.
    // A refused call leaves the earlier level in force.
    if (bExclusive != bFull) return DDERR_INVALIDPARAMS;
    if (bExclusive && (dwFlags & DDSCL_NORMAL)) return DDERR_INVALIDPARAMS;
    if (!bExclusive && !(dwFlags & DDSCL_NORMAL)) return DDERR_INVALIDPARAMS;
    if (bExclusive && !hWnd) return DDERR_NOHWND;
    m_hWnd = hWnd;
    m_dwCoop = dwFlags;
    return DD_OK;
}

HRESULT IDirectDraw::Compact() { return DD_OK; }

// Switches nothing: it accepts the one fixed screen size at 16 bits and refuses the rest. An
// exclusive level must have been set first.
HRESULT IDirectDraw::SetDisplayMode(DWORD dwWidth, DWORD dwHeight, DWORD dwBpp) {
    if (!(m_dwCoop & DDSCL_EXCLUSIVE)) return DDERR_NOEXCLUSIVEMODE;
    if (dwWidth != DWORD(dev::SCREEN_WIDTH) || dwHeight != DWORD(dev::SCREEN_HEIGHT) ||
        dwBpp != 16)
        return DDERR_INVALIDMODE;
    m_bModeSet = true;
    return DD_OK;
}

HRESULT IDirectDraw::CreateSurface(const DDSURFACEDESC* lpDesc, IDirectDrawSurface** lplpSurface,
                                   void* pUnkOuter) {
    if (!lplpSurface) return DDERR_INVALIDPARAMS;
    *lplpSurface = nullptr;
    if (!lpDesc || pUnkOuter || !(lpDesc->dwFlags & DDSD_CAPS)) return DDERR_INVALIDPARAMS;
    const DWORD dwCaps = lpDesc->ddsCaps.dwCaps;
    const bool bPrimary = (dwCaps & DDSCAPS_PRIMARYSURFACE) != 0;
    int nWidth = 0, nHeight = 0;
    bool bBack = false;
    if (bPrimary) {
        if (dwCaps & (DDSCAPS_OFFSCREENPLAIN | DDSCAPS_BACKBUFFER)) return DDERR_INVALIDPARAMS;
        // No level set yet reads as zero; SetCooperativeLevel never stores zero, since it insists
        // on one of the flags.
        if (!m_dwCoop) return DDERR_NOCOOPERATIVELEVELSET;
        if (m_pPrimary) return DDERR_PRIMARYSURFACEALREADYEXISTS;
        if (dwCaps & DDSCAPS_FLIP) {
            // One back buffer is all the flipping chain offers.
            if (!(dwCaps & DDSCAPS_COMPLEX) || !(lpDesc->dwFlags & DDSD_BACKBUFFERCOUNT) ||
                lpDesc->dwBackBufferCount != 1)
                return DDERR_INVALIDPARAMS;
            bBack = true;
        }
        // The primary always has the screen's size; a width or height in the description is
        // ignored.
        nWidth = dev::SCREEN_WIDTH;
        nHeight = dev::SCREEN_HEIGHT;
    } else {
        if (dwCaps & (DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_BACKBUFFER))
            return DDERR_INVALIDPARAMS;
        if ((lpDesc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT))
            return DDERR_INVALIDPARAMS;
        if (lpDesc->dwWidth < 1 || lpDesc->dwHeight < 1 || lpDesc->dwWidth > DD_MAX_SIDE ||
            lpDesc->dwHeight > DD_MAX_SIDE)
            return DDERR_INVALIDPARAMS;
        // Multiplied in 64 bits, so the product of two large sides cannot wrap and slip under the
        // limit.
        if (int64_t(lpDesc->dwWidth) * lpDesc->dwHeight > DD_MAX_PIXELS) return DDERR_OUTOFMEMORY;
        nWidth = int(lpDesc->dwWidth);
        nHeight = int(lpDesc->dwHeight);
    }

    const int64_t nPixels = int64_t(nWidth) * nHeight * (bBack ? 2 : 1);
    // The limit is shared by all live surfaces of the process and is checked before anything is
    // allocated; a back buffer counts as a second full screen.
    if (g_nLivePixels + nPixels > DD_MAX_TOTAL_PIXELS) return DDERR_OUTOFMEMORY;

    IDirectDrawSurface* pSurf = new (std::nothrow) IDirectDrawSurface;
    if (!pSurf) return DDERR_OUTOFMEMORY;
    pSurf->m_nWidth = nWidth;
    pSurf->m_nHeight = nHeight;
    pSurf->m_dwCaps = bPrimary ? (dwCaps | DDSCAPS_FRONTBUFFER) : (dwCaps | DDSCAPS_OFFSCREENPLAIN);
    try {
        pSurf->m_pixels.resize(size_t(nWidth) * size_t(nHeight));
        // Counted only once the memory is there, one buffer at a time, so the destructor's
        // subtraction balances even if the back buffer's allocation fails.
        g_nLivePixels += int64_t(pSurf->m_pixels.size());
        if (bBack) {
            pSurf->m_pBack = new IDirectDrawSurface;
            // The owner link is what keeps Release from deleting the back buffer. It has no
            // primary flag, so blits to it are not presented and a whole fill may be held.
            pSurf->m_pBack->m_pOwner = pSurf;
            pSurf->m_pBack->m_nWidth = nWidth;
            pSurf->m_pBack->m_nHeight = nHeight;
            pSurf->m_pBack->m_dwCaps = DDSCAPS_BACKBUFFER | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
            pSurf->m_pBack->m_pixels.resize(size_t(nWidth) * size_t(nHeight));
            g_nLivePixels += int64_t(pSurf->m_pBack->m_pixels.size());
        }
    } catch (const std::bad_alloc&) {
        // The surface is not yet linked to this object, so its destructor leaves m_pPrimary alone;
        // it also frees a half-made back buffer.
        delete pSurf;
        return DDERR_OUTOFMEMORY;
    }
    if (bPrimary) {
        // Neither link holds a reference. Whichever of the two dies first clears the other's
        // pointer, and once the primary is gone a new one can be created.
        pSurf->m_pDD = this;
        m_pPrimary = pSurf;
    }
    *lplpSurface = pSurf;
    return DD_OK;
}

HRESULT IDirectDraw::CreateClipper(DWORD dwFlags, IDirectDrawClipper** lplpClipper,
                                   void* pUnkOuter) {
    if (!lplpClipper) return DDERR_INVALIDPARAMS;
    *lplpClipper = nullptr;
    if (dwFlags != 0 || pUnkOuter) return DDERR_INVALIDPARAMS;
    *lplpClipper = new (std::nothrow) IDirectDrawClipper;
    return *lplpClipper ? DD_OK : DDERR_OUTOFMEMORY;
}

}  // namespace ddraw
