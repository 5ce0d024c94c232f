#include "scenario/Choice.h"

#include <cstdio>
#include <cstring>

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
        if (p->szCh[0] == '\n' && StIsCheckMode()) {
            FreeRecord(p);
            StTextRunsOn(pf, ';');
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
