#include "sound/Sndfinfo.h"

#include <cstring>

#include "common/Global.h"
#include "common/Stfile.h"
#include "platform/check.h"

// The wave info list of the entry being activated: filled and freed within
// one LoadWaves.
WaveInfo* pWaveInfoHead = nullptr;

BOOL LoadWaveInfo(const char* szFile) {
    REQUIRE(pWaveInfoHead == nullptr);
    return StLoad(szFile, ReadWaveInfo, FreeWaveInfo);
}

BOOL ReadWaveInfo(StFile* pf) {
    WaveInfo* pTail = StListTail(pWaveInfoHead);
    // A wave info file that does not fit in memory is a file error at the
    // reader's place, as the game reports it; not the out-of-memory box.
    const StListRules rules{',', StNoMemory::Error, "the wave info file lists no entries before its end line",
                            nullptr};
    return StReadList<WaveInfo>(
        pf, rules,
        [&](WaveInfo* p, const char* szFirst, size_t) {
            if (IsNull(szFirst)) {
                std::strcpy(p->szFileName, "NULL");  // a step without sound
                return TRUE;
            }
            p->nParam = StFieldToInt(pf, szFirst);
            StGetPlace(pf, pf->nPos, &p->nLine, &p->nColumn);
            return StReadField(pf, p->szFileName, MAX_PATH, ",", nullptr);
        },
        [&](WaveInfo* p) {
            pTail = StListAppend(pWaveInfoHead, pTail, p);
            return TRUE;
        });
}

void FreeWaveInfo() {
    while (pWaveInfoHead) {
        // The head moves on before the record goes, so a second call finds an empty list.
        WaveInfo* p = pWaveInfoHead;
        pWaveInfoHead = p->pNext;
        FreeRecord(p);
    }
}

WaveInfo* GetWaveInfoHead() {
    REQUIRE(pWaveInfoHead != nullptr);
    return pWaveInfoHead;
}
