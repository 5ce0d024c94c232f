/*
 * Turns glyphs drawn by the running font layer into one byte string that a build without a
 * renderer can load. BakeGlyphFile puts the code points in order, writes the magic and font count,
 * then has BakeFont append one block for each of three font requests. BakeFont opens the font,
 * writes the request and its metrics, then a record per code point. The bytes carry no field tags,
 * so the order of the Put calls is the format and must match ReadFont and ReadGlyph in
 * glyphfile.cpp.
 */
#include "platform/glyphbake.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/cp949.h"
#include "platform/gdifont.h"
#include "platform/glyphfile.h"
#include "platform/msgbox.h"

namespace gdi {

namespace {

void Put(std::string& out, const void* p, size_t n) { out.append(static_cast<const char*>(p), n); }
// Shifting puts the low byte first whatever the host's byte order. Negative values arrive as two's
// complement: a height of -15 is 0xFFFFFFF1 and is stored as F1 FF FF FF.
void Put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += char(v >> (8 * i));
}
void Put16(std::string& out, uint16_t v) {
    out += char(v);
    out += char(v >> 8);
}

// On failure out may already hold part of this font; the caller clears it.
bool BakeFont(std::string& out, const LOGFONT& lf, const std::vector<char32_t>& cps) {
    HFONT hFont = CreateFontIndirect(&lf);
    if (!hFont) return false;
    DC dc;
    dc.hFont = hFont;
    TEXTMETRIC tm{};
    GetTextMetrics(&dc, &tm);
    Put32(out, uint32_t(lf.lfHeight));
    Put32(out, uint32_t(lf.lfWeight));
    out += char(lf.lfItalic);
    out += char(lf.lfQuality);
    // The whole array goes out, bytes after the terminator included, so the request must start
    // zeroed for repeatable output.
    Put(out, lf.lfFaceName, sizeof lf.lfFaceName);
    for (LONG v : {tm.tmHeight, tm.tmAscent, tm.tmDescent, tm.tmInternalLeading, tm.tmExternalLeading,
                   tm.tmAveCharWidth, tm.tmMaxCharWidth, tm.tmWeight})
        Put32(out, uint32_t(v));
    // The count precedes the records, so a glyph that fails cannot be skipped: the whole font
    // fails.
    Put32(out, uint32_t(cps.size()));
    GlyphImage g;
    for (char32_t cp : cps) {
        if (!GetGlyphImage(hFont, cp, &g)) {
            DeleteObject(hFont);
            return false;
        }
        Put32(out, uint32_t(cp));
        Put16(out, uint16_t(g.nLeft));
        Put16(out, uint16_t(g.nTop));
        Put16(out, uint16_t(g.nWidth));
        Put16(out, uint16_t(g.nHeight));
        Put16(out, uint16_t(g.nAdvance));
        // An empty glyph also passes this test and is stored as depth 1 with no pixel bytes.
        bool bMono = true;
        for (uint8_t v : g.coverage) bMono = bMono && (v == 0 || v == 255);
        out += char(bMono ? 1 : 8);
        if (!bMono) {
            Put(out, g.coverage.data(), g.coverage.size());
            continue;
        }
        // Rows follow one another without padding. A 5 x 3 glyph has 15 pixels and takes 2 bytes;
        // pixel 9 sets 0x40 in the second.
        std::vector<uint8_t> bits((g.coverage.size() + 7) / 8, 0);
        for (size_t i = 0; i < g.coverage.size(); ++i)
            if (g.coverage[i]) bits[i / 8] |= uint8_t(0x80 >> (i % 8));
        Put(out, bits.data(), bits.size());
    }
    DeleteObject(hFont);
    return true;
}

}  // namespace

std::vector<char32_t> Cp949CodePoints() {
    std::vector<char32_t> cps;
    for (int b = 0x01; b < 0x80; ++b) cps.push_back(char32_t(b));
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int trail = 0x41; trail <= 0xFE; ++trail) {
            const char sz[2] = {char(lead), char(trail)};
            // Only pairs that convert to exactly one real character are kept; the rest are
            // dropped.
            std::u32string u = Cp949ToUtf32(std::string_view(sz, 2));
            if (u.size() == 1 && u[0] != U'\uFFFD') cps.push_back(u[0]);
        }
    cps.push_back(U'\uFFFD');
    std::sort(cps.begin(), cps.end());
    cps.erase(std::unique(cps.begin(), cps.end()), cps.end());
    return cps;
}

bool BakeGlyphFile(std::vector<char32_t> cps, std::string& out, std::string& sError) {
    cps.push_back(U'\uFFFD');
    std::sort(cps.begin(), cps.end());
    cps.erase(std::unique(cps.begin(), cps.end()), cps.end());
    // The game's text face, as the text layer asks for it.
    LOGFONT text{};
    text.lfHeight = -15;
    text.lfWeight = FW_NORMAL;
    text.lfCharSet = HANGEUL_CHARSET;
    text.lfQuality = DRAFT_QUALITY;
    std::strcpy(text.lfFaceName, "\xB5\xB8\xBF\xF2");  // "돋움" in code page 949
    LOGFONT plain{};  // what a context without a font draws with
    plain.lfHeight = -16;
    plain.lfWeight = FW_NORMAL;
    plain.lfQuality = DRAFT_QUALITY;
    const LOGFONT fonts[] = {text, MessageBoxFont(), plain};

    // The magic has no terminating zero, hence the explicit size.
    out.assign(GLYPH_FILE_MAGIC, sizeof GLYPH_FILE_MAGIC);
    Put32(out, uint32_t(std::size(fonts)));
    for (const LOGFONT& lf : fonts)
        if (!BakeFont(out, lf, cps)) {
            sError = "cannot open the font of height " + std::to_string(long(lf.lfHeight));
            out.clear();
            return false;
        }
    return true;
}

}  // namespace gdi
