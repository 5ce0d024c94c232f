// The shown frame: a device sends only the changed rectangle of each frame,
// so the rectangle must hold every pixel that differs, be no larger than
// they make it, and leave the shown frame equal to the frame taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/device.h"
#include "platform/redraw.h"

namespace {

constexpr int W = dev::SCREEN_WIDTH, H = dev::SCREEN_HEIGHT;

// What Take should say for frame b shown after frame a: false, or the
// bounding box of the pixels that differ.
bool Expected(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b, int nPitch, RECT* p) {
    int x0 = W, x1 = -1, y0 = H, y1 = -1;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (a[size_t(y) * W + x] != b[size_t(y) * nPitch + x]) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    if (y1 < 0) return false;
    *p = {x0, y0, x1 + 1, y1 + 1};
    return true;
}

TEST(ShownFrame, TheChangedRectangleBoundsEveryDifference) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> changed;  // pixels (x, y) given another value
        int nPitch;
    } cases[] = {
        {"an equal frame", {}, W},
        {"one pixel at the right edge", {{639, 5}}, W},
        {"the first and the last pixel", {{0, 0}, {639, 479}}, W},
        {"two far apart", {{639, 5}, {0, 479}}, W},
        {"a frame whose rows lie further apart than it is wide", {{320, 100}}, 700},
        {"a cursor's cell", {{210, 195}, {233, 218}, {220, 200}}, W},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dev::ShownFrame shown;
        std::vector<uint16_t> a(size_t(W) * H, 7);
        RECT first{};
        ASSERT_TRUE(shown.Take(a.data(), W, &first));
        std::vector<uint16_t> b(size_t(c.nPitch) * H, 7);
        for (auto [x, y] : c.changed) b[size_t(y) * c.nPitch + x] = 1;
        RECT want{}, got{};
        const bool bWant = Expected(a, b, c.nPitch, &want);
        ASSERT_EQ(shown.Take(b.data(), c.nPitch, &got), bWant);
        if (bWant) {
            EXPECT_EQ((std::vector<LONG>{got.left, got.top, got.right, got.bottom}), (std::vector<LONG>{want.left, want.top, want.right, want.bottom}));
        }
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) ASSERT_EQ(shown.Pixels()[size_t(y) * W + x], b[size_t(y) * c.nPitch + x]);
    }
}

// Frame after frame, as a game makes them: mostly the same, now and then a
// few rectangles drawn anew, now and then all of it. Whatever comes, what
// Take says is the exact bounding box, and the shown frame is the frame.
TEST(ShownFrame, FrameAfterFrameTheShownFrameIsTheLastTaken) {
    uint32_t seed = 4242;
    auto next = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    dev::ShownFrame shown;
    std::vector<uint16_t> last(size_t(W) * H, 0), frame = last;
    int nUnchanged = 0, nSmall = 0;
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i);
        const uint32_t kind = next(6);
        if (kind == 0) {
            for (auto& p : frame) p = uint16_t(next(65536));
        } else if (kind < 4) {
            for (uint32_t n = next(3) + 1; n > 0; --n) {
                const int x = int(next(W)), y = int(next(H)), w = int(next(40)) + 1, h = int(next(40)) + 1;
                const uint16_t v = uint16_t(next(65536));
                for (int yy = y; yy < std::min(H, y + h); ++yy)
                    for (int xx = x; xx < std::min(W, x + w); ++xx) frame[size_t(yy) * W + xx] = v;
            }
        }
        RECT want{}, got{};
        const bool bWant = Expected(last, frame, W, &want);
        ASSERT_EQ(shown.Take(frame.data(), W, &got), bWant);
        if (bWant) {
            ASSERT_EQ((std::vector<LONG>{got.left, got.top, got.right, got.bottom}), (std::vector<LONG>{want.left, want.top, want.right, want.bottom}));
            nSmall += (got.right - got.left) * (got.bottom - got.top) < W * H / 4;
        } else {
            ++nUnchanged;
        }
        ASSERT_EQ(shown.Pixels(), frame);
        std::copy(frame.begin(), frame.end(), last.begin());  // (both hold one frame)
    }
    EXPECT_GT(nUnchanged, 30);
    EXPECT_GT(nSmall, 30);
}

}  // namespace
