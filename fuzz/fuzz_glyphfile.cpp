// libFuzzer entry: arbitrary bytes as the browser's glyph file. Whatever the
// bytes, a refusal names a place inside them and leaves no fonts, and what
// is read holds together: counts and sides within their limits, every glyph
// with one coverage byte per pixel.
#include <string>
#include <vector>

#include "fuzzing.h"
#include "platform/glyphfile.h"

using namespace fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cb) {
    std::vector<gdi::BakedFont> fonts(1);
    size_t nAt = ~size_t(0);
    std::string szWhat;
    if (!gdi::ReadGlyphFile(pData, cb, fonts, nAt, szWhat)) {
        Expect(nAt <= cb, "a fault placed past the end");
        Expect(!szWhat.empty(), "a refusal without a reason");
        Expect(fonts.empty(), "a refused file left fonts");
        return 0;
    }
    Expect(!fonts.empty() && fonts.size() <= gdi::GLYPH_FILE_MAX_FONTS, "a font count out of range");
    for (const gdi::BakedFont& f : fonts) {
        Expect(f.glyphs.size() <= gdi::GLYPH_FILE_MAX_GLYPHS, "a glyph count out of range");
        for (const auto& [cp, g] : f.glyphs) {
            Expect(g.nWidth >= 0 && g.nWidth <= gdi::GLYPH_FILE_MAX_SIDE && g.nHeight >= 0 &&
                       g.nHeight <= gdi::GLYPH_FILE_MAX_SIDE,
                   "a glyph side out of range");
            Expect(g.coverage.size() == size_t(g.nWidth) * size_t(g.nHeight), "a glyph's pixels do not fill it");
        }
    }
    return 0;
}
