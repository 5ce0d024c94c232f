// The BMP decoder of the gdi layer: OS/2 and Windows headers (12, 40, 52, 56,
// 64, 108 and 124 bytes), 1, 4, 8, 16, 24 and 32 bits per pixel, uncompressed,
// RLE8, RLE4 and bit fields, bottom-up and top-down. Every size is checked in
// 64-bit arithmetic against the limits and against the bytes the file holds
// before anything is allocated; a file that fails a check is refused with a
// message that says what is wrong.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/gdi.h"

namespace gdi {

namespace {

constexpr int64_t MAX_SIDE = 16384;
constexpr int64_t MAX_PIXELS = 16 * 1024 * 1024;
constexpr int64_t MAX_FILE_BYTES = 128 * 1024 * 1024;

constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_JPEG = 4, BI_PNG = 5;

constexpr size_t FILE_HEADER = 14;

uint16_t Rd16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Rd32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// What Fail gives back: no bitmap to a function that returns one, false to a
// step of the decoder that says whether it went well.
struct Failed {
    operator HBITMAP() const { return nullptr; }
    operator bool() const { return false; }
};

Failed Fail(std::string& szError, const char* szFmt, ...) __attribute__((format(printf, 2, 3)));
Failed Fail(std::string& szError, const char* szFmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, szFmt);
    std::vsnprintf(buf, sizeof buf, szFmt, ap);
    va_end(ap);
    szError = buf;
    return Failed{};
}

// One colour channel of a bit-field pixel.
struct Channel {
    uint32_t uMask = 0;
    int nShift = 0;
    uint64_t uMax = 0;  // the largest value of the channel's bits
};

// A mask must be non-zero and one run of bits. The shift is found by
// looking at the bits, so it is never 32.
bool MakeChannel(uint32_t uMask, Channel& c) {
    if (uMask == 0) return false;
    int nShift = 0;
    while (!((uMask >> nShift) & 1)) ++nShift;
    const uint64_t m = uint64_t(uMask) >> nShift;
    if ((m & (m + 1)) != 0) return false;
    c.uMask = uMask;
    c.nShift = nShift;
    c.uMax = m;
    return true;
}

// The channel's value widened to 8 bits, rounded, so that 5 and 6 bits
// narrow back to themselves.
inline uint32_t Extract(uint32_t v, const Channel& c) {
    const uint64_t x = (v & c.uMask) >> c.nShift;
    return uint32_t((x * 255 + c.uMax / 2) / c.uMax);
}

// The pixel bytes and how to read them; the colour table is already
// converted to 0x00RRGGBB and padded to 256 entries with black.
struct Layout {
    const uint8_t* pData;  // the whole file
    size_t cb;
    uint32_t uOffset;      // start of the pixel data
    int nWidth, nHeight;   // nHeight > 0
    bool bTopDown;
    int nBits;
    uint32_t uCompression;
    uint32_t palette[256];
    Channel r, g, b;
};

void DecodeRows(const Layout& L, Bitmap& bm) {
    const int64_t nRowBytes = ((int64_t(L.nWidth) * L.nBits + 31) / 32) * 4;
    for (int oy = 0; oy < L.nHeight; ++oy) {
        const int fy = L.bTopDown ? oy : L.nHeight - 1 - oy;
        const uint8_t* src = L.pData + L.uOffset + size_t(fy) * size_t(nRowBytes);
        uint32_t* dst = bm.pixels.data() + size_t(oy) * size_t(L.nWidth);
        switch (L.nBits) {
        case 1:
            for (int x = 0; x < L.nWidth; ++x) dst[x] = L.palette[(src[x >> 3] >> (7 - (x & 7))) & 1];
            break;
        case 4:
            for (int x = 0; x < L.nWidth; ++x)
                dst[x] = L.palette[(x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4)];
            break;
        case 8:
            for (int x = 0; x < L.nWidth; ++x) dst[x] = L.palette[src[x]];
            break;
        case 16:
            for (int x = 0; x < L.nWidth; ++x) {
                const uint32_t v = Rd16(src + 2 * x);
                dst[x] = (Extract(v, L.r) << 16) | (Extract(v, L.g) << 8) | Extract(v, L.b);
            }
            break;
        case 24: {
            // A pixel's bytes B, G, R read as one little-endian word with the
            // byte after them masked off, wherever the file has that byte.
            const size_t cbLeft = L.cb - size_t(src - L.pData);
            const int nWord = cbLeft < 4 ? 0 : int(std::min<size_t>(size_t(L.nWidth), (cbLeft - 4) / 3 + 1));
            int x = 0;
            for (; x < nWord; ++x) {
                uint32_t v;
                std::memcpy(&v, src + 3 * size_t(x), 4);
                dst[x] = v & 0xFFFFFF;
            }
            for (const uint8_t* q = src + 3 * size_t(x); x < L.nWidth; ++x, q += 3)
                dst[x] = (uint32_t(q[2]) << 16) | (uint32_t(q[1]) << 8) | q[0];
            break;
        }
        case 32:
            if (L.uCompression == BI_RGB) {
                for (int x = 0; x < L.nWidth; ++x) {
                    uint32_t v;
                    std::memcpy(&v, src + 4 * size_t(x), 4);
                    dst[x] = v & 0xFFFFFF;
                }
            } else {
                for (int x = 0; x < L.nWidth; ++x) {
                    const uint32_t v = Rd32(src + 4 * x);
                    dst[x] = (Extract(v, L.r) << 16) | (Extract(v, L.g) << 8) | Extract(v, L.b);
                }
            }
            break;
        }
    }
}

// Sets n pixels to v, four SSE2 stores a step where x86-64 has them: the
// runs of stored pictures are long (a hundred pixels and more), so the cost
// of a step beside its stores is what counts.
void FillRun(uint32_t* p, size_t n, uint32_t v) {
    size_t i = 0;
#if defined(__x86_64__)
    const __m128i vv = _mm_set1_epi32(int(v));
    for (; i + 16 <= n; i += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), vv);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i + 4), vv);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i + 8), vv);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i + 12), vv);
    }
    for (; i + 4 <= n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), vv);
