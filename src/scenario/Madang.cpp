/*
 * Keeps two linked lists, the scene files and the entries of a scene, both read record by record
 * until an end line. A record is linked only once all its fields are read, so a reader frees the
 * unfinished one itself and leaves the finished ones to its caller. The loaders differ on failure:
 * LoadMadangs starts from an empty list and gives StLoad FreeMadangs for the cleanup, while
 * LoadOneSins may append to existing entries and takes back only its own.
 */
#include "scenario/Madang.h"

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
    char szBuf[ST_TOKEN];
    Madang* pTail = StListTail(pMadangsHead);
    for (;;) {
        Madang* p = static_cast<Madang*>(AllocRecord(sizeof(Madang)));
        if (!p) {
            StOutOfMemory(pf);
            return FALSE;
        }
        BOOL bEnd;
        if (!StReadFirstField(pf, szBuf, ST_TOKEN, ',', &bEnd)) {
            FreeRecord(p);
            return FALSE;
        }
        if (bEnd) {
            FreeRecord(p);
            StEndReached(pf, "the end line");
            return TRUE;
        }
        p->nMadang = StFieldToInt(pf, szBuf);
        if (!StReadField(pf, p->szFileName, MAX_PATH, ",", nullptr)) {
            FreeRecord(p);
            return FALSE;
        }
        StSkipLineEnd(pf);
        pTail = StListAppend(pMadangsHead, pTail, p);
    }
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

BOOL ReadOneSins(StFile* pf) {
    char szBuf[ST_TOKEN];
    OneSin* pTail = StListTail(pOneSinHead);
    int nRead = 0;
    for (;;) {
        // Taken before the first field is read, so that the error for a file without entries
        // points at where its end line was looked for.
        size_t nEntryPos = pf->nPos;
        OneSin* p = static_cast<OneSin*>(AllocRecord(sizeof(OneSin)));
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
            // Counts this file's entries alone; the list itself may already hold earlier ones.
            if (nRead == 0) {
                StErrorAtPos(pf, nEntryPos, "the scene file lists no entries before its end line");
                return FALSE;
            }
            StEndReached(pf, "the end line");
            return TRUE;
        }
        p->nSin = StFieldToInt(pf, szBuf);
        // After the first failed read bOk stays false and the && skips the remaining reads, so one
        // cleanup below serves them all.
        BOOL bOk = StReadField(pf, szBuf, ST_TOKEN, ",", nullptr);
        if (bOk) p->bJump = StFieldToInt(pf, szBuf);
        bOk = bOk && StReadField(pf, szBuf, ST_TOKEN, ",", nullptr);
        if (bOk) {
            p->nNextSin = StFieldToInt(pf, szBuf);
            StSkipLineEnd(pf);
        }
        // The order is that of the file: after the line with the three numbers come these four
        // names, each read straight into the record and followed by its own line end.
        char* aszNames[] = {p->szDoc, p->szSprInfo, p->szWaveInfo, p->szMusic};
        for (char* szName : aszNames) {
            bOk = bOk && StReadField(pf, szName, MAX_PATH, ",", nullptr);
            if (bOk) StSkipLineEnd(pf);
        }
        if (!bOk) {
            FreeRecord(p);
            return FALSE;
        }
        pTail = StListAppend(pOneSinHead, pTail, p);
        ++nRead;
    }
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
