#include "platform/resource.h"

#include <cstring>
#include <string>

#include "platform/gdi.h"

namespace win {

BOOL FindResource(const char* szName, const char* szType, const uint8_t** ppData, size_t* pcb) {
    for (const ResourceEntry* p = g_aResources; p->szName; ++p)
        if (std::strcmp(p->szName, szName) == 0 && std::strcmp(p->szType, szType) == 0) {
            *ppData = p->pData;
            *pcb = p->cb;
            return TRUE;
        }
    return FALSE;
}

static uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
static uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

BOOL LoadIconImage(const char* szName, int nSize, int* pnSize, std::vector<uint32_t>& pixels) {
    const uint8_t* p = nullptr;
    size_t cb = 0;
    if (!FindResource(szName, "ICON", &p, &cb) || cb < 6 || U16(p + 2) != 1) return FALSE;
    // The directory: pick the image whose size is nearest to the one asked for.
    int nCount = U16(p + 4), nBest = -1, nBestSize = 0;
    for (int i = 0; i < nCount && 6 + 16 * size_t(i + 1) <= cb; ++i) {
        int n = p[6 + 16 * i] ? p[6 + 16 * i] : 256;
        if (nBest < 0 || std::abs(n - nSize) < std::abs(nBestSize - nSize)) {
            nBest = i;
            nBestSize = n;
        }
    }
    if (nBest < 0) return FALSE;
    const uint8_t* e = p + 6 + 16 * nBest;
    size_t cbImage = U32(e + 8), off = U32(e + 12);
    if (off > cb || cbImage > cb - off || cbImage < 40) return FALSE;
    // An icon image is a bitmap of twice its height (colours, then the
    // transparency mask) without a file header: give it one and decode the
    // colours; the mask is read here.
    const uint8_t* dib = p + off;
    int n = int(U32(dib + 4));
    int nBits = U16(dib + 14);
    if (n != nBestSize || int32_t(U32(dib + 8)) != 2 * n || nBits > 32 || nBits == 0) return FALSE;
    size_t cbColours = U32(dib + 32) ? U32(dib + 32) * 4 : nBits <= 8 ? (size_t(1) << nBits) * 4 : 0;
    size_t cbXorRow = (size_t(n) * nBits + 31) / 32 * 4, cbAndRow = (size_t(n) + 31) / 32 * 4;
    size_t cbNeed = 40 + cbColours + cbXorRow * n + cbAndRow * n;
    if (cbNeed > cbImage) return FALSE;
    std::string bmp = "BM";
    auto put32 = [&bmp](uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp += char(v >> (8 * i));
    };
    put32(uint32_t(14 + cbImage));
    put32(0);
    put32(uint32_t(14 + 40 + cbColours));
    bmp.append(reinterpret_cast<const char*>(dib), cbImage);
    // The header of the colour half: its own height, not the doubled one.
    uint32_t h = uint32_t(n);
    std::memcpy(&bmp[14 + 8], &h, 4);
    std::string szError;
    gdi::HBITMAP hbm = gdi::DecodeBitmap(reinterpret_cast<const uint8_t*>(bmp.data()), bmp.size(), szError);
    if (!hbm) return FALSE;
    const uint8_t* mask = dib + 40 + cbColours + cbXorRow * n;
    pixels.assign(size_t(n) * n, 0);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const uint8_t* row = mask + cbAndRow * (n - 1 - y);  // bottom-up
            bool bClear = (row[x / 8] >> (7 - x % 8)) & 1;
            pixels[size_t(y) * n + x] = bClear ? 0 : 0xFF000000u | hbm->pixels[size_t(y) * n + x];
        }
    gdi::DeleteObject(hbm);
    *pnSize = n;
    return TRUE;
}

}  // namespace win
