#include "platform/ddraw.h"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/device.h"

namespace ddraw {

namespace {

// Test hook state: calls still to answer "still drawing"; set by tests only.
int g_nStillDrawing = 0;
// Pixels of all live surfaces: for the whole process.
int64_t g_nLivePixels = 0;
// The last content stamp handed out: for the whole process, so that a stamp
// never comes back, even on a new surface at a freed one's address.
uint64_t g_nLastStamp = 0;
// The back buffer whose frame steps wait, if any: from the first waiting step
// until they are done or the buffer goes.
IDirectDrawSurface* g_pWaiting = nullptr;

bool TakeStillDrawing() {
    if (g_nStillDrawing == 0) return false;
    if (g_nStillDrawing > 0) --g_nStillDrawing;
    return true;
}

bool IsValidRect(const RECT& r) { return r.right > r.left && r.bottom > r.top; }

bool Inside(const RECT& r, int w, int h) {
    return r.left >= 0 && r.top >= 0 && r.right <= w && r.bottom <= h;
}

RECT Intersect(const RECT& r, int w, int h) {
    return RECT{std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0), std::min<LONG>(r.right, w),
                std::min<LONG>(r.bottom, h)};
}

// What lies in both; an empty one (right <= left) holds nothing.
RECT Intersect(const RECT& a, const RECT& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

// The smallest rectangle holding both; an empty one (right <= left) holds nothing.
RECT Unite(const RECT& a, const RECT& b) {
    if (!IsValidRect(a)) return b;
    if (!IsValidRect(b)) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

bool Covers(const RECT& r, int w, int h) {
    return r.left == 0 && r.top == 0 && r.right == w && r.bottom == h;
}

// Sets n pixels to v: memset when both bytes of v are alike (black, white),
// otherwise in blocks the compiler turns into vector stores.
void FillPixels(uint16_t* p, size_t n, uint16_t v) {
    if ((v & 0xFF) == (v >> 8)) {
        std::memset(p, v & 0xFF, n * sizeof(uint16_t));
        return;
    }
    constexpr size_t BLOCK = 16;
    size_t i = 0;
    for (; i + BLOCK <= n; i += BLOCK)
        for (size_t j = i; j < i + BLOCK; ++j) p[j] = v;
    for (; i < n; ++i) p[i] = v;
}

// One row of an unkeyed copy twice as wide as its source: n destination
// pixels from source pixels s[0], s[0], s[1], s[1], ...; bOdd starts on the
// second copy of s[0] (a clipped left edge).
void DoubledRow(uint16_t* dst, const uint16_t* s, size_t n, bool bOdd) {
    size_t i = 0;
    if (bOdd && n > 0) dst[i++] = *s++;
#if defined(__x86_64__)
    for (; i + 16 <= n; i += 16, s += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_unpacklo_epi16(v, v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 8), _mm_unpackhi_epi16(v, v));
    }
#endif
    for (; i + 2 <= n; i += 2, ++s) dst[i] = dst[i + 1] = *s;
    if (i < n) dst[i] = *s;
}

// One row of a keyed copy with a single key value: a compare and a select
// per pixel, a vector of pixels at a time: 8 with SSE2 (baseline x86-64),
// 16 with AVX2, chosen at start-up; four vectors are tested together first. Blocks wholly of the key (an overlay's
// transparent middle) leave the destination unread and unwritten; wholly
// opaque blocks are stored without reading it.
using KeyedRowFn = void (*)(uint16_t*, const uint16_t*, size_t, uint16_t);

void KeyedRowTail(uint16_t* dst, const uint16_t* src, size_t i, size_t n, uint16_t key) {
    for (; i < n; ++i) dst[i] = src[i] == key ? dst[i] : src[i];
}

#if defined(__x86_64__)
inline __m128i LoadSse2(const uint16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void KeyedBlockSse2(uint16_t* dst, __m128i s, __m128i keyed) {
    const int mask = _mm_movemask_epi8(keyed);
    if (mask == 0xFFFF) return;
    __m128i* d = reinterpret_cast<__m128i*>(dst);
    _mm_storeu_si128(d, mask == 0 ? s
                                  : _mm_or_si128(_mm_and_si128(keyed, _mm_loadu_si128(d)),
                                                 _mm_andnot_si128(keyed, s)));
}

void KeyedRowSse2(uint16_t* dst, const uint16_t* src, size_t n, uint16_t key) {
    const __m128i keys = _mm_set1_epi16(short(key));
    size_t i = 0;
    // Four blocks at a time, so a transparent stretch costs one test per 32 pixels.
    for (; i + 32 <= n; i += 32) {
        const __m128i s0 = LoadSse2(src + i), s1 = LoadSse2(src + i + 8);
        const __m128i s2 = LoadSse2(src + i + 16), s3 = LoadSse2(src + i + 24);
        const __m128i k0 = _mm_cmpeq_epi16(s0, keys), k1 = _mm_cmpeq_epi16(s1, keys);
        const __m128i k2 = _mm_cmpeq_epi16(s2, keys), k3 = _mm_cmpeq_epi16(s3, keys);
        const __m128i all = _mm_and_si128(_mm_and_si128(k0, k1), _mm_and_si128(k2, k3));
        if (_mm_movemask_epi8(all) == 0xFFFF) continue;
        KeyedBlockSse2(dst + i, s0, k0);
        KeyedBlockSse2(dst + i + 8, s1, k1);
        KeyedBlockSse2(dst + i + 16, s2, k2);
        KeyedBlockSse2(dst + i + 24, s3, k3);
    }
    for (; i + 8 <= n; i += 8) {
        const __m128i s = LoadSse2(src + i);
        KeyedBlockSse2(dst + i, s, _mm_cmpeq_epi16(s, keys));
    }
    KeyedRowTail(dst, src, i, n, key);
}

__attribute__((target("avx2"))) inline __m256i LoadAvx2(const uint16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) inline void KeyedBlockAvx2(uint16_t* dst, __m256i s, __m256i keyed) {
    const unsigned mask = unsigned(_mm256_movemask_epi8(keyed));
    if (mask == 0xFFFFFFFFu) return;
    __m256i* d = reinterpret_cast<__m256i*>(dst);
    _mm256_storeu_si256(d, mask == 0 ? s : _mm256_blendv_epi8(s, _mm256_loadu_si256(d), keyed));
}

__attribute__((target("avx2"))) void KeyedRowAvx2(uint16_t* dst, const uint16_t* src, size_t n,
                                                   uint16_t key) {
    const __m256i keys = _mm256_set1_epi16(short(key));
    size_t i = 0;
    // Four blocks at a time, so a transparent stretch costs one test per 64 pixels.
    for (; i + 64 <= n; i += 64) {
        const __m256i s0 = LoadAvx2(src + i), s1 = LoadAvx2(src + i + 16);
        const __m256i s2 = LoadAvx2(src + i + 32), s3 = LoadAvx2(src + i + 48);
        const __m256i k0 = _mm256_cmpeq_epi16(s0, keys), k1 = _mm256_cmpeq_epi16(s1, keys);
        const __m256i k2 = _mm256_cmpeq_epi16(s2, keys), k3 = _mm256_cmpeq_epi16(s3, keys);
        const __m256i all = _mm256_and_si256(_mm256_and_si256(k0, k1), _mm256_and_si256(k2, k3));
        if (unsigned(_mm256_movemask_epi8(all)) == 0xFFFFFFFFu) continue;
        KeyedBlockAvx2(dst + i, s0, k0);
        KeyedBlockAvx2(dst + i + 16, s1, k1);
        KeyedBlockAvx2(dst + i + 32, s2, k2);
        KeyedBlockAvx2(dst + i + 48, s3, k3);
    }
    for (; i + 16 <= n; i += 16) {
        const __m256i s = LoadAvx2(src + i);
        KeyedBlockAvx2(dst + i, s, _mm256_cmpeq_epi16(s, keys));
    }
    KeyedRowTail(dst, src, i, n, key);
}

KeyedRowFn PickKeyedRow() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? KeyedRowAvx2 : KeyedRowSse2;
}
#else
void KeyedRowPlain(uint16_t* dst, const uint16_t* src, size_t n, uint16_t key) {
    KeyedRowTail(dst, src, 0, n, key);
}
KeyedRowFn PickKeyedRow() { return KeyedRowPlain; }
#endif

// Chosen once, before main (tests may choose the baseline one).
KeyedRowFn KeyedRow = PickKeyedRow();

}  // namespace

void SetStillDrawingForTest(int nTimes) { g_nStillDrawing = nTimes; }

void UseBaselineKeyedRowsForTest(bool bBaseline) {
#if defined(__x86_64__)
    KeyedRow = bBaseline ? KeyedRowSse2 : PickKeyedRow();
#else
    (void)bBaseline;
#endif
}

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
    SettleStepsReadingThis();
    StopWaiting();
    // The device may hold the shown pixels by reference: they go now.
    if (m_dwCaps & DDSCAPS_PRIMARYSURFACE)
        if (dev::Device* d = dev::GetDevice()) d->FrameGone(m_pixels.data());
    g_nLivePixels -= int64_t(m_pixels.size());
    if (m_pClipper) m_pClipper->Release();
    delete m_pBack;
    if (m_pDD && m_pDD->m_pPrimary == this) m_pDD->m_pPrimary = nullptr;
}

