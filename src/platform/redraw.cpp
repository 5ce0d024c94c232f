// Redraw: see redraw.h. The compare goes a row at a time with memcmp, which
// is several times faster than the composition it follows; only a row that
// differs is looked at pixel by pixel, from both ends.
#include "platform/redraw.h"

#include <algorithm>
#include <cstring>

#include "platform/device.h"

namespace dev {

ShownFrame::ShownFrame() : m_pixels(size_t(SCREEN_WIDTH) * SCREEN_HEIGHT, 0) {}

bool ShownFrame::Take(const uint16_t* pPixels, int nPitch, RECT* prcChanged) {
    int x0 = SCREEN_WIDTH, x1 = -1, y0 = SCREEN_HEIGHT, y1 = -1;
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        uint16_t* a = m_pixels.data() + size_t(y) * SCREEN_WIDTH;
        const uint16_t* b = pPixels + size_t(y) * size_t(nPitch);
        if (std::memcmp(a, b, SCREEN_WIDTH * sizeof(uint16_t)) == 0) continue;
        int l = 0, r = SCREEN_WIDTH - 1;
        while (a[l] == b[l]) ++l;
        while (a[r] == b[r]) --r;
        std::memcpy(a + l, b + l, size_t(r - l + 1) * sizeof(uint16_t));
        x0 = std::min(x0, l);
        x1 = std::max(x1, r);
        y0 = std::min(y0, y);
        y1 = y;
    }
    if (y1 < 0) return false;
    *prcChanged = RECT{x0, y0, x1 + 1, y1 + 1};
    return true;
}

}  // namespace dev