#endif
    for (; i < n; ++i) p[i] = v;
}

// Run-length data, rows from the bottom. Every step consumes at least two
// bytes; pixels past the row's end or above the top row are dropped; pixels
// never written get colour index 0. Data that ends between two steps ends
// the picture; data that ends inside a step is a truncated file.
//
// The bitmap's pixels come unset. Steps only move forward, along a row and
// from one row to the next above it, so the pixels a step skips (a position
// step, an early end of line or of the picture) are filled with index 0 as
// the next write or the end passes them: every pixel is written once.
bool DecodeRle(const Layout& L, Bitmap& bm, std::string& szError) {
    const uint8_t* p = L.pData + L.uOffset;
    const uint8_t* end = L.pData + L.cb;
    const bool b4 = L.nBits == 4;
    const int64_t W = L.nWidth, H = L.nHeight;
    int64_t x = 0, y = 0;  // y counts rows from the bottom
    // The row being written; valid while y < H, which the loop keeps.
    auto row = [&](int64_t ry) { return bm.pixels.data() + size_t(H - 1 - ry) * size_t(W); };
    // Pixels before this place in stream order (rows from the bottom, each
    // left to right) are written.
    int64_t nDone = 0;
    auto fillTo = [&](int64_t tx, int64_t ty) {
        const int64_t nTo = ty >= H ? W * H : ty * W + std::min(tx, W);
        while (nDone < nTo) {
            const int64_t ry = nDone / W, rx = nDone % W;
            const int64_t nRun = std::min(W - rx, nTo - nDone);
            FillRun(row(ry) + rx, size_t(nRun), L.palette[0]);
            nDone += nRun;
        }
    };
    while (end - p >= 2 && y < H) {
        const unsigned n = p[0], v = p[1];
        p += 2;
        if (n > 0) {  // a run of one index (RLE4: two alternating indices)
            const int64_t nPut = std::min<int64_t>(n, W - x);
            if (nPut <= 0) continue;
            fillTo(x, y);
            uint32_t* dst = row(y) + x;
            if (!b4) {
                FillRun(dst, size_t(nPut), L.palette[v]);
            } else {
                const uint32_t c[2] = {L.palette[v >> 4], L.palette[v & 0x0F]};
                for (int64_t i = 0; i < nPut; ++i) dst[i] = c[i & 1];
            }
            x += nPut;
            nDone += nPut;
            continue;
        }
        if (v == 0) {  // end of line
            x = 0;
            ++y;
        } else if (v == 1) {  // end of bitmap
            break;
        } else if (v == 2) {  // delta
            if (end - p < 2) {
                Fail(szError, "run-length data ends inside a position step");
                return false;
            }
            x += p[0];
            y += p[1];
            p += 2;
        } else {  // an absolute run of v indices, padded to a 16-bit boundary
            const int64_t nBytes = b4 ? (v + 1) / 2 : v;
            const int64_t nPadded = (nBytes + 1) & ~int64_t(1);
            if (end - p < nPadded) {
                Fail(szError, "run-length data ends inside a literal run of %u pixels", v);
                return false;
            }
            const int64_t nPut = std::min<int64_t>(v, W - x);
            if (nPut > 0) {
                fillTo(x, y);
                uint32_t* dst = row(y) + x;
                for (int64_t i = 0; i < nPut; ++i)
                    dst[i] = L.palette[b4 ? ((i & 1) ? (p[i >> 1] & 0x0F) : (p[i >> 1] >> 4)) : p[i]];
                x += nPut;
                nDone += nPut;
            }
            p += nPadded;
        }
    }
    fillTo(W, H);
    return true;
}

