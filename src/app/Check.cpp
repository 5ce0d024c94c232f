#include "app/Check.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/Checkreg.h"
#include "common/Global.h"
#include "common/Stfile.h"
#include "common/Sthooks.h"
#include "game/Gameproc.h"
#include "graphics/Draw.h"
#include "graphics/Sprite.h"
#include "platform/cp949.h"
#include "platform/ddraw.h"
#include "platform/device.h"
#include "platform/path.h"
#include "scenario/Choice.h"
#include "scenario/Madang.h"
#include "scenario/Textread.h"
#include "sound/Midifile.h"
#include "sound/Sndfinfo.h"

namespace {

const char kSceneList[] = "G_m_info.st";

struct Problem {
    std::string sText;
    BOOL bWarning;
};

// What one run of the check has found: from the start of RunCheck to its report.
std::vector<Problem> aProblems;

void CollectProblem(const StDiag* pDiag) { aProblems.push_back({pDiag->szText, pDiag->bWarning}); }

const char kGlobalFile[] = ".\\SprInfo\\global.st";

// The screen furniture as the game loads it: each global sprite's position
// (from its file) and picture size, and the place of its line. From the
// check of the global sprite file to the end of the run; bKnown: it loaded.
struct Furniture {
    bool bKnown = false;
    POINT aPos[GSPR_COUNT];
    int anW[GSPR_COUNT], anH[GSPR_COUNT];
    StPlace aAt[GSPR_COUNT];
};
Furniture furniture;

// A warning at the line of global sprite n.
void WarnFurniture(int n, const std::string& s) {
    StReportAt(kGlobalFile, furniture.aAt[n].nLine, furniture.aAt[n].nColumn, TRUE, "%s", s.c_str());
}

std::string Size(int n) { return std::to_string(furniture.anW[n]) + " x " + std::to_string(furniture.anH[n]); }

// "frames 3, 5 to 7": a list of numbers, runs joined.
std::string Runs(const std::vector<int>& an) {
    std::string s;
    for (size_t i = 0; i < an.size();) {
        size_t j = i;
        while (j + 1 < an.size() && an[j + 1] == an[j] + 1) ++j;
        if (!s.empty()) s += ", ";
        s += std::to_string(an[i]);
        if (j > i) s += (j == i + 1 ? ", " : " to ") + std::to_string(an[j]);
        i = j + 1;
    }
    return s;
}

// What the frame composition expects of each piece of furniture (Gameproc's
// places and the text box of Global): the text box covers the text, the menu
// at rest lies on the screen and holds the selector of its last item, an
// option's text fits the height of its box and the boxes do not overlap, the
// highlight is the box's size, and the wait cursor's sheet holds every frame
// the cursor steps through, drawn on the screen. The title is stretched
// over the screen and the overlay may be any size.
void CheckFurnitureSizes() {
    const int W = dev::SCREEN_WIDTH, H = dev::SCREEN_HEIGHT;
    const POINT* p = furniture.aPos;
    const int *w = furniture.anW, *h = furniture.anH;
    if (p[GSPR_TEXTBOX].x > rcText.left || p[GSPR_TEXTBOX].y > rcText.top ||
        p[GSPR_TEXTBOX].x + w[GSPR_TEXTBOX] < rcText.right || p[GSPR_TEXTBOX].y + h[GSPR_TEXTBOX] < rcText.bottom)
        WarnFurniture(GSPR_TEXTBOX, "the text box picture (" + Size(GSPR_TEXTBOX) + " at " +
                                        std::to_string(p[GSPR_TEXTBOX].x) + ", " + std::to_string(p[GSPR_TEXTBOX].y) +
                                        ") does not cover the text, which stands from (" + std::to_string(rcText.left) +
                                        ", " + std::to_string(rcText.top) + ") to (" + std::to_string(rcText.right) +
                                        ", " + std::to_string(rcText.bottom) + "): text lines show over the picture");
    if (nMenuXAtRest + w[GSPR_MENU] > W || p[GSPR_MENU].y + h[GSPR_MENU] > H || p[GSPR_MENU].y < 0)
        WarnFurniture(GSPR_MENU, "the menu picture (" + Size(GSPR_MENU) + ", at rest at " +
                                     std::to_string(nMenuXAtRest) + ", " + std::to_string(p[GSPR_MENU].y) +
                                     ") does not lie within the screen of " + std::to_string(W) + " x " +
                                     std::to_string(H) + ": part of it is never seen");
    const int nLastItem = anMenuItemY[3];
    if (h[GSPR_MENU] < nLastItem + h[GSPR_MENUSELECTOR])
        WarnFurniture(GSPR_MENU, "the menu picture is " + std::to_string(h[GSPR_MENU]) +
                                     " pixels high, but the selector (" + std::to_string(h[GSPR_MENUSELECTOR]) +
                                     " high) stands " + std::to_string(anMenuItemY[0]) + ", " +
                                     std::to_string(anMenuItemY[1]) + ", " + std::to_string(anMenuItemY[2]) + " and " +
                                     std::to_string(nLastItem) + " pixels below its top: make it at least " +
                                     std::to_string(nLastItem + h[GSPR_MENUSELECTOR]) + " high");
    if (h[GSPR_CHOICEBOX] < ptChoiceText.y + nCharHeight)
        WarnFurniture(GSPR_CHOICEBOX, "the choice box picture is " + std::to_string(h[GSPR_CHOICEBOX]) +
                                          " pixels high, but an option's text (" + std::to_string(nCharHeight) +
                                          " high) starts " + std::to_string(ptChoiceText.y) +
                                          " below its top: make it at least " +
                                          std::to_string(ptChoiceText.y + nCharHeight) + " high");
    // A box taller than the step is no fault: the next box covers it below
    // the step and the last one shows whole, which can dress the screen
    // under the list (the bundled demo does so).
    if (w[GSPR_CHOICESELECT] != w[GSPR_CHOICEBOX] || h[GSPR_CHOICESELECT] != h[GSPR_CHOICEBOX])
        WarnFurniture(GSPR_CHOICESELECT, "the highlighted choice box (" + Size(GSPR_CHOICESELECT) +
                                             ") is not the size of the choice box (" + Size(GSPR_CHOICEBOX) +
                                             "), over whose corner it is drawn");
    std::vector<int> anMissing;
    for (int f = 0; f < nWaitFrames; ++f)
        if ((f % nWaitCellsPerRow + 1) * nWaitCell > w[GSPR_WAITCURSOR] ||
            (f / nWaitCellsPerRow + 1) * nWaitCell > h[GSPR_WAITCURSOR])
            anMissing.push_back(f);
    const int nRows = (nWaitFrames + nWaitCellsPerRow - 1) / nWaitCellsPerRow;
    if (!anMissing.empty())
        WarnFurniture(GSPR_WAITCURSOR,
                      "the wait cursor picture is " + Size(GSPR_WAITCURSOR) + ", but the cursor steps through " +
                          std::to_string(nWaitFrames) + " frames of " + std::to_string(nWaitCell) + " x " +
                          std::to_string(nWaitCell) + ", " + std::to_string(nWaitCellsPerRow) + " to a row (" +
                          std::to_string(nWaitCellsPerRow * nWaitCell) + " x " + std::to_string(nRows * nWaitCell) +
                          " in all): frame" + (anMissing.size() == 1 ? " " : "s ") + Runs(anMissing) +
                          " (from 0) lie" + (anMissing.size() == 1 ? "s" : "") +
                          " outside it and are not drawn, so the cursor blinks");
    const POINT c = p[GSPR_WAITCURSOR];
    if (c.x < 0 || c.y < 0 || c.x + nWaitCell > W || c.y + nWaitCell > H)
        WarnFurniture(GSPR_WAITCURSOR, "the wait cursor at " + std::to_string(c.x) + ", " + std::to_string(c.y) +
                                           " does not lie within the screen of " + std::to_string(W) + " x " +
                                           std::to_string(H) + " (each frame is " + std::to_string(nWaitCell) +
                                           " x " + std::to_string(nWaitCell) + ")");
}

// The global sprite file checked, then, when it has no error, loaded as the
// game loads it (on a display of the check's own) to learn the furniture.
void CheckFurniture() {
    furniture = Furniture{};
    size_t nErrorsBefore = 0;
    for (const Problem& p : aProblems) nErrorsBefore += !p.bWarning;
    CheckFile("sprinfo-global", kGlobalFile);
    size_t nErrors = 0;
    for (const Problem& p : aProblems) nErrors += !p.bWarning;
    if (nErrors != nErrorsBefore || DirectDrawCreate(nullptr, &lpDD, nullptr) != ddraw::DD_OK) return;
    StClearRecordPlaces();
    if (LoadGlobalSprites()) {
        const std::vector<StPlace>& aAt = StRecordPlaces();
        for (int n = 0; n < GSPR_COUNT; ++n) {
            const Sprite* pSpr = pGlobalSpr[n];
            furniture.aPos[n] = {pSpr->nXPos, pSpr->nYPos};
            furniture.anW[n] = pSpr->rc.right - pSpr->rc.left;
            furniture.anH[n] = pSpr->rc.bottom - pSpr->rc.top;
            furniture.aAt[n] = size_t(n) < aAt.size() ? aAt[size_t(n)] : StPlace{0, 0};
        }
        furniture.bKnown = true;
        ReleaseGlobalSprites();
    }
    lpDD->Release();
    lpDD = nullptr;
    if (furniture.bKnown) CheckFurnitureSizes();
}

// One character of a document as the reader keeps it, and where it stands.
struct DocCharAt {
    std::string sCh;
    size_t nPos;
};

// The characters of a document with their raw offsets, read as ReadDoc reads
// them: line breaks dropped, up to and with the end mark.
// The file is read again from its start and left where it was.
std::vector<DocCharAt> DocCharsWithPlaces(StFile* pf) {
    const size_t nWas = pf->nPos;
    pf->nPos = 0;
    std::vector<DocCharAt> a;
    for (;;) {
        const size_t nAt = pf->nPos;
        char szCh[4];
        if (!StReadChar(pf, szCh)) break;
        if (szCh[0] == '\r' || szCh[0] == '\n') continue;
        a.push_back({szCh, nAt});
        if (a.back().sCh == "#") break;
    }
    pf->nPos = nWas;
    return a;
}

// The stops of a document: the index of every mark the text waits at, as
// NextTextStop finds them (its first character is never one), up to '#'.
std::vector<size_t> TextStops(const std::vector<DocCharAt>& a) {
    std::vector<size_t> an;
    for (size_t i = 1; i < a.size(); ++i) {
        if (a[i].sCh == "@" || a[i].sCh == "#") an.push_back(i);
        if (a[i].sCh == "#") return an;
    }
    an.push_back(a.empty() ? 0 : a.size() - 1);  // a document of its '#' alone
    return an;
}

// Warns about every piece whose text box fills before its stop: the text box
// lays the text out from its first character in lines of nCharsPerLine + 1
// cells (nCharsPerLine after an '@', which takes the first cell), and when a
// line completes the box (nLinesPerBox lines) it clears the box at once, in
// the same frame. A character is seen only if it is on the page left at its
// own piece's stop; those on a page cleared before that are never shown.
void CheckPages(const StFile* pf, const std::vector<DocCharAt>& a, const std::vector<size_t>& anStops) {
    if (nCharsPerLine <= 0 || nLinesPerBox <= 0) return;
    std::vector<std::string> asCh;
    for (const DocCharAt& c : a) asCh.push_back(c.sCh);
    TextPaging paging;
    PageText(asCh, paging);
    const std::vector<int>& anPage = paging.anPage;
    const std::vector<int>& anPageAfter = paging.anPageAfter;
    size_t nFirst = 0;  // first character of the piece
    for (size_t s : anStops) {
        const int nShown = s > 0 ? anPageAfter[s - 1] : 0;
        size_t nLost = 0, nStart = a.size(), nNewPage = a.size();
        for (size_t j = nFirst; j < s; ++j) {
            if (anPage[j] < 0) continue;
            if (nStart == a.size()) nStart = j;
            if (anPage[j] != nShown) ++nLost;
            if (nNewPage == a.size() && anPage[j] != anPage[nStart]) nNewPage = j;
        }
        if (nLost > 0 && nNewPage < a.size()) {
            int nLine2, nColumn2;
            StGetPlace(pf, a[nNewPage].nPos, &nLine2, &nColumn2);
            StWarningAtPos(pf, a[nStart].nPos,
                           "this piece fills the text box (%d lines of %d cells) before its stop: %zu "
                           "character%s never shown; add an '@' stop before line %d, column %d",
                           nLinesPerBox, nCharsPerLine, nLost, nLost == 1 ? " is" : "s are", nLine2, nColumn2);
        }
        nFirst = s + 1;
    }
}

// A text document: read as the game reads it, its text in CP949, and its
// pieces checked against the text box; the number of pieces is noted.
void CheckDoc(const char* szName) {
    StFile f;
    if (!StOpen(&f, szName)) return;
    const BOOL bRead = ReadDoc(&f);
    StCheckText(&f, 0, bRead ? f.nPos : f.sData.size());
    if (bRead) {
        std::vector<DocCharAt> a = DocCharsWithPlaces(&f);
        std::vector<size_t> anStops = TextStops(a);
        CheckNoteCount("doc", szName, (int)anStops.size());
        CheckPages(&f, a, anStops);
    }
    StClose(&f);
    FreeDocs();
}

void CheckWaveInfo(const char* szName) {
    std::vector<std::string> asWaves;
    std::vector<StPlace> aPlaces;
    StClearRecordPlaces();
    if (LoadWaveInfo(szName)) {
        for (WaveInfo* p = pWaveInfoHead; p; p = p->pNext) {
            asWaves.push_back(p->szFileName);
            aPlaces.push_back({p->nLine, p->nColumn});
        }
        CheckNoteCount("waveinfo", szName, (int)asWaves.size());
    }
    FreeWaveInfo();  // before the waves, whose checker may build wave lists of its own
    for (size_t i = 0; i < asWaves.size(); ++i)
        CheckFile("wave", asWaves[i].c_str(), szName, aPlaces[i].nLine, aPlaces[i].nColumn);
}

// Documents, wave info files and music are read by the scenario and sound readers.
const bool bOwnKindsRegistered =
    (CheckRegisterFileKind("doc", CheckDoc), CheckRegisterFileKind("waveinfo", CheckWaveInfo),
     CheckRegisterFileKind("music", CheckMidiFile), true);

// TRUE when the blocks are loaded.
BOOL CheckChoiceFile(const char* szChoice) { return StLoad(szChoice, ReadChoices, FreeChoices); }

bool IsEndOfStory(int nSin) { return nSin == SIN_END_MADANG || nSin == SIN_END_GAME; }

// What an end code ends.
const char* EndedBy(int nEndCode) { return nEndCode == SIN_END_MADANG ? "the scene file" : "the game"; }

std::string Utf8(const char* sz) { return Cp949ToUtf8(sz); }

StPlace PlaceAt(const std::vector<StPlace>& aPlaces, size_t i) {
    return i < aPlaces.size() ? aPlaces[i] : StPlace{0, 0};
}

// One scene file with its choice blocks (pChoiceHead; szChoice NULL when its
// choice file is missing), and the places of the blocks' records and fields.
struct SceneCheck {
    const char* szScene;
    const char* szChoice;
    const std::vector<StPlace>& aBlockPlaces;
    const std::vector<std::vector<StPlace>>& aBlockFields;
    std::vector<OneSin*> aEntries;  // the scene file's entries in file order
};

bool HasId(const SceneCheck& sc, int nSin) {
    for (OneSin* p : sc.aEntries)
        if (p->nSin == nSin) return true;
    return false;
}

// The event machine's lookup: the first entry whose id is not less.
int Lookup(const SceneCheck& sc, int nTarget) {
    for (size_t i = 0; i < sc.aEntries.size(); ++i)
        if (sc.aEntries[i]->nSin >= nTarget) return (int)i;
    return -1;
}

Choice* BlockFor(int nSin) {
    for (Choice* c = pChoiceHead; c; c = c->pNext)
        if (c->nSin == nSin) return c;
    return nullptr;
}

// An end code works only as the next id of the entry looked up: as an
// option's target it is looked up like an id, and the game goes on with
// the first entry whose id is not less.
void WarnEndAsTarget(const SceneCheck& sc, StPlace at, int nOption, const std::string& sEntry, int nTarget) {
    const std::vector<OneSin*>& aEntries = sc.aEntries;
    const size_t j = (size_t)Lookup(sc, nTarget);
    const bool bRestarts = j == 0 && !IsEndOfStory(aEntries[0]->nNextSin);
    const char* szEnds = EndedBy(nTarget);
    int nFree = 1;
    for (OneSin* p : aEntries) nFree = std::max(nFree, p->nSin + 1);
    std::string sMarker =
        "such as \"" + std::to_string(nFree) + ",0," + std::to_string(nTarget) + ",\" with four NULL lines";
    for (size_t i = 1; i < aEntries.size(); ++i)
        if (aEntries[i]->nNextSin == nTarget) {
            sMarker = "entry " + std::to_string(aEntries[i]->nSin) + " is one";
            break;
        }
    StReportAt(sc.szChoice, at.nLine, at.nColumn, TRUE,
               "option %d of the choice of entry %s leads to %d, which does not end %s: the game looks "
               "up the first entry whose id is at least %d, entry %d%s; to end %s, lead the option to an "
               "entry whose next id is %d (%s)",
               nOption, sEntry.c_str(), nTarget, szEnds, nTarget, aEntries[j]->nSin,
               bRestarts ? ", and the scene file starts again" : "", szEnds, nTarget, sMarker.c_str());
}

// A report at the place of the i-th entry.
void ReportEntry(const SceneCheck& sc, size_t i, BOOL bWarning, const std::string& s) {
    const StPlace place = sc.aEntries[i]->place;
    StReportAt(sc.szScene, place.nLine, place.nColumn, bWarning, "%s", s.c_str());
}

// Follows the story from the first entry: an entry looked up whose next id
// ends the scene file or the game is not shown and leads nowhere; a shown
// entry leads to its next id, or (but the first) to its options. Which
// entries a play reaches, by index.
std::vector<bool> ReachedEntries(const SceneCheck& sc) {
    const size_t n = sc.aEntries.size();
    std::vector<bool> abReached(n, false);
    std::vector<size_t> aTodo;
    if (n > 0) {
        abReached[0] = true;
        aTodo.push_back(0);
    }
    while (!aTodo.empty()) {
        size_t i = aTodo.back();
        aTodo.pop_back();
        OneSin* e = sc.aEntries[i];
        std::vector<int> anTargets;
        if (i > 0 && IsEndOfStory(e->nNextSin)) continue;
        if (i > 0 && e->bJump) {
            if (Choice* c = BlockFor(e->nSin))
                for (ChoiceItem* it = c->pItemHead; it; it = it->pNext)
                    anTargets.push_back(it->nNextSin);
        } else {
            anTargets.push_back(e->nNextSin);
        }
        for (int nTarget : anTargets) {
            int j = Lookup(sc, nTarget);
            if (j >= 0 && !abReached[(size_t)j]) {
                abReached[(size_t)j] = true;
                aTodo.push_back((size_t)j);
            }
        }
    }
    return abReached;
}

// Each entry's own faults: a choice on the first entry, a choice without a
// block, a next id the file lacks, and an entry no play reaches.
void CheckEntryLinks(const SceneCheck& sc, const std::vector<bool>& abReached) {
    for (size_t i = 0; i < sc.aEntries.size(); ++i) {
        OneSin* e = sc.aEntries[i];
        bool bMarker = i > 0 && IsEndOfStory(e->nNextSin);
        bool bChoice = i > 0 && e->bJump && !bMarker;
        if (i == 0 && e->bJump)
            ReportEntry(sc, i, TRUE,
                        "entry " + std::to_string(e->nSin) +
                            " is the first of its scene file: its choice is never offered");
        if (bChoice && sc.szChoice && !BlockFor(e->nSin))
            ReportEntry(sc, i, FALSE,
                        "entry " + std::to_string(e->nSin) + " ends in a choice, but \"" +
                            Utf8(sc.szChoice) + "\" has no block for it");
        if (!bMarker && !bChoice && !IsEndOfStory(e->nNextSin) && !HasId(sc, e->nNextSin))
            ReportEntry(sc, i, FALSE,
                        "entry " + std::to_string(e->nSin) + " leads to entry " +
                            std::to_string(e->nNextSin) + ", which the scene file does not have");
        // Without a readable choice file the options' targets are unknown.
        if (!abReached[i] && sc.szChoice)
            ReportEntry(sc, i, TRUE, "entry " + std::to_string(e->nSin) + " is never reached");
    }
}

// An option drawn as the game draws it, one character a cell of the text
// font's width from the box's corner plus ptChoiceText.x, must end within
// the choice box picture.
void WarnWideOption(const SceneCheck& sc, const ChoiceItem* it, StPlace at, int nOption, const std::string& sEntry) {
    if (!furniture.bKnown || nCharWidth <= 0) return;
    int nCells = 0;
    for (const ChoiceChar* pCh = it->pCharHead; pCh; pCh = pCh->pNext) ++nCells;
    const int nBox = furniture.anW[GSPR_CHOICEBOX];
    if (ptChoiceText.x + nCells * nCharWidth <= nBox) return;
    const int nFit = std::max(0, (nBox - int(ptChoiceText.x)) / nCharWidth);
    StReportAt(sc.szChoice, at.nLine, at.nColumn, TRUE,
               "option %d of the choice of entry %s is %d characters wide, but the choice box holds %d: its "
               "text starts %d pixels into the box, one character a cell of %d pixels, and the box picture is "
               "%d pixels wide; shorten the option or widen the box",
               nOption, sEntry.c_str(), nCells, nFit, int(ptChoiceText.x), nCharWidth, nBox);
}

// The options of the k-th choice block c (at place): each target must be an
// entry of the scene file, and an end code must end what it seems to.
void CheckOptions(const SceneCheck& sc, const Choice* c, size_t k, StPlace place) {
    const std::string sEntry = std::to_string(c->nSin);
    const std::string sScene = Utf8(sc.szScene);
    int nOption = 1;
    for (ChoiceItem* it = c->pItemHead; it; it = it->pNext, ++nOption) {
        // The option's line: where its target field stands.
        StPlace optionPlace = place;
        if (k < sc.aBlockFields.size() && sc.aBlockFields[k].size() > size_t(1 + nOption))
            optionPlace = {sc.aBlockFields[k][size_t(1 + nOption)].nLine, 1};
        WarnWideOption(sc, it, optionPlace, nOption, sEntry);
        const int nTarget = it->nNextSin;
        if (IsEndOfStory(nTarget) ? Lookup(sc, nTarget) < 0 : !HasId(sc, nTarget))
            StReportAt(sc.szChoice, optionPlace.nLine, optionPlace.nColumn, FALSE,
                       "option %d of the choice of entry %s leads to entry %d, which \"%s\" "
                       "does not have",
                       nOption, sEntry.c_str(), nTarget, sScene.c_str());
        else if (IsEndOfStory(nTarget) && sc.aEntries[(size_t)Lookup(sc, nTarget)]->nNextSin != nTarget)
            WarnEndAsTarget(sc, optionPlace, nOption, sEntry, nTarget);
    }
}

// Every choice block: offered at all (by an entry that ends in a choice and
// is shown), with options, and those options' targets.
void CheckChoiceBlocks(const SceneCheck& sc) {
    const std::vector<OneSin*>& aEntries = sc.aEntries;
    size_t k = 0;
    for (Choice* c = pChoiceHead; c; c = c->pNext, ++k) {
        StPlace place = PlaceAt(sc.aBlockPlaces, k);
        bool bOffered = BlockFor(c->nSin) == c;
        bool bUsed = false;
        int nEndCode = 0;  // the end code that makes the entry of this choice an end mark
        for (size_t i = 1; i < aEntries.size(); ++i)
            if (aEntries[i]->nSin == c->nSin && aEntries[i]->bJump) {
                if (!IsEndOfStory(aEntries[i]->nNextSin))
                    bUsed = true;
                else if (!nEndCode)
                    nEndCode = aEntries[i]->nNextSin;
            }
        const std::string sEntry = std::to_string(c->nSin);
        std::string sWhy;
        if (!bOffered)
            sWhy = " (an earlier block has the same entry)";
        else if (nEndCode)
            sWhy = ": the next id " + std::to_string(nEndCode) + " of entry " + sEntry + " ends " + EndedBy(nEndCode) +
                   " when the entry is reached, before it is shown; write 0 there (the choice gives the next id)";
        if (!bOffered || !bUsed)
            StReportAt(sc.szChoice, place.nLine, place.nColumn, TRUE, "the choice block of entry %s is never offered%s",
                       sEntry.c_str(), sWhy.c_str());
        else if (c->nItem <= 0)
            StReportAt(sc.szChoice, place.nLine, place.nColumn, FALSE,
                       "the choice of entry %s has no options", sEntry.c_str());
        CheckOptions(sc, c, k, place);
    }
}

// The four files of the i-th entry, each checked where its name stands, and
// whether its picture and wave lists have a step for every piece of its text.
void CheckEntryFiles(const SceneCheck& sc, size_t i) {
    OneSin* e = sc.aEntries[i];
    const char* szScene = sc.szScene;
    const StPlace docAt = e->aNamePlace[0], sprAt = e->aNamePlace[1], waveAt = e->aNamePlace[2],
                  musicAt = e->aNamePlace[3];
    CheckFile("doc", e->szDoc, szScene, docAt.nLine, docAt.nColumn);
    CheckFile("sprinfo", e->szSprInfo, szScene, sprAt.nLine, sprAt.nColumn);
    CheckFile("waveinfo", e->szWaveInfo, szScene, waveAt.nLine, waveAt.nColumn);
    CheckFile("music", e->szMusic, szScene, musicAt.nLine, musicAt.nColumn);
    if (IsNull(e->szDoc)) return;
    // Every piece of the text shows the next picture and plays the next wave.
    const int nPieces = CheckCount("doc", e->szDoc);
    const int nPictures = IsNull(e->szSprInfo) ? -1 : CheckCount("sprinfo", e->szSprInfo);
    const int nWaves = IsNull(e->szWaveInfo) ? -1 : CheckCount("waveinfo", e->szWaveInfo);
    // A list with fewer steps than the text has pieces runs out before it.
    auto WarnShort = [&](StPlace at, const char* szList, int nSteps, const char* szStep, const char* szThen) {
        if (nPieces <= 0 || nSteps < 0 || nSteps >= nPieces) return;
        StReportAt(szScene, at.nLine, at.nColumn, TRUE,
                   "entry %d: \"%s\" has %d piece%s of text, but \"%s\" lists %d %s%s: from piece %d on "
                   "%s; give the list one %s (or NULL line) per piece",
                   e->nSin, Utf8(e->szDoc).c_str(), nPieces, nPieces == 1 ? "" : "s", Utf8(szList).c_str(),
                   nSteps, szStep, nSteps == 1 ? "" : "s", nSteps + 1, szThen, szStep);
    };
    WarnShort(sprAt, e->szSprInfo, nPictures, "picture", "the screen is black");
    WarnShort(waveAt, e->szWaveInfo, nWaves, "wave", "nothing is heard");
}

// The game looks an entry up and, when its own next id is -2 or -3, ends the
// scene file or the game at once, without showing it: the files an end mark
// names (but the first entry's, which is always shown) never play.
void WarnUnshownEnd(const SceneCheck& sc, size_t i) {
    const OneSin* e = sc.aEntries[i];
    const char* const aszKinds[] = {"text", "pictures", "waves", "music"};
    const char* const aszNames[] = {e->szDoc, e->szSprInfo, e->szWaveInfo, e->szMusic};
    std::string sNamed;
    for (int k = 0; k < 4; ++k) {
        if (IsNull(aszNames[k])) continue;
        sNamed += std::string(sNamed.empty() ? "" : ", ") + aszKinds[k] + " \"" + Utf8(aszNames[k]) + "\"";
    }
    if (sNamed.empty()) return;
    ReportEntry(sc, i, TRUE,
                "entry " + std::to_string(e->nSin) + " is never shown: its next id " + std::to_string(e->nNextSin) +
                    " ends " + EndedBy(e->nNextSin) + " as soon as the entry is reached, so its " + sNamed +
                    " never play; show them in an entry that leads here, and leave this one with four NULL lines");
}

// One scene file with its choice blocks: targets, choices and which entries
// a play reaches, then the files of every entry that is shown.
void CheckEntries(const char* szScene, const char* szChoice, const std::vector<StPlace>& aBlockPlaces,
                  const std::vector<std::vector<StPlace>>& aBlockFields) {
    SceneCheck sc{szScene, szChoice, aBlockPlaces, aBlockFields, {}};
    for (OneSin* p = pOneSinHead; p; p = p->pNext) sc.aEntries.push_back(p);
    const std::vector<bool> abReached = ReachedEntries(sc);
    CheckEntryLinks(sc, abReached);
    CheckChoiceBlocks(sc);
    // An entry that only marks the end of the scene file or of the game is
    // never shown (unless it is the first), so its files are never opened.
    for (size_t i = 0; i < sc.aEntries.size(); ++i) {
        if (i == 0 || !IsEndOfStory(sc.aEntries[i]->nNextSin))
            CheckEntryFiles(sc, i);
        else if (abReached[i])
            WarnUnshownEnd(sc, i);
    }
}

// The n-th scene file of the list (n from 0).
void CheckScene(const Madang* m, int n) {
    const StPlace listPlace = m->place;
    StClearRecordPlaces();
    StSetReferrer(kSceneList, listPlace.nLine, listPlace.nColumn);
    BOOL bScene = LoadOneSins(m->szFileName);
    StSetReferrer(nullptr, 0, 0);

    char szChoice[MAX_PATH];
    ChoiceFileName(n, szChoice);
    std::string sPath;
    BOOL bChoices = FALSE;
    std::vector<StPlace> aBlockPlaces;
    std::vector<std::vector<StPlace>> aBlockFields;
    if (win::ResolveStoryPath(szChoice, sPath) == win::PathFound::Missing) {
        StReportAt(kSceneList, listPlace.nLine, listPlace.nColumn, FALSE,
                   "scene file %d (\"%s\") has no choice file \"%s\" (tried \"%s\")", n + 1,
                   Utf8(m->szFileName).c_str(), Utf8(szChoice).c_str(),
                   win::PathForDisplay(sPath).c_str());
    } else {
        StClearRecordPlaces();
        bChoices = CheckChoiceFile(szChoice);
        aBlockPlaces = StRecordPlaces();
        aBlockFields = StFieldPlaces();
    }
    if (bScene)
        CheckEntries(m->szFileName, bChoices ? szChoice : nullptr, aBlockPlaces, aBlockFields);
    FreeChoices();
    FreeOneSins();
}

void CheckStory() {
    std::string sNoStory;
    if (!StoryFolderHolds(&sNoStory)) {
        StReportAt(kSceneList, 0, 0, FALSE, "%s", sNoStory.c_str());
        return;
    }
    // The screen furniture and the title set come before any scene.
    CheckFurniture();
    CheckFile("sprinfo", ".\\SprInfo\\Title.st");
    StClearRecordPlaces();
    if (!LoadMadangs(kSceneList)) return;
    if (!pMadangsHead) {
        StReportAt(kSceneList, 0, 0, FALSE, "the scene list names no scene files");
        return;
    }
    int n = 0;
    for (Madang* m = pMadangsHead; m; m = m->pNext, ++n) CheckScene(m, n);
}

}  // namespace

