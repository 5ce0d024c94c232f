// Bitmap files made by the tests: bottom-up BMPs with a 40-byte info header,
// 24 bits per pixel, or 8 bits with a colour table.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bmpfile {

// n little-endian bytes of v (zeros past its four).
inline std::string Le(uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += char(i < 4 ? v >> (8 * i) : 0);
    return s;
}

// A bitmap file: 8 bits with the colour table given (0x00RRGGBB), or 24 bits
// when the table is empty; px(x, y), y from the top, gives the index or the
// 0x00RRGGBB colour.
inline std::string Make(int w, int h, const std::vector<uint32_t>& table,
                        const std::function<uint32_t(int, int)>& px) {
    const int bits = table.empty() ? 24 : 8;
    const int row = (w * bits / 8 + 3) & ~3;
    std::string pixels;
    for (int y = h - 1; y >= 0; --y) {
        std::string r;
        for (int x = 0; x < w; ++x) r += Le(px(x, y), bits / 8);
        r.resize(size_t(row), '\0');
        pixels += r;
    }
    std::string pal;
    for (uint32_t c : table) pal += Le(c, 4);
    const uint32_t off = 54 + uint32_t(pal.size());
    return "BM" + Le(off + uint32_t(pixels.size()), 4) + Le(0, 4) + Le(off, 4) + Le(40, 4) +
           Le(uint32_t(w), 4) + Le(uint32_t(h), 4) + Le(1, 2) + Le(uint32_t(bits), 2) + Le(0, 4) +
           Le(uint32_t(pixels.size()), 4) + Le(0, 8) + Le(uint32_t(table.size()), 4) + Le(0, 4) +
           pal + pixels;
}

// A 24-bit bitmap file; px(x, y) is the 0x00RRGGBB colour.
inline std::string Rgb24(int w, int h, const std::function<uint32_t(int, int)>& px) { return Make(w, h, {}, px); }

// A 24-bit bitmap file of one 0x00RRGGBB colour.
inline std::string Solid(int w, int h, uint32_t c) {
    return Rgb24(w, h, [c](int, int) { return c; });
}

}  // namespace bmpfile