ULONG IDirectDrawSurface::AddRef() { return ++m_cRef; }

ULONG IDirectDrawSurface::Release() {
    if (m_pOwner) {
        if (m_cRef > 1) --m_cRef;
        return m_cRef;
    }
    ULONG n = --m_cRef;
    if (n == 0) delete this;
    return n;
}

void IDirectDrawSurface::SettleFill() {
    if (!m_bFillPending) return;
    m_bFillPending = false;
    m_bHaveKnown = false;
    FillPixels(m_pixels.data(), m_pixels.size(), m_fillPending);
}

bool IDirectDrawSurface::Step::operator==(const Step& o) const {
    auto same = [](const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    return pSrc == o.pSrc && nSrcStamp == o.nSrcStamp && fill == o.fill && same(rcDest, o.rcDest) &&
           same(rcSrc, o.rcSrc) && bKeyed == o.bKeyed && key.dwColorSpaceLowValue == o.key.dwColorSpaceLowValue &&
           key.dwColorSpaceHighValue == o.key.dwColorSpaceHighValue && pKept == o.pKept;
}

RECT IDirectDrawSurface::Bounds(const Step& st) const {
    return Intersect(st.pKept ? st.pKept->rcBounds : st.rcDest, m_nWidth, m_nHeight);
}

// A whole fill, or an opaque copy onto every pixel: what came before it is hidden.
bool IDirectDrawSurface::IsCover(const Step& st) const {
    return !st.pKept && !st.bKeyed && Covers(Bounds(st), m_nWidth, m_nHeight);
}

void IDirectDrawSurface::DoStep(const Step& st, const RECT& rcClip) {
    if (st.pKept) {
        SettleFill();
        gdi::WriteKeptPixels(m_pixels.data(), *st.pKept, &rcClip);
        return;
    }
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = st.fill;
    const Replay replay{rcClip, st.key};
    const DWORD dwFlags = !st.pSrc ? DDBLT_COLORFILL : st.bKeyed ? DDBLT_KEYSRC : 0;
    BltStep(&st.rcDest, st.pSrc, &st.rcSrc, dwFlags, &fx, &replay);
}

bool IDirectDrawSurface::ChangedBetween(const std::vector<Step>& a, const std::vector<Step>& b,
                                        RECT* prc) const {
    // Both begin with a cover, so each pixel is what the steps drew there;
    // alike steps draw alike wherever the pixels below are alike.
    if (a.empty() || b.empty() || !IsCover(a[0]) || !IsCover(b[0])) return false;
    RECT rc{};
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        if (i < a.size() && i < b.size() && a[i] == b[i]) continue;
        if (i < a.size()) rc = Unite(rc, Bounds(a[i]));
        if (i < b.size()) rc = Unite(rc, Bounds(b[i]));
    }
    *prc = IsValidRect(rc) ? rc : RECT{0, 0, 0, 0};
    return true;
}

