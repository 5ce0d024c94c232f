// libFuzzer entry: arbitrary bytes as a file name written in a story (CP949
// with '\' separators), resolved against a small story folder whose names
// differ from what stories write in case, in encoding (UTF-8 and raw CP949
// names on disk) and in kind (a folder named like a file). Whatever is found
// must be a file inside the folder, an exact find must be the name as
// written, and opening must agree with resolving.
#include <sys/stat.h>

#include "fuzzing.h"
#include "platform/path.h"

using namespace fuzzing;

namespace {

// The story folder: made once per process.
const std::string& Story() {
    static const std::string sRoot = [] {
        std::string s = Folder() + "/story";
        const char* const aszDirs[] = {"/SprInfo", "/Choice", "/Bmp", "/Bmp/\xEB\xB0\xB0\xEA\xB2\xBD",
                                       "/Dir.st", "/\xB1\xD7\xB8\xB2"};
        std::filesystem::create_directories(s);
        for (const char* d : aszDirs) std::filesystem::create_directories(s + d);
        const char* const aszFiles[] = {
            "/G_m_info.st", "/SprInfo/Title.st", "/SprInfo/global.st", "/Choice/M1.ST",
            "/Bmp/\xEB\xB0\xB0\xEA\xB2\xBD.bmp",           // 배경.bmp in UTF-8
            "/Bmp/\xEB\xB0\xB0\xEA\xB2\xBD/\xC3\x84rger.BMP",  // 배경/Ärger.BMP
            "/\xB1\xD7\xB8\xB2/a.st",                      // 그림/a.st, the folder in raw CP949
            "/Wave.wav", "/wave.WAV",                      // two that fold alike
        };
        for (const char* f : aszFiles) PutFile((std::string("story") += f).c_str(), nullptr, 0);
        return s;
    }();
    return sRoot;
}

bool IsFile(const std::string& sPath) {
    struct stat st;
    return ::stat(sPath.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The name as written with '\' turned into '/' and empty and "." components dropped.
std::string Normalised(const std::string& sName) {
    std::string sOut, sComp;
    auto flush = [&] {
        if (!sComp.empty() && sComp != ".") sOut += (sOut.empty() ? "" : "/") + sComp;
        sComp.clear();
    };
    for (char c : sName) {
        if (c == '\\' || c == '/')
            flush();
        else
            sComp += c;
    }
    flush();
    return sOut;
}

// Well-formed UTF-8: shortest forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        unsigned char c = (unsigned char)s[i];
        int nMore = c < 0x80 ? 0 : c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : -1;
        if (nMore < 0 || i + nMore >= s.size()) return false;
        char32_t cp = nMore ? c & (0x3F >> nMore) : c;
        for (int k = 1; k <= nMore; ++k) {
            unsigned char t = (unsigned char)s[i + k];
            if ((t & 0xC0) != 0x80) return false;
            cp = cp << 6 | (t & 0x3F);
        }
        static const char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[nMore] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += 1 + nMore;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cb) {
    // Names are NUL-terminated fields of at most 259 bytes.
    if (cb >= MAX_PATH) return 0;
    std::string sName(reinterpret_cast<const char*>(pData), cb);
    sName = sName.substr(0, sName.find('\0'));
    // Stay inside the story folder: stories name files below their own folder.
    const std::string sNorm = Normalised(sName);
    if ((sNorm + "/").find("../") == 0 || sNorm.find("/../") != std::string::npos ||
        (!sName.empty() && (sName[0] == '/' || sName[0] == '\\')))
        return 0;
    const std::string sFull = Story() + "/" + sName;

    std::string sPath;
    win::PathFound found = win::ResolveStoryPath(sFull.c_str(), sPath);
    std::string sPathOpened;
    win::PathFound foundOpen = win::PathFound::Missing;
    std::FILE* fp = win::OpenStoryFile(sFull.c_str(), sPathOpened, &foundOpen);
    Expect(foundOpen == found && sPathOpened == sPath, "opening and resolving disagree");
    Expect((fp != nullptr) == (found != win::PathFound::Missing), "a file found but not opened");
    if (fp) std::fclose(fp);
    if (found != win::PathFound::Missing) {
        Expect(IsFile(sPath), "a find that is not a file");
        Expect(sPath.compare(0, Story().size() + 1, Story() + "/") == 0, "a find outside the story");
    }
    if (found == win::PathFound::Exact)
        Expect(!sPath.empty() && sPath[0] == '/' && sPath.substr(1) == Normalised(sFull),
               "an exact find that is not the name as written");
    const std::string sShown = win::PathForDisplay(sPath);
    Expect(IsUtf8(sShown), "a shown path that is not UTF-8");
    return 0;
}
