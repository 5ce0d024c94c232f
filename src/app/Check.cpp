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
#include "platform/cp949.h"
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
    std::vector<int> anPage(a.size(), -1), anPageAfter(a.size(), 0);
    int nColumn = 0, nLine = 0, nPage = 0;
    auto endLine = [&] {
        if (++nLine == nLinesPerBox) {
            ++nPage;
            nLine = 0;
        }
        nColumn = 0;
    };
    for (size_t j = 0; j < a.size(); ++j) {
        if (a[j].sCh == "@") {
            endLine();
        } else {
            if (nColumn > nCharsPerLine) endLine();
            anPage[j] = nPage;
        }
        ++nColumn;
        anPageAfter[j] = nPage;
    }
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

// One scene file with its choice blocks: targets, choices and which entries
// a play reaches, then the files of every entry that is shown.
void CheckEntries(const char* szScene, const char* szChoice, const std::vector<StPlace>& aBlockPlaces,
                  const std::vector<std::vector<StPlace>>& aBlockFields) {
    SceneCheck sc{szScene, szChoice, aBlockPlaces, aBlockFields, {}};
    for (OneSin* p = pOneSinHead; p; p = p->pNext) sc.aEntries.push_back(p);
    CheckEntryLinks(sc, ReachedEntries(sc));
    CheckChoiceBlocks(sc);
    // An entry that only marks the end of the scene file or of the game is
    // never shown (unless it is the first), so its files are never opened.
    for (size_t i = 0; i < sc.aEntries.size(); ++i)
        if (i == 0 || !IsEndOfStory(sc.aEntries[i]->nNextSin)) CheckEntryFiles(sc, i);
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
    CheckFile("sprinfo-global", ".\\SprInfo\\global.st");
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
