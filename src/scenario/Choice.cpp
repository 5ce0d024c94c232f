#include "scenario/Choice.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/Global.h"
#include "common/Stfile.h"
#include "common/Sthooks.h"
#include "platform/check.h"

// The choice blocks of the scene file being played: loaded with it, freed
// when it ends or the game is torn down.
Choice* pChoiceHead = nullptr;

namespace {

constexpr int kTargetToken = 12;  // a target id holds at most 11 bytes

void FreeChoiceChars(ChoiceChar* p) {
    while (p) {
        ChoiceChar* pNext = p->pNext;
        FreeRecord(p);
        p = pNext;
    }
}

void FreeChoiceItems(ChoiceItem* p) {
    while (p) {
        ChoiceItem* pNext = p->pNext;
        FreeChoiceChars(p->pCharHead);
        FreeRecord(p);
        p = pNext;
    }
}

// The lines of a raw file (CR LF or LF ends), each with its offset.
std::vector<std::pair<std::string, size_t>> RawLines(const StFile* pf) {
    std::vector<std::pair<std::string, size_t>> a;
    const std::string& d = pf->sData;
    size_t n = 0;
    while (n < d.size()) {
        size_t e = d.find('\n', n);
        if (e == std::string::npos) e = d.size();
        size_t k = e > n && d[e - 1] == '\r' ? e - 1 : e;
        a.push_back({d.substr(n, k - n), n});
        n = e + 1;
    }
    return a;
}

// "TEXT;NUMBER;" with the number's offset in the line (npos: not such a line).
size_t TargetField(const std::string& s) {
    if (s.size() < 3 || s.back() != ';') return std::string::npos;
    size_t k = s.size() - 1;
    while (k > 0 && std::isdigit((unsigned char)s[k - 1])) --k;
    if (k > 0 && (s[k - 1] == '-' || s[k - 1] == '+')) --k;
    if (k == s.size() - 1 || k == 0 || s[k - 1] != ';') return std::string::npos;
    return k;
}

bool IsEndLine(const std::string& s) { return s.compare(0, 4, "end.") == 0; }

// "NUMBER;NUMBER;": a block's header (an option whose text is a number looks
// the same).
bool IsHeaderLine(const std::string& s) {
    if (TargetField(s) == std::string::npos) return false;
    size_t k = 0;
    while (k < s.size() && std::isspace((unsigned char)s[k])) ++k;
    if (k < s.size() && (s[k] == '-' || s[k] == '+')) ++k;
    const size_t nDigits = k;
    while (k < s.size() && std::isdigit((unsigned char)s[k])) ++k;
    return k > nDigits && s[k] == ';';
}

using RawLineList = std::vector<std::pair<std::string, size_t>>;

// Whether the blocks from line i on are well formed up to the end line, each
// header followed by as many option lines as it announces.
bool BlocksWellFormedFrom(const RawLineList& aLines, size_t i) {
    while (i < aLines.size()) {
        if (IsEndLine(aLines[i].first)) return true;
        if (!IsHeaderLine(aLines[i].first)) return false;
        const int nItem = StToInt(aLines[i].first.c_str() + TargetField(aLines[i].first));
        for (int j = 1; j <= nItem; ++j) {
            const size_t k = i + size_t(j);
            if (k >= aLines.size() || IsEndLine(aLines[k].first) || TargetField(aLines[k].first) == std::string::npos)
                return false;
        }
        i += size_t(nItem > 0 ? nItem : 0) + 1;
    }
    return false;
}

// A choice file whose blocks announce more or fewer options than they list
// sends the reader past its end line or reads an option as a header. Where a
// block's count does not fit the lines after it, but another count would
// make the rest of the file well formed, that block is a fault at its
// count (StFaultAtPos, a break). FALSE when it is one.
bool CheckChoiceCounts(StFile* pf) {
    const RawLineList aLines = RawLines(pf);
    size_t i = 0;
    while (i < aLines.size() && !IsEndLine(aLines[i].first)) {
        const std::string& sHead = aLines[i].first;
        if (!IsHeaderLine(sHead)) return true;  // not a header: the reader says what
        const size_t nCount = TargetField(sHead);
        const int nItem = StToInt(sHead.c_str() + nCount);
        const size_t nItems = size_t(nItem > 0 ? nItem : 0);
        bool bFits = true;
        for (size_t j = 1; j <= nItems && bFits; ++j)
            bFits = i + j < aLines.size() && !IsEndLine(aLines[i + j].first) &&
                    TargetField(aLines[i + j].first) != std::string::npos;
        const size_t nNext = i + 1 + nItems;
        if (bFits && nNext < aLines.size() && (IsEndLine(aLines[nNext].first) || IsHeaderLine(aLines[nNext].first))) {
            i = nNext;
            continue;
        }
        for (size_t k = 0; i + 1 + k < aLines.size(); ++k) {
            const std::string& s = aLines[i + 1 + k].first;
            if (IsEndLine(s) || (IsHeaderLine(s) && BlocksWellFormedFrom(aLines, i + 1 + k))) {
                if (k == nItems) return true;
                const std::string sEntry = sHead.substr(0, sHead.find(';'));
                StFaultAtPos(pf, aLines[i].second + nCount, TRUE,
                             "the choice of entry %s announces %d option%s, but %zu option line%s follow%s: "
                             "write %zu here, or add or remove option lines",
                             sEntry.c_str(), nItem, nItem == 1 ? "" : "s", k, k == 1 ? "" : "s",
                             k == 1 ? "s" : "", k);
                return false;
            }
            if (TargetField(s) == std::string::npos) break;
        }
        return true;
    }
    return true;
}

}  // namespace

