// Fonts and text output: fontconfig finds the face and the faces that lend
// it the glyphs it lacks, FreeType renders glyphs, and a process-wide cache
// keeps faces, sizes and rendered glyphs so that a font created and deleted
// around every line of text costs a map lookup.
#include "platform/gdifont.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/cp949.h"

namespace gdi {

namespace {

// A rendered glyph: coverage 0..255 per pixel (0 or 255 when monochrome),
// placed relative to the pen position on the baseline.
using Glyph = GlyphImage;

struct FontFace;
struct FallbackChain;

}  // namespace

struct FontSize {
    FontFace* pFace = nullptr;
    FallbackChain* pChain = nullptr;  // faces that lend the glyphs pFace lacks
    FT_Size ftSize = nullptr;         // freed with the face
    int nEm = 0;
    TEXTMETRIC tm{};
    std::unordered_map<char32_t, Glyph> glyphs[2];  // [0] antialiased, [1] monochrome
    std::vector<FT_Size> fallbackSizes;  // the em on each chain face, made on first use
};

namespace {

struct FontFace {
    std::string szFile;
    int nIndex = 0;
    FT_Face face = nullptr;
    bool bHangul = false;
    // By em height in pixels and the chain the size borrows from.
    std::map<std::pair<int, FallbackChain*>, std::unique_ptr<FontSize>> sizes;
};

// A face that may lend glyphs: its character set is known from fontconfig,
// the face itself is opened only when a glyph is first asked of it.
struct Fallback {
    std::string szFile;
    int nIndex = 0;
    FcCharSet* pCharSet = nullptr;  // a reference of our own
    FontFace* pFace = nullptr;
    bool bOpenTried = false;
};

// The faces fontconfig ranks after the primary one for a request, best first.
struct FallbackChain {
    std::vector<Fallback> faces;
    ~FallbackChain() {
        for (Fallback& f : faces)
            if (f.pCharSet) FcCharSetDestroy(f.pCharSet);
    }
};

// Em heights outside this range are clamped: no font is smaller than a pixel
// and none large enough to make glyph bitmaps a memory hazard.
constexpr int MIN_EM = 1;
constexpr int MAX_EM = 1024;
constexpr int DEFAULT_EM = 16;             // lfHeight 0 and contexts without a font
constexpr char32_t HANGUL_PROBE = 0xAC00;  // '가'

// What a request resolves to: the face whose metrics the font has, and the
// faces its missing glyphs come from.
struct Resolved {
    FontFace* pFace = nullptr;
    FallbackChain* pChain = nullptr;
};

// The font cache: libraries, opened faces, resolved requests and the default
// font. Built on first use, torn down when the process exits.
struct FontCache {
    FT_Library ft = nullptr;
    FcConfig* fc = nullptr;
    bool bInitTried = false;
    std::vector<std::unique_ptr<FontFace>> faces;
    std::unordered_map<std::string, Resolved> resolved;  // request key -> face (null: none)
    std::map<std::string, std::unique_ptr<FallbackChain>> chains;  // by families and style
    std::unique_ptr<Font> defaultFont;
    bool bNotedNoHangul = false;
    std::set<std::string> reportedEnv;  // MORIVEL_FONT values already explained on stderr

