// Saved games: see Saves.h. A save file is small UTF-8 text, one key=value a
// line after its first line, so that it can be read, zipped and moved by
// hand; it names the scene file as the scene list writes it and the entry by
// its id, so a story whose files are edited elsewhere still loads it.
#include "player/Saves.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "common/Sthooks.h"
#include "platform/cp949.h"
#include "platform/gdi.h"
#include "platform/outfile.h"
#include "platform/path.h"
#include "scenario/Madang.h"

namespace {

const char szMagic[] = "morivel save 1";
// A save is a few hundred bytes: anything much larger is not one.
constexpr size_t MAX_SAVE_BYTES = 64 * 1024;
constexpr size_t MAX_SEEN_BYTES = 16 * 1024 * 1024;

std::string ReadBytes(const std::string& sPath, size_t cbMax, bool* pbOk, std::string* psWhy) {
    *pbOk = false;
    std::error_code ec;
    if (std::filesystem::is_directory(sPath, ec)) {
        if (psWhy) *psWhy = "is a folder";
        return "";
    }
    std::ifstream in(sPath, std::ios::binary);
    if (!in) {
        if (psWhy) *psWhy = std::strerror(errno ? errno : ENOENT);
        return "";
    }
    std::string s;
    char buf[8192];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        s.append(buf, size_t(in.gcount()));
        if (s.size() > cbMax) {
            if (psWhy) *psWhy = "is too large";
            return "";
        }
    }
    *pbOk = true;
    return s;
}

// A CP949 name as the file shows it: UTF-8.
std::string NameOut(const std::string& sCp949) { return Cp949ToUtf8(sCp949); }

// Whole numbers of a save: digits with an optional sign, within the range.
bool ParseLong(const std::string& s, long long nMin, long long nMax, long long* pn) {
    if (s.empty() || s.size() > 20) return false;
    char* end = nullptr;
    errno = 0;
    const long long n = std::strtoll(s.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || n < nMin || n > nMax) return false;
    *pn = n;
    return true;
}

}  // namespace

// ---- the save file -----------------------------------------------------

std::string SaveToText(const SaveRecord& r) {
    const SinPlace& p = r.place;
    std::string s = std::string(szMagic) + "\n";
    auto line = [&s](const char* szKey, const std::string& sValue) { s += std::string(szKey) + "=" + sValue + "\n"; };
    line("story", r.sStory);
    line("scene", NameOut(r.sScene));
    line("scene_index", std::to_string(p.nMadang));
    line("entry", std::to_string(p.nSin));
    line("piece", std::to_string(p.nPieces));
    line("choice", p.bChoice ? "1" : "0");
    line("jump", p.bIsJump ? "1" : "0");
    line("menu_item", std::to_string(p.uMenuItem));
    line("music_on", p.bMusicOn ? "1" : "0");
    line("music", NameOut(p.szMusic));
    line("choice_entry", std::to_string(p.nChoiceSin));
    line("choice_select", std::to_string(p.nChoiceSelect));
    line("choice_count", std::to_string(p.nChoiceCount));
    line("last_wave_stopped", p.bLastWaveStopped ? "1" : "0");
    line("saved", std::to_string(r.nSaved));
    // One line: the first words have their line breaks made blanks.
    std::string sText = r.sText;
    for (char& c : sText)
        if (c == '\n' || c == '\r') c = ' ';
    line("text", sText);
    return s;
}