bool IDirectDrawSurface::WaitsOn(const IDirectDrawSurface* p) const {
    for (size_t i = 0; i < m_nWaiting; ++i)
        if (m_next[i].pSrc == p) return true;
    return false;
}

void IDirectDrawSurface::SettleStepsReadingThis() {
    if (g_pWaiting && g_pWaiting != this && g_pWaiting->WaitsOn(this)) g_pWaiting->SettleSteps();
}

void IDirectDrawSurface::StopWaiting() {
    if (g_pWaiting == this) g_pWaiting = nullptr;
}

// The waiting steps are done now, in their order. The pixels hold all the
// steps of m_have, whose first ones the waiting steps equal: they differ
// from what the waiting steps draw only where the rest of m_have drew, and
// only there are the waiting steps done.
void IDirectDrawSurface::SettleSteps() {
    if (m_nWaiting == 0) return;
    const size_t n = m_nWaiting;
    m_nWaiting = 0;
    StopWaiting();
    m_bHaveKnown = false;
    RECT rc{};
    for (size_t i = n; i < m_have.size(); ++i) rc = Unite(rc, Bounds(m_have[i]));
    if (!IsValidRect(rc)) return;
    for (size_t i = 0; i < n; ++i) DoStep(m_next[i], rc);
}

// Something other than a frame step is about to change the pixels: the
// waiting steps are done first, so are steps elsewhere that read these
// pixels, and what the pixels hold is no longer known.
void IDirectDrawSurface::Drawn() {
    SettleSteps();
    SettleStepsReadingThis();
    m_bHaveKnown = m_bNextKnown = false;
    m_nStamp = ++g_nLastStamp;
    m_journal.clear();
}

