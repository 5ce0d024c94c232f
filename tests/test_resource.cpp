// The program's own resources built into the binary: the icon group and its
// two images with their transparency.
#include <gtest/gtest.h>

#include "platform/resource.h"

TEST(Resource, IconGroupHasBothImagesWithTransparentCorners) {
    const uint8_t* p = nullptr;
    size_t cb = 0;
    ASSERT_TRUE(win::FindResource("IDI_MV", "ICON", &p, &cb));
    EXPECT_GT(cb, 6u);
    EXPECT_FALSE(win::FindResource("IDI_MV", "WAV", &p, &cb));
    EXPECT_FALSE(win::FindResource("NOSUCH", "ICON", &p, &cb));
    for (int nWant : {32, 16}) {
        int n = 0;
        std::vector<uint32_t> px;
        ASSERT_TRUE(win::LoadIconImage("IDI_MV", nWant, &n, px)) << nWant;
        EXPECT_EQ(n, nWant);
        ASSERT_EQ(px.size(), size_t(n * n));
        EXPECT_EQ(px[0] >> 24, 0u);                  // a corner: outside the disc
        EXPECT_EQ(px[size_t(n) * n - 1] >> 24, 0u);
        uint32_t mid = px[size_t(n / 2) * n + n / 8 + 1];  // inside the disc, left of the letter
        EXPECT_EQ(mid >> 24, 0xFFu);
        EXPECT_EQ(mid & 0xFFFFFF, 0x0000FFu);        // the 16-colour blue
    }
}