void ChoiceFileName(int nIndex, char* szOut) {
    std::snprintf(szOut, MAX_PATH, ".\\Choice\\m%d.st", nIndex + 1);
}

BOOL LoadChoices(const char* szFile) {
    REQUIRE(pChoiceHead == nullptr);
    if (IsNull(szFile)) return TRUE;
    return StLoad(szFile, ReadChoices, FreeChoices);
}

BOOL ReadChoices(StFile* pf) {
    // Text that is not CP949, or a count that disagrees with its options,
    // derails the reading further on: found first, where they stand.
    StCheckText(pf, 0, pf->sData.size());
    if (!pf->bBroken) CheckChoiceCounts(pf);
    Choice* pTail = StListTail(pChoiceHead);
    // A choice file that does not fit in memory is a file error at the
    // reader's place, as the game reports it; not the out-of-memory box.
    const StListRules rules{';', StNoMemory::Error, nullptr, nullptr};
    return StReadList<Choice>(
        pf, rules,
        [&](Choice* p, const char* szFirst, size_t) {
            char szBuf[ST_TOKEN];
            p->nSin = StFieldToInt(pf, szFirst);
            if (!StReadField(pf, szBuf, ST_TOKEN, ";", nullptr)) return FALSE;
            p->nItem = StFieldToInt(pf, szBuf);
            return TRUE;
        },
        [&](Choice* p) {
            // Listed before its options are read, so that whatever fails
            // there is freed with the list.
            p->pItemHead = nullptr;
            pTail = StListAppend(pChoiceHead, pTail, p);
            return ReadChoiceItems(pf, p->nItem, &p->pItemHead);
        });
}

BOOL ReadChoiceItems(StFile* pf, int nItem, ChoiceItem** ppHead) {
    char szId[kTargetToken];
    ChoiceItem* pTail = StListTail(*ppHead);
    // An option such as "Go;12;" becomes the characters G and o, then nNextSin 12. A count of 0 or
    // less reads nothing and succeeds.
    for (int i = 0; i < nItem; ++i) {
        ChoiceItem* p = static_cast<ChoiceItem*>(AllocRecord(sizeof(ChoiceItem)));
        if (!p) {
            // A file error, as for the choice block itself (see ReadChoices).
            StError(pf, "out of memory");
            return FALSE;
        }
        // In the list at once, so that whatever fails below is freed with it.
        pTail = StListAppend(*ppHead, pTail, p);
        if (!ReadChoiceChars(pf, &p->pCharHead)) return FALSE;
        if (!StReadField(pf, szId, kTargetToken, ";", nullptr)) return FALSE;
        p->nNextSin = StFieldToInt(pf, szId);
        StSkipLineEnd(pf);
    }
    return TRUE;
}

BOOL ReadChoiceChars(StFile* pf, ChoiceChar** ppHead) {
    ChoiceChar* pTail = StListTail(*ppHead);
    if (pf->bBroken) return FALSE;
    for (;;) {
        ChoiceChar* p = static_cast<ChoiceChar*>(AllocRecord(sizeof(ChoiceChar)));
        if (!p) {
            // A file error, as for the choice block itself (see ReadChoices).
            StError(pf, "out of memory");
            return FALSE;
        }
        if (!StReadChar(pf, p->szCh)) {
            FreeRecord(p);
            StReportEnded(pf, "its end line \"end.\"");
            return FALSE;
        }
        if (std::strcmp(p->szCh, ";") == 0) {
            FreeRecord(p);
            return TRUE;
        }
        if (p->szCh[0] == '\n' && StTextRunsOn(pf, ';')) {
            FreeRecord(p);
            return FALSE;
        }
        pTail = StListAppend(*ppHead, pTail, p);
    }
}

Choice* GetChoiceHead() {
    REQUIRE(pChoiceHead != nullptr);
    return pChoiceHead;
}

void FreeChoices() {
    while (pChoiceHead) {
        Choice* p = pChoiceHead;
        pChoiceHead = p->pNext;
        FreeChoiceItems(p->pItemHead);
        FreeRecord(p);
    }
}