    ~FontCache() {
        defaultFont.reset();
        for (auto& f : faces) {
            f->sizes.clear();
            FT_Done_Face(f->face);
        }
        faces.clear();
        chains.clear();
        if (ft) FT_Done_FreeType(ft);
        if (fc) FcConfigDestroy(fc);
    }
};

FontCache& Cache() {
    static FontCache c;
    return c;
}

bool InitLibraries() {
    FontCache& c = Cache();
    if (!c.bInitTried) {
        c.bInitTried = true;
        if (FT_Init_FreeType(&c.ft) != 0) {
            c.ft = nullptr;
            std::fprintf(stderr, "morivel: cannot initialise FreeType; no text will be drawn\n");
        }
        c.fc = FcInitLoadConfigAndFonts();
        if (!c.fc) std::fprintf(stderr, "morivel: cannot load the fontconfig configuration\n");
    }
    return c.ft != nullptr;
}

// Rounds units * em / upem to the nearest integer, halves away from zero.
LONG Scale(long units, int em, int upem) {
    long long num = (long long)units * em * 2;
    long long den = (long long)upem * 2;
    long long q = num >= 0 ? (num + upem) / den : -((-num + upem) / den);
    return LONG(q);
}

// Text metrics as GDI reports them for a TrueType face. Every value is the
// font-unit figure scaled by em / unitsPerEm and rounded to the nearest pixel
// (halves up), each on its own: ascent from OS/2 usWinAscent, descent from
// usWinDescent, height their sum, internal leading height - em, external
// leading from the hhea line gap beyond the win extent, max width from hhea
// advanceWidthMax, average width from OS/2 xAvgCharWidth. Faces without these
// tables use FreeType's own figures for the size.
void ComputeMetrics(FontSize& s) {
    FT_Face face = s.pFace->face;
    const int em = s.nEm;
    TEXTMETRIC& tm = s.tm;
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    const int upem = face->units_per_EM;
    if (FT_IS_SCALABLE(face) && upem > 0) {
        long asc, desc;
        if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
            asc = os2->usWinAscent;
            desc = os2->usWinDescent;
        } else if (hhea) {
            asc = hhea->Ascender;
            desc = -hhea->Descender;
        } else {
            asc = face->ascender;
            desc = -face->descender;
        }
        tm.tmAscent = Scale(asc, em, upem);
        tm.tmDescent = Scale(desc, em, upem);
        long gap = 0;
        if (hhea)
            gap = std::max(0L, long(hhea->Line_Gap) -
                                   ((asc + desc) - (long(hhea->Ascender) - hhea->Descender)));
        tm.tmExternalLeading = Scale(gap, em, upem);
        tm.tmMaxCharWidth =
            Scale(hhea ? long(hhea->advance_Width_Max) : long(face->max_advance_width), em, upem);
        tm.tmAveCharWidth = os2 && os2->version != 0xFFFF && os2->xAvgCharWidth > 0
                                ? Scale(os2->xAvgCharWidth, em, upem)
                                : (tm.tmMaxCharWidth + 1) / 2;
    } else {
        const FT_Size_Metrics& m = face->size->metrics;
        tm.tmAscent = LONG((m.ascender + 32) >> 6);
        tm.tmDescent = LONG((-m.descender + 32) >> 6);
        tm.tmExternalLeading = 0;
        tm.tmMaxCharWidth = LONG((m.max_advance + 32) >> 6);
        tm.tmAveCharWidth = (tm.tmMaxCharWidth + 1) / 2;
    }
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    tm.tmInternalLeading = tm.tmHeight - em;
    tm.tmWeight =
        os2 && os2->version != 0xFFFF && os2->usWeightClass ? os2->usWeightClass : FW_NORMAL;
}

FontFace* OpenFace(const std::string& szFile, int nIndex) {
    FontCache& c = Cache();
    for (auto& f : c.faces)
        if (f->szFile == szFile && f->nIndex == nIndex) return f.get();
    FT_Face face = nullptr;
    if (FT_New_Face(c.ft, szFile.c_str(), nIndex, &face) != 0) return nullptr;
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);  // keep the default map if there is none
    auto f = std::make_unique<FontFace>();
    f->szFile = szFile;
    f->nIndex = nIndex;
    f->face = face;
    f->bHangul = FT_Get_Char_Index(face, HANGUL_PROBE) != 0;
    c.faces.push_back(std::move(f));
    return c.faces.back().get();
}

// Families to ask for, in order, for a face name the game may request.
// The classic Korean system faces map to free faces of the same design family.
std::vector<std::string> FamiliesFor(const std::string& szName) {
    static const std::vector<std::string> dotum = {"Baekmuk Dotum", "UnDotum", "NanumGothic",
                                                   "Nanum Gothic"};
    static const std::vector<std::string> gulim = {"Baekmuk Gulim", "UnDotum", "NanumGothic",
                                                   "Nanum Gothic"};
    static const std::vector<std::string> batang = {"Baekmuk Batang", "UnBatang", "NanumMyeongjo",
                                                    "Nanum Myeongjo"};
    struct Alias {
        const char* szName;
        const std::vector<std::string>* pList;
    };
    static const Alias aliases[] = {
        {"돋움", &dotum},  {"돋움체", &dotum},   {"dotum", &dotum},   {"dotumche", &dotum},
        {"굴림", &gulim},  {"굴림체", &gulim},   {"gulim", &gulim},   {"gulimche", &gulim},
        {"바탕", &batang}, {"바탕체", &batang},  {"batang", &batang}, {"batangche", &batang},
        {"궁서", &batang}, {"gungsuh", &batang},
    };
    std::string lower = szName;
    for (char& ch : lower)
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    for (const Alias& a : aliases)
        if (lower == a.szName) return *a.pList;
    std::vector<std::string> out;
    if (!szName.empty()) out.push_back(szName);
    out.insert(out.end(), dotum.begin(), dotum.end());
    return out;
}

