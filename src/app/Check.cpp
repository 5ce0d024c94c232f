#include "app/Check.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/Checkreg.h"
#include "common/Global.h"
#include "common/Stfile.h"
#include "game/Gameproc.h"
#include "platform/cp949.h"
#include "platform/path.h"
#include "scenario/Choice.h"
#include "scenario/Madang.h"
#include "scenario/Textread.h"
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

void CheckDoc(const char* szName) {
    LoadDoc(szName);
    FreeDocs();
}

void CheckWaveInfo(const char* szName) {
    std::vector<std::string> asWaves;
    if (LoadWaveInfo(szName)) {
        for (WaveInfo* p = pWaveInfoHead; p; p = p->pNext) asWaves.push_back(p->szFileName);
    }
    FreeWaveInfo();  // before the waves, whose checker may build wave lists of its own
    for (const std::string& s : asWaves) CheckFile("wave", s.c_str());
}

// Documents and wave info files are read by the scenario and sound readers.
const bool bOwnKindsRegistered =
    (CheckRegisterFileKind("doc", CheckDoc), CheckRegisterFileKind("waveinfo", CheckWaveInfo), true);

bool IsEndOfStory(int nSin) { return nSin == SIN_END_MADANG || nSin == SIN_END_GAME; }

std::string Utf8(const char* sz) { return Cp949ToUtf8(sz); }

StPlace PlaceAt(const std::vector<StPlace>& aPlaces, size_t i) {
    return i < aPlaces.size() ? aPlaces[i] : StPlace{0, 0};
}

// One scene file with its choice blocks (pChoiceHead; szChoice NULL when its
// choice file is missing): targets, choices and which entries a play reaches.
void CheckEntries(const char* szScene, const std::vector<StPlace>& aEntryPlaces,
                  const char* szChoice, const std::vector<StPlace>& aBlockPlaces) {
    std::vector<OneSin*> aEntries;
    for (OneSin* p = pOneSinHead; p; p = p->pNext) aEntries.push_back(p);
    const size_t n = aEntries.size();
    auto HasId = [&](int nSin) {
        for (OneSin* p : aEntries)
            if (p->nSin == nSin) return true;
        return false;
    };
    // The event machine's lookup: the first entry whose id is not less.
    auto Lookup = [&](int nTarget) -> int {
        for (size_t i = 0; i < n; ++i)
            if (aEntries[i]->nSin >= nTarget) return (int)i;
        return -1;
    };
    auto BlockFor = [&](int nSin) -> Choice* {
        for (Choice* c = pChoiceHead; c; c = c->pNext)
            if (c->nSin == nSin) return c;
        return nullptr;
    };
    auto Report = [&](size_t i, BOOL bWarning, const std::string& s) {
        StPlace place = PlaceAt(aEntryPlaces, i);
        StReportAt(szScene, place.nLine, place.nColumn, bWarning, "%s", s.c_str());
    };

    // Follow the story from the first entry: an entry looked up whose next
    // id ends the scene file or the game is not shown and leads nowhere; a
    // shown entry leads to its next id, or (but the first) to its options.
    std::vector<bool> abReached(n, false);
    std::vector<size_t> aTodo;
    if (n > 0) {
        abReached[0] = true;
        aTodo.push_back(0);
    }
    while (!aTodo.empty()) {
        size_t i = aTodo.back();
        aTodo.pop_back();
        OneSin* e = aEntries[i];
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
            int j = Lookup(nTarget);
            if (j >= 0 && !abReached[(size_t)j]) {
                abReached[(size_t)j] = true;
                aTodo.push_back((size_t)j);
            }
        }
    }

    const std::string sScene = Utf8(szScene);
    for (size_t i = 0; i < n; ++i) {
        OneSin* e = aEntries[i];
        bool bMarker = i > 0 && IsEndOfStory(e->nNextSin);
        bool bChoice = i > 0 && e->bJump && !bMarker;
        if (i == 0 && e->bJump)
            Report(i, TRUE,
                   "entry " + std::to_string(e->nSin) +
                       " is the first of its scene file: its choice is never offered");
        if (bChoice && szChoice && !BlockFor(e->nSin))
            Report(i, FALSE,
                   "entry " + std::to_string(e->nSin) + " ends in a choice, but \"" +
                       Utf8(szChoice) + "\" has no block for it");
        if (!bMarker && !bChoice && !IsEndOfStory(e->nNextSin) && !HasId(e->nNextSin))
            Report(i, FALSE,
                   "entry " + std::to_string(e->nSin) + " leads to entry " +
                       std::to_string(e->nNextSin) + ", which the scene file does not have");
        // Without a readable choice file the options' targets are unknown.
        if (!abReached[i] && szChoice)
            Report(i, TRUE, "entry " + std::to_string(e->nSin) + " is never reached");
    }

    size_t k = 0;
    for (Choice* c = pChoiceHead; c; c = c->pNext, ++k) {
        StPlace place = PlaceAt(aBlockPlaces, k);
        bool bOffered = BlockFor(c->nSin) == c;
        bool bUsed = false;
        for (size_t i = 1; i < n; ++i)
            if (aEntries[i]->nSin == c->nSin && aEntries[i]->bJump &&
                !IsEndOfStory(aEntries[i]->nNextSin))
                bUsed = true;
        const std::string sEntry = std::to_string(c->nSin);
        if (!bOffered || !bUsed)
            StReportAt(szChoice, place.nLine, place.nColumn, TRUE,
                       "the choice block of entry %s is never offered%s", sEntry.c_str(),
                       bOffered ? "" : " (an earlier block has the same entry)");
        else if (c->nItem <= 0)
            StReportAt(szChoice, place.nLine, place.nColumn, FALSE,
                       "the choice of entry %s has no options", sEntry.c_str());
        int nOption = 1;
        for (ChoiceItem* it = c->pItemHead; it; it = it->pNext, ++nOption) {
            if (!IsEndOfStory(it->nNextSin) && !HasId(it->nNextSin))
                StReportAt(szChoice, place.nLine, place.nColumn, FALSE,
                           "option %d of the choice of entry %s leads to entry %d, which \"%s\" "
                           "does not have",
                           nOption, sEntry.c_str(), it->nNextSin, sScene.c_str());
        }
    }

    // An entry that only marks the end of the scene file or of the game is
    // never shown (unless it is the first), so its files are never opened.
    for (size_t i = 0; i < n; ++i) {
        OneSin* e = aEntries[i];
        if (i > 0 && IsEndOfStory(e->nNextSin)) continue;
        CheckFile("doc", e->szDoc);
        CheckFile("sprinfo", e->szSprInfo);
        CheckFile("waveinfo", e->szWaveInfo);
        CheckFile("music", e->szMusic);
    }
}