// What the headers say about the picture.
struct Header {
    uint32_t uOffset;  // start of the pixel data
    uint32_t uHdr;     // size of the info header
    int64_t nWidth, nHeight;  // nHeight > 0
    bool bTopDown;
    unsigned nBits;
    uint32_t uCompression = BI_RGB, uClrUsed = 0;
    size_t cbEntry = 4;  // bytes of one colour table entry
};

// The file and info headers: the signature, a known header size, and a bit
// count and size the decoder takes.
bool ReadHeaders(const uint8_t* pData, size_t cb, Header& hd, std::string& szError) {
    if (!pData || cb < FILE_HEADER + 4)
        return Fail(szError, "file of %zu bytes is too short for a bitmap header", cb);
    if (pData[0] != 'B' || pData[1] != 'M') return Fail(szError, "not a bitmap file (no \"BM\" signature)");
    hd.uOffset = Rd32(pData + 10);
    const uint32_t uHdr = hd.uHdr = Rd32(pData + 14);
    if (uHdr != 12 && uHdr != 40 && uHdr != 52 && uHdr != 56 && uHdr != 64 && uHdr != 108 && uHdr != 124)
        return Fail(szError, "unknown bitmap header size %u", uHdr);
    if (cb < FILE_HEADER + uHdr)
        return Fail(szError, "file ends inside its %u-byte bitmap header", uHdr);

    const uint8_t* h = pData + FILE_HEADER;
    if (uHdr == 12) {  // OS/2 1.x core header: unsigned 16-bit sizes, 3-byte colours
        hd.nWidth = Rd16(h + 4);
        hd.nHeight = Rd16(h + 6);
        hd.nBits = Rd16(h + 10);
        hd.cbEntry = 3;
    } else {
        hd.nWidth = int32_t(Rd32(h + 4));
        hd.nHeight = int32_t(Rd32(h + 8));
        hd.nBits = Rd16(h + 14);
        hd.uCompression = Rd32(h + 16);
        hd.uClrUsed = Rd32(h + 32);
    }
    const unsigned nBits = hd.nBits;
    if (nBits != 1 && nBits != 4 && nBits != 8 && nBits != 16 && nBits != 24 && nBits != 32)
        return Fail(szError, "unsupported bit count %u", nBits);
    if (hd.nWidth <= 0) return Fail(szError, "width %lld is not positive", (long long)hd.nWidth);
    if (hd.nHeight == 0 || hd.nHeight == INT32_MIN)
        return Fail(szError, "height %lld is not valid", (long long)hd.nHeight);
    hd.bTopDown = hd.nHeight < 0;
    if (hd.bTopDown) hd.nHeight = -hd.nHeight;
    if (hd.nWidth > MAX_SIDE || hd.nHeight > MAX_SIDE || hd.nWidth * hd.nHeight > MAX_PIXELS)
        return Fail(szError, "picture of %lld x %lld pixels is larger than allowed (%lld x %lld, %lld pixels)",
                    (long long)hd.nWidth, (long long)hd.nHeight, (long long)MAX_SIDE, (long long)MAX_SIDE,
                    (long long)MAX_PIXELS);
    return true;
}