// A step of a frame onto the back buffer: true when it waits (the pixels
// already hold the frame up to here), false when it is to be done now.
bool IDirectDrawSurface::TakeStep(const Step& st) {
    const bool bCover = IsCover(st);
    if (bCover) {
        // Steps before a cover are hidden by it; none of them was done.
        m_next.clear();
        m_nWaiting = 0;
        StopWaiting();
        m_bNextKnown = true;
    } else if (!m_bNextKnown) {
        Drawn();
        return false;
    }
    try {
        m_next.push_back(st);
    } catch (const std::bad_alloc&) {
        Drawn();
        return false;
    }
    const size_t k = m_next.size() - 1;
    if (m_bHaveKnown && m_nWaiting == k && k < m_have.size() && m_have[k] == st) {
        ++m_nWaiting;
        g_pWaiting = this;
        if (bCover) m_bFillPending = false;  // hidden by the cover, which is there already
        return true;
    }
    // It differs: what waited is done, then this step; the frame's steps stay
    // known. A whole fill only waits itself, leaving the pixels as they are.
    SettleSteps();
    if (!bCover || st.pSrc) m_bHaveKnown = false;
    return false;
}

void IDirectDrawSurface::PresentIfVisible() const {
    if (!(m_dwCaps & DDSCAPS_PRIMARYSURFACE)) return;
    if (dev::Device* d = dev::GetDevice()) d->Present(m_pixels.data(), m_nWidth);
}

HRESULT IDirectDrawSurface::Blt(const RECT* lpDestRect, IDirectDrawSurface* lpSrc,
                                const RECT* lpSrcRect, DWORD dwFlags, const DDBLTFX* lpFx) {
    return BltStep(lpDestRect, lpSrc, lpSrcRect, dwFlags, lpFx, nullptr);
}

