/*
 * Builds a game folder from a tree of source files: texts go from UTF-8 to CP949, pictures become
 * BMP files, sounds become WAV files and the rest is copied. RunImport checks the two folders, has
 * ListSources gather and name the sources, then passes each to ImportOne, which writes into a
 * temporary folder. An Import object carries the paths, the last manifest, the source list and the
 * counts through these steps. The manifest written at the end lets the next run take over outputs
 * whose sources did not change. The new folder replaces DEST only when the error count is zero,
 * and RunCheck then runs inside it.
 */
#include "app/Import.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>
#include <vector>

#include "app/Check.h"
#include "platform/cp949.h"
#include "platform/imagefile.h"
#include "platform/outfile.h"
#include "platform/soundfile.h"

namespace fs = std::filesystem;

namespace {

// ---- text --------------------------------------------------------------

std::string Hex(char32_t c) {
    // At least four digits, more when the character needs them: U+00E9, U+1F600.
    char sz[16];
    std::snprintf(sz, sizeof sz, "U+%04X", unsigned(c));
    return sz;
}

}  // namespace

// Walks the text one character at a time and keeps going after a fault, so that one run reports
// many. The result is all or nothing: after a fault *pOut is empty and FALSE comes back. Both
// outputs are cleared first, so a caller may pass the same objects again, as ImportOne does.
BOOL ImportText(std::string_view in, std::string* pOut, std::vector<ImportTextFault>* pFaults) {
    pOut->clear();
    pFaults->clear();
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    // A leading byte order mark is skipped without counting as a column, so the first visible
    // character is at 1:1.
    size_t i = in.size() >= 3 && in.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    int nLine = 1, nColumn = 1;
    bool bFault = false;
    auto fault = [&](const std::string& s) {
        // Set even when the list is full: the cap limits what is reported, not whether the text
        // fails.
        bFault = true;
        if (pFaults->size() < kImportMaxFaults) pFaults->push_back({nLine, nColumn, s});
    };
    // Each character's CP949 bytes, converted once.
    std::map<char32_t, std::string> mapCp949;
    while (i < in.size()) {
        if (p[i] == '\r' || p[i] == '\n') {
            // CR LF counts as one line end, a lone CR or LF as one too. All come out as CR LF, so
            // "a\nb\r\nc" gives three lines with the same ending.
            i += p[i] == '\r' && i + 1 < in.size() && p[i + 1] == '\n' ? 2 : 1;
            *pOut += "\r\n";
            ++nLine;
            nColumn = 1;
            continue;
        }
        char32_t c;
        const size_t n = Utf8CharAt(p + i, in.size() - i, &c);
        if (n == 0) {
            char sz[64];
            std::snprintf(sz, sizeof sz, "byte 0x%02X is not UTF-8", p[i]);
            fault(std::string(sz) + " (is the file in another encoding? --import reads UTF-8)");
            // Only one byte is passed over, so decoding is tried again at the very next one. Each
            // bad byte is a fault and a column of its own.
            ++i;
            ++nColumn;
            continue;
        }
        if (n == 1) {
            *pOut += char(c);
        } else {
            auto it = mapCp949.find(c);
            if (it == mapCp949.end()) {
                std::string s;
                // An empty string in the map stands for "cannot be converted", so a repeated bad
                // character is looked up once but reported at each place.
                if (!Utf8ToCp949(in.substr(i, n), s)) s.clear();
                it = mapCp949.emplace(c, s).first;
            }
            if (it->second.empty()) {
                // Appended, not added to a literal: GCC 12's -O3 warns falsely on "..." + string.
                std::string sWhat = "\"";
                sWhat.append(in.substr(i, n));
                sWhat += "\" (" + Hex(c) +
                         ") is not in CP949, the game's code page: it cannot be shown; write it otherwise";
                fault(sWhat);
            } else {
                *pOut += it->second;
            }
        }
        i += n;
        // Columns count characters, not bytes: after a three-byte Hangul syllable the column has
        // grown by one.
        ++nColumn;
    }
    if (bFault) pOut->clear();
    return bFault ? FALSE : TRUE;
}