BOOL StoryFolderHolds(std::string* psMessage) {
    std::string sPath;
    if (win::ResolveStoryPath(kSceneList, sPath) != win::PathFound::Missing ||
        win::ResolveStoryPath(".\\SprInfo\\global.st", sPath) != win::PathFound::Missing)
        return TRUE;
    std::string sFolder = ".";
    if (char* szCwd = getcwd(nullptr, 0)) {
        sFolder = szCwd;
        std::free(szCwd);
    }
    *psMessage = "no story in the folder \"" + sFolder +
                 "\": it holds neither G_m_info.st nor SprInfo\\global.st; start morivel in the story's "
                 "folder, or name it with --data DIR";
    return FALSE;
}

int RunCheck(BOOL bWarningsAreErrors) {
    aProblems.clear();
    SetTextBoxGeometry(nullptr);
    CheckForgetFiles();
    StSetCheckMode(TRUE);
    StSetSink(CollectProblem);
    CheckStory();
    FreeChoices();
    FreeOneSins();
    FreeMadangs();
    StSetSink(nullptr);
    StSetCheckMode(FALSE);

    int nErrors = 0, nWarnings = 0;
    for (const Problem& p : aProblems) {
        std::printf("%s\n", p.sText.c_str());
        (p.bWarning ? nWarnings : nErrors) += 1;
    }
    std::printf("%d error%s, %d warning%s%s\n", nErrors, nErrors == 1 ? "" : "s", nWarnings,
                nWarnings == 1 ? "" : "s",
                bWarningsAreErrors && nWarnings > 0 ? " (warnings count as errors)" : "");
    std::fflush(stdout);
    CheckForgetFiles();
    return nErrors > 0 || (bWarningsAreErrors && nWarnings > 0) ? 1 : 0;
}
