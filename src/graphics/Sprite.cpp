#include "graphics/Sprite.h"

#include <climits>
#include <cstring>
#include <string>

#include "common/Checkreg.h"
#include "common/Global.h"
#include "common/Stfile.h"
#include "graphics/Bitmap.h"
#include "graphics/Draw.h"
#include "platform/check.h"
#include "platform/device.h"
#include "platform/path.h"

using namespace ddraw;

// The entries of the file being turned into sprites: only inside
// LoadSpriteList and LoadGlobalSprites.
SprInfo* pSpriteInfoHead = nullptr;
// The current sprite list: from its loading until the screen it belongs to is left.
Sprite* pSpriteHead = nullptr;
// The global sprites: from window creation to window destruction.
Sprite* pGlobalSpr[GSPR_COUNT] = {};

// The sprite info file last read and where its end line stands, for the
// loaders' messages: rewritten by every ReadSpriteInfoFile.
static std::string sInfoFile;
static StPlace endPlace;
static int nInfoCount = 0;

static const char* const szGlobalFile = ".\\SprInfo\\global.st";

// Reads one picture entry after its first field; FALSE when the reader has
// reported a problem.
static BOOL ReadPictureFields(StFile* pf, SprInfo* p, const char* szFirst) {
    char szBuf[ST_TOKEN];
    p->nXPos = StFieldToInt(pf, szFirst);
    if (!StReadField(pf, szBuf, ST_TOKEN, ",", nullptr)) return FALSE;
    p->nYPos = StFieldToInt(pf, szBuf);
    StGetPlace(pf, pf->nPos, &p->nLine, &p->nColumn);
    if (!StReadField(pf, p->szFileName, MAX_PATH, ",", nullptr)) return FALSE;
    if (!StReadField(pf, szBuf, ST_TOKEN, ",", nullptr)) return FALSE;
    p->nMode = StFieldToInt(pf, szBuf);
    if (!StReadField(pf, szBuf, ST_TOKEN, ",", nullptr)) return FALSE;
    p->nParam = StFieldToInt(pf, szBuf);
    return TRUE;
}

static BOOL ReadSpriteInfos(StFile* pf) {
    // The tail is kept so that a long file costs one walk, not one per entry.
    SprInfo* pTail = StListTail(pSpriteInfoHead);
    // A sprite info file that does not fit in memory gets the game's
    // out-of-memory box (StOutOfMemory), as the game shows it; not a file error.
    const StListRules rules{',', StNoMemory::Box, nullptr, &endPlace};
    return StReadList<SprInfo>(
        pf, rules,
        [&](SprInfo* p, const char* szFirst, size_t nEntryPos) {
            if (!IsNull(szFirst)) return ReadPictureFields(pf, p, szFirst);
            std::strcpy(p->szFileName, "NULL");
            StGetPlace(pf, nEntryPos, &p->nLine, &p->nColumn);
            return TRUE;
        },
        [&](SprInfo* p) {
            pTail = StListAppend(pSpriteInfoHead, pTail, p);
            ++nInfoCount;
            return TRUE;
        });
}

BOOL ReadSpriteInfoFile(const char* szFileName) {
    REQUIRE(pSpriteInfoHead == nullptr);
    sInfoFile = szFileName;
    endPlace = StPlace{0, 0};
    nInfoCount = 0;
    return StLoad(szFileName, ReadSpriteInfos, FreeSpriteInfoList);
}

void FreeSpriteInfoList() {
    while (pSpriteInfoHead) {
        SprInfo* p = pSpriteInfoHead;
        pSpriteInfoHead = p->pNext;
        FreeRecord(p);
    }
}

static void FreeSprite(Sprite* pSpr) {
    if (pSpr->lpDDSSprite) pSpr->lpDDSSprite->Release();
    FreeRecord(pSpr);
}

void FreeSpriteList() {
    while (pSpriteHead) {
        Sprite* p = pSpriteHead;
        pSpriteHead = p->pNext;
        FreeSprite(p);
    }
}

