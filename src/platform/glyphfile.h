// The baked glyph file: fonts drawn once by the font renderer and stored for
// builds that have none (the browser build reads it in place of FreeType).
// Little-endian throughout:
//   "MVGLYPH1", u32 font count, then per font:
//     i32 lfHeight, i32 lfWeight, u8 lfItalic, u8 lfQuality, 32 bytes lfFaceName,
//     8 x i32 TEXTMETRIC (height, ascent, descent, internal leading,
//     external leading, average width, max width, weight), u32 glyph count,
//     then per glyph (by rising code point): u32 code point, i16 left, i16 top,
//     u16 width, u16 height, i16 advance, u8 depth (1: one bit per pixel,
//     rows packed MSB first and padded to a byte as a whole; 8: one coverage
//     byte per pixel), then the pixels.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gdi.h"
#include "platform/gdifont.h"

namespace gdi {

inline constexpr char GLYPH_FILE_MAGIC[8] = {'M', 'V', 'G', 'L', 'Y', 'P', 'H', '1'};
// Larger glyphs or counts mean a damaged file.
inline constexpr uint32_t GLYPH_FILE_MAX_FONTS = 64;
inline constexpr uint32_t GLYPH_FILE_MAX_GLYPHS = 70000;
inline constexpr int GLYPH_FILE_MAX_SIDE = 1024;

// One baked font: the request it answers, its metrics, its glyphs (the
// first of a code point given twice).
struct BakedFont {
    LOGFONT key{};
    TEXTMETRIC tm{};
    std::unordered_map<char32_t, GlyphImage> glyphs;
};

// Reads a glyph file's bytes into its fonts (left empty on failure); false
// with the byte offset where it breaks and what is wrong there.
bool ReadGlyphFile(const uint8_t* pData, size_t cb, std::vector<BakedFont>& fonts, size_t& nAt, std::string& szWhat);

}  // namespace gdi
