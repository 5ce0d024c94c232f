// The story-path resolver: separators and "." components, the CP949 to
// UTF-8 fallback, case-insensitive components (folded on decoded names, never
// on raw CP949 bytes), and what it tells about how a file was found.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "platform/cp949.h"
#include "platform/path.h"
#include "story_fixture.h"

namespace {

using win::PathFound;

class Path : public StoryTest {};

struct PathRow {
    const char* szWhat;
    const char* szName;  // as a story writes it (CP949, '\')
    PathFound found;
    const char* szPath;  // resolved, or tried
};

TEST_F(Path, Resolves) {
    Write("G_m_info.st", "x");
    Write("Choice/m1.st", "x");
    Write("SprInfo/Title.st", "x");
    Write("\xEA\xB0\x80\xEB\x82\x98/\xEB\x8B\xA4.st", "x");  // 가나/다.st in UTF-8
    Write("Raw\xB0\xA1.st", "x");                            // a name stored in CP949
    Write("Dir.st/keep", "x");                               // a directory, not a file
    const PathRow rows[] = {
        {"plain name", "G_m_info.st", PathFound::Exact, "G_m_info.st"},
        {"backslashes and a .\\ prefix", ".\\Choice\\m1.st", PathFound::Exact, "Choice/m1.st"},
        {"inner . and doubled separators", "Choice\\.\\\\m1.st", PathFound::Exact, "Choice/m1.st"},
        {"case of a directory", ".\\choice\\m1.st", PathFound::Case, "Choice/m1.st"},
        {"case of both components", "SPRINFO\\title.ST", PathFound::Case, "SprInfo/Title.st"},
        {"CP949 name stored in UTF-8", "\xB0\xA1\xB3\xAA\\\xB4\xD9.st", PathFound::Encoding,
         "\xEA\xB0\x80\xEB\x82\x98/\xEB\x8B\xA4.st"},
        {"CP949 name stored as its bytes", "Raw\xB0\xA1.st", PathFound::Exact, "Raw\xB0\xA1.st"},
        {"case and encoding together", "raw\xB0\xA1.ST", PathFound::Case, "Raw\xB0\xA1.st"},
        {"missing: the UTF-8 path is what was tried", ".\\\xB0\xA1\\none.st", PathFound::Missing,
         "\xEA\xB0\x80/none.st"},
        {"a directory is not a file", "Dir.st", PathFound::Missing, "Dir.st"},
        {"empty name", "", PathFound::Missing, ""},
        {"only dots", ".\\.", PathFound::Missing, ""},
    };
    for (const PathRow& row : rows) {
        SCOPED_TRACE(row.szWhat);
        std::string sPath;
        EXPECT_EQ(win::ResolveStoryPath(row.szName, sPath), row.found);
        EXPECT_EQ(sPath, row.szPath);
    }
}

// Trail bytes of CP949 include ASCII letters: two different characters can
// differ only in the case of their trail byte's ASCII value. Folding raw bytes
// would take one for the other.
TEST_F(Path, NeverFoldsCp949TrailBytes) {
    const std::string sUpper = "\x81\x41";  // trail byte 'A'
    const std::string sLower = "\x81\x61";  // trail byte 'a': another syllable
    ASSERT_NE(Cp949ToUtf8(sUpper), Cp949ToUtf8(sLower));
    Write(Cp949ToUtf8(sUpper) + ".st", "x");
    std::string sPath;
    EXPECT_EQ(win::ResolveStoryPath((sLower + ".st").c_str(), sPath), PathFound::Missing);
    EXPECT_EQ(win::ResolveStoryPath((sUpper + ".ST").c_str(), sPath), PathFound::Case);
    EXPECT_EQ(sPath, Cp949ToUtf8(sUpper) + ".st");
}

TEST_F(Path, FoldsLettersBeyondAscii) {
    Write("\xC3\x89t\xC3\xA9.st", "x");  // "Été.st"
    std::string sPath;
    EXPECT_EQ(win::ResolveStoryPath("\xC3\xA9T\xC3\x89.ST", sPath), PathFound::Case);
    EXPECT_EQ(sPath, "\xC3\x89t\xC3\xA9.st");
}

TEST_F(Path, SeveralCaseMatchesPickTheSmallestName) {
    Write("abc.st", "1");
    Write("ABC.st", "2");
    std::string sPath;
    EXPECT_EQ(win::ResolveStoryPath("Abc.st", sPath), PathFound::Case);
    EXPECT_EQ(sPath, "ABC.st");
}

TEST_F(Path, OpenGivesABinaryStreamAndThePath) {
    Write("Choice/M2.st", "a\r\nb");
    std::string sPath;
    PathFound found;
    std::FILE* fp = win::OpenStoryFile(".\\Choice\\m2.st", sPath, &found);
    ASSERT_NE(fp, nullptr);
    char buf[8] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, fp), 4u);  // CR LF untouched
    EXPECT_STREQ(buf, "a\r\nb");
    std::fclose(fp);
    EXPECT_EQ(found, PathFound::Case);
    EXPECT_EQ(sPath, "Choice/M2.st");
    EXPECT_EQ(win::OpenStoryFile("nope.st", sPath, &found), nullptr);
    EXPECT_EQ(found, PathFound::Missing);
    EXPECT_EQ(sPath, "nope.st");
}

TEST_F(Path, DisplayFormIsUtf8) {
    EXPECT_EQ(win::PathForDisplay("Raw\xB0\xA1.st"), "Raw\xEA\xB0\x80.st");
    EXPECT_EQ(win::PathForDisplay("\xEA\xB0\x80.st"), "\xEA\xB0\x80.st");
}

}  // namespace

// Bad bytes become one U+FFFD each and the text around them survives. glibc
// takes some bad pairs (A2 E8) whole before it reports them; at the end of a
// name that once made the converter step past its input.
TEST(Cp949, BadBytesBecomeReplacementsAndTheRestSurvives) {
    const std::string kBad = "\xEF\xBF\xBD";
    const struct {
        const char* szIn;
        std::string sOut;
    } cases[] = {
        {"\xA2\xE8", kBad},
        {"x\xA2\xE8yz", "x" + kBad + "yz"},
        {"\xA2\xE8\xA2\xE8q", kBad + kBad + "q"},
        {"x\xFFyz", "x" + kBad + "yz"},
        {"\xC7" "A", kBad + "A"},  // a bad pair with an ASCII second byte keeps it
        {"ab\xB0", "ab" + kBad},   // a lead byte at the end
        {"\xB0\xA1\xA2\xE8\xB0\xA1", "\xEA\xB0\x80" + kBad + "\xEA\xB0\x80"},  // 가 ? 가
    };
    for (const auto& c : cases) EXPECT_EQ(Cp949ToUtf8(c.szIn), c.sOut) << c.szIn;
}