// The installed faces sorted by how well they fit the families (with
// lang=ko), weight and slant; null when fontconfig is not there.
FcFontSet* SortFaces(const std::vector<std::string>& families, LONG lfWeight, bool bItalic) {
    FontCache& c = Cache();
    if (!c.fc) return nullptr;
    FcPattern* pat = FcPatternCreate();
    if (!pat) return nullptr;
    for (const std::string& fam : families)
        FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(fam.c_str()));
    FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8*>("ko"));
    if (lfWeight > 0)
        FcPatternAddInteger(pat, FC_WEIGHT, FcWeightFromOpenType(std::min<LONG>(lfWeight, 1000)));
    if (bItalic) FcPatternAddInteger(pat, FC_SLANT, FC_SLANT_ITALIC);
    FcConfigSubstitute(c.fc, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res;
    FcFontSet* set = FcFontSort(c.fc, pat, FcFalse, nullptr, &res);
    FcPatternDestroy(pat);
    return set;
}

// Opens the best face of a sorted set that covers Hangul; when
// bPreferHangul is false, the best face at all. Falls back to any face that
// opens.
FontFace* MatchFaceIn(const FcFontSet* set, bool bPreferHangul) {
    if (!set) return nullptr;
    FontFace* pFirst = nullptr;
    FontFace* pHangul = nullptr;
    for (int i = 0; i < set->nfont && !pHangul; ++i) {
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
        FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
        if (pFirst && !bPreferHangul) break;
        if (pFirst) {
            // Skip faces that cannot be the answer before opening them.
            FcCharSet* cs = nullptr;
            if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &cs) == FcResultMatch &&
                !FcCharSetHasChar(cs, HANGUL_PROBE))
                continue;
        }
        FontFace* f = OpenFace(reinterpret_cast<const char*>(file), index);
        if (!f) continue;
        if (!pFirst) pFirst = f;
        if (f->bHangul) pHangul = f;
    }
    return pHangul ? pHangul : pFirst;
}

FontFace* MatchFace(const std::vector<std::string>& families, LONG lfWeight, bool bItalic,
                    bool bPreferHangul) {
    FcFontSet* set = SortFaces(families, lfWeight, bItalic);
    FontFace* f = MatchFaceIn(set, bPreferHangul);
    if (set) FcFontSetDestroy(set);
    return f;
}

// The faces that lend glyphs for requests of these families, in
// fontconfig's order (set: their sort, as SortFaces gives it); built once per
// families and style.
FallbackChain* ChainFor(const std::vector<std::string>& families, LONG lfWeight, bool bItalic,
                        const FcFontSet* set) {
    FontCache& c = Cache();
    std::string key;
    for (const std::string& fam : families) key += fam + '\0';
    key += std::to_string(lfWeight) + (bItalic ? 'i' : 'n');
    auto it = c.chains.find(key);
    if (it != c.chains.end()) return it->second.get();
    auto chain = std::make_unique<FallbackChain>();
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* file = nullptr;
            FcCharSet* cs = nullptr;
            int index = 0;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch ||
                FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &cs) != FcResultMatch)
                continue;
            FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
            Fallback fb;
            fb.szFile = reinterpret_cast<const char*>(file);
            fb.nIndex = index;
            fb.pCharSet = FcCharSetCopy(cs);
            chain->faces.push_back(std::move(fb));
        }
    }
    return c.chains.emplace(std::move(key), std::move(chain)).first->second.get();
}

