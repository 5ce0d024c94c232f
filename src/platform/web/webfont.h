// Fonts and text output for the browser build: the same functions as the
// desktop's font layer (declared in gdi.h), drawing glyphs baked by the
// desktop build into a glyph file (platform/glyphfile.h) instead of asking
// FreeType. A request is matched to the baked font with the same height,
// weight, slant, quality and face; else the nearest height of that quality.
#pragma once
#include <string>

namespace gdi {

// Reads the glyph file, once, before any font is made (fonts point into what
// it reads); false with szError (naming the file and the byte offset of the
// fault) when it is missing or damaged.
bool LoadGlyphFile(const char* szPath, std::string& szError);

}  // namespace gdi
