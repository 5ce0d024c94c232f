// morivel --export-web DIR OUT: the site it writes from a web bundle (the
// page's own files from web/, the engine's stood in by marked bytes, since
// they are only copied): the page titled after the story and told to play
// it, the story zipped whole, a glyph file of the story's characters only,
// the synthesizer and soundfont only with music; a broken story or a
// foreign OUT refused, OUT then untouched. (web/tests/export.test.mjs plays
// a real export in Chromium.)
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/Exportweb.h"
#include "platform/cp949.h"
#include "platform/glyphfile.h"
#include "run_binary.h"
#include "tempdir_fixture.h"

namespace fs = std::filesystem;

namespace {

void Put(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << s;
}

// A bundle: the page's files as web/ holds them, the rest marked bytes.
fs::path MakeBundle(const TempDir& d) {
    const fs::path b = d / "bundle", web = fs::path(MORIVEL_SOURCE_DIR) / "web";
    fs::create_directories(b);
    for (const char* sz : {"index.html", "page.js", "storyfiles.js", "storage.js", "savefiles.js", "audio-worklet.js"})
        fs::copy_file(web / sz, b / sz);
    for (const char* sz : {"morivel.js", "morivel.wasm", "fflate.js", "libfluidsynth.js", "LICENSE.fluidsynth.txt",
                           "TimGM6mb.sf2", "espeak-ng.js", "espeak-ng.data", "LICENSE.espeak-ng.txt", "glyphs.bin.gz",
                           "demo.zip"})
        Put(b / sz, std::string("bundle's ") + sz);
    return b;
}

// The entries of a zip (its central directory), inflated.
std::map<std::string, std::string> Unzip(const std::string& z) {
    std::map<std::string, std::string> m;
    auto u16 = [&](size_t n) { return size_t(uint8_t(z[n])) | size_t(uint8_t(z[n + 1])) << 8; };
    auto u32 = [&](size_t n) { return u16(n) | u16(n + 2) << 16; };
    const size_t nEnd = z.rfind("PK\x05\x06");
    if (nEnd == std::string::npos) return m;
    size_t at = u32(nEnd + 16);
    for (size_t i = 0; i < u16(nEnd + 10); ++i) {
        const size_t cbPacked = u32(at + 20), cb = u32(at + 24), nName = u16(at + 28), nLocal = u32(at + 42);
        const std::string sName = z.substr(at + 46, nName);
        const size_t nData = nLocal + 30 + u16(nLocal + 26) + u16(nLocal + 28);
        std::string s(cb, '\0');
        z_stream zs{};
        inflateInit2(&zs, -15);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.data() + nData));
        zs.avail_in = uInt(cbPacked);
        zs.next_out = reinterpret_cast<Bytef*>(s.data());
        zs.avail_out = uInt(cb);
        inflate(&zs, Z_FINISH);
        inflateEnd(&zs);
        m[sName] = s;
        at += 46 + nName + u16(at + 30) + u16(at + 32);
    }
    return m;
}

std::string Gunzip(const std::string& s) {
    std::string out;
    z_stream zs{};
    inflateInit2(&zs, 15 + 16);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
    zs.avail_in = uInt(s.size());
    char buf[65536];
    int r;
    do {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        r = inflate(&zs, Z_NO_FLUSH);
        out.append(buf, sizeof buf - zs.avail_out);
    } while (r == Z_OK);
    inflateEnd(&zs);
    return out;
}

std::map<std::string, std::string> Files(const fs::path& dir) {
    std::map<std::string, std::string> m;
    for (auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) m[fs::relative(e.path(), dir).string()] = ReadFile(e.path().string());
    return m;
}

char32_t Char(const char* szUtf8) { return Cp949ToUtf32([&] {
    std::string s;
    Utf8ToCp949(szUtf8, s);
    return s;
}())[0]; }

}  // namespace

TEST(Exportweb, TheSitePlaysTheOneStoryWithWhatItUses) {
    TempDir d("export");
    const fs::path bundle = MakeBundle(d);
    ASSERT_EQ(Morivel("--new " + (d / "tale")).status, 0);
    for (bool bMusic : {true, false}) {
        SCOPED_TRACE(bMusic ? "with music" : "without music");
        if (!bMusic)
            for (const char* sz : {"Sin/s1.st", "Sin/s2.st"}) {
                std::string s = ReadFile(d.Path() / "tale" / sz);
                for (size_t n; (n = s.find(".\\Music\\theme.mid,")) != std::string::npos;) s.replace(n, 18, "NULL,");
                Put(d.Path() / "tale" / sz, s);
            }
        const fs::path out = d / (bMusic ? "site-music" : "site");
        const RunResult r =
            Morivel("--export-web " + (d / "tale") + " " + out.string() + " --web-bundle " + bundle.string());
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find(bMusic ? "music (FluidSynth" : "no music"), std::string::npos) << r.out;
        const auto site = Files(out);
        // The page: titled after the story, told to play its zip at once.
        const std::string& sIndex = site.at("index.html");
        EXPECT_NE(sIndex.find("<title>tale</title>"), std::string::npos);
        EXPECT_NE(sIndex.find(std::string("<body data-story=\"story.zip\" data-music=\"") + (bMusic ? "1" : "0") +
                              "\" data-wasm=\"morivel.wasm.gz\">"),
                  std::string::npos);
        EXPECT_EQ(site.at("page.js"), ReadFile(bundle / "page.js"));
        EXPECT_EQ(Gunzip(site.at("morivel.wasm.gz")), "bundle's morivel.wasm");
        EXPECT_EQ(site.count("morivel.wasm"), 0u);
        EXPECT_EQ(site.count("TimGM6mb.sf2") + site.count("libfluidsynth.js"), bMusic ? 2u : 0u);
        // Self-voicing works in every published story.
        EXPECT_EQ(site.count("espeak-ng.js") + site.count("espeak-ng.data") + site.count("storage.js"), 3u);
        EXPECT_EQ(site.count("demo.zip") + site.count(".morivel-import"), 0u);
        // The story, every file of it, as it is.
        EXPECT_EQ(Unzip(site.at("story.zip")), Files(d / "tale"));
        // The glyphs: the story's characters and the engine's, nothing more.
        const std::string sGlyphs = Gunzip(site.at("glyphs.bin.gz"));
        std::vector<gdi::BakedFont> fonts;
        size_t nAt = 0;
        std::string sWhat;
        ASSERT_TRUE(gdi::ReadGlyphFile(reinterpret_cast<const uint8_t*>(sGlyphs.data()), sGlyphs.size(), fonts, nAt,
                                       sWhat))
            << sWhat;
        ASSERT_EQ(fonts.size(), 3u);
        for (const gdi::BakedFont& f : fonts) {
            for (const char* sz : {"왼", "갈", "래", "에", "꼬", "A", "#"}) EXPECT_EQ(f.glyphs.count(Char(sz)), 1u) << sz;
            EXPECT_EQ(f.glyphs.count(U'\uFFFD'), 1u);
            EXPECT_EQ(f.glyphs.count(Char("뷁")), 0u);
            EXPECT_LT(f.glyphs.size(), 400u);
        }
    }
}