// A blit; pReplay: a waiting frame step being done now, already checked and
// recorded when it was asked for (the surfaces may be lent out meanwhile).
HRESULT IDirectDrawSurface::BltStep(const RECT* lpDestRect, IDirectDrawSurface* lpSrc,
                                    const RECT* lpSrcRect, DWORD dwFlags, const DDBLTFX* lpFx,
                                    const Replay* pReplay) {
    const bool bReplay = pReplay != nullptr;
    if (dwFlags & ~(DDBLT_COLORFILL | DDBLT_KEYSRC | DDBLT_WAIT)) return DDERR_INVALIDPARAMS;
    const bool bFill = (dwFlags & DDBLT_COLORFILL) != 0;
    if (bFill && ((dwFlags & DDBLT_KEYSRC) || !lpFx)) return DDERR_INVALIDPARAMS;
    if (!bFill && !lpSrc) return DDERR_INVALIDPARAMS;
    if (!bReplay && TakeStillDrawing()) return DDERR_WASSTILLDRAWING;
    if (!bReplay && (IsBusy() || (!bFill && lpSrc->IsBusy()))) return DDERR_SURFACEBUSY;

    const RECT rcDest = lpDestRect ? *lpDestRect : RECT{0, 0, m_nWidth, m_nHeight};
    if (!IsValidRect(rcDest)) return DDERR_INVALIDRECT;
    // With a clipper, what lies outside the surface is cut off; without one
    // the rectangle must lie inside.
    if (!m_pClipper && !Inside(rcDest, m_nWidth, m_nHeight)) return DDERR_INVALIDRECT;
    RECT rcVis = Intersect(rcDest, m_nWidth, m_nHeight);
    if (bReplay) rcVis = Intersect(rcVis, pReplay->rcClip);
    const bool bVisible = IsValidRect(rcVis);

    if (bFill) {
        if (bVisible) {
            const uint16_t v = uint16_t(lpFx->dwFillColor & 0xFFFF);
            if (!bReplay) {
                if (!m_pOwner) Drawn();
                else if (TakeStep(Step{nullptr, 0, rcDest, RECT{}, v, false, {}, nullptr})) return DD_OK;
            }
            m_nStamp = ++g_nLastStamp;
            // The visible surface shows every fill at once; another surface's
            // whole fill waits, as the next blit often covers it.
            if (Covers(rcVis, m_nWidth, m_nHeight) && !(m_dwCaps & DDSCAPS_PRIMARYSURFACE)) {
                m_bFillPending = true;
                m_fillPending = v;
                return DD_OK;
            }
            SettleFill();
            for (LONG y = rcVis.top; y < rcVis.bottom; ++y) {
                uint16_t* row = m_pixels.data() + size_t(y) * size_t(m_nWidth);
                FillPixels(row + rcVis.left, size_t(rcVis.right - rcVis.left), v);
            }
            PresentIfVisible();
        }
        return DD_OK;
    }

    const RECT rcSrc = lpSrcRect ? *lpSrcRect : RECT{0, 0, lpSrc->m_nWidth, lpSrc->m_nHeight};
    if (!IsValidRect(rcSrc) || !Inside(rcSrc, lpSrc->m_nWidth, lpSrc->m_nHeight))
        return DDERR_INVALIDRECT;
    const bool bKey = (dwFlags & DDBLT_KEYSRC) != 0;
    if (bKey && !bReplay && !lpSrc->m_bHasKey) return DDERR_NOCOLORKEY;
    const DDCOLORKEY key = bReplay ? pReplay->key : bKey ? lpSrc->m_key : DDCOLORKEY{};
    if (!bVisible) return DD_OK;

    const int64_t nDestW = int64_t(rcDest.right) - rcDest.left;
    const int64_t nDestH = int64_t(rcDest.bottom) - rcDest.top;
    const int64_t nSrcW = int64_t(rcSrc.right) - rcSrc.left;
    const int64_t nSrcH = int64_t(rcSrc.bottom) - rcSrc.top;
    const bool bSameWidth = nSrcW == nDestW;
    if (!bReplay) {
        // Copies from a surface of their own, of the widths that need no
        // column table, may wait as frame steps.
        const bool bStep = m_pOwner && lpSrc != this && !lpSrc->m_pOwner &&
                           !(lpSrc->m_dwCaps & DDSCAPS_PRIMARYSURFACE) &&
                           (bSameWidth || (!bKey && nDestW == 2 * nSrcW));
        if (!bStep) Drawn();
        else if (TakeStep(Step{lpSrc, lpSrc->m_nStamp, rcDest, rcSrc, 0, bKey, key, nullptr})) return DD_OK;
    }
    m_nStamp = ++g_nLastStamp;
    lpSrc->SettleSteps();
    lpSrc->SettleFill();
    // A copy that writes every pixel makes a pending fill pointless.
    if (!bKey && Covers(rcVis, m_nWidth, m_nHeight)) m_bFillPending = false;
    SettleFill();

    const int nSrcPitch = lpSrc->m_nWidth;
    const DWORD dwLow = key.dwColorSpaceLowValue;
    const DWORD dwHigh = key.dwColorSpaceHighValue;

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
    const DWORD dwRange = dwHigh - dwLow;
    const bool bKeyAny = bKey && dwLow <= dwHigh && dwLow <= 0xFFFF;
    const bool bKeyOne = bKeyAny && dwLow == dwHigh;

    // Nearest source column for every visible destination column; a copy of
    // the same width, or an unkeyed one of twice the width, needs only the
    // first.
    const bool bDoubled = nDestW == 2 * nSrcW && !bKeyAny;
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
    for (size_t i = 0; i < (table.empty() ? 1 : n); ++i)
        cols[i] = int(rcSrc.left + (int64_t(rcVis.left) + int64_t(i) - rcDest.left) * nSrcW / nDestW);

    int nPrevSy = -1;
    for (LONG y = rcVis.top; y < rcVis.bottom; ++y) {
        const int sy = int(rcSrc.top + (int64_t(y) - rcDest.top) * nSrcH / nDestH);
        const uint16_t* src = pSrcBits + size_t(sy) * size_t(nSrcPitch);
        uint16_t* dst = m_pixels.data() + size_t(y) * size_t(m_nWidth) + rcVis.left;
        if (!bKeyAny && sy == nPrevSy) {
            // A stretched row repeats the one above it.
            std::memcpy(dst, dst - m_nWidth, n * sizeof(uint16_t));
        } else if (!bKeyAny && bSameWidth) {
            std::memcpy(dst, src + cols[0], n * sizeof(uint16_t));
        } else if (!bKeyAny && bDoubled) {
            DoubledRow(dst, src + cols[0], n, nFirstCol % 2 != 0);
        } else if (!bKeyAny) {
            for (size_t i = 0; i < n; ++i) dst[i] = src[cols[i]];
        } else if (bSameWidth && bKeyOne) {
            KeyedRow(dst, src + cols[0], n, uint16_t(dwLow));
        } else if (bSameWidth) {
            const uint16_t* s0 = src + cols[0];
            for (size_t i = 0; i < n; ++i) dst[i] = DWORD(s0[i]) - dwLow <= dwRange ? dst[i] : s0[i];
        } else {
            for (size_t i = 0; i < n; ++i) {
                const uint16_t p = src[cols[i]];
                dst[i] = DWORD(p) - dwLow <= dwRange ? dst[i] : p;
            }
        }
        nPrevSy = sy;
    }
    PresentIfVisible();
    return DD_OK;
}