// A compression the decoder reads, with a bit count that fits it.
bool CheckCompression(const Header& hd, std::string& szError) {
    const uint32_t uCompression = hd.uCompression;
    const unsigned nBits = hd.nBits;
    if (hd.uHdr == 64 && (uCompression == 3 || uCompression == 4))
        return Fail(szError, "OS/2 %s compression is not supported", uCompression == 3 ? "Huffman" : "RLE24");
    switch (uCompression) {
    case BI_RGB:
        break;
    case BI_RLE8:
    case BI_RLE4:
        if (nBits != (uCompression == BI_RLE8 ? 8u : 4u))
            return Fail(szError, "RLE%d compression with %u bits per pixel", uCompression == BI_RLE8 ? 8 : 4, nBits);
        if (hd.bTopDown) return Fail(szError, "run-length compressed bitmap stored top-down");
        break;
    case BI_BITFIELDS:
        if (nBits != 16 && nBits != 32) return Fail(szError, "bit fields with %u bits per pixel", nBits);
        break;
    case BI_JPEG:
    case BI_PNG:
        return Fail(szError, "%s-compressed bitmap is not supported", uCompression == BI_JPEG ? "JPEG" : "PNG");
    default:
        return Fail(szError, "unknown compression %u", uCompression);
    }
    return true;
}

// The colour channels of 16- and 32-bit pixels into L: the file's bit-field
// masks or the default ones. *pnTableStart moves past masks that follow a
// 40-byte header (longer headers hold them).
bool ReadMasks(const uint8_t* pData, size_t cb, const Header& hd, Layout& L, size_t* pnTableStart,
               std::string& szError) {
    uint32_t uR = 0, uG = 0, uB = 0;
    if (hd.uCompression == BI_BITFIELDS) {
        const uint8_t* m = pData + FILE_HEADER + 40;
        if (hd.uHdr == 40) {
            if (cb < *pnTableStart + 12) return Fail(szError, "file ends inside its colour masks");
            *pnTableStart += 12;
        }
        uR = Rd32(m);
        uG = Rd32(m + 4);
        uB = Rd32(m + 8);
    } else if (hd.nBits == 16) {
        uR = 0x7C00, uG = 0x03E0, uB = 0x001F;
    } else if (hd.nBits == 32) {
        uR = 0xFF0000, uG = 0x00FF00, uB = 0x0000FF;
    }
    if (hd.nBits == 16 || hd.nBits == 32) {
        if (!MakeChannel(uR, L.r) || !MakeChannel(uG, L.g) || !MakeChannel(uB, L.b))
            return Fail(szError, "colour masks %08X %08X %08X are not each one non-empty run of bits", uR, uG, uB);
        if ((uR & uG) || (uR & uB) || (uG & uB))
            return Fail(szError, "colour masks %08X %08X %08X overlap", uR, uG, uB);
        if (hd.nBits == 16 && ((uR | uG | uB) >> 16))
            return Fail(szError, "colour masks %08X %08X %08X reach past 16 bits", uR, uG, uB);
    }
    return true;
}

// The pixel data starts after the headers and within the file.
bool CheckPixelOffset(const Header& hd, size_t cb, size_t nTableStart, std::string& szError) {
    if (hd.uOffset < nTableStart)
        return Fail(szError, "pixel data offset %u lies inside the headers (%zu bytes)", hd.uOffset, nTableStart);
    if (hd.uOffset > cb)
        return Fail(szError, "pixel data offset %u lies past the end of the file (%zu bytes)", hd.uOffset, cb);
    return true;
}

// The colour table of a picture of up to 8 bits into L.palette, between the
// headers and the pixel data.
bool ReadColourTable(const uint8_t* pData, const Header& hd, size_t nTableStart, Layout& L, std::string& szError) {
    if (hd.nBits > 8) return true;
    const uint32_t uMaxColors = 1u << hd.nBits;
    const size_t nRoom = (hd.uOffset - nTableStart) / hd.cbEntry;
    size_t nColors;
    if (hd.uHdr == 12) {  // no count: the table is what lies before the pixels
        nColors = nRoom < uMaxColors ? nRoom : uMaxColors;
    } else {
        if (hd.uClrUsed > uMaxColors)
            return Fail(szError, "colour table of %u entries is longer than %u", hd.uClrUsed, uMaxColors);
        nColors = hd.uClrUsed ? hd.uClrUsed : uMaxColors;
        if (nColors > nRoom)
            return Fail(szError, "colour table of %zu entries runs past the pixel data offset %u", nColors,
                        hd.uOffset);
    }
    if (nColors == 0) return Fail(szError, "no colour table for a %u-bit picture", hd.nBits);
    // Indices past a short table stay black.
    for (size_t i = 0; i < nColors; ++i) {
        const uint8_t* e = pData + nTableStart + i * hd.cbEntry;
        L.palette[i] = (uint32_t(e[2]) << 16) | (uint32_t(e[1]) << 8) | e[0];
    }
    return true;
}

