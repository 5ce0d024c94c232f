#include "app/Exportweb.h"

#include <strings.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "app/Check.h"
#include "common/Global.h"
#include "common/Sthooks.h"
#include "platform/cp949.h"
#include "platform/glyphbake.h"
#include "platform/outfile.h"
#include "scenario/Madang.h"

namespace fs = std::filesystem;

namespace {

// The files of the browser build an export takes, and those it takes only
// for a story with music.
// The speech synthesiser is always taken (a blind player needs it whatever
// the story holds) and fetched only when self-voicing is first turned on.
const char* const kBundleFiles[] = {"index.html",   "page.js",      "storyfiles.js",        "fflate.js",
                                    "storage.js",   "savefiles.js", "audio-worklet.js",     "morivel.js",
                                    "morivel.wasm", "espeak-ng.js", "espeak-ng.data",       "LICENSE.espeak-ng.txt"};
const char* const kMusicFiles[] = {"libfluidsynth.js", "LICENSE.fluidsynth.txt", "TimGM6mb.sf2"};

// The web bundle: the one named, installed beside the program, or the
// source tree's web build. "" when none holds the page.
fs::path FindBundle(const char* szBundle) {
    auto holds = [](const fs::path& p) {
        std::error_code ec;
        return fs::is_regular_file(p / "morivel.wasm", ec) && fs::is_regular_file(p / "index.html", ec);
    };
    if (szBundle) return holds(szBundle) ? fs::absolute(szBundle) : fs::path();
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path installed = exe.parent_path().parent_path() / "share" / "morivel" / "web";
        if (holds(installed)) return installed;
    }
    const fs::path built = fs::path(MORIVEL_SOURCE_DIR) / "build-web" / "site";
    return holds(built) ? built : fs::path();
}

// Reports go nowhere while the story's scene files are read again: the
// check has just read them and said what there is to say.
void Quiet(const StDiag*) {}

// Whether an entry of any scene file names music (the story then needs
// the synthesizer and the soundfont). Read in the current folder.
bool HasMusic() {
    StSetSink(Quiet);
    bool bMusic = false;
    if (LoadMadangs("G_m_info.st"))
        for (Madang* m = pMadangsHead; m && !bMusic; m = m->pNext) {
            if (!LoadOneSins(m->szFileName)) continue;
            for (OneSin* p = pOneSinHead; p && !bMusic; p = p->pNext) bMusic = !IsNull(p->szMusic);
            FreeOneSins();
        }
    FreeMadangs();
    StSetSink(nullptr);
    return bMusic;
}

// The story's files, relative and '/' separated, those of dot-names left
// out (an import's manifest among them), in path order.
std::vector<std::string> StoryFiles(const fs::path& story) {
    std::vector<std::string> a;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(story, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string sName = it->path().filename().string();
        if (!sName.empty() && sName[0] == '.') {
            if (it->is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file(ec)) a.push_back(fs::relative(it->path(), story, ec).generic_string());
    }
    std::sort(a.begin(), a.end());
    return a;
}

// What the glyph file must hold: ASCII, every character of the story's
// scenario files (its texts, options and the names a box may show) and of
// the program's own texts.
std::vector<char32_t> StoryCharacters(const fs::path& story, const std::vector<std::string>& asFiles) {
    std::set<char32_t> set;
    for (char32_t c = 1; c < 0x80; ++c) set.insert(c);
    // The program's own texts, a character at a time (those CP949 lacks,
    // such as arrows, are drawn from the fonts too).
    const size_t cbOwn = std::strlen(reinterpret_cast<const char*>(kEngineText));
    for (size_t i = 0; i < cbOwn;) {
        char32_t c = 0;
        const size_t n = Utf8CharAt(kEngineText + i, cbOwn - i, &c);
        if (n > 0) set.insert(c);
        i += n > 0 ? n : 1;
    }
    for (const std::string& sRel : asFiles) {
        if (sRel.size() < 3 || strcasecmp(sRel.c_str() + sRel.size() - 3, ".st") != 0) continue;
        std::string s;
        if (outfile::ReadWholeFile((story / sRel).string(), s, nullptr))
            for (char32_t c : Cp949ToUtf32(s)) set.insert(c);
    }
    return std::vector<char32_t>(set.begin(), set.end());
}

// zlib's deflate of s: raw (for zip entries) or with the gzip wrapper.
bool Deflate(const std::string& s, bool bGzip, std::string& out) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, bGzip ? 15 + 16 : -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    out.resize(deflateBound(&z, uLong(s.size())) + 32);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
    z.avail_in = uInt(s.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int r = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return r == Z_STREAM_END;
}

std::string Le(uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += char(v >> (8 * i));
    return s;
}

bool IsWideUtf8(const std::string& s) {
    bool bWide = false;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = (unsigned char)s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        const size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if (((unsigned char)s[i + k] & 0xC0) != 0x80) return false;
        bWide = true;
        i += n;
    }
    return bWide;
}