HRESULT IDirectDrawSurface::Flip(IDirectDrawSurface* lpOverride, DWORD dwFlags) {
    if (lpOverride || (dwFlags & ~DDFLIP_WAIT)) return DDERR_INVALIDPARAMS;
    if (!m_pBack) return DDERR_NOTFLIPPABLE;
    if (TakeStillDrawing()) return DDERR_WASSTILLDRAWING;
    if (IsBusy() || m_pBack->IsBusy()) return DDERR_SURFACEBUSY;
    IDirectDrawSurface* b = m_pBack;
    // Steps that waited to the end are done where the frame the back buffer
    // held drew more (nowhere when it drew the same).
    b->SettleSteps();
    b->SettleFill();
    SettleFill();
    const bool bKnown = b->m_bNextKnown && !b->m_next.empty();
    if (bKnown) b->m_have.swap(b->m_next);
    b->m_bHaveKnown = bKnown;
    b->m_next.clear();
    b->m_bNextKnown = false;
    // Where the frame's steps differ from those of the frame on screen.
    RECT rcChanged{};
    const bool bCompared = bKnown && m_bHaveKnown && ChangedBetween(m_have, b->m_have, &rcChanged);
    m_pixels.swap(b->m_pixels);
    m_have.swap(b->m_have);
    std::swap(m_bHaveKnown, b->m_bHaveKnown);
    m_nStamp = ++g_nLastStamp;
    b->m_nStamp = ++g_nLastStamp;
    dev::Device* d = dev::GetDevice();
    if (!bCompared || !d) {
        PresentIfVisible();
    } else if (!IsValidRect(rcChanged)) {
        d->PresentUnchanged(m_pixels.data(), m_nWidth);
    } else {
        d->PresentChanged(m_pixels.data(), m_nWidth, rcChanged.left, rcChanged.top,
                          rcChanged.right - rcChanged.left, rcChanged.bottom - rcChanged.top);
    }
    return DD_OK;
}

HRESULT IDirectDrawSurface::GetAttachedSurface(const DDSCAPS* lpCaps,
                                               IDirectDrawSurface** lplpSurface) {
    if (!lpCaps || !lplpSurface) return DDERR_INVALIDPARAMS;
    *lplpSurface = nullptr;
    if (!(lpCaps->dwCaps & DDSCAPS_BACKBUFFER) || !m_pBack) return DDERR_NOTFOUND;
    m_pBack->AddRef();
    *lplpSurface = m_pBack;
    return DD_OK;
}