BOOL SaveFromText(const std::string& sText, SaveRecord* pr, std::string* psWhy) {
    auto fail = [psWhy](int nLine, const std::string& sWhat) {
        if (psWhy) *psWhy = std::to_string(nLine) + ": " + sWhat;
        return FALSE;
    };
    *pr = SaveRecord{};
    std::istringstream in(sText);
    std::string sLine;
    if (!std::getline(in, sLine) || (sLine != szMagic && sLine != std::string(szMagic) + "\r")) {
        if (sLine.rfind("morivel save ", 0) == 0) return fail(1, "a save of another version (" + sLine + ")");
        return fail(1, "not a morivel save (its first line is not \"" + std::string(szMagic) + "\")");
    }
    // Every key once; what this version does not know is left alone.
    static const char* const aKeys[] = {"story",        "scene",         "scene_index",  "entry",
                                        "piece",        "choice",        "jump",         "menu_item",
                                        "music_on",     "music",         "choice_entry", "choice_select",
                                        "choice_count", "last_wave_stopped", "saved",    "text"};
    std::map<std::string, std::pair<std::string, int>> values;
    int nLine = 1;
    while (std::getline(in, sLine)) {
        ++nLine;
        if (!sLine.empty() && sLine.back() == '\r') sLine.pop_back();
        if (sLine.empty()) continue;
        const size_t eq = sLine.find('=');
        if (eq == std::string::npos || eq == 0) return fail(nLine, "expected key=value");
        const std::string sKey = sLine.substr(0, eq);
        if (values.count(sKey)) return fail(nLine, "'" + sKey + "' given twice");
        values[sKey] = {sLine.substr(eq + 1), nLine};
    }
    for (const char* szKey : aKeys)
        if (!values.count(szKey)) return fail(nLine, std::string("no '") + szKey + "' line");

    SinPlace& p = pr->place;
    p = SinPlace{};
    long long n = 0;
    auto number = [&](const char* szKey, long long nMin, long long nMax, long long* pn) {
        const auto& v = values[szKey];
        if (ParseLong(v.first, nMin, nMax, pn)) return true;
        fail(v.second, std::string(szKey) + " takes a whole number from " + std::to_string(nMin) + " to " +
                           std::to_string(nMax) + ", not '" + v.first + "'");
        return false;
    };
    auto flag = [&](const char* szKey, BOOL* pb) {
        if (!number(szKey, 0, 1, &n)) return false;
        *pb = n ? TRUE : FALSE;
        return true;
    };
    // Names go back to the story's code page; they must fit its name fields.
    auto name = [&](const char* szKey, std::string* ps, bool bMayBeEmpty) {
        const auto& v = values[szKey];
        if (!Utf8ToCp949(v.first, *ps) || ps->size() >= size_t(MAX_PATH) || ps->find('\0') != std::string::npos ||
            (!bMayBeEmpty && ps->empty())) {
            fail(v.second, std::string(szKey) + " is no file name a story can hold");
            return false;
        }
        return true;
    };
    const long long INT_LIMIT = 2147483647LL;
    pr->sStory = values["story"].first;
    if (pr->sStory.size() != 16 || pr->sStory.find_first_not_of("0123456789abcdef") != std::string::npos)
        return fail(values["story"].second, "story is no story identity");
    std::string sMusic;
    if (!name("scene", &pr->sScene, false) || !name("music", &sMusic, true)) return FALSE;
    std::snprintf(p.szMusic, sizeof p.szMusic, "%s", sMusic.c_str());
    if (!number("scene_index", 0, 1000000, &n)) return FALSE;
    p.nMadang = int(n);
    if (!number("entry", -INT_LIMIT - 1, INT_LIMIT, &n)) return FALSE;
    p.nSin = int(n);
    if (!number("piece", 0, 1000000, &n)) return FALSE;
    p.nPieces = int(n);
    if (!flag("choice", &p.bChoice) || !flag("jump", &p.bIsJump) || !flag("music_on", &p.bMusicOn) ||
        !flag("last_wave_stopped", &p.bLastWaveStopped))
        return FALSE;
    if (!number("menu_item", MI_START, MI_QUIT, &n)) return FALSE;
    p.uMenuItem = UINT(n);
    if (!number("choice_entry", -INT_LIMIT - 1, INT_LIMIT, &n)) return FALSE;
    p.nChoiceSin = int(n);
    if (!number("choice_select", 0, 1000000, &n)) return FALSE;
    p.nChoiceSelect = int(n);
    if (!number("choice_count", 0, 1000000, &n)) return FALSE;
    p.nChoiceCount = int(n);
    if (!number("saved", 0, 1LL << 40, &n)) return FALSE;
    pr->nSaved = n;
    pr->sText = values["text"].first;
    return TRUE;
}

