// The glyph file reader: a good file gives its fonts, metrics and glyphs
// (one bit or eight a pixel); a damaged one is refused with the byte where
// it breaks, never read past its end, and leaves no fonts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glyph_fixture.h"
#include "platform/glyphfile.h"

namespace {

struct Result {
    bool bOk;
    std::vector<gdi::BakedFont> fonts;
    size_t nAt = 0;
    std::string szWhat;
};

Result Read(const std::string& data) {
    Result r;
    r.fonts.resize(1);  // a failed read must leave none
    r.bOk = gdi::ReadGlyphFile(reinterpret_cast<const uint8_t*>(data.data()), data.size(), r.fonts, r.nAt, r.szWhat);
    return r;
}

TEST(GlyphFile, AGoodFileGivesItsFontsMetricsAndGlyphs) {
    std::string file = glyphs::SmallFile();
    // A second font, with an eight-bit glyph and a code point given twice.
    file[8] = 2;
    std::string second = file.substr(12, glyphs::GLYPH_COUNT_AT - 12);
    second[0] = char(-20);
    glyphs::Put32(second, 2);
    for (int i = 0; i < 2; ++i) {
        glyphs::Put32(second, 'B');
        for (int v : {0, 9, 2, 1, 3}) glyphs::Put16(second, uint16_t(v));
        second += char(8);
        second += std::string{char(i ? 1 : 0x80), char(0xFF)};
    }
    file += second;
    const Result r = Read(file);
    ASSERT_TRUE(r.bOk) << r.nAt << ": " << r.szWhat;
    ASSERT_EQ(r.fonts.size(), 2u);
    const gdi::BakedFont& a = r.fonts[0];
    EXPECT_EQ(a.key.lfHeight, -15);
    EXPECT_EQ(a.key.lfQuality, gdi::DRAFT_QUALITY);
    EXPECT_EQ(a.tm.tmHeight, 15);
    EXPECT_EQ(a.tm.tmAscent, 12);
    EXPECT_EQ(a.tm.tmWeight, 400);
    ASSERT_EQ(a.glyphs.count(U'A'), 1u);
    const gdi::GlyphImage& g = a.glyphs.at(U'A');
    EXPECT_EQ(g.nLeft, 1);
    EXPECT_EQ(g.nTop, 10);
    EXPECT_EQ(g.nAdvance, 8);
    EXPECT_EQ(g.coverage, (std::vector<uint8_t>{255, 0, 0, 255, 255, 255}));
    EXPECT_TRUE(a.glyphs.at(U'\uFFFD').coverage.empty());
    const gdi::BakedFont& b = r.fonts[1];
    EXPECT_EQ(b.key.lfHeight, -20);
    ASSERT_EQ(b.glyphs.size(), 1u);
    EXPECT_EQ(b.glyphs.at(U'B').coverage, (std::vector<uint8_t>{0x80, 0xFF}));  // the first of the two
}

TEST(GlyphFile, ADamagedFileIsRefusedWhereItBreaks) {
    const std::string good = glyphs::SmallFile();
    auto with = [&](size_t at, char c) {
        std::string s = good;
        s[at] = c;
        return s;
    };
    const size_t glyph = glyphs::FIRST_GLYPH_AT;
    struct Case {
        std::string what, data;
        size_t nAt;
        const char* szWhat;
    };
    std::vector<Case> cases = {
        {"no bytes", "", 0, "not a glyph file"},
        {"five bytes", good.substr(0, 5), 0, "not a glyph file"},
        {"a wrong magic", with(0, 'X'), 0, "not a glyph file"},
        {"no fonts", with(8, 0), 12, "bad font count"},
        {"65 fonts", with(8, 65), 12, "bad font count"},
        {"a glyph count past the limit", with(glyphs::GLYPH_COUNT_AT + 2, char(0xFF)), glyph, "bad glyph count"},
        {"a glyph 1794 pixels wide", with(glyph + 9, char(0x07)), glyph + 15, "bad glyph"},
        {"a depth of 3 bits", with(glyph + 14, 3), glyph + 15, "bad glyph"},
        {"a byte after the last font", good + "x", good.size(), "bytes after the last font"},
    };
    for (size_t n : {size_t(9), size_t(20), size_t(60), size_t(100), glyph + 15, good.size() - 1})
        cases.push_back({"a file cut at byte " + std::to_string(n), good.substr(0, n), n, "the file ends early"});
    // Counts that promise more than the file holds are found at its end.
    cases.push_back({"a glyph count of 70000", with(glyphs::GLYPH_COUNT_AT + 1, char(0x11)), good.size(),
                     "the file ends early"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = Read(c.data);
        EXPECT_FALSE(r.bOk);
        EXPECT_EQ(r.nAt, c.nAt);
        EXPECT_EQ(r.szWhat, c.szWhat);
        EXPECT_TRUE(r.fonts.empty());
    }
}

}  // namespace
