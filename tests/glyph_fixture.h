// A small glyph file written byte by byte, for the reader's tests on the
// desktop and the browser's font layer under Node: one draft font of height
// -15 (ascent 12 of a 15-pixel cell) with 'A', a 2x3 one-bit glyph, and
// U+FFFD, empty.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/glyphfile.h"

namespace glyphs {

inline void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += char(v >> (8 * i));
}
inline void Put16(std::string& s, uint16_t v) {
    s += char(v);
    s += char(v >> 8);
}

// Where the parts of SmallFile lie: the font's glyph count, its first glyph.
inline constexpr size_t GLYPH_COUNT_AT = 8 + 4 + 4 + 4 + 2 + 32 + 32;
inline constexpr size_t FIRST_GLYPH_AT = GLYPH_COUNT_AT + 4;

inline std::string SmallFile() {
    std::string s(gdi::GLYPH_FILE_MAGIC, sizeof gdi::GLYPH_FILE_MAGIC);
    Put32(s, 1);
    Put32(s, uint32_t(-15));
    Put32(s, 400);
    s += char(0);
    s += char(gdi::DRAFT_QUALITY);
    s += std::string(32, '\0');
    for (int v : {15, 12, 3, 0, 0, 7, 15, 400}) Put32(s, uint32_t(v));
    Put32(s, 2);
    Put32(s, 'A');
    Put16(s, 1);   // left
    Put16(s, 10);  // top
    Put16(s, 2);
    Put16(s, 3);
    Put16(s, 8);  // advance
    s += char(1);
    s += char(0b10011100);  // rows: 10, 01, 11
    Put32(s, 0xFFFD);
    for (int i = 0; i < 5; ++i) Put16(s, 0);
    s += char(1);
    return s;
}

}  // namespace glyphs