// A zip of the story's files, deflated, dated 1980-01-01 so that the same
// story makes the same bytes. A name that is UTF-8 says so (bit 11); any
// other is read as code page 949, as zips made on Korean systems are.
bool ZipStory(const fs::path& story, const std::vector<std::string>& asFiles, std::string& zip, std::string& sError) {
    std::string central;
    uint32_t nEntries = 0;
    for (const std::string& sRel : asFiles) {
        std::string s, packed;
        if (!outfile::ReadWholeFile((story / sRel).string(), s, nullptr)) {
            sError = "cannot read " + (story / sRel).string();
            return false;
        }
        if (!Deflate(s, false, packed)) {
            sError = "cannot pack " + sRel;
            return false;
        }
        const uint32_t uCrc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(s.data()), uInt(s.size())));
        const uint16_t uFlags = IsWideUtf8(sRel) ? 0x0800 : 0;
        const std::string sCommon = Le(20, 2) + Le(uFlags, 2) + Le(8, 2) + Le(0, 2) + Le(0x21, 2) + Le(uCrc, 4) +
                                    Le(uint32_t(packed.size()), 4) + Le(uint32_t(s.size()), 4) +
                                    Le(uint32_t(sRel.size()), 2) + Le(0, 2);
        const uint32_t uOffset = uint32_t(zip.size());
        zip += "PK\x03\x04" + sCommon + sRel + packed;
        central += "PK\x01\x02" + Le(20, 2) + sCommon + Le(0, 2) + Le(0, 2) + Le(0, 2) + Le(0, 4) + Le(uOffset, 4) + sRel;
        ++nEntries;
    }
    const uint32_t uCentral = uint32_t(zip.size());
    zip += central + "PK\x05\x06" + Le(0, 4) + Le(nEntries, 2) + Le(nEntries, 2) + Le(uint32_t(central.size()), 4) +
           Le(uCentral, 4) + Le(0, 2);
    return true;
}

std::string HtmlEscaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

// The bundle's page, made this story's: its title, and the body told which
// zip to play at once, whether the story has music, and where the packed
// engine is.
bool StoryPage(std::string sHtml, const std::string& sTitle, bool bMusic, std::string& out) {
    const std::string sTitleTag = "<title>Morivel</title>", sBody = "<body>";
    const size_t nTitle = sHtml.find(sTitleTag), nBody = sHtml.find(sBody);
    if (nTitle == std::string::npos || nBody == std::string::npos) return false;
    sHtml.replace(nBody, sBody.size(),
                  std::string("<body data-story=\"story.zip\" data-music=\"") + (bMusic ? "1" : "0") +
                      "\" data-wasm=\"morivel.wasm.gz\">");
    sHtml.replace(nTitle, sTitleTag.size(), "<title>" + HtmlEscaped(sTitle) + "</title>");
    out = sHtml;
    return true;
}

}  // namespace

