// The glyph file of the browser build, baked by this build's font layer
// (FreeType): the game's text face, the message box face and the face of a
// context without a font, each for the characters asked for (see glyphfile.h
// for the format).
#pragma once
#include <string>
#include <vector>

namespace gdi {

// Every character code page 949 names, and U+FFFD: what a glyph file for
// any story holds.
std::vector<char32_t> Cp949CodePoints();
// The glyph file for the characters cps (sorted, each once, U+FFFD added:
// a character missing from the file is drawn as it). False with the reason.
bool BakeGlyphFile(std::vector<char32_t> cps, std::string& out, std::string& sError);

}  // namespace gdi
