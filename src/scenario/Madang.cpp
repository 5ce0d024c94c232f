#include "scenario/Madang.h"

#include <string>

#include "common/Global.h"
#include "common/Stfile.h"
#include "platform/check.h"

// The scene list: from the start of a game until it has been played through
// or the game is torn down.
Madang* pMadangsHead = nullptr;
// The entries of the scene file being played: from its loading until it ends
// or the game is torn down.
OneSin* pOneSinHead = nullptr;

BOOL LoadMadangs(const char* szFile) {
    REQUIRE(pMadangsHead == nullptr);
    return StLoad(szFile, ReadMadangs, FreeMadangs);
}

BOOL ReadMadangs(StFile* pf) {
    Madang* pTail = StListTail(pMadangsHead);
    // A scene list that does not fit in memory gets the game's out-of-memory
    // box (StOutOfMemory), as the game shows it; not a file error.
    const StListRules rules{',', StNoMemory::Box, nullptr, nullptr};
    return StReadList<Madang>(
        pf, rules,
        [&](Madang* p, const char* szFirst, size_t nPos) {
            StGetPlace(pf, nPos, &p->place.nLine, &p->place.nColumn);
            p->nMadang = StFieldToInt(pf, szFirst);
            return StReadField(pf, p->szFileName, MAX_PATH, ",", nullptr);
        },
        [&](Madang* p) {
            pTail = StListAppend(pMadangsHead, pTail, p);
            return TRUE;
        });
}

Madang* GetMadangsHead() {
    // A scene list of only its end line loads successfully but does not meet this condition.
    REQUIRE(pMadangsHead != nullptr);
    return pMadangsHead;
}

void FreeMadangs() {
    while (pMadangsHead) {
        Madang* p = pMadangsHead;
        pMadangsHead = p->pNext;
        FreeRecord(p);
    }
}

BOOL LoadOneSins(const char* szFile) {
    StFile file;
    if (!StOpen(&file, szFile)) return FALSE;
    // Remembered before reading, as it marks where this file's entries begin. With three entries
    // present and two added before a fault, the third is the old tail and the two behind it are
    // cut off and freed.
    OneSin* pOldTail = StListTail(pOneSinHead);
    BOOL bRet = ReadOneSins(&file);
    StClose(&file);
    if (!bRet) {
        // Drop what this file added; the list is as it was.
        OneSin* p = pOldTail ? pOldTail->pNext : pOneSinHead;
        if (pOldTail)
            pOldTail->pNext = nullptr;
        else
            pOneSinHead = nullptr;
        while (p) {
            OneSin* pNext = p->pNext;
            FreeRecord(p);
            p = pNext;
        }
    }
    return bRet;
}

namespace {

// The raw line that begins at nPos, without its line end.
std::string LineAt(const StFile* pf, size_t nPos) {
    const std::string& d = pf->sData;
    size_t e = nPos;
    while (e < d.size() && d[e] != '\r' && d[e] != '\n') ++e;
    return d.substr(nPos, e - nPos);
}

// "ID,FLAG,NEXT,": the first line of an entry.
bool IsEntryHead(const std::string& s) {
    size_t i = 0;
    for (int nField = 0; nField < 3; ++nField) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
        const size_t nDigits = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        if (i == nDigits || i >= s.size() || s[i] != ',') return false;
        ++i;
    }
    return i == s.size();
}

// An entry that lacks a line reads the next entry's first line, or the end
// line, as one of its names: a fault where that line begins (nPos), naming
// the entry (its id and where it begins) and how many lines it has.
void CheckNameLine(StFile* pf, size_t nPos, const OneSin* p, int nLines) {
    const std::string sLine = LineAt(pf, nPos);
    const bool bEnd = sLine == "end.";
    if (!bEnd && !IsEntryHead(sLine)) return;
    StFaultAtPos(pf, nPos, TRUE,
                 "entry %d (line %d) has only %d of its 5 lines: %s; add the line it lacks (NULL, for no "
                 "file): an entry is its id line, then the names of its text, pictures, waves and music",
                 p->nSin, p->place.nLine, nLines,
                 bEnd ? "the end line follows them" : "this line is the first of the next entry");
}

}  // namespace

// The fields of one scene entry after its first (which began at nPos): the
// jump flag and the next scene on the first line, then one name on each of
// the four lines after it (the last line end is left to the list reader).
static BOOL ReadOneSinFields(StFile* pf, OneSin* p, const char* szFirst, size_t nPos) {
    char szBuf[ST_TOKEN];
    StGetPlace(pf, nPos, &p->place.nLine, &p->place.nColumn);
    p->nSin = StFieldToInt(pf, szFirst);
    if (!StReadField(pf, szBuf, ST_TOKEN, ",", nullptr)) return FALSE;
    p->bJump = StFieldToInt(pf, szBuf);
    if (!StReadField(pf, szBuf, ST_TOKEN, ",", nullptr)) return FALSE;
    p->nNextSin = StFieldToInt(pf, szBuf);
    char* const aszNames[] = {p->szDoc, p->szSprInfo, p->szWaveInfo, p->szMusic};
    for (int k = 0; k < 4; ++k) {
        StSkipLineEnd(pf);
        StGetPlace(pf, pf->nPos, &p->aNamePlace[k].nLine, &p->aNamePlace[k].nColumn);
        CheckNameLine(pf, pf->nPos, p, k + 1);
        if (!StReadField(pf, aszNames[k], MAX_PATH, ",", nullptr)) return FALSE;
    }
    return TRUE;
}

BOOL ReadOneSins(StFile* pf) {
    OneSin* pTail = StListTail(pOneSinHead);
    // A scene file that does not fit in memory is a file error at the
    // reader's place, as the game reports it; not the out-of-memory box.
    const StListRules rules{',', StNoMemory::Error, "the scene file lists no entries before its end line",
                            nullptr};
    return StReadList<OneSin>(
        pf, rules,
        [&](OneSin* p, const char* szFirst, size_t nPos) { return ReadOneSinFields(pf, p, szFirst, nPos); },
        [&](OneSin* p) {
            pTail = StListAppend(pOneSinHead, pTail, p);
            return TRUE;
        });
}

OneSin* GetOneSinHead() {
    REQUIRE(pOneSinHead != nullptr);
    return pOneSinHead;
}

void FreeOneSins() {
    while (pOneSinHead) {
        OneSin* p = pOneSinHead;
        pOneSinHead = p->pNext;
        FreeRecord(p);
    }
}
