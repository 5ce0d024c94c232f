// The importer's picture readers, on pictures made by libpng and libjpeg
// themselves: the pixels that come out, transparency over black, and the
// pictures refused, each with its reason.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "media_fixture.h"
#include "platform/imagefile.h"

namespace {

// A row expects success or refusal by its rgb alone. With pixels, the size and each channel are
// compared and szWhy goes unused; with none, only szWhy is looked for and the sizes are not
// compared.
struct DecodeRow {
    const char* szWhat;
    std::string sFile;
    bool bJpeg;
    int nWidth, nHeight;
    std::vector<uint8_t> rgb;  // the pixels expected (empty: refused)
    int nTolerance;            // per channel (JPEG is lossy)
    const char* szWhy;         // words of the refusal
};

std::vector<uint8_t> Px(std::initializer_list<uint8_t> a) { return a; }

TEST(Imagefile, PicturesDecodeToRgbOrAreRefused) {
    // Two rows of three pixels, 18 bytes. Red, green and blue on top and six rising tens and more
    // below leave no two rows, columns or channels alike, so a swap of any of them shows.
    const std::vector<uint8_t> rgb6 = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 40, 50, 60, 70, 80, 90};
    // Uneven pixels make the compressed data long beside the headers, so the cut at two thirds
    // below falls inside the picture data. The remainder by 251 keeps each value within a byte.
    const std::string sNoisy = media::Jpeg(64, 64, 3, media::Pixels(64, 64, 3, [](int x, int y, int c) {
                                               return uint8_t((x * 37 + y * 101 + c * 53) * 7919 % 251);
                                           }));
    // The row that cuts 20 bytes from this takes off the closing IEND chunk, 12 bytes long, and 8
    // bytes of what stands before it.
    const std::string sPng = media::Png(3, 2, 3, rgb6);
    const DecodeRow rows[] = {
        {"RGB PNG, rows from the top", sPng, false, 3, 2, rgb6, 0, ""},
        {"grey PNG", media::Png(2, 1, 1, {7, 200}), false, 2, 1, Px({7, 7, 7, 200, 200, 200}), 0, ""},
        {"RGBA PNG, the transparent pixel black", media::Png(2, 1, 4, {200, 100, 50, 255, 200, 100, 50, 0}), false, 2,
         1, Px({200, 100, 50, 0, 0, 0}), 0, ""},
        {"grey and alpha PNG", media::Png(2, 1, 2, {90, 255, 90, 0}), false, 2, 1, Px({90, 90, 90, 0, 0, 0}), 0, ""},
        {"RGB JPEG", media::SolidJpeg(16, 8, 90, 120, 150), true, 16, 8,
         media::Pixels(16, 8, 3, [](int, int, int c) { return uint8_t(c == 0 ? 90 : c == 1 ? 120 : 150); }), 4, ""},
        {"grey JPEG", media::Jpeg(8, 8, 1, std::vector<uint8_t>(64, 77)), true, 8, 8, std::vector<uint8_t>(192, 77), 2,
         ""},
        {"an empty PNG", "", false, 0, 0, {}, 0, "not a PNG picture"},
        {"a PNG cut short", sPng.substr(0, sPng.size() - 20), false, 0, 0, {}, 0, "does not decode"},
        {"a PNG wider than the game holds", media::Png(16385, 1, 1, std::vector<uint8_t>(16385, 1)), false, 0, 0, {}, 0,
         "16385 x 1 pixels"},
        {"an empty JPEG", "", true, 0, 0, {}, 0, "empty"},
        {"bytes that are no JPEG", "not a jpeg at all", true, 0, 0, {}, 0, "not a JPEG picture"},
        {"a JPEG cut short", sNoisy.substr(0, sNoisy.size() * 2 / 3), true, 0, 0, {}, 0, "cut short"},
        {"a JPEG taller than the game holds", media::Jpeg(1, 16400, 1, std::vector<uint8_t>(16400, 9)), true, 0, 0, {},
         0, "1 x 16400 pixels"},
    };
    // im is new for each row, so pixels found after a refusal could only come from that refused
    // decode.
    for (const DecodeRow& row : rows) {
        SCOPED_TRACE(row.szWhat);
        img::Image im;
        std::string sWhy;
        const auto* p = reinterpret_cast<const uint8_t*>(row.sFile.data());
        const bool bOk = row.bJpeg ? img::DecodeJpeg(p, row.sFile.size(), im, sWhy)
                                   : img::DecodePng(p, row.sFile.size(), im, sWhy);
        EXPECT_EQ(bOk, !row.rgb.empty()) << sWhy;
        if (row.rgb.empty()) {
            EXPECT_NE(sWhy.find(row.szWhy), std::string::npos) << sWhy;
            EXPECT_TRUE(im.rgb.empty());
            continue;
        }
        EXPECT_EQ(im.nWidth, row.nWidth);
        EXPECT_EQ(im.nHeight, row.nHeight);
        // The loop below indexes both vectors by one count, so a wrong size has to end the test
        // here.
        ASSERT_EQ(im.rgb.size(), row.rgb.size());
        // The difference is taken in int, where 88 against 90 gives 2; in unsigned bytes it would
        // wrap to 254.
        for (size_t i = 0; i < im.rgb.size(); ++i)
            ASSERT_LE(std::abs(int(im.rgb[i]) - int(row.rgb[i])), row.nTolerance) << "byte " << i;
    }
}

}  // namespace