int RunExportWeb(const char* szStory, const char* szOut, const char* szBundle) {
    auto fail = [](const std::string& s) {
        std::fprintf(stderr, "morivel: %s\n", s.c_str());
        return 1;
    };
    std::error_code ec;
    fs::path story = fs::absolute(szStory, ec).lexically_normal(), out = fs::absolute(szOut, ec).lexically_normal();
    if (!story.has_filename()) story = story.parent_path();
    if (!out.has_filename()) out = out.parent_path();
    const fs::path bundle = FindBundle(szBundle);
    if (bundle.empty())
        return fail(szBundle ? std::string(szBundle) + " is no web bundle (it lacks index.html or morivel.wasm)"
                             : "no web bundle found: build one with web/build, or name it with --web-bundle DIR");
    if (!fs::is_directory(story, ec)) return fail(std::string(szStory) + " is not a folder");
    const fs::path storyReal = fs::weakly_canonical(story, ec), outReal = fs::weakly_canonical(out, ec);
    if (std::mismatch(storyReal.begin(), storyReal.end(), outReal.begin(), outReal.end()).first == storyReal.end())
        return fail(std::string(szOut) + " lies inside " + szStory + ": export into a folder of its own");
    if (fs::exists(fs::symlink_status(out, ec))) {
        if (!fs::is_directory(fs::symlink_status(out, ec))) return fail(std::string(szOut) + " exists and is not a folder");
        if (!fs::is_empty(out, ec) && !fs::exists(out / kExportMarker, ec))
            return fail(std::string(szOut) + " holds files that no export made (it has no " + kExportMarker +
                        "): export into a new or empty folder");
    }

    // The story as the game reads it: checked first, then looked at.
    if (chdir(story.c_str()) != 0) return fail("cannot enter " + story.string() + ": " + std::strerror(errno));
    if (RunCheck() != 0) return fail(std::string(szStory) + " has errors (above): mend them, then export it");
    const bool bMusic = HasMusic();
    const std::vector<std::string> asFiles = StoryFiles(story);

    const std::vector<char32_t> aChars = StoryCharacters(story, asFiles);
    std::string sGlyphs, sGlyphsGz, sZip, sError, sIndex, sPage;
    if (!gdi::BakeGlyphFile(aChars, sGlyphs, sError)) return fail(sError);
    if (!Deflate(sGlyphs, true, sGlyphsGz)) return fail("cannot pack the glyph file");
    if (!ZipStory(story, asFiles, sZip, sError)) return fail(sError);
    if (!outfile::ReadWholeFile((bundle / "index.html").string(), sIndex, nullptr) ||
        !StoryPage(sIndex, story.filename().string(), bMusic, sPage))
        return fail((bundle / "index.html").string() + " is not the page this program knows");

    outfile::OutFolder folder;
    if (!folder.Open(out.string())) return fail(folder.Error());
    const fs::path site = folder.Path();
    std::vector<std::string> asTake(std::begin(kBundleFiles), std::end(kBundleFiles));
    if (bMusic) asTake.insert(asTake.end(), std::begin(kMusicFiles), std::end(kMusicFiles));
    size_t cbFirst = sPage.size() + sGlyphsGz.size() + sZip.size(), cbAll = cbFirst;
    auto put = [&](const char* szName, const std::string& s) {
        return outfile::WriteWholeFile((site / szName).string(), s, &sError);
    };
    bool bOk = put("index.html", sPage) && put("glyphs.bin.gz", sGlyphsGz) && put("story.zip", sZip) &&
               put(kExportMarker, "");
    for (const std::string& sName : asTake) {
        if (!bOk || sName == "index.html") continue;
        std::string s;
        if (!outfile::ReadWholeFile((bundle / sName).string(), s, nullptr)) {
            sError = (bundle / sName).string() + " cannot be read: the web bundle is incomplete";
            bOk = false;
            break;
        }
        // The engine goes packed: the page unpacks it (data-wasm), and most
        // hosts would not pack it on the way.
        if (sName == "morivel.wasm") {
            std::string sPacked;
            if (!Deflate(s, true, sPacked)) {
                sError = "cannot pack the engine";
                bOk = false;
                break;
            }
            s.swap(sPacked);
        }
        bOk = put(sName == "morivel.wasm" ? "morivel.wasm.gz" : sName.c_str(), s);
        cbAll += s.size();
        // The soundfont comes only when music first plays, the synthesiser
        // when self-voicing is first turned on; licences are never fetched.
        if (sName != "TimGM6mb.sf2" && sName.rfind("LICENSE.", 0) != 0 && sName.rfind("espeak-ng.", 0) != 0)
            cbFirst += s.size();
    }
    if (!bOk) return fail(sError);
    if (!folder.Commit()) return fail(folder.Error());
    std::printf("exported %s to %s: %zu story files, %zu characters in the glyph file, %s\n", szStory, szOut,
                asFiles.size(), aChars.size(),
                bMusic ? "music (FluidSynth and the soundfont)" : "no music");
    std::printf("%zu KB in all, %zu KB before the first frame; the browser build from %s\n", (cbAll + 1023) / 1024,
                (cbFirst + 1023) / 1024, bundle.c_str());
    return 0;
}