// Makes the sprite of one entry. bGlobal: "NULL" is a bitmap name like any
// other. A failure is reported at the entry's place in the file last read.
// Reports may tear the game down at once, so the entry is read first and
// not touched after a report.
static Sprite* MakeSprite(const SprInfo* pSprInfo, BOOL bGlobal) {
    const SprInfo info = *pSprInfo;
    Sprite* p = static_cast<Sprite*>(AllocRecord(sizeof(Sprite)));
    if (!p) {
        // The out-of-memory box, as for the sprite info file's own entries
        // (see ReadSpriteInfos); the file is closed by now, so the report
        // stands at its start.
        StFile file;
        file.sName = sInfoFile;
        StOutOfMemory(&file);
        return nullptr;
    }
    if (!bGlobal && IsNull(info.szFileName)) {
        p->nMode = -1;
        return p;
    }
    p->lpDDSSprite = lpDD ? LoadBitmapSurface(lpDD, info.szFileName, &p->rc) : nullptr;
    if (!p->lpDDSSprite) {
        FreeRecord(p);
        StReportAt(sInfoFile.c_str(), info.nLine, info.nColumn, FALSE, "%s",
                   lpDD ? BitmapLoadError() : "no display to load bitmaps into");
        return nullptr;
    }
    p->nXPos = info.nXPos;
    p->nYPos = info.nYPos;
    p->nMode = info.nMode;
    p->nParam = info.nParam;
    p->pNext = nullptr;
    return p;
}

Sprite* CreateSprite(SprInfo* pSprInfo) { return MakeSprite(pSprInfo, FALSE); }

Sprite* CreateGlobalSprite(SprInfo* pSprInfo) { return MakeSprite(pSprInfo, TRUE); }

BOOL LoadSpriteList(const char* szFileName) {
    REQUIRE(pSpriteHead == nullptr);
    if (!ReadSpriteInfoFile(szFileName)) return FALSE;
    if (!pSpriteInfoHead) {
        StReportAt(szFileName, endPlace.nLine, endPlace.nColumn, FALSE,
                   "the sprite info file lists no pictures before its end line");
        return FALSE;
    }
    Sprite* pTail = nullptr;
    for (SprInfo* pi = pSpriteInfoHead; pi; pi = pi->pNext) {
        Sprite* pSpr = CreateSprite(pi);
        if (!pSpr) {
            // Whatever the report tore down, both lists end up empty.
            FreeSpriteList();
            FreeSpriteInfoList();
            return FALSE;
        }
        pTail = StListAppend(pSpriteHead, pTail, pSpr);
    }
    FreeSpriteInfoList();
    return TRUE;
}

// Reports a global sprite file that does not list exactly eight entries: at
// the first entry too many, or at the end line.
static void ReportGlobalCount(const char* szFileName) {
    // The place is taken from the list before the report, which may tear
    // the game down.
    int nLine = endPlace.nLine, nColumn = endPlace.nColumn;
    if (nInfoCount > GSPR_COUNT) {
        SprInfo* p = pSpriteInfoHead;
        for (int i = 0; i < GSPR_COUNT; ++i) p = p->pNext;
        nLine = p->nLine;
        nColumn = p->nColumn;
    }
    const int nCount = nInfoCount;
    StReportAt(szFileName, nLine, nColumn, FALSE,
               "the global sprite file lists %d picture%s; it must list exactly %d", nCount,
               nCount == 1 ? "" : "s", GSPR_COUNT);
}

BOOL LoadGlobalSprites() {
    for (Sprite* p : pGlobalSpr) REQUIRE(p == nullptr);
    if (!ReadSpriteInfoFile(szGlobalFile)) return FALSE;
    if (nInfoCount != GSPR_COUNT) {
        ReportGlobalCount(szGlobalFile);
        FreeSpriteInfoList();
        return FALSE;
    }
    SprInfo* pi = pSpriteInfoHead;
    for (int i = 0; i < GSPR_COUNT; ++i, pi = pi->pNext) {
        Sprite* pSpr = CreateGlobalSprite(pi);
        if (!pSpr) {
            ReleaseGlobalSprites();
            FreeSpriteInfoList();
            return FALSE;
        }
        pGlobalSpr[i] = pSpr;
    }
    FreeSpriteInfoList();
    return TRUE;
}

void ReleaseGlobalSprites() {
    for (Sprite*& p : pGlobalSpr) {
        if (!p) continue;
        FreeSprite(p);
        p = nullptr;
    }
}

// The sprite's destination: its source rectangle placed at its position.
// FALSE when that lies beyond the range of coordinates, and so off screen.
static BOOL DestRect(const Sprite* pSpr, RECT* prc) {
    const int64_t l = int64_t(pSpr->nXPos), t = int64_t(pSpr->nYPos);
    const int64_t r = l + pSpr->rc.right, b = t + pSpr->rc.bottom;
    if (r > INT32_MAX || b > INT32_MAX || r < INT32_MIN || b < INT32_MIN) return FALSE;
    *prc = RECT{LONG(l), LONG(t), LONG(r), LONG(b)};
    return TRUE;
}