namespace {

// ---- the sources ----------------------------------------------------------

enum class Kind { Text, Png, Jpeg, Sound, Copy };

// ListSources fills in the names, kind, size and time. The hash comes later, from ImportOne or
// from the old manifest through KeepOld, and ManifestText writes the lot.
struct Source {
    std::string sRel;     // relative to SRC, '/' separated, as on disk
    std::string sOutRel;  // the file it becomes in DEST
    Kind kind;
    uint64_t cb = 0;
    int64_t nMtime = 0;  // nanoseconds
    uint64_t uHash = 0;
    bool bHashed = false;
};

// Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters stay intact and the
// length never changes. ListSources relies on that when it cuts the extension off by its length.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// Expects the extension in lower case with its dot. Anything unlisted, such as ".bmp" or no
// extension at all, is copied byte for byte, while a ".wav" is still decoded and written anew as
// 16-bit PCM.
Kind KindOf(const std::string& sExt) {
    if (sExt == ".st") return Kind::Text;
    if (sExt == ".png") return Kind::Png;
    if (sExt == ".jpg" || sExt == ".jpeg") return Kind::Jpeg;
    if (sExt == ".wav" || sExt == ".flac" || sExt == ".ogg" || sExt == ".oga" || sExt == ".mp3") return Kind::Sound;
    return Kind::Copy;
}

// FNV-1a, 64 bits: enough to tell an edited file from the one imported last.
uint64_t Fnv1a(const std::string& s) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

// ---- output formats ---------------------------------------------------------

std::string Le(uint32_t v, int n) {
    // Lowest byte first: Le(0x1234, 2) gives the bytes 34 12. n may be at most 4, since shifting a
    // 32-bit value by 32 or more is undefined.
    std::string s;
    for (int i = 0; i < n; ++i) s += char(v >> (8 * i));
    return s;
}

// A 24-bit bottom-up BMP with the 40-byte header: the form the game's
// bitmap reader takes fastest.
std::string Bmp24(const img::Image& im) {
    // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes (15 +
    // 3) & ~3 = 16.
    const size_t nRow = (size_t(im.nWidth) * 3 + 3) & ~size_t(3);
    const uint32_t cbPixels = uint32_t(nRow * size_t(im.nHeight));
    // The pixels start at byte 54, after the 14-byte file header and the 40-byte info header. A
    // positive height means that the bottom row comes first, which is why the loop below runs from
    // the last row up.
    std::string s = "BM" + Le(54 + cbPixels, 4) + Le(0, 4) + Le(54, 4) + Le(40, 4) + Le(uint32_t(im.nWidth), 4) +
                    Le(uint32_t(im.nHeight), 4) + Le(1, 2) + Le(24, 2) + Le(0, 4) + Le(cbPixels, 4) +
                    Le(2835, 4) + Le(2835, 4) + Le(0, 4) + Le(0, 4);
    s.reserve(s.size() + cbPixels);
    for (int y = im.nHeight - 1; y >= 0; --y) {
        const uint8_t* row = im.rgb.data() + size_t(y) * size_t(im.nWidth) * 3;
        const size_t nAt = s.size();
        // The zero fill also supplies the padding bytes, which the pixel loop never touches.
        s.resize(nAt + nRow, '\0');
        for (int x = 0; x < im.nWidth; ++x) {
            // The image holds red, green, blue; a BMP holds blue, green, red.
            s[nAt + 3 * size_t(x)] = char(row[3 * x + 2]);
            s[nAt + 3 * size_t(x) + 1] = char(row[3 * x + 1]);
            s[nAt + 3 * size_t(x) + 2] = char(row[3 * x]);
        }
    }
    return s;
}

// A RIFF WAVE file of 16-bit PCM with the plain 16-byte format block.
std::string Wav16(const snd::Sound& so) {
    // The sample count covers all channels together, so two bytes a sample give the whole data
    // size.
    const uint32_t cbData = uint32_t(so.samples.size() * 2);
    const uint32_t nBlock = uint32_t(so.nChannels) * 2;
    // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36, plus the data. For stereo at 44100 Hz a block is 4
    // bytes and the byte rate 176400.
    std::string s = "RIFF" + Le(36 + cbData, 4) + "WAVEfmt " + Le(16, 4) + Le(1, 2) + Le(uint32_t(so.nChannels), 2) +
                    Le(uint32_t(so.nRate), 4) + Le(uint32_t(so.nRate) * nBlock, 4) + Le(nBlock, 2) + Le(16, 2) +
                    "data" + Le(cbData, 4);
    const size_t nAt = s.size();
    s.resize(nAt + cbData);
    for (size_t i = 0; i < so.samples.size(); ++i) {
        // Through an unsigned type the shift below gives the plain high byte for negative samples
        // too: -2 is stored as FE FF.
        const uint16_t v = uint16_t(so.samples[i]);
        s[nAt + 2 * i] = char(v & 0xFF);
        s[nAt + 2 * i + 1] = char(v >> 8);
    }
    return s;
}

// ---- names in the scenario files ---------------------------------------------

// A name as the game looks it up, for matching against the sources: '\' as
// '/', leading "./" dropped, letter case ignored.
std::string NameKey(std::string s) {
    // Backslashes go first, so that a leading ".\" is dropped as well: ".\BG\Room.PNG" becomes
    // "bg/room.png".
    std::replace(s.begin(), s.end(), '\\', '/');
    while (s.compare(0, 2, "./") == 0) s.erase(0, 2);
    return Lower(s);
}

// Every field (a run of bytes between ',', ';' and line ends) that names a
// source whose file changes its extension gets the new one; the rest of the
// name stays as written.
std::string RewriteNames(const std::string& sText, const std::map<std::string, const Source*>& mapRenamed) {
    // Works on the UTF-8 text, before the conversion: there no byte of a multi-byte character can
    // pass for a separator or a letter, whereas the second byte of a CP949 character can be an
    // ASCII letter.
    std::string out;
    out.reserve(sText.size());
    size_t i = 0;
    // "<=" lets the field after the last separator be handled even when it is empty; i then
    // becomes size + 1 and the loop ends.
    while (i <= sText.size()) {
        size_t e = sText.find_first_of(",;\r\n", i);
        if (e == std::string::npos) e = sText.size();
        std::string sField = sText.substr(i, e - i);
        // The whole field has to match: a name with a blank before it, or within a longer run of
        // words, is left alone.
        auto it = mapRenamed.find(NameKey(sField));
        if (it != mapRenamed.end()) {
            const std::string& sOld = it->second->sRel;
            const std::string& sNew = it->second->sOutRel;
            // Renamed sources are pictures and sounds, known by their extension, so a dot is there
            // to find. NameKey alters a field only at its front or byte for byte, so the field
            // ends in as many extension bytes as the source: "BG\Room.JPEG" loses 5 and becomes
            // "BG\Room.bmp".
            const size_t nOldExt = sOld.size() - sOld.rfind('.');
            sField = sField.substr(0, sField.size() - nOldExt) + sNew.substr(sNew.rfind('.'));
        }
        out += sField;
        if (e < sText.size()) out += sText[e];
        i = e + 1;
    }
    return out;
}

// ---- the manifest -------------------------------------------------------------

struct Recorded {
    uint64_t cb;
    int64_t nMtime;
    uint64_t uHash;
};

// "morivel-import 1", then one line a source: size, time (ns), hash (hex),
// its path.
std::map<std::string, Recorded> ReadManifest(const fs::path& path) {
    // A manifest that is absent or has another first line gives an empty map, and then each source
    // is converted afresh.
    std::map<std::string, Recorded> m;
    std::ifstream f(path);
    std::string sLine;
    if (!std::getline(f, sLine) || sLine != "morivel-import 1") return m;
    while (std::getline(f, sLine)) {
        unsigned long long cb = 0, uHash = 0;
        long long nMtime = 0;
        int n = 0;
        // %n is not counted in the result, hence 3. It gives the place where the path starts, so
        // paths may contain spaces: in "12 1700 00ab bg/a b.png" n is 13. Lines that do not scan
        // are passed over, which only costs a new conversion.
        if (std::sscanf(sLine.c_str(), "%llu %lld %llx %n", &cb, &nMtime, &uHash, &n) == 3 && n > 0)
            m[sLine.substr(size_t(n))] = {cb, nMtime, uHash};
    }
    return m;
}

// The counterpart of ReadManifest: the field order, the single blanks and the first line must
// change in both together. A path stands last and unquoted, so it must not hold a line break;
// ListSources turns such names away.
std::string ManifestText(const std::vector<Source>& aSources) {
    std::string s = "morivel-import 1\n";
    for (const Source& src : aSources) {
        char sz[80];
        std::snprintf(sz, sizeof sz, "%llu %lld %016llx ", (unsigned long long)src.cb, (long long)src.nMtime,
                      (unsigned long long)src.uHash);
        s += sz + src.sRel + "\n";
    }
    return s;
}

// ---- the import ---------------------------------------------------------------

struct Import {
    fs::path src, dest, temp;  // temp: the new DEST while it is built
    std::map<std::string, Recorded> old;  // the last import's manifest
    // Must not grow or be reordered once ListSources is done: RunImport's map of renamed sources
    // points into it.
    std::vector<Source> aSources;
    int nErrors = 0, nConverted = 0, nKept = 0;
};

// Printing goes on to the next problem, but a single counted error is enough for RunImport to
// leave DEST as it was.
void Error(Import& im, const std::string& sFile, const std::string& sWhat) {
    std::fprintf(stderr, "%s: error: %s\n", sFile.c_str(), sWhat.c_str());
    ++im.nErrors;
}

std::string Shown(const Import& im, const std::string& sRel) { return (im.src / sRel).string(); }

// The sources under SRC, files of dot-folders and dot-files left out, in
// path order; their kinds and the files they become.
bool ListSources(Import& im) {
    // Returns false only when the folder cannot be walked. Problems with single files are counted
    // through Error and the listing goes on, so the caller has to look at nErrors as well.
    std::error_code ec;
    fs::recursive_directory_iterator it(im.src, fs::directory_options::none, ec), end;
    if (ec) {
        std::fprintf(stderr, "morivel: cannot read %s: %s\n", im.src.c_str(), ec.message().c_str());
        return false;
    }
    for (; it != end; it.increment(ec)) {
        if (ec) {
            std::fprintf(stderr, "morivel: cannot read %s: %s\n", im.src.c_str(), ec.message().c_str());
            return false;
        }
        const std::string sName = it->path().filename().string();
        if (!sName.empty() && sName[0] == '.') {
            // Skipping the entry alone would still let the iterator descend into the folder.
            if (it->is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file(ec)) continue;
        Source s;
        s.sRel = fs::relative(it->path(), im.src, ec).generic_string();
        if (s.sRel.find('\n') != std::string::npos) {
            Error(im, Shown(im, s.sRel), "a file name with a line break cannot be named by a story");
            continue;
        }
        const std::string sExt = Lower(it->path().extension().string());
        s.kind = KindOf(sExt);
        // Only the extension is replaced, and always by one in lower case: "A.WAV" becomes "A.wav"
        // and so counts as renamed.
        const std::string sStem = s.sRel.substr(0, s.sRel.size() - sExt.size());
        s.sOutRel = s.kind == Kind::Png || s.kind == Kind::Jpeg ? sStem + ".bmp"
                    : s.kind == Kind::Sound                     ? sStem + ".wav"
                                                                : s.sRel;
        struct stat st;
        if (stat(it->path().c_str(), &st) != 0) {
            Error(im, Shown(im, s.sRel), std::string("cannot be read: ") + std::strerror(errno));
            continue;
        }
        s.cb = uint64_t(st.st_size);
        // Taken before the source is read, so a source written to after this point shows a
        // different time at the next import.
        s.nMtime = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        im.aSources.push_back(s);
    }
    // Path order makes the messages and the manifest the same from run to run, whatever order the
    // file system lists.
    std::sort(im.aSources.begin(), im.aSources.end(),
              [](const Source& a, const Source& b) { return a.sRel < b.sRel; });
    // Two sources that become one file (a.png and a.jpg, or a.bmp), as the
    // game finds files with letter case ignored.
    std::map<std::string, const Source*> mapOut;
    for (const Source& s : im.aSources) {
        // emplace keeps the first source for a name, so the later one in path order gets the
        // message: with a.jpg and a.png it is a.png that is reported, as a.jpg came first.
        auto [at, bNew] = mapOut.emplace(Lower(s.sOutRel), &s);
        if (!bNew)
            Error(im, Shown(im, s.sRel),
                  "it would become \"" + s.sOutRel + "\", as " + at->second->sRel + " does: rename one of them");
    }
    return true;
}

// The output of a source from the last import, when its source is as it
// was then: linked into the new folder (copied where links do not work).
bool KeepOld(Import& im, Source& s, const std::string* psBytes) {
    // ImportOne calls this twice: first without bytes, when only an equal size and time will do,
    // then with the bytes read, when an equal hash makes up for a changed time. On false nothing
    // has been counted or recorded, and the source is converted.
    auto it = im.old.find(s.sRel);
    if (it == im.old.end() || it->second.cb != s.cb) return false;
    if (it->second.nMtime != s.nMtime) {
        // Touched: the same bytes keep the old output all the same.
        if (!psBytes || Fnv1a(*psBytes) != it->second.uHash) return false;
    }
    const fs::path from = im.dest / s.sOutRel, to = im.temp / s.sOutRel;
    struct stat st;
    // lstat does not follow links, so only a regular file standing in DEST itself is taken over;
    // one that was deleted is made again.
    if (lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    if (link(from.c_str(), to.c_str()) != 0 && !fs::copy_file(from, to, ec)) return false;
    // The source may not have been read in this run, so the hash for the new manifest comes from
    // the old one.
    s.uHash = it->second.uHash;
    s.bHashed = true;
    ++im.nKept;
    return true;
}

// Converts (or copies) one source into the new folder.
void ImportOne(Import& im, Source& s, const std::map<std::string, const Source*>& mapRenamed) {
    // A failure is reported and ends this source only; the caller goes on with the next. Texts
    // never take the KeepOld path, because their output also depends on other sources: when
    // room.bmp is replaced by room.png, the names in an unchanged text may need rewriting.
    const std::string sShown = Shown(im, s.sRel);
    // Unchanged size and time: the old output, without reading the source.
    if (s.kind != Kind::Text && KeepOld(im, s, nullptr)) return;
    std::string sBytes, sError;
    if (!outfile::ReadWholeFile((im.src / s.sRel).string(), sBytes, &sError)) {
        Error(im, sShown, "cannot be read: " + sError.substr(sError.rfind(": ") + 2));
        return;
    }
    // The size of what was really read replaces the listed one, so that size and hash in the
    // manifest describe the same bytes.
    s.cb = sBytes.size();
    s.uHash = Fnv1a(sBytes);
    s.bHashed = true;
    if (s.kind != Kind::Text && KeepOld(im, s, &sBytes)) return;
    std::string sOut;
    const auto* p = reinterpret_cast<const uint8_t*>(sBytes.data());
    switch (s.kind) {
        case Kind::Text: {
            // Faults are found in the text as written, at its places; the
            // names rewritten change only ASCII extensions, so the text with
            // them converts as cleanly.
            std::vector<ImportTextFault> aFaults;
            // The rewritten text would give wrong columns, since ".jpeg" turning into ".bmp" moves
            // the rest of its line by one.
            if (!ImportText(sBytes, &sOut, &aFaults)) {
                for (const ImportTextFault& f : aFaults)
                    Error(im, sShown + ":" + std::to_string(f.nLine) + ":" + std::to_string(f.nColumn), f.sWhat);
                return;
            }
            ImportText(RewriteNames(sBytes, mapRenamed), &sOut, &aFaults);
            break;
        }
        case Kind::Png:
        case Kind::Jpeg: {
            img::Image image;
            const bool bOk = s.kind == Kind::Png ? img::DecodePng(p, sBytes.size(), image, sError)
                                                 : img::DecodeJpeg(p, sBytes.size(), image, sError);
            if (!bOk) {
                Error(im, sShown, sError);
                return;
            }
            sOut = Bmp24(image);
            break;
        }
        case Kind::Sound: {
            snd::Sound sound;
            if (!snd::DecodeSound(p, sBytes.size(), sound, sError)) {
                Error(im, sShown, sError);
                return;
            }
            sOut = Wav16(sound);
            break;
        }
        case Kind::Copy: sOut = std::move(sBytes); break;
    }
    const fs::path out = im.temp / s.sOutRel;
    // A text is written again each time; it counts as converted only when
    // it is not what the last import made.
    std::string sOld;
    // On a first import there is no old file to read, so the text counts as converted.
    const bool bSame =
        s.kind == Kind::Text && outfile::ReadWholeFile((im.dest / s.sOutRel).string(), sOld, nullptr) && sOld == sOut;
    // Written even when nothing changed: the temporary folder takes the place of DEST, so it has
    // to hold every output.
    if (!outfile::WriteWholeFile(out.string(), sOut, &sError)) {
        Error(im, sShown, sError);
        return;
    }
    if (bSame) {
        ++im.nKept;
        return;
    }
    ++im.nConverted;
    if (s.sOutRel == s.sRel)
        std::printf("  %s\n", s.sRel.c_str());
    else
        std::printf("  %s -> %s\n", s.sRel.c_str(), s.sOutRel.c_str());
}

}  // namespace

// Returns 1 when the import fails, otherwise what RunCheck returns; by then the new folder is
// already in place, whatever the check finds.
int RunImport(const char* szSrc, const char* szDest) {
    Import im;
    std::error_code ec;
    auto fail = [](const std::string& s) {
        std::fprintf(stderr, "morivel: %s\n", s.c_str());
        return 1;
    };
    im.src = fs::absolute(szSrc, ec).lexically_normal();
    im.dest = fs::absolute(szDest, ec).lexically_normal();
    // A path written with a slash at its end has an empty last component; dropping it leaves the
    // folder's own name last.
    if (im.src.has_filename() == false) im.src = im.src.parent_path();
    if (im.dest.has_filename() == false) im.dest = im.dest.parent_path();
    if (!fs::is_directory(im.src, ec)) return fail(std::string(szSrc) + " is not a folder");
    // Links are resolved, so that a folder reached by another path is still recognised. The weak
    // form accepts a DEST that does not exist yet.
    const fs::path srcReal = fs::weakly_canonical(im.src, ec), destReal = fs::weakly_canonical(im.dest, ec);
    // Compares whole components: /a/b/c lies inside /a/b, but /a/bc does not. When both are the
    // same folder, the first of the two tests refuses it.
    const auto [a, b] = std::mismatch(srcReal.begin(), srcReal.end(), destReal.begin(), destReal.end());
    if (a == srcReal.end()) return fail(std::string(szDest) + " lies inside " + szSrc + ": import into a folder of its own");
    if (b == destReal.end()) return fail(std::string(szSrc) + " lies inside " + szDest + ": import into a folder of its own");

    // DEST is new, empty or a folder the importer made: never anything else.
    const bool bDestExists = fs::exists(fs::symlink_status(im.dest, ec));
    // The link itself is examined, not its target, so a DEST that is a symbolic link to a folder
    // is refused too.
    if (bDestExists) {
        if (!fs::is_directory(fs::symlink_status(im.dest, ec)))
            return fail(std::string(szDest) + " exists and is not a folder");
        const bool bEmpty = fs::is_empty(im.dest, ec);
        if (!bEmpty && !fs::exists(im.dest / kImportManifest, ec))
            return fail(std::string(szDest) + " holds files that no import made (it has no " + kImportManifest +
                        "): import into a new or empty folder");
        im.old = ReadManifest(im.dest / kImportManifest);
    }
    // The old DEST has to stay readable until Commit, because KeepOld and the comparison of texts
    // take their files from it.
    outfile::OutFolder out;
    if (!out.Open(im.dest.string())) return fail(out.Error());
    im.temp = out.Path();

    std::printf("importing %s into %s\n", szSrc, szDest);
    std::fflush(stdout);
    if (ListSources(im)) {
        std::map<std::string, const Source*> mapRenamed;
        for (const Source& s : im.aSources)
            if (s.sOutRel != s.sRel) mapRenamed[Lower(s.sRel)] = &s;
        // Name clashes found by the listing stop everything before a file is converted. Once the
        // loop has started it runs through all sources, so one run shows the errors of each.
        if (im.nErrors == 0)
            for (Source& s : im.aSources) ImportOne(im, s, mapRenamed);
    } else {
        ++im.nErrors;
    }
    std::string sError;
    // Written last, since the hashes are known only after each source has been handled.
    if (im.nErrors == 0 &&
        !outfile::WriteWholeFile((im.temp / kImportManifest).string(), ManifestText(im.aSources), &sError)) {
        std::fprintf(stderr, "morivel: %s\n", sError.c_str());
        ++im.nErrors;
    }
    // Commit is tried only when there are no errors, so a zero count inside this block means that
    // Commit itself failed and its message is still to be shown.
    if (im.nErrors > 0 || !out.Commit()) {
        if (im.nErrors == 0) std::fprintf(stderr, "morivel: %s\n", out.Error().c_str());
        out.Abort();
        std::fflush(stdout);
        std::fprintf(stderr, "morivel: the import failed%s; %s is as it was\n",
                     im.nErrors ? (" (" + std::to_string(im.nErrors) + (im.nErrors == 1 ? " error)" : " errors)")).c_str()
                                : "",
                     szDest);
        return 1;
    }
    std::printf("%d file%s converted, %d kept from the last import\n", im.nConverted, im.nConverted == 1 ? "" : "s",
                im.nKept);
    std::fflush(stdout);
    // RunCheck takes no path, so the process moves into DEST first. Relative paths such as szSrc
    // no longer resolve as before from here on.
    if (chdir(im.dest.c_str()) != 0) return fail("cannot enter " + im.dest.string() + ": " + std::strerror(errno));
    return RunCheck();
}