HRESULT IDirectDrawSurface::SetClipper(IDirectDrawClipper* lpClipper) {
    SettleSteps();  // they were checked against the clipper they had
    if (lpClipper) lpClipper->AddRef();
    if (m_pClipper) m_pClipper->Release();
    m_pClipper = lpClipper;
    return DD_OK;
}

HRESULT IDirectDrawSurface::GetDC(gdi::HDC* phdc) {
    if (!phdc) return DDERR_INVALIDPARAMS;
    *phdc = nullptr;
    if (m_bDCOut) return DDERR_DCALREADYCREATED;
    if (m_bLocked) return DDERR_SURFACEBUSY;
    m_dc = gdi::DC{};  // every context starts with the default state
    m_dc.pBits16 = m_pixels.data();
    m_dc.nWidth = m_nWidth;
    m_dc.nHeight = m_nHeight;
    m_dc.nPitch = m_nWidth;
    m_dc.pOwner = this;  // told before the pixels are touched
    m_bDCOut = true;
    m_bDCWrote = false;
    *phdc = &m_dc;
    return DD_OK;
}

void IDirectDrawSurface::BeforeRead() {
    SettleSteps();
    SettleFill();
}

void IDirectDrawSurface::BeforeWrite() {
    if (m_bDCWrote) return;
    m_bDCWrote = true;
    Drawn();
    SettleFill();
}

void IDirectDrawSurface::BeforeWritePixel(int x, int y) {
    constexpr size_t kMaxJournal = 16;
    if (m_bDCWrote || m_pOwner || (m_dwCaps & DDSCAPS_PRIMARYSURFACE) || m_journal.size() >= kMaxJournal) {
        BeforeWrite();
        return;
    }
    SettleStepsReadingThis();
    SettleFill();
    const size_t nIndex = size_t(y) * size_t(m_nWidth) + size_t(x);
    if (m_journal.empty()) m_nJournalStamp = m_nStamp;
    if (std::none_of(m_journal.begin(), m_journal.end(), [&](const JournalPixel& j) { return j.nIndex == nIndex; })) {
        try {
            m_journal.push_back({nIndex, m_pixels[nIndex]});
        } catch (const std::bad_alloc&) {
            BeforeWrite();  // an ordinary change then
            return;
        }
    }
    m_nStamp = ++g_nLastStamp;
}

bool IDirectDrawSurface::WriteKept(const std::shared_ptr<const gdi::KeptPixels>& pKept) {
    if (!m_pOwner || !pKept || pKept->nPitch != m_nWidth || !Inside(pKept->rcBounds, m_nWidth, m_nHeight))
        return false;
    if (TakeStep(Step{nullptr, 0, pKept->rcBounds, RECT{}, 0, false, {}, pKept})) return true;
    m_nStamp = ++g_nLastStamp;
    SettleFill();
    gdi::WriteKeptPixels(m_pixels.data(), *pKept);
    return true;
}

HRESULT IDirectDrawSurface::ReleaseDC(gdi::HDC hdc) {
    if (!m_bDCOut || hdc != &m_dc) return DDERR_NODC;
    // Pixels probed and put back: the pixels are as they were.
    if (!m_journal.empty() && std::all_of(m_journal.begin(), m_journal.end(), [&](const JournalPixel& j) {
            return m_pixels[j.nIndex] == j.before;
        })) {
        m_nStamp = m_nJournalStamp;
        m_journal.clear();
    }
    // A context used after its release finds no pixels to draw on.
    m_dc = gdi::DC{};
    m_bDCOut = false;
    PresentIfVisible();
    return DD_OK;
}