// The chain face fb when it is not pPrimary and has a glyph for cp (its
// glyph index in *pgi), opening it on first use; null otherwise.
FontFace* LenderFor(Fallback& fb, const FontFace* pPrimary, char32_t cp, FT_UInt* pgi) {
    if (!FcCharSetHasChar(fb.pCharSet, FcChar32(cp))) return nullptr;
    if (!fb.bOpenTried) {
        fb.bOpenTried = true;
        fb.pFace = OpenFace(fb.szFile, fb.nIndex);
    }
    if (!fb.pFace || fb.pFace == pPrimary) return nullptr;
    *pgi = FT_Get_Char_Index(fb.pFace->face, FT_ULong(cp));
    return *pgi ? fb.pFace : nullptr;
}

// The first face of the chain, other than pPrimary, that has a glyph for cp.
FontFace* FirstFaceWith(FallbackChain& chain, const FontFace* pPrimary, char32_t cp) {
    FT_UInt gi = 0;
    for (Fallback& fb : chain.faces)
        if (FontFace* f = LenderFor(fb, pPrimary, cp, &gi)) return f;
    return nullptr;
}

// A family's name as FreeType reads it from the face, for messages.
std::string FaceName(const FontFace* f) {
    if (!f) return "no face";
    std::string sz = f->face->family_name ? f->face->family_name : "a face";
    return sz + " (" + f->szFile + ")";
}

bool IsFontFileName(const std::string& sz) {
    static const char* const exts[] = {".ttf", ".otf", ".ttc", ".otc", ".pfb", ".pcf", ".woff"};
    std::string lower = sz;
    for (char& ch : lower)
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    for (const char* e : exts)
        if (lower.size() > std::strlen(e) && lower.ends_with(e)) return true;
    return false;
}

// True when some installed face has the family (or full name) szName, or
// when it is one of fontconfig's generic families.
bool FamilyExists(const std::string& szName) {
    static const char* const generic[] = {"sans-serif", "sans", "serif", "monospace", "mono",
                                          "cursive", "fantasy", "system-ui", "emoji", "math"};
    for (const char* g : generic)
        if (FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8*>(g),
                               reinterpret_cast<const FcChar8*>(szName.c_str())) == 0)
            return true;
    FontCache& c = Cache();
    if (!c.fc) return false;
    bool bFound = false;
    for (const char* szObject : {FC_FAMILY, FC_FULLNAME}) {
        FcPattern* pat = FcPatternCreate();
        FcObjectSet* os = FcObjectSetBuild(FC_FILE, nullptr);
        if (pat && os) {
            FcPatternAddString(pat, szObject, reinterpret_cast<const FcChar8*>(szName.c_str()));
            if (FcFontSet* set = FcFontList(c.fc, pat, os)) {
                bFound = bFound || set->nfont > 0;
                FcFontSetDestroy(set);
            }
        }
        if (os) FcObjectSetDestroy(os);
        if (pat) FcPatternDestroy(pat);
    }
    return bFound;
}

// The face MORIVEL_FONT names: a font file (a name with a '/' or a font
// file's extension, or one that exists) or an installed family. On failure
// szWhy says why it cannot be used.
FontFace* UserFace(const std::string& env, LONG lfWeight, bool bItalic, std::string& szWhy) {
    struct stat st;
    const bool bExists = stat(env.c_str(), &st) == 0;
    if (bExists || env.find('/') != std::string::npos || IsFontFileName(env)) {
        if (!bExists)
            szWhy = std::strerror(errno);
        else if (S_ISDIR(st.st_mode))
            szWhy = "a folder, not a font file";
        else if (!S_ISREG(st.st_mode))
            szWhy = "not a regular file";
        else if (st.st_size == 0)
            szWhy = "an empty file";
        else if (access(env.c_str(), R_OK) != 0)
            szWhy = std::strerror(errno);
        else if (FontFace* f = OpenFace(env, 0))
            return f;
        else
            szWhy = "not a font FreeType can open";
        return nullptr;
    }
    if (!FamilyExists(env)) {
        szWhy = "no installed font family of that name";
        return nullptr;
    }
    return MatchFace({env}, lfWeight, bItalic, false);
}