// Uncompressed pixels must all be in the file; the last row may lack its padding.
bool CheckPixelBytes(const Header& hd, size_t cb, std::string& szError) {
    if (hd.uCompression != BI_RGB && hd.uCompression != BI_BITFIELDS) return true;
    const int64_t nRowBytes = ((hd.nWidth * hd.nBits + 31) / 32) * 4;
    const int64_t nNeed = nRowBytes * (hd.nHeight - 1) + (hd.nWidth * hd.nBits + 7) / 8;
    const int64_t nHave = int64_t(cb) - hd.uOffset;
    if (nNeed > nHave)
        return Fail(szError, "pixel data truncated: %lld bytes needed, %lld in the file", (long long)nNeed,
                    (long long)nHave);
    return true;
}

// A bitmap of the picture's size, its pixels unset (the decoders write every
// one); NULL when memory runs out.
Bitmap* NewBitmap(const Header& hd, std::string& szError) {
    Bitmap* bm = new (std::nothrow) Bitmap;
    if (!bm) return Fail(szError, "out of memory");
    try {
        bm->pixels.resize(size_t(hd.nWidth) * size_t(hd.nHeight));
    } catch (const std::bad_alloc&) {
        delete bm;
        return Fail(szError, "out of memory for %lld x %lld pixels", (long long)hd.nWidth, (long long)hd.nHeight);
    }
    bm->nWidth = int(hd.nWidth);
    bm->nHeight = int(hd.nHeight);
    return bm;
}

}  // namespace

HBITMAP DecodeBitmap(const uint8_t* pData, size_t cb, std::string& szError) {
    szError.clear();
    Header hd;
    if (!ReadHeaders(pData, cb, hd, szError) || !CheckCompression(hd, szError)) return nullptr;

    Layout L;
    L.pData = pData;
    L.cb = cb;
    L.uOffset = hd.uOffset;
    L.nWidth = int(hd.nWidth);
    L.nHeight = int(hd.nHeight);
    L.bTopDown = hd.bTopDown;
    L.nBits = int(hd.nBits);
    L.uCompression = hd.uCompression;
    std::fill(std::begin(L.palette), std::end(L.palette), 0u);

    size_t nTableStart = FILE_HEADER + hd.uHdr;
    if (!ReadMasks(pData, cb, hd, L, &nTableStart, szError) || !CheckPixelOffset(hd, cb, nTableStart, szError) ||
        !ReadColourTable(pData, hd, nTableStart, L, szError) || !CheckPixelBytes(hd, cb, szError))
        return nullptr;

    Bitmap* bm = NewBitmap(hd, szError);
    if (!bm) return nullptr;
    if (hd.uCompression == BI_RLE8 || hd.uCompression == BI_RLE4) {
        if (!DecodeRle(L, *bm, szError)) {
            delete bm;
            return nullptr;
        }
    } else {
        DecodeRows(L, *bm);
    }
    return bm;
}

HBITMAP LoadBitmapFile(const char* szPath, std::string& szError) {
    szError.clear();
    if (!szPath) return Fail(szError, "no file name");
    std::FILE* f = std::fopen(szPath, "rb");
    if (!f) return Fail(szError, "cannot open: %s", std::strerror(errno));
    std::vector<uint8_t> data;
    bool bOk = std::fseek(f, 0, SEEK_END) == 0;
    const long nSize = bOk ? std::ftell(f) : -1;
    if (nSize < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return Fail(szError, "cannot read: %s", std::strerror(errno));
    }
    if (nSize > MAX_FILE_BYTES) {
        std::fclose(f);
        return Fail(szError, "file of %ld bytes is larger than a bitmap may be", nSize);
    }
    try {
        data.resize(size_t(nSize));
    } catch (const std::bad_alloc&) {
        std::fclose(f);
        return Fail(szError, "out of memory for a file of %ld bytes", nSize);
    }
    const size_t nRead = data.empty() ? 0 : std::fread(data.data(), 1, data.size(), f);
    const bool bErr = std::ferror(f) != 0;
    std::fclose(f);
    if (bErr || nRead != data.size()) return Fail(szError, "cannot read the whole file");
    return DecodeBitmap(data.data(), data.size(), szError);
}

}  // namespace gdi