// ---- the story and its files -------------------------------------------

// A story is known by its scene list: the scene files it names and their
// order make the story what it is. Its other files (texts, pictures, waves,
// music, and the entries of its scene files) may be edited, the folder moved
// or copied to another machine or the browser, and the saves still belong to
// it; a save's place is checked against the files when it is loaded. Another
// story has another scene list (a copy of a story, its scene list unchanged,
// shares the saves of the original).
std::string IdentityOfSceneList(const std::string& sBytes) {
    uint64_t h = 1469598103934665603ull;  // 64-bit FNV-1a
    for (unsigned char c : sBytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char sz[17];
    std::snprintf(sz, sizeof sz, "%016llx", (unsigned long long)h);
    return sz;
}

std::string StoryIdentity() {
    std::string sPath;
    if (win::ResolveStoryPath(szMadangFile, sPath) == win::PathFound::Missing) return "";
    bool bOk = false;
    const std::string sBytes = ReadBytes(sPath, MAX_SEEN_BYTES, &bOk, nullptr);
    return bOk ? IdentityOfSceneList(sBytes) : "";
}

std::string StoryFolder(const std::string& sDataDir, const std::string& sStory) {
    return sDataDir + "/stories/" + sStory;
}
std::string SlotFile(const std::string& sFolder, int nSlot) { return sFolder + "/slot" + std::to_string(nSlot) + ".sav"; }
std::string ThumbFile(const std::string& sFolder, int nSlot) { return sFolder + "/slot" + std::to_string(nSlot) + ".bmp"; }
std::string ResumeFile(const std::string& sFolder) { return sFolder + "/resume.sav"; }
std::string SeenFile(const std::string& sFolder) { return sFolder + "/seen.txt"; }

BOOL WriteSave(const std::string& sFile, const SaveRecord& r, const std::vector<uint16_t>* pThumb,
               std::string* psError) {
    if (pThumb) {
        const std::string sThumb = sFile.substr(0, sFile.rfind('.')) + ".bmp";
        if (!outfile::WriteWholeFile(sThumb, ThumbnailToBmp(*pThumb), psError)) return FALSE;
    }
    return outfile::WriteWholeFile(sFile, SaveToText(r), psError) ? TRUE : FALSE;
}

BOOL ReadSave(const std::string& sFile, SaveRecord* pr, std::string* psWhy) {
    bool bOk = false;
    std::string sWhy;
    const std::string sText = ReadBytes(sFile, MAX_SAVE_BYTES, &bOk, &sWhy);
    if (!bOk) {
        if (psWhy) *psWhy = sFile + ": " + sWhy;
        return FALSE;
    }
    if (SaveFromText(sText, pr, &sWhy)) return TRUE;
    if (psWhy) *psWhy = sFile + ":" + sWhy;
    return FALSE;
}

BOOL DeleteSave(const std::string& sFile, const std::string& sThumb) {
    std::error_code ec;
    std::filesystem::remove(sFile, ec);
    std::filesystem::remove(sThumb, ec);
    return !std::filesystem::exists(sFile, ec) && !std::filesystem::exists(sThumb, ec) ? TRUE : FALSE;
}

// ---- thumbnails --------------------------------------------------------

std::vector<uint16_t> MakeThumbnail(const uint16_t* pFrame, int nPitch) {
    std::vector<uint16_t> t(size_t(THUMB_WIDTH) * THUMB_HEIGHT);
    for (int ty = 0; ty < THUMB_HEIGHT; ++ty)
        for (int tx = 0; tx < THUMB_WIDTH; ++tx) {
            int r = 0, g = 0, b = 0;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) {
                    const uint16_t v = pFrame[size_t(ty * 4 + y) * size_t(nPitch) + size_t(tx * 4 + x)];
                    r += v >> 11;
                    g += (v >> 5) & 0x3F;
                    b += v & 0x1F;
                }
            t[size_t(ty) * THUMB_WIDTH + size_t(tx)] = uint16_t(((r + 8) / 16) << 11 | ((g + 8) / 16) << 5 | (b + 8) / 16);
        }
    return t;
}

