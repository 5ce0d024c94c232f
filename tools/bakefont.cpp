// Bakes the fonts the game draws with (the text face, the message box face,
// the default one) into a glyph file: every character of code page 949 and
// the replacement character, as this build's font layer renders them.
// usage: morivel_bakefont OUT.bin
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cp949.h"
#include "platform/gdifont.h"
#include "platform/glyphfile.h"
#include "platform/msgbox.h"

namespace {

void Put(std::string& out, const void* p, size_t n) { out.append(static_cast<const char*>(p), n); }
// Writes the lowest byte first whatever the host's byte order. Negative values go out in two's
// complement: height -15 becomes F1 FF FF FF.
void Put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += char(v >> (8 * i));
}
void Put16(std::string& out, uint16_t v) {
    out += char(v);
    out += char(v >> 8);
}

// Every code point code page 949 can name, in rising order, and U+FFFD.
std::vector<char32_t> Cp949CodePoints() {
    std::vector<char32_t> cps;
    for (int b = 0x01; b < 0x80; ++b) cps.push_back(char32_t(b));
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int trail = 0x41; trail <= 0xFE; ++trail) {
            const char sz[2] = {char(lead), char(trail)};
            std::u32string u = Cp949ToUtf32(std::string_view(sz, 2));
            // Pairs that do not decode to exactly one real character are skipped; U+FFFD is added
            // once after the loops, however the pairs decode.
            if (u.size() == 1 && u[0] != U'\uFFFD') cps.push_back(u[0]);
        }
    cps.push_back(U'\uFFFD');
    // std::unique drops only neighbouring duplicates, so the sort must come first.
    std::sort(cps.begin(), cps.end());
    cps.erase(std::unique(cps.begin(), cps.end()), cps.end());
    return cps;
}

// Appends one font record: the request, the metrics, the glyph count, then the glyphs in the order
// of cps. On false, out may hold a partial record, so the caller must not write it to disk.
bool BakeFont(std::string& out, const gdi::LOGFONT& lf, const std::vector<char32_t>& cps) {
    gdi::HFONT hFont = gdi::CreateFontIndirect(&lf);
    if (!hFont) return false;
    gdi::DC dc;
    dc.hFont = hFont;
    gdi::TEXTMETRIC tm{};
    gdi::GetTextMetrics(&dc, &tm);
    Put32(out, uint32_t(lf.lfHeight));
    Put32(out, uint32_t(lf.lfWeight));
    out += char(lf.lfItalic);
    out += char(lf.lfQuality);
    // The whole array goes out, not just the name, which keeps the field's length fixed; the
    // LOGFONT should be zeroed before it is filled, so no stray bytes follow the terminator.
    Put(out, lf.lfFaceName, sizeof lf.lfFaceName);
    for (LONG v : {tm.tmHeight, tm.tmAscent, tm.tmDescent, tm.tmInternalLeading, tm.tmExternalLeading,
                   tm.tmAveCharWidth, tm.tmMaxCharWidth, tm.tmWeight})
        Put32(out, uint32_t(v));
    Put32(out, uint32_t(cps.size()));
    gdi::GlyphImage g;
    for (char32_t cp : cps) {
        if (!gdi::GetGlyphImage(hFont, cp, &g)) return false;
        Put32(out, uint32_t(cp));
        Put16(out, uint16_t(g.nLeft));
        Put16(out, uint16_t(g.nTop));
        Put16(out, uint16_t(g.nWidth));
        Put16(out, uint16_t(g.nHeight));
        Put16(out, uint16_t(g.nAdvance));
        bool bMono = true;
        // One bit per pixel loses nothing only if each value is 0 or 255; a single grey pixel
        // sends the whole glyph out as bytes. An empty glyph counts as one-bit and adds no pixel
        // data.
        for (uint8_t v : g.coverage) bMono = bMono && (v == 0 || v == 255);
        out += char(bMono ? 1 : 8);
        if (!bMono) {
            Put(out, g.coverage.data(), g.coverage.size());
            continue;
        }
        // Pixels run on across rows without padding, the first in the highest bit: a 2x3 glyph
        // with rows 10, 01, 11 becomes the one byte 10011100. The size rounds up, so 9 pixels take
        // 2 bytes.
        std::vector<uint8_t> bits((g.coverage.size() + 7) / 8, 0);
        for (size_t i = 0; i < g.coverage.size(); ++i)
            if (g.coverage[i]) bits[i / 8] |= uint8_t(0x80 >> (i % 8));
        Put(out, bits.data(), bits.size());
    }
    gdi::DeleteObject(hFont);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: morivel_bakefont OUT.bin\n");
        return 2;
    }
    // The game's text face, as the text layer asks for it.
    gdi::LOGFONT text{};
    text.lfHeight = -15;
    text.lfWeight = gdi::FW_NORMAL;
    text.lfCharSet = gdi::HANGEUL_CHARSET;
    text.lfQuality = gdi::DRAFT_QUALITY;
    std::strcpy(text.lfFaceName, "\xB5\xB8\xBF\xF2");  // "돋움" in code page 949
    gdi::LOGFONT plain{};  // what a context without a font draws with
    plain.lfHeight = -16;
    plain.lfWeight = gdi::FW_NORMAL;
    plain.lfQuality = gdi::DRAFT_QUALITY;
    const gdi::LOGFONT fonts[] = {text, MessageBoxFont(), plain};

    const std::vector<char32_t> cps = Cp949CodePoints();
    // The explicit length keeps any zero byte in the magic from cutting it short.
    std::string out(gdi::GLYPH_FILE_MAGIC, sizeof gdi::GLYPH_FILE_MAGIC);
    Put32(out, uint32_t(std::size(fonts)));
    for (const gdi::LOGFONT& lf : fonts)
        if (!BakeFont(out, lf, cps)) {
            std::fprintf(stderr, "morivel_bakefont: cannot open the font of height %ld\n", long(lf.lfHeight));
            return 1;
        }
    // Opening truncates the file, so it waits until the fonts are baked; a font that fails leaves
    // an existing file untouched.
    std::FILE* fp = std::fopen(argv[1], "wb");
    // The result of fclose counts too, since buffered bytes may reach the disk only then.
    if (!fp || std::fwrite(out.data(), 1, out.size(), fp) != out.size() || std::fclose(fp) != 0) {
        std::fprintf(stderr, "morivel_bakefont: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %zu fonts, %zu characters each, %zu bytes\n", argv[1], std::size(fonts), cps.size(),
                out.size());
    return 0;
}
