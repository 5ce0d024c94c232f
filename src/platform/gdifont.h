// Fonts of the gdi layer. Faces are found through fontconfig (a Korean face
// is preferred), glyphs are rendered by FreeType and cached per face, size
// and code point, so a font object is only a cheap handle; a glyph the face
// has no shape for is borrowed from the next Korean face and drawn in the
// first face's cell, whose metrics the font keeps. The browser build has
// its own font layer (web/webfont.cpp) behind the same functions; text
// output over either is textout.cpp. The functions are declared in gdi.h.
#pragma once
#include <vector>

#include "platform/gdi.h"

namespace gdi {

// Values of LOGFONT fields that the game uses by name.
inline constexpr LONG FW_NORMAL = 400;
inline constexpr BYTE HANGEUL_CHARSET = 129;
inline constexpr BYTE OUT_STROKE_PRECIS = 3;
inline constexpr BYTE CLIP_STROKE_PRECIS = 2;
inline constexpr BYTE DRAFT_QUALITY = 1;  // crisp glyphs, no antialiasing
inline constexpr BYTE VARIABLE_PITCH = 2;
inline constexpr BYTE FF_MODERN = 0x30;

struct FontSize;  // one face at one pixel size with its glyph cache (gdifont.cpp)

// A font object. The face size it points to belongs to the font cache and
// lives until the process ends; deleting the font frees only this handle.
struct Font : GdiObject {
    Font(FontSize* p, bool mono) : GdiObject(FONT_OBJ), pSize(p), bMono(mono) {}
    FontSize* pSize;
    bool bMono;  // DRAFT_QUALITY: every pixel is text colour or left alone
};

}  // namespace gdi

namespace gdi {

// A glyph as a font draws it: coverage 0..255 per pixel, placed relative to
// the pen on the baseline. Lets a tool copy the glyphs into a resource for
// builds that have no font renderer.
struct GlyphImage {
    int nLeft = 0, nTop = 0, nWidth = 0, nHeight = 0, nAdvance = 0;
    std::vector<uint8_t> coverage;
};
// hFont null: the font of a context that has none selected.
BOOL GetGlyphImage(HFONT hFont, char32_t cp, GlyphImage* pOut);

// What each font layer gives the one text drawer (textout.cpp): the font of
// a context that has none selected (null when there is none), a font's
// metrics, and its glyph for a code point (the replacement glyph, or an
// empty one, when it has none), which stays where it is for the process.
Font* DefaultFont();
const TEXTMETRIC& FontMetrics(const Font& font);
const GlyphImage& FontGlyph(const Font& font, char32_t cp);

}  // namespace gdi
