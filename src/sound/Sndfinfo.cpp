/*
 * Turns a wave info file into a singly linked list, one record per line in file order.
 * LoadWaveInfo hands the reader and the freeing function to StLoad; ReadWaveInfo appends to the
 * shared head pWaveInfoHead, and GetWaveInfoHead then gives out that head. The list must be
 * released with FreeWaveInfo before the next load, which insists on an empty one.
 */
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
    char szBuf[ST_TOKEN];
    WaveInfo* pTail = StListTail(pWaveInfoHead);
    int nRead = 0;
    for (;;) {
        size_t nLinePos = pf->nPos;
        // The record is made before the line is known to be an entry, so until StListAppend takes
        // it over each exit must free it.
        WaveInfo* p = static_cast<WaveInfo*>(AllocRecord(sizeof(WaveInfo)));
        if (!p) {
            StError(pf, "out of memory");
            return FALSE;
        }
        BOOL bEnd;
        if (!StReadFirstField(pf, szBuf, ST_TOKEN, ',', &bEnd)) {
            FreeRecord(p);
            return FALSE;
        }
        if (bEnd) {
            FreeRecord(p);
            if (nRead == 0) {
                StErrorAtPos(pf, nLinePos,
                             "the wave info file lists no entries before its end line");
                return FALSE;
            }
            StEndReached(pf, "the end line");
            return TRUE;
        }
        if (IsNull(szBuf)) {
            std::strcpy(p->szFileName, "NULL");  // a step without sound
        } else {
            p->nParam = StFieldToInt(pf, szBuf);
            // Taken before the name is read, while the position still stands at its start.
            StGetPlace(pf, pf->nPos, &p->nLine, &p->nColumn);
            if (!StReadField(pf, p->szFileName, MAX_PATH, ",", nullptr)) {
                FreeRecord(p);
                return FALSE;
            }
        }
        StSkipLineEnd(pf);
        pTail = StListAppend(pWaveInfoHead, pTail, p);
        ++nRead;
    }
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