// The face for a request: MORIVEL_FONT (a file or a family) when set,
// otherwise the face name through fontconfig; the fallback chain always
// follows the face name. Results are kept per request.
Resolved ResolveFace(const LOGFONT& lf) {
    FontCache& c = Cache();
    const char* szEnv = std::getenv("MORIVEL_FONT");
    std::string env = szEnv ? szEnv : "";
    const std::string_view rawName(lf.lfFaceName, strnlen(lf.lfFaceName, sizeof lf.lfFaceName));
    bool bBold = lf.lfWeight >= 600;  // the only weight distinction fontconfig is asked for
    std::string key = env;
    key += '\0';
    key += rawName;
    key += '\0';
    key += bBold ? 'b' : 'r';
    key += lf.lfItalic ? 'i' : 'n';
    auto it = c.resolved.find(key);
    if (it != c.resolved.end()) return it->second;

    const std::string name = Cp949ToUtf8(rawName);
    const std::vector<std::string> families = FamiliesFor(name);
    const LONG weight = bBold ? 700 : 400;
    Resolved r;
    std::string szWhy;
    if (!env.empty()) r.pFace = UserFace(env, weight, lf.lfItalic != 0, szWhy);
    const bool bNamedByUser = r.pFace != nullptr;
    // One sort of the installed faces gives both the face and its chain.
    FcFontSet* set = SortFaces(families, weight, lf.lfItalic != 0);
    if (!r.pFace) r.pFace = MatchFaceIn(set, true);
    r.pChain = ChainFor(families, weight, lf.lfItalic != 0, set);
    if (set) FcFontSetDestroy(set);
    if (!szWhy.empty() && c.reportedEnv.insert(env).second)
        std::fprintf(stderr, "morivel: MORIVEL_FONT \"%s\": %s; using %s\n", env.c_str(),
                     szWhy.c_str(), FaceName(r.pFace).c_str());
    if (r.pFace && !r.pFace->bHangul && !c.bNotedNoHangul) {
        c.bNotedNoHangul = true;
        FontFace* pKorean = FirstFaceWith(*r.pChain, r.pFace, HANGUL_PROBE);
        if (bNamedByUser)
            std::fprintf(stderr,
                         "morivel: the MORIVEL_FONT face %s has no Korean characters; they are "
                         "drawn with %s\n",
                         FaceName(r.pFace).c_str(), FaceName(pKorean).c_str());
        else
            std::fprintf(stderr,
                         "morivel: no Korean face found (install fonts-baekmuk); text is drawn "
                         "with %s\n",
                         FaceName(r.pFace).c_str());
    }
    if (!r.pFace) std::fprintf(stderr, "morivel: no font face can be opened; text is not drawn\n");
    c.resolved.emplace(std::move(key), r);
    return r;
}

// Sets the pixel size em on a face through the size object ftSize: the
// em itself for an outline face, the nearest strike for a bitmap-only one.
bool SetEm(FT_Face face, FT_Size ftSize, int em) {
    FT_Activate_Size(ftSize);
    if (FT_IS_SCALABLE(face)) return FT_Set_Pixel_Sizes(face, 0, FT_UInt(em)) == 0;
    if (face->num_fixed_sizes <= 0) return false;
    int best = 0;
    for (int i = 1; i < face->num_fixed_sizes; ++i)
        if (std::abs(face->available_sizes[i].height - em) <
            std::abs(face->available_sizes[best].height - em))
            best = i;
    return FT_Select_Size(face, best) == 0;
}

FontSize* GetSize(const Resolved& r, int em) {
    FontFace* f = r.pFace;
    auto it = f->sizes.find({em, r.pChain});
    if (it != f->sizes.end()) return it->second.get();
    auto s = std::make_unique<FontSize>();
    s->pFace = f;
    s->pChain = r.pChain;
    s->nEm = em;
    if (FT_New_Size(f->face, &s->ftSize) != 0 || !SetEm(f->face, s->ftSize, em)) return nullptr;
    if (r.pChain) s->fallbackSizes.assign(r.pChain->faces.size(), nullptr);
    ComputeMetrics(*s);
    FontSize* p = s.get();
    f->sizes.emplace(std::make_pair(em, r.pChain), std::move(s));
    return p;
}

