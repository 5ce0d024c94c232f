// libFuzzer entry: arbitrary bytes as a PNG picture for the importer, held to
// what every picture decoder promises (picture_check.h).
#include <string>

#include "picture_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cb) {
    img::Image im;
    std::string sWhy;
    const bool bDecoded = img::DecodePng(pData, cb, im, sWhy);
    fuzzing::ExpectPicture(bDecoded, im, sWhy);
    return 0;
}