std::string ThumbnailToBmp(const std::vector<uint16_t>& thumb) {
    auto le = [](uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += char(v >> (8 * i));
        return s;
    };
    const uint32_t cbPixels = uint32_t(THUMB_WIDTH) * THUMB_HEIGHT * 2, uOffset = 14 + 40 + 12;
    // A 16-bit bitmap with RGB565 bit fields, rows from the bottom.
    std::string s = "BM" + le(uOffset + cbPixels, 4) + le(0, 4) + le(uOffset, 4) + le(40, 4) + le(THUMB_WIDTH, 4) +
                    le(THUMB_HEIGHT, 4) + le(1, 2) + le(16, 2) + le(3, 4) + le(cbPixels, 4) + le(2835, 4) +
                    le(2835, 4) + le(0, 4) + le(0, 4) + le(0xF800, 4) + le(0x07E0, 4) + le(0x001F, 4);
    s.reserve(uOffset + cbPixels);
    for (int y = THUMB_HEIGHT - 1; y >= 0; --y)
        for (int x = 0; x < THUMB_WIDTH; ++x) {
            const uint16_t v = size_t(y) * THUMB_WIDTH + size_t(x) < thumb.size() ? thumb[size_t(y) * THUMB_WIDTH + size_t(x)] : 0;
            s += char(v & 0xFF);
            s += char(v >> 8);
        }
    return s;
}

BOOL ThumbnailFromBmp(const std::string& sBytes, std::vector<uint16_t>* pThumb) {
    pThumb->clear();
    std::string sError;
    gdi::HBITMAP hbm = gdi::DecodeBitmap(reinterpret_cast<const uint8_t*>(sBytes.data()), sBytes.size(), sError);
    if (!hbm) return FALSE;
    const bool bFits = hbm->nWidth == THUMB_WIDTH && hbm->nHeight == THUMB_HEIGHT;
    if (bFits) {
        pThumb->resize(size_t(THUMB_WIDTH) * THUMB_HEIGHT);
        for (size_t i = 0; i < pThumb->size(); ++i) (*pThumb)[i] = gdi::ColorTo565(gdi::ColorOf(hbm->pixels[i]));
    }
    gdi::DeleteObject(hbm);
    return bFits ? TRUE : FALSE;
}

// ---- the pieces seen ---------------------------------------------------

BOOL SeenBefore(const SeenRecord& seen, const std::string& sScene, int nSin, int nPiece) {
    auto it = seen.counts.find({sScene, nSin});
    return it != seen.counts.end() && nPiece < it->second ? TRUE : FALSE;
}

void MarkSeen(SeenRecord* pSeen, const std::string& sScene, int nSin, int nPiece) {
    int& n = pSeen->counts[{sScene, nSin}];
    if (nPiece + 1 > n) {
        n = nPiece + 1;
        pSeen->bChanged = true;
    }
}

// "PIECES<TAB>ENTRY<TAB>SCENE FILE" a line, the name in UTF-8 and last, so
// that it may hold any character but a line end.
std::string SeenToText(const SeenRecord& seen) {
    std::string s = "# morivel: pieces seen, entry, scene file\n";
    for (const auto& [key, n] : seen.counts)
        s += std::to_string(n) + "\t" + std::to_string(key.second) + "\t" + NameOut(key.first) + "\n";
    return s;
}

