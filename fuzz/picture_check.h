// What every picture decoder of the importer promises, whatever the bytes:
// a decoded picture has its size within the game's limits and every pixel;
// a refused one gives no pixels and a reason.
#pragma once
#include <string>

#include "fuzzing.h"
#include "platform/imagefile.h"

namespace fuzzing {

inline void ExpectPicture(bool bDecoded, const img::Image& im, const std::string& sWhy) {
    if (!bDecoded) {
        Expect(im.rgb.empty() && !sWhy.empty(), "a refusal with pixels or without its reason");
        return;
    }
    Expect(im.nWidth >= 1 && im.nHeight >= 1 && im.nWidth <= 16384 && im.nHeight <= 16384 &&
               int64_t(im.nWidth) * im.nHeight <= 16 * 1024 * 1024,
           "a picture beyond the game's limits");
    Expect(im.rgb.size() == size_t(im.nWidth) * size_t(im.nHeight) * 3, "pixels that do not fill the picture");
}

}  // namespace fuzzing