// The n-th scene file of the list (n from 0), named at listPlace.
void CheckScene(const Madang* m, int n, StPlace listPlace) {
    StClearRecordPlaces();
    BOOL bScene = LoadOneSins(m->szFileName);
    std::vector<StPlace> aEntryPlaces = StRecordPlaces();

    char szChoice[MAX_PATH];
    ChoiceFileName(n, szChoice);
    std::string sPath;
    BOOL bChoices = FALSE;
    std::vector<StPlace> aBlockPlaces;
    if (win::ResolveStoryPath(szChoice, sPath) == win::PathFound::Missing) {
        StReportAt(kSceneList, listPlace.nLine, listPlace.nColumn, FALSE,
                   "scene file %d (\"%s\") has no choice file \"%s\" (tried \"%s\")", n + 1,
                   Utf8(m->szFileName).c_str(), Utf8(szChoice).c_str(),
                   win::PathForDisplay(sPath).c_str());
    } else {
        StClearRecordPlaces();
        bChoices = LoadChoices(szChoice);
        aBlockPlaces = StRecordPlaces();
    }
    if (bScene)
        CheckEntries(m->szFileName, aEntryPlaces, bChoices ? szChoice : nullptr, aBlockPlaces);
    FreeChoices();
    FreeOneSins();
}

void CheckStory() {
    // The screen furniture and the title set come before any scene.
    CheckFile("sprinfo-global", ".\\SprInfo\\global.st");
    CheckFile("sprinfo", ".\\SprInfo\\Title.st");
    StClearRecordPlaces();
    if (!LoadMadangs(kSceneList)) return;
    std::vector<StPlace> aListPlaces = StRecordPlaces();
    if (!pMadangsHead) {
        StReportAt(kSceneList, 0, 0, FALSE, "the scene list names no scene files");
        return;
    }
    int n = 0;
    for (Madang* m = pMadangsHead; m; m = m->pNext, ++n)
        CheckScene(m, n, PlaceAt(aListPlaces, (size_t)n));
}

}  // namespace

int RunCheck() {
    aProblems.clear();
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
    std::printf("%d error%s, %d warning%s\n", nErrors, nErrors == 1 ? "" : "s", nWarnings,
                nWarnings == 1 ? "" : "s");
    std::fflush(stdout);
    CheckForgetFiles();
    return nErrors > 0 ? 1 : 0;
}