SeenRecord SeenFromText(const std::string& sText) {
    SeenRecord seen;
    std::istringstream in(sText);
    for (std::string sLine; std::getline(in, sLine);) {
        if (sLine.empty() || sLine[0] == '#') continue;
        const size_t t1 = sLine.find('\t'), t2 = t1 == std::string::npos ? t1 : sLine.find('\t', t1 + 1);
        if (t2 == std::string::npos) continue;
        long long nPieces = 0, nSin = 0;
        std::string sScene;
        if (!ParseLong(sLine.substr(0, t1), 1, 1000000, &nPieces) ||
            !ParseLong(sLine.substr(t1 + 1, t2 - t1 - 1), -2147483648LL, 2147483647LL, &nSin) ||
            !Utf8ToCp949(sLine.substr(t2 + 1), sScene) || sScene.empty())
            continue;
        int& n = seen.counts[{sScene, int(nSin)}];
        if (int(nPieces) > n) n = int(nPieces);
    }
    return seen;
}

BOOL WriteSeen(const std::string& sFile, const SeenRecord& seen, std::string* psError) {
    return outfile::WriteWholeFile(sFile, SeenToText(seen), psError) ? TRUE : FALSE;
}

SeenRecord ReadSeen(const std::string& sFile) {
    bool bOk = false;
    const std::string sText = ReadBytes(sFile, MAX_SEEN_BYTES, &bOk, nullptr);
    return bOk ? SeenFromText(sText) : SeenRecord{};
}

BOOL ReadThumbnail(const std::string& sFile, std::vector<uint16_t>* pThumb) {
    bool bOk = false;
    const std::string sBytes = ReadBytes(sFile, MAX_SAVE_BYTES, &bOk, nullptr);
    pThumb->clear();
    return bOk && ThumbnailFromBmp(sBytes, pThumb) ? TRUE : FALSE;
}

// ---- where a save stands in the story ----------------------------------

namespace {

// The first problem the readers report while a save's place is looked up.
std::string g_sFirstProblem;
void KeepFirstProblem(const StDiag* pDiag) {
    if (g_sFirstProblem.empty() && !pDiag->bWarning) g_sFirstProblem = pDiag->szText;
}

}  // namespace

BOOL FindSavePlace(SaveRecord* pr, std::string* psWhy) {
    // The game's lists step aside while the readers fill their own.
    Madang* pGameMadangs = pMadangsHead;
    OneSin* pGameSins = pOneSinHead;
    pMadangsHead = nullptr;
    pOneSinHead = nullptr;
    const StSink pfnOldSink = StGetSink();
    g_sFirstProblem.clear();
    StSetSink(KeepFirstProblem);
    std::string sWhy;
    const std::string sScene = NameOut(pr->sScene);
    if (!LoadMadangs(szMadangFile)) {
        sWhy = "the scene list cannot be read: " + g_sFirstProblem;
    } else {
        int nFound = -1, i = 0;
        for (Madang* p = pMadangsHead; p; p = p->pNext, ++i)
            if (pr->sScene == p->szFileName && (nFound < 0 || i == pr->place.nMadang)) nFound = i;
        if (nFound < 0) {
            sWhy = std::string("the scene list ") + szMadangFile + " no longer names the scene file " + sScene;
        } else if (!LoadOneSins(pr->sScene.c_str())) {
            sWhy = "the scene file " + sScene + " cannot be read: " + g_sFirstProblem;
        } else {
            pr->place.nMadang = nFound;
            // As the game reaches it: the first entry as itself, another as
            // the first entry from its id on.
            const OneSin* q = pOneSinHead;
            const bool bFirst = q && q->nSin == pr->place.nSin && !pr->place.bIsJump;
            if (!bFirst)
                while (q && q->nSin < pr->place.nSin) q = q->pNext;
            if (!q || q->nSin != pr->place.nSin || (!bFirst && (q->nNextSin == SIN_END_MADANG || q->nNextSin == SIN_END_GAME)))
                sWhy = "the scene file " + sScene + " has no entry " + std::to_string(pr->place.nSin);
        }
    }
    FreeOneSins();
    FreeMadangs();
    StSetSink(pfnOldSink);
    pMadangsHead = pGameMadangs;
    pOneSinHead = pGameSins;
    if (sWhy.empty()) return TRUE;
    if (psWhy) *psWhy = sWhy;
    return FALSE;
}
