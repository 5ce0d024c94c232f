// libFuzzer entry: arbitrary bytes as a JPEG picture for the importer. A
// decoded picture has its size within the game's limits and every pixel;
// a refused one gives no pixels and a reason.
#include <string>

#include "fuzzing.h"
#include "platform/imagefile.h"

using namespace fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cb) {
    img::Image im;
    std::string sWhy;
    if (!img::DecodeJpeg(pData, cb, im, sWhy)) {
        Expect(im.rgb.empty() && !sWhy.empty(), "a refusal with pixels or without its reason");
        return 0;
    }
    Expect(im.nWidth >= 1 && im.nHeight >= 1 && im.nWidth <= 16384 && im.nHeight <= 16384 &&
               int64_t(im.nWidth) * im.nHeight <= 16 * 1024 * 1024,
           "a picture beyond the game's limits");
    Expect(im.rgb.size() == size_t(im.nWidth) * size_t(im.nHeight) * 3, "pixels that do not fill the picture");
    return 0;
}