// The em height GDI gives a LOGFONT height: negative is the em itself,
// positive the cell height (ascent + descent), zero the default.
int EmFor(FontFace* f, LONG lfHeight) {
    long long em;
    if (lfHeight < 0) {
        em = -(long long)lfHeight;
    } else if (lfHeight == 0) {
        em = DEFAULT_EM;
    } else {
        auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f->face, FT_SFNT_OS2));
        long long cell = os2 && os2->version != 0xFFFF ? os2->usWinAscent + os2->usWinDescent : 0;
        if (cell <= 0 && FT_IS_SCALABLE(f->face)) cell = f->face->ascender - f->face->descender;
        em = cell > 0 && f->face->units_per_EM > 0
                 ? (lfHeight * (long long)f->face->units_per_EM * 2 + cell) / (cell * 2)
                 : lfHeight;
    }
    return int(std::clamp<long long>(em, MIN_EM, MAX_EM));
}


// Converts a FreeType bitmap of any pixel mode to coverage bytes.
bool CopyBitmap(FT_Library lib, const FT_Bitmap& src, bool bMono, Glyph& g) {
    FT_Bitmap conv;
    FT_Bitmap_Init(&conv);
    const FT_Bitmap* b = &src;
    int maxValue = 1;
    if (src.pixel_mode == FT_PIXEL_MODE_GRAY) {
        maxValue = std::max(1, src.num_grays - 1);
    } else if (src.pixel_mode != FT_PIXEL_MODE_MONO) {
        if (FT_Bitmap_Convert(lib, &src, &conv, 1) != 0) {
            FT_Bitmap_Done(lib, &conv);
            return false;
        }
        b = &conv;
        maxValue = std::max(1, conv.num_grays - 1);
    }
    g.nWidth = int(b->width);
    g.nHeight = int(b->rows);
    g.coverage.assign(size_t(g.nWidth) * size_t(g.nHeight), 0);
    const int pitch = b->pitch;
    const uint8_t* top = b->buffer;
    if (top && pitch < 0)
        top -= ptrdiff_t(pitch) * (g.nHeight - 1);  // up-flow: buffer is the last row
    for (int r = 0; top && r < g.nHeight; ++r) {
        const uint8_t* row = top + ptrdiff_t(r) * pitch;
        uint8_t* out = &g.coverage[size_t(r) * size_t(g.nWidth)];
        for (int x = 0; x < g.nWidth; ++x) {
            int v;
            if (b->pixel_mode == FT_PIXEL_MODE_MONO)
                v = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            else
                v = std::min(255, row[x] * 255 / maxValue);
            if (bMono) v = v >= 128 ? 255 : 0;
            out[x] = uint8_t(v);
        }
    }
    FT_Bitmap_Done(lib, &conv);
    return true;
}

// Renders glyph gi of a face at the size ftSize; false when FreeType cannot.
bool RenderGlyph(FT_Face face, FT_Size ftSize, FT_UInt gi, bool bMono, Glyph& g) {
    FT_Activate_Size(ftSize);
    FT_Int32 flags = FT_LOAD_RENDER |
                     (bMono ? (FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) : FT_LOAD_TARGET_NORMAL);
    if (FT_Load_Glyph(face, gi, flags) != 0) return false;
    FT_GlyphSlot slot = face->glyph;
    g = Glyph();
    g.nAdvance = int((slot->advance.x + 32) >> 6);
    if (CopyBitmap(Cache().ft, slot->bitmap, bMono, g)) {
        g.nLeft = slot->bitmap_left;
        g.nTop = slot->bitmap_top;
    } else {
        g.nWidth = g.nHeight = 0;
        g.coverage.clear();
    }
    return true;
}

bool HasInk(const Glyph& g) {
    return std::any_of(g.coverage.begin(), g.coverage.end(), [](uint8_t v) { return v != 0; });
}

// Characters meant to leave their cell empty: controls, spaces, fillers.
bool IsBlankChar(char32_t cp) {
    return cp <= 0x20 || (cp >= 0x7F && cp <= 0xA0) || cp == 0x115F || cp == 0x1160 ||
           (cp >= 0x2000 && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202F) ||
           (cp >= 0x205F && cp <= 0x206F) || cp == 0x3000 || cp == 0x3164 || cp == 0xFEFF ||
           cp == 0xFFA0;
}

