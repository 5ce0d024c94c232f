#include "platform/path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "platform/cp949.h"

namespace win {

namespace {

enum class Kind { File, Dir };

bool Exists(const std::string& sPath, Kind kind) {
    struct stat st;
    if (sPath.empty() || ::stat(sPath.c_str(), &st) != 0) return false;
    return kind == Kind::Dir ? S_ISDIR(st.st_mode) : !S_ISDIR(st.st_mode);
}

// Strict UTF-8 decoding; false for any malformed, overlong or surrogate form.
bool DecodeUtf8(const std::string& s, std::u32string& out) {
    out.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    for (size_t i = 0; i < s.size();) {
        char32_t c;
        const size_t n = Utf8CharAt(p + i, s.size() - i, &c);
        if (n == 0) return false;
        out += c;
        i += n;
    }
    return true;
}

// Simple case folding for the scripts a story's file names use: ASCII,
// Latin-1, Greek, Cyrillic and full-width Latin. Hangul has no case.
char32_t FoldChar(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c + 0x20;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    if (c >= 0xFF21 && c <= 0xFF3A) return c + 0x20;
    return c;
}

std::u32string Fold(std::u32string s) {
    for (char32_t& c : s) c = FoldChar(c);
    return s;
}

// The decoded, folded forms under which a name may match: a name on disk is
// UTF-8 when it is valid UTF-8, otherwise CP949; a name as written is CP949,
// or UTF-8 when a story was written on this system.
std::vector<std::u32string> FoldedForms(const std::string& sName, bool bWritten) {
    std::vector<std::u32string> forms;
    std::u32string u;
    bool bUtf8 = DecodeUtf8(sName, u);
    if (bUtf8 && !bWritten) {
        forms.push_back(Fold(u));
        return forms;
    }
    forms.push_back(Fold(Cp949ToUtf32(sName)));
    if (bUtf8) forms.push_back(Fold(u));
    return forms;
}

std::string Join(const std::string& sDir, const std::string& sName) {
    if (sDir.empty()) return sName;
    if (sDir.back() == '/') return sDir + sName;
    return sDir + "/" + sName;
}

// Finds a component under sDir without regard to case. Returns the entry's
// name, or an empty string. With several matches the smallest name wins, so
// the choice does not depend on the order of the directory.
std::string FindFolded(const std::string& sDir, const std::string& sComp, Kind kind) {
    std::vector<std::u32string> wanted = FoldedForms(sComp, true);
    DIR* d = ::opendir(sDir.empty() ? "." : sDir.c_str());
    if (!d) return std::string();
    std::vector<std::string> matches;
    while (struct dirent* e = ::readdir(d)) {
        std::string sEntry = e->d_name;
        if (sEntry == "." || sEntry == "..") continue;
        std::vector<std::u32string> have = FoldedForms(sEntry, false);
        if (std::find(wanted.begin(), wanted.end(), have[0]) == wanted.end()) continue;
        if (Exists(Join(sDir, sEntry), kind)) matches.push_back(sEntry);
    }
    ::closedir(d);
    if (matches.empty()) return std::string();
    return *std::min_element(matches.begin(), matches.end());
}

// '\' becomes '/', and empty and "." components go. CP949 trail bytes never
// equal '\' or '/', so this byte-wise pass is safe.
std::vector<std::string> SplitName(const char* szName, bool& bAbsolute) {
    std::vector<std::string> comps;
    std::string s = szName ? szName : "";
    std::replace(s.begin(), s.end(), '\\', '/');
    bAbsolute = !s.empty() && s[0] == '/';
    size_t i = 0;
    while (i <= s.size()) {
        size_t j = s.find('/', i);
        if (j == std::string::npos) j = s.size();
        std::string c = s.substr(i, j - i);
        if (!c.empty() && c != ".") comps.push_back(c);
        i = j + 1;
    }
    return comps;
}

}  // namespace

PathFound ResolveStoryPath(const char* szName, std::string& sPath) {
    bool bAbsolute = false;
    std::vector<std::string> comps = SplitName(szName, bAbsolute);
    std::string sRaw = bAbsolute ? "/" : "";
    for (size_t i = 0; i < comps.size(); ++i) sRaw = Join(sRaw, comps[i]);
    std::string sUtf8 = Cp949ToUtf8(sRaw);
    sPath = sUtf8;
    if (comps.empty()) return PathFound::Missing;
    if (Exists(sRaw, Kind::File)) {
        sPath = sRaw;
        return PathFound::Exact;
    }
    if (sUtf8 != sRaw && Exists(sUtf8, Kind::File)) return PathFound::Encoding;

    // Component by component: each as written, converted, or by folded case.
    std::string sDir = bAbsolute ? "/" : "";
    bool bCase = false;
    for (size_t i = 0; i < comps.size(); ++i) {
        Kind kind = i + 1 == comps.size() ? Kind::File : Kind::Dir;
        std::string sConv = Cp949ToUtf8(comps[i]);
        std::string sNext;
        if (Exists(Join(sDir, comps[i]), kind)) {
            sNext = Join(sDir, comps[i]);
        } else if (Exists(Join(sDir, sConv), kind)) {
            sNext = Join(sDir, sConv);
        } else {
            std::string sEntry = FindFolded(sDir, comps[i], kind);
            if (sEntry.empty()) return PathFound::Missing;
            sNext = Join(sDir, sEntry);
            bCase = true;
        }
        sDir = sNext;
    }
    sPath = sDir;
    return bCase ? PathFound::Case : PathFound::Encoding;
}

std::FILE* OpenStoryFile(const char* szName, std::string& sPath, PathFound* pFound) {
    PathFound found = ResolveStoryPath(szName, sPath);
    if (pFound) *pFound = found;
    if (found == PathFound::Missing) return nullptr;
    std::FILE* fp = std::fopen(sPath.c_str(), "rb");
    if (!fp && pFound) *pFound = PathFound::Missing;
    return fp;
}

std::string PathForDisplay(const std::string& sPath) {
    std::u32string u;
    return DecodeUtf8(sPath, u) ? sPath : Cp949ToUtf8(sPath);
}

}  // namespace win
