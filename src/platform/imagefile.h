// Pictures in everyday formats, read for the importer: PNG through libpng's
// simplified interface and JPEG through libjpeg(-turbo), from bytes in
// memory, to 8-bit RGB rows. A picture the game could not hold (over 16384
// pixels a side or 16,777,216 in all, as its bitmap reader) is refused
// before its pixels are decoded. Transparent pixels are laid over black,
// which the game takes as transparent where it keys pictures.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace img {

struct Image {
    int nWidth = 0, nHeight = 0;
    std::vector<uint8_t> rgb;  // red, green, blue; rows from the top, packed
};

// Each returns false with the reason in sWhy (out then empty).
bool DecodePng(const uint8_t* p, size_t cb, Image& out, std::string& sWhy);
bool DecodeJpeg(const uint8_t* p, size_t cb, Image& out, std::string& sWhy);

}  // namespace img