TEST(Exportweb, RefusesAndLeavesOutAsItWas) {
    TempDir d("export");
    const fs::path bundle = MakeBundle(d);
    ASSERT_EQ(Morivel("--new " + (d / "tale")).status, 0);
    ASSERT_EQ(Morivel("--new " + (d / "broken")).status, 0);
    Put(d / "broken/Text/t1.st", "no end mark");
    Put(d / "mine/notes.txt", "keep me");
    Put(d / "empty-bundle/index.html", "<html>");
    struct Row {
        std::string sArgs, sError;
    };
    const Row rows[] = {
        {(d / "broken") + " " + (d / "out"), "has errors (above)"},
        {(d / "tale") + " " + (d / "mine"), "holds files that no export made"},
        {(d / "tale") + " " + (d / "tale/site"), "lies inside"},
        {(d / "nothing") + " " + (d / "out"), "is not a folder"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sArgs);
        const RunResult r = Morivel("--export-web " + row.sArgs + " --web-bundle " + bundle.string());
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(row.sError), std::string::npos) << r.err;
    }
    const RunResult r = Morivel("--export-web " + (d / "tale") + " " + (d / "out") +
                                " --web-bundle " + (d / "empty-bundle"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is no web bundle"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(d / "out"));
    EXPECT_FALSE(fs::exists(d / "tale/site"));
    EXPECT_EQ(Files(d / "mine"), (std::map<std::string, std::string>{{"notes.txt", "keep me"}}));
    // Exporting again over an export replaces it.
    ASSERT_EQ(Morivel("--export-web " + (d / "tale") + " " + (d / "out") + " --web-bundle " +
                      bundle.string())
                  .status,
              0);
    Put(d / "tale/extra.st", "end.\r\n");
    ASSERT_EQ(Morivel("--export-web " + (d / "tale") + " " + (d / "out") + " --web-bundle " +
                      bundle.string())
                  .status,
              0);
    EXPECT_EQ(Unzip(ReadFile((d / "out/story.zip"))).count("extra.st"), 1u);
}

// Every character beyond ASCII in a string of the program's own code (its
// boxes, the player's screens) is among those each export bakes: the list
// gathered at build time misses none.
// The double-quoted literals of a source, escapes kept (scanned by hand: a
// regular expression recurses once a character and overflows the stack on
// a long literal in a sanitizer's build).
static std::vector<std::string> StringLiterals(const std::string& s) {
    std::vector<std::string> out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '"') continue;
        size_t j = i + 1;
        while (j < s.size() && s[j] != '"') j += s[j] == '\\' ? 2 : 1;
        if (j >= s.size()) break;
        out.push_back(s.substr(i, j + 1 - i));
        i = j;
    }
    return out;
}

TEST(Exportweb, TheProgramsOwnTextsAreAllBaked) {
    std::set<char32_t> baked;
    const std::string sOwn(reinterpret_cast<const char*>(kEngineText));
    for (size_t i = 0; i < sOwn.size();) {
        char32_t c = 0;
        const size_t n = Utf8CharAt(reinterpret_cast<const unsigned char*>(sOwn.data()) + i, sOwn.size() - i, &c);
        ASSERT_GT(n, 0u) << "byte " << i;
        baked.insert(c);
        i += n;
    }
    const fs::path src = fs::path(MORIVEL_SOURCE_DIR) / "src";
    int nChecked = 0;
    for (auto& e : fs::recursive_directory_iterator(src)) {
        // The pronunciation tables are spoken, never drawn.
        if (e.path().extension() != ".cpp" || e.path().filename() == "Pronounce.cpp") continue;
        const std::string s = ReadFile(e.path().string());
        for (const std::string& sLit : StringLiterals(s)) {
            const auto* p = reinterpret_cast<const unsigned char*>(sLit.data());
            for (size_t i = 0; i < sLit.size();) {
                char32_t c = 0;
                const size_t n = Utf8CharAt(p + i, sLit.size() - i, &c);
                if (n > 1) {
                    ++nChecked;
                    EXPECT_EQ(baked.count(c), 1u) << e.path() << ": " << sLit;
                }
                i += n > 0 ? n : 1;
            }
        }
    }
    EXPECT_GT(nChecked, 200);  // the scan sees the messages and screens it guards
}