// Puts a borrowed glyph into the primary face's cell: from the pen to
// tmMaxCharWidth across, from tmAscent above the baseline to tmDescent
// below it. A glyph that sticks out is moved in; what is larger is cut.
void FitToCell(const TEXTMETRIC& tm, Glyph& g) {
    const int cellW = std::max<LONG>(tm.tmMaxCharWidth, 1);
    g.nAdvance = std::min(g.nAdvance, cellW);
    int left = g.nLeft, top = g.nTop;
    if (left + g.nWidth > cellW) left = cellW - g.nWidth;
    left = std::max(left, 0);
    if (top - g.nHeight < -tm.tmDescent) top = g.nHeight - tm.tmDescent;
    top = std::min<int>(top, tm.tmAscent);
    const int w = std::clamp(cellW - left, 0, g.nWidth);
    const int h = std::clamp(int(top + tm.tmDescent), 0, g.nHeight);
    std::vector<uint8_t> cut(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        std::copy_n(&g.coverage[size_t(y) * size_t(g.nWidth)], w, &cut[size_t(y) * size_t(w)]);
    g.coverage = std::move(cut);
    g.nLeft = left;
    g.nTop = top;
    g.nWidth = w;
    g.nHeight = h;
}

// Draws cp with the first face of the chain that has a shape for it, at the
// same em as the primary face. False when no face has one.
bool BorrowGlyph(FontSize& s, bool bMono, char32_t cp, Glyph& g) {
    if (!s.pChain) return false;
    std::vector<Fallback>& faces = s.pChain->faces;
    for (size_t i = 0; i < faces.size() && i < s.fallbackSizes.size(); ++i) {
        FT_UInt gi = 0;
        FontFace* f = LenderFor(faces[i], s.pFace, cp, &gi);
        if (!f) continue;
        FT_Size& size = s.fallbackSizes[i];
        if (!size && FT_New_Size(f->face, &size) != 0) {
            size = nullptr;
            continue;
        }
        Glyph lent;
        if (SetEm(f->face, size, s.nEm) && RenderGlyph(f->face, size, gi, bMono, lent) &&
            (HasInk(lent) || IsBlankChar(cp))) {
            g = std::move(lent);
            return true;
        }
    }
    return false;
}

// The one glyph lookup: the primary face's glyph when it has a shape for
// cp, else one borrowed from the fallback chain and fitted to the primary
// cell, else the primary face's missing-glyph box. Cached per size.
const Glyph& GetGlyph(FontSize& s, bool bMono, char32_t cp) {
    auto& map = s.glyphs[bMono ? 1 : 0];
    auto it = map.find(cp);
    if (it != map.end()) return it->second;
    Glyph g;
    FT_Face face = s.pFace->face;
    const FT_UInt gi = FT_Get_Char_Index(face, FT_ULong(cp));
    bool bDrawn = gi != 0 && RenderGlyph(face, s.ftSize, gi, bMono, g);
    // A face may map characters it has no shape for to an empty placeholder;
    // those are borrowed like missing ones, keeping the placeholder's advance.
    if (!bDrawn || !(HasInk(g) || IsBlankChar(cp))) {
        Glyph lent;
        if (BorrowGlyph(s, bMono, cp, lent)) {
            if (bDrawn) lent.nAdvance = g.nAdvance;
            FitToCell(s.tm, lent);
            g = std::move(lent);
            bDrawn = true;
        }
    }
    if (!bDrawn && !RenderGlyph(face, s.ftSize, 0, bMono, g)) g = Glyph();
    return map.emplace(cp, std::move(g)).first->second;
}

}  // namespace

Font* DefaultFont() {
    FontCache& c = Cache();
    if (!c.defaultFont) {
        LOGFONT lf{};
        lf.lfHeight = -DEFAULT_EM;
        lf.lfWeight = FW_NORMAL;
        lf.lfQuality = DRAFT_QUALITY;
        c.defaultFont.reset(CreateFontIndirect(&lf));
    }
    return c.defaultFont.get();
}

HFONT CreateFontIndirect(const LOGFONT* plf) {
    if (!plf || !InitLibraries()) return nullptr;
    const Resolved r = ResolveFace(*plf);
    if (!r.pFace) return nullptr;
    FontSize* s = GetSize(r, EmFor(r.pFace, plf->lfHeight));
    if (!s) return nullptr;
    return new Font(s, plf->lfQuality == DRAFT_QUALITY);
}

const TEXTMETRIC& FontMetrics(const Font& font) { return font.pSize->tm; }

const GlyphImage& FontGlyph(const Font& font, char32_t cp) { return GetGlyph(*font.pSize, font.bMono, cp); }

}  // namespace gdi
