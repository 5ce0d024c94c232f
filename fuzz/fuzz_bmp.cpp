// libFuzzer entry: arbitrary bytes through the BMP decoder. A decoded
// bitmap must be as large as it says, and copying it onto a small 16-bit
// context must stay inside both.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gdi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cb) {
    std::string szError;
    gdi::HBITMAP hbm = gdi::DecodeBitmap(pData, cb, szError);
    if (!hbm) {
        if (szError.empty()) std::abort();  // every refusal says why
        return 0;
    }
    if (hbm->nWidth <= 0 || hbm->nHeight <= 0 ||
        hbm->pixels.size() != size_t(hbm->nWidth) * size_t(hbm->nHeight))
        std::abort();
    std::vector<uint16_t> screen(32 * 24);
    gdi::DC dc;
    dc.pBits16 = screen.data();
    dc.nWidth = 32;
    dc.nHeight = 24;
    dc.nPitch = 32;
    gdi::HDC hdcImage = gdi::CreateCompatibleDC(nullptr);
    gdi::SelectObject(hdcImage, hbm);
    gdi::StretchBlt(&dc, -3, -2, 40, 30, hdcImage, 0, 0, hbm->nWidth, hbm->nHeight, gdi::SRCCOPY);
    gdi::DeleteDC(hdcImage);
    gdi::DeleteObject(hbm);
    return 0;
}
