// Fonts from baked glyphs: the glyph file is read once into per-font tables;
// a font object points at one of them. Text output over them is the
// desktop's (textout.cpp), so it draws the same pixels.
#include "platform/web/webfont.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/cp949.h"
#include "platform/gdifont.h"
#include "platform/glyphfile.h"

namespace gdi {

struct FontSize : BakedFont {
    explicit FontSize(BakedFont&& b) : BakedFont(std::move(b)) {}
};

namespace {

// The baked fonts: read by LoadGlyphFile, kept to the process's end.
std::vector<std::unique_ptr<FontSize>> g_fonts;
// Made on first need by DefaultFont; it points into g_fonts.
std::unique_ptr<Font> g_defaultFont;

// The length limit matters because the name is copied raw from the file and may fill the array
// without a terminator.
bool SameFace(const LOGFONT& a, const LOGFONT& b) {
    return strncmp(a.lfFaceName, b.lfFaceName, sizeof a.lfFaceName) == 0;
}

bool IsMono(const LOGFONT& lf) { return lf.lfQuality == DRAFT_QUALITY; }

// The baked font for a request: the exact one, else the nearest height of
// the same quality (the same face first), else any.
FontSize* FindFont(const LOGFONT& lf) {
    // Lower scores win, and a tie keeps the font that came first in the file. For height -16, a
    // -16 font with another face and weight scores 3 and beats a -15 font that matches otherwise,
    // which scores 4. Null means no fonts are loaded.
    FontSize* best = nullptr;
    long bestScore = 0;
    for (auto& f : g_fonts) {
        const LOGFONT& k = f->key;
        long score = std::labs(long(k.lfHeight) - long(lf.lfHeight)) * 4;
        // Large enough to outweigh ordinary height differences, so the other quality is taken only
        // when the wanted one is absent.
        if (IsMono(k) != IsMono(lf)) score += 100000;
        if (!SameFace(k, lf)) score += 2;
        if ((k.lfWeight >= 600) != (lf.lfWeight >= 600) || (k.lfItalic != 0) != (lf.lfItalic != 0)) score += 1;
        if (!best || score < bestScore) {
            best = f.get();
            bestScore = score;
        }
    }
    return best;
}

}  // namespace

// Stays null while no fonts are loaded and is tried again on the next call. The object remains
// owned here.
Font* DefaultFont() {
    if (!g_defaultFont) {
        LOGFONT lf{};
        lf.lfHeight = -16;
        lf.lfWeight = FW_NORMAL;
        lf.lfQuality = DRAFT_QUALITY;
        if (FontSize* s = FindFont(lf)) g_defaultFont = std::make_unique<Font>(s, true);
    }
    return g_defaultFont.get();
}

const GlyphImage& FontGlyph(const Font& font, char32_t cp) {
    const FontSize& s = *font.pSize;
    static const GlyphImage empty;
    auto it = s.glyphs.find(cp);
    if (it == s.glyphs.end()) it = s.glyphs.find(U'\uFFFD');
    return it == s.glyphs.end() ? empty : it->second;
}

const TEXTMETRIC& FontMetrics(const Font& font) { return font.pSize->tm; }

bool LoadGlyphFile(const char* szPath, std::string& szError) {
    std::vector<uint8_t> data;
    std::FILE* fp = std::fopen(szPath, "rb");
    if (!fp) {
        szError = std::string(szPath) + ": cannot open the glyph file";
        return false;
    }
    uint8_t ab[65536];
    size_t n;
    while ((n = std::fread(ab, 1, sizeof ab, fp)) > 0) data.insert(data.end(), ab, ab + n);
    std::fclose(fp);
    std::vector<BakedFont> fonts;
    size_t nAt = 0;
    std::string szWhat;
    if (!ReadGlyphFile(data.data(), data.size(), fonts, nAt, szWhat)) {
        szError = std::string(szPath) + ":" + std::to_string(nAt) + ": " + szWhat;
        return false;
    }
    ClearTextCache();  // its lines name the fonts that go
    g_defaultFont.reset();
    g_fonts.clear();
    for (BakedFont& f : fonts) g_fonts.push_back(std::make_unique<FontSize>(std::move(f)));
    return true;
}

HFONT CreateFontIndirect(const LOGFONT* plf) {
    if (!plf) return nullptr;
    FontSize* s = FindFont(*plf);
    // The mono flag follows the request, even if the nearest font has the other quality.
    return s ? new Font(s, IsMono(*plf)) : nullptr;
}

}  // namespace gdi
