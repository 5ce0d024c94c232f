// The glyph file reader: see glyphfile.h. Every field is read through one
// bounds-checked reader, so a file cut short anywhere is reported where it
// ends, and no count or size in it is trusted before it is checked.
#include "platform/glyphfile.h"

#include <algorithm>
#include <cstring>

namespace gdi {

namespace {

// A cursor over the file's bytes. Once a read fails, bad stays set and every later read yields
// null or 0, so callers can read several fields and check once.
struct Reader {
    const uint8_t* p;
    size_t cb;
    size_t at = 0;
    bool bad = false;  // a read went past the end
    const uint8_t* Take(size_t n) {
        // Since at never exceeds cb, the subtraction cannot wrap, whereas at + n could. With cb 10
        // and at 8, a request for 4 bytes fails because only 2 are left.
        if (bad || cb - at < n) {
            bad = true;
            return nullptr;
        }
        const uint8_t* q = p + at;
        at += n;
        return q;
    }
    uint32_t U32() {
        const uint8_t* q = Take(4);
        return q ? uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24 : 0;
    }
    int I16() {
        const uint8_t* q = Take(2);
        // The cast through int16_t restores the sign: bytes FE FF give 0xFFFE, which becomes -2.
        return q ? int(int16_t(uint16_t(q[0] | q[1] << 8))) : 0;
    }
    int U16() {
        const uint8_t* q = Take(2);
        return q ? int(q[0] | q[1] << 8) : 0;
    }
};

bool ReadGlyph(Reader& r, GlyphImage& g) {
    g.nLeft = r.I16();
    g.nTop = r.I16();
    g.nWidth = r.U16();
    g.nHeight = r.U16();
    g.nAdvance = r.I16();
    const uint8_t* pDepth = r.Take(1);
    // A null pDepth also reveals a short read in any field above. The side limits must hold before
    // n is computed, as they cap the allocation at 1024 x 1024 bytes.
    if (!pDepth || g.nWidth > GLYPH_FILE_MAX_SIDE || g.nHeight > GLYPH_FILE_MAX_SIDE) return false;
    const size_t n = size_t(g.nWidth) * size_t(g.nHeight);
    if (*pDepth == 8) {
        const uint8_t* p = r.Take(n);
        if (!p) return false;
        g.coverage.assign(p, p + n);
        return true;
    }
    if (*pDepth != 1) return false;
    // An empty glyph asks for 0 bytes, which succeeds even at the end of the data.
    const uint8_t* p = r.Take((n + 7) / 8);
    if (!p) return false;
    g.coverage.assign(n, 0);
    // Undoes the packing of BakeFont: bit 0x80 of the first byte is pixel 0, and a set bit becomes
    // full coverage.
    for (size_t i = 0; i < n; ++i) g.coverage[i] = (p[i / 8] & (0x80 >> (i % 8))) ? 255 : 0;
    return true;
}

// Sets szWhat ahead of each stage, so on a false return it names the stage that failed.
bool ReadFont(Reader& r, BakedFont& f, const char*& szWhat) {
    f.key.lfHeight = LONG(int32_t(r.U32()));
    f.key.lfWeight = LONG(int32_t(r.U32()));
    const uint8_t* p = r.Take(2 + sizeof f.key.lfFaceName);
    if (!p) return false;
    f.key.lfItalic = p[0];
    f.key.lfQuality = p[1];
    std::memcpy(f.key.lfFaceName, p + 2, sizeof f.key.lfFaceName);
    for (LONG* v : {&f.tm.tmHeight, &f.tm.tmAscent, &f.tm.tmDescent, &f.tm.tmInternalLeading,
                    &f.tm.tmExternalLeading, &f.tm.tmAveCharWidth, &f.tm.tmMaxCharWidth, &f.tm.tmWeight})
        *v = LONG(int32_t(r.U32()));
    const uint32_t nGlyphs = r.U32();
    szWhat = "bad glyph count";
    // The bad flag here also covers the metrics read above, which were not checked one by one.
    if (r.bad || nGlyphs > GLYPH_FILE_MAX_GLYPHS) return false;
    szWhat = "bad glyph";
    for (uint32_t j = 0; j < nGlyphs; ++j) {
        const char32_t cp = char32_t(r.U32());
        GlyphImage g;
        if (r.bad || !ReadGlyph(r, g)) return false;
        f.glyphs.emplace(cp, std::move(g));
    }
    return true;
}

}  // namespace

bool ReadGlyphFile(const uint8_t* pData, size_t cb, std::vector<BakedFont>& fonts, size_t& nAt, std::string& szWhat) {
    fonts.clear();
    Reader r{pData, cb};
    // A file that ends early is reported where it ends; a bad field after it.
    auto fail = [&](const char* sz) {
        // After a short read the offset is the file's length; otherwise it is the position just
        // past the last field read.
        nAt = r.bad ? cb : r.at;
        szWhat = r.bad ? "the file ends early" : sz;
        fonts.clear();
        return false;
    };
    const uint8_t* pMagic = r.Take(sizeof GLYPH_FILE_MAGIC);
    if (!pMagic || std::memcmp(pMagic, GLYPH_FILE_MAGIC, sizeof GLYPH_FILE_MAGIC) != 0) {
        // Data shorter than the magic ends here too, reported as a wrong file rather than one cut
        // short.
        nAt = 0;
        szWhat = "not a glyph file";
        return false;
    }
    const uint32_t nFonts = r.U32();
    // Checked before the resize, so a damaged count cannot cause a huge allocation.
    if (r.bad || nFonts == 0 || nFonts > GLYPH_FILE_MAX_FONTS) return fail("bad font count");
    fonts.resize(nFonts);
    for (BakedFont& f : fonts) {
        const char* szBad = "font header cut short";
        if (!ReadFont(r, f, szBad)) return fail(szBad);
    }
    // The fonts must use up the data exactly; leftover bytes discard everything read.
    if (r.at != cb) return fail("bytes after the last font");
    return true;
}

}  // namespace gdi