HRESULT DrawSprite(Sprite* pSpr) {
    REQUIRE(pSpr != nullptr);
    RECT rcDest;
    if (!DestRect(pSpr, &rcDest)) return DD_OK;
    REQUIRE((rcDest.right - rcDest.left) == (pSpr->rc.right - pSpr->rc.left));
    if (!lpDDSBack) return DDERR_INVALIDPARAMS;
    return RepeatWhileStillDrawing(
        [&] { return lpDDSBack->Blt(&rcDest, pSpr->lpDDSSprite, &pSpr->rc, 0, nullptr); });
}

HRESULT DrawSpriteKeyed(Sprite* pSpr, COLORREF rgb) {
    REQUIRE(pSpr != nullptr);
    RECT rcDest;
    if (!DestRect(pSpr, &rcDest)) return DD_OK;
    if (!lpDDSBack || !pSpr->lpDDSSprite) return DDERR_INVALIDPARAMS;
    SetSurfaceColorKey(pSpr->lpDDSSprite, rgb);
    return RepeatWhileStillDrawing([&] {
        return lpDDSBack->Blt(&rcDest, pSpr->lpDDSSprite, &pSpr->rc, DDBLT_KEYSRC, nullptr);
    });
}

void DrawNthSprite(int n) {
    Sprite* p = pSpriteHead;
    for (int i = 0; p && i < n; ++i) p = p->pNext;
    if (p && p->nMode >= 0) DrawSprite(p);
}

HRESULT DrawTitlePicture(Sprite* pSpr) {
    REQUIRE(pSpr != nullptr);
    if (!lpDDSPrimary) return DDERR_INVALIDPARAMS;
    RECT rcDest{0, 0, dev::SCREEN_WIDTH, dev::SCREEN_HEIGHT};
    return RepeatWhileStillDrawing(
        [&] { return lpDDSPrimary->Blt(&rcDest, pSpr->lpDDSSprite, &pSpr->rc, 0, nullptr); });
}

HRESULT FlipScreen() {
    if (!lpDDSPrimary) return DDERR_INVALIDPARAMS;
    return RepeatWhileStillDrawing([] { return lpDDSPrimary->Flip(nullptr, 0); });
}

// --check: a sprite info file read as the loaders read it and every bitmap it
// names loaded, all problems reported at their places. Without a display
// (the check runs without one) the bitmaps load into a display object of the
// check's own.
static void CheckSpriteInfo(const char* szFileName, BOOL bGlobal) {
    if (pSpriteInfoHead || !ReadSpriteInfoFile(szFileName)) return;
    CheckNoteCount(bGlobal ? "sprinfo-global" : "sprinfo", szFileName, nInfoCount);
    if (bGlobal && nInfoCount != GSPR_COUNT) ReportGlobalCount(szFileName);
    if (!bGlobal && nInfoCount == 0)
        StReportAt(szFileName, endPlace.nLine, endPlace.nColumn, FALSE,
                   "the sprite info file lists no pictures before its end line");
    const bool bOwnDisplay = lpDD == nullptr;
    if (bOwnDisplay && DirectDrawCreate(nullptr, &lpDD, nullptr) != DD_OK) {
        FreeSpriteInfoList();
        return;
    }
    for (SprInfo* pi = pSpriteInfoHead; pi; pi = pi->pNext) {
        if (!bGlobal && IsNull(pi->szFileName)) continue;
        std::string sPath;
        const win::PathFound found = win::ResolveStoryPath(pi->szFileName, sPath);
        if (found == win::PathFound::Encoding || found == win::PathFound::Case)
            StReportAt(szFileName, pi->nLine, pi->nColumn, TRUE,
                       "bitmap found only as \"%s\" (%s)", win::PathForDisplay(sPath).c_str(),
                       found == win::PathFound::Case ? "name differs in case"
                                                     : "name converted from CP949 to UTF-8");
        if (Sprite* pSpr = MakeSprite(pi, bGlobal)) FreeSprite(pSpr);
    }
    FreeSpriteInfoList();
    if (bOwnDisplay) {
        lpDD->Release();
        lpDD = nullptr;
    }
}

static void CheckSceneSpriteInfo(const char* szFileName) { CheckSpriteInfo(szFileName, FALSE); }
static void CheckGlobalSpriteInfo(const char* szFileName) { CheckSpriteInfo(szFileName, TRUE); }

// Registered before the check runs, as the check's registry asks.
[[maybe_unused]] static const bool bCheckersRegistered =
    (CheckRegisterFileKind("sprinfo", CheckSceneSpriteInfo),
     CheckRegisterFileKind("sprinfo-global", CheckGlobalSpriteInfo), true);