void IDirectDrawSurface::FillDesc(DDSURFACEDESC* lpDesc) const {
    std::memset(lpDesc, 0, sizeof *lpDesc);
    lpDesc->dwSize = sizeof *lpDesc;
    lpDesc->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
    lpDesc->dwWidth = DWORD(m_nWidth);
    lpDesc->dwHeight = DWORD(m_nHeight);
    lpDesc->lPitch = LONG(m_nWidth * sizeof(uint16_t));
    lpDesc->dwBackBufferCount = m_pBack ? 1 : 0;
    lpDesc->ddckCKSrcBlt = m_key;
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
    m_bLockedToRead = (dwFlags & DDLOCK_READONLY) != 0;
    if (m_bLockedToRead) {
        SettleSteps();
    } else {
        Drawn();
    }
    SettleFill();
    FillDesc(lpDesc);
    lpDesc->dwFlags |= DDSD_LPSURFACE;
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

uint16_t* IDirectDrawSurface::Bits() {
    Drawn();
    SettleFill();
    return m_pixels.data();
}

HRESULT IDirectDrawSurface::GetSurfaceDesc(DDSURFACEDESC* lpDesc) {
    if (!lpDesc) return DDERR_INVALIDPARAMS;
    FillDesc(lpDesc);
    return DD_OK;
}

HRESULT IDirectDrawSurface::SetColorKey(DWORD dwFlags, const DDCOLORKEY* lpKey) {
    if (dwFlags != DDCKEY_SRCBLT) return DDERR_INVALIDPARAMS;
    m_bHasKey = lpKey != nullptr;
    m_key = lpKey ? *lpKey : DDCOLORKEY{};
    return DD_OK;
}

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
    if (bExclusive != bFull) return DDERR_INVALIDPARAMS;
    if (bExclusive && (dwFlags & DDSCL_NORMAL)) return DDERR_INVALIDPARAMS;
    if (!bExclusive && !(dwFlags & DDSCL_NORMAL)) return DDERR_INVALIDPARAMS;
    if (bExclusive && !hWnd) return DDERR_NOHWND;
    m_hWnd = hWnd;
    m_dwCoop = dwFlags;
    return DD_OK;
}

HRESULT IDirectDraw::Compact() { return DD_OK; }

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
        if (!m_dwCoop) return DDERR_NOCOOPERATIVELEVELSET;
        if (m_pPrimary) return DDERR_PRIMARYSURFACEALREADYEXISTS;
        if (dwCaps & DDSCAPS_FLIP) {
            // One back buffer is all the flipping chain offers.
            if (!(dwCaps & DDSCAPS_COMPLEX) || !(lpDesc->dwFlags & DDSD_BACKBUFFERCOUNT) ||
                lpDesc->dwBackBufferCount != 1)
                return DDERR_INVALIDPARAMS;
            bBack = true;
        }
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
        if (int64_t(lpDesc->dwWidth) * lpDesc->dwHeight > DD_MAX_PIXELS) return DDERR_OUTOFMEMORY;
        nWidth = int(lpDesc->dwWidth);
        nHeight = int(lpDesc->dwHeight);
    }

    const int64_t nPixels = int64_t(nWidth) * nHeight * (bBack ? 2 : 1);
    if (g_nLivePixels + nPixels > DD_MAX_TOTAL_PIXELS) return DDERR_OUTOFMEMORY;

    IDirectDrawSurface* pSurf = new (std::nothrow) IDirectDrawSurface;
    if (!pSurf) return DDERR_OUTOFMEMORY;
    pSurf->m_nWidth = nWidth;
    pSurf->m_nHeight = nHeight;
    pSurf->m_nStamp = ++g_nLastStamp;
    pSurf->m_dwCaps = bPrimary ? (dwCaps | DDSCAPS_FRONTBUFFER) : (dwCaps | DDSCAPS_OFFSCREENPLAIN);
    try {
        pSurf->m_pixels.resize(size_t(nWidth) * size_t(nHeight));
        g_nLivePixels += int64_t(pSurf->m_pixels.size());
        if (bBack) {
            pSurf->m_pBack = new IDirectDrawSurface;
            pSurf->m_pBack->m_pOwner = pSurf;
            pSurf->m_pBack->m_nWidth = nWidth;
            pSurf->m_pBack->m_nHeight = nHeight;
            pSurf->m_pBack->m_dwCaps = DDSCAPS_BACKBUFFER | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
            pSurf->m_pBack->m_pixels.resize(size_t(nWidth) * size_t(nHeight));
            g_nLivePixels += int64_t(pSurf->m_pBack->m_pixels.size());
        }
    } catch (const std::bad_alloc&) {
        delete pSurf;
        return DDERR_OUTOFMEMORY;
    }
    if (bPrimary) {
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
