// The one reader of the ".st" scenario files, and the one place where every
// reader reports a problem (where the reports go, and the check mode, are
// set through Sthooks). A file is read as the game's text mode reads it:
// a CR LF pair arrives as one LF, a Ctrl-Z byte (0x1A) ends the data, and at
// the end of the data a read delivers nothing and leaves its destination
// unchanged. Messages name the file as written and the place in the raw file
// as FILE:LINE:COLUMN (both from 1, the column counted in bytes).
#pragma once
#include <string>

#include "common/Global.h"
#include "platform/types.h"

inline constexpr int ST_TOKEN = MAX_PATH;  // token buffers: 259 bytes and the NUL

// One open scenario file. Readers pass it around; only Stfile touches it.
struct StFile {
    std::string sName;  // the name as written (CP949)
    std::string sPath;  // the path opened or tried (UTF-8)
    std::string sData;  // the raw bytes of the file
    size_t nPos = 0;    // offset of the next raw byte
    // Last place computed, so that places found going forward cost little.
    mutable size_t nPlacePos = 0, nPlaceLineStart = 0;
    mutable int nPlaceLine = 1;
    // Check mode: a break of the grammar has been reported; the field
    // readers then stop at once instead of reporting its consequences.
    bool bBroken = false;
    // Play: the file's first fault has been noted (see StFaultAtPos).
    bool bFaultNoted = false;
};

// Opens szName through the story-path resolver and reads it whole. A missing
// or unreadable file is reported (with the path tried) and gives FALSE; a file
// found only by an encoding or case fallback gives a warning.
BOOL StOpen(StFile* pf, const char* szName);
void StClose(StFile* pf);
// A whole load: open szName, read it with pfnRead, close it; when the read
// fails, pfnFree empties what it built. The reader's result.
BOOL StLoad(const char* szName, BOOL (*pfnRead)(StFile*), void (*pfnFree)());
// For a file named by a story that is not read here (a bitmap, a wave, a
// MIDI file): resolves it and reports as StOpen does; TRUE when it exists.
BOOL StFileExists(const char* szName);
// What a name that names no file may have wrong, to end its report with:
// "; the name starts with a blank", a path on a drive ("C:\...") with the
// name relative to the story folder when that finds the file, or "".
std::string StMissingNameHint(const char* szName);

// Reads cb (1 or 2) bytes in text mode into pDst; returns how many it
// delivered (0 at the end of the data, pDst then untouched). A CR that ends
// the bytes taken looks at the next byte: CR LF delivers one LF if nothing
// was delivered yet, otherwise the CR is dropped and the LF stays for the next
// read; any other byte stays in the file and the CR is delivered.
int StRead(StFile* pf, char* pDst, int cb);
// Steps the raw position back one byte (after a lead byte of CP949).
void StStepBack(StFile* pf);
// The two-byte read that skips a record's line end (CR LF). On a bare LF it
// swallows the first byte of the next line, as stored files expect.
void StSkipLineEnd(StFile* pf);
// Reads one character: a byte, or a lead byte of 0x80 or above with its
// trail byte. szCh gets it NUL-terminated (at least 3 bytes). FALSE at the
// end of the data (nothing reported, szCh untouched).
BOOL StReadChar(StFile* pf, char* szCh);

// Reads a field byte by byte into pBuf (cbBuf bytes with the NUL) up to a
// byte of szTerms, which is not stored; *pchTerm (optional) receives it.
// Reports and returns FALSE when the data ends first ("file ends before its
// end line") or when the field does not fit ("field longer than N bytes").
BOOL StReadField(StFile* pf, char* pBuf, int cbBuf, const char* szTerms, char* pchTerm);
// The first field of a record, ended by chTerm. A '.' ends the part that
// counts: when that part is exactly "end", *pbEnd is TRUE and the end line has
// been read; otherwise the rest up to chTerm is read and dropped.
BOOL StReadFirstField(StFile* pf, char* pBuf, int cbBuf, char chTerm, BOOL* pbEnd);
// A text read character by character met a line end before chTerm: a
// fault at the line end (see StFaultAtPos). TRUE when the read stops there
// (check mode); in play the text goes on over the line end.
BOOL StTextRunsOn(StFile* pf, char chTerm);
// A fault of the file's grammar or bytes at a raw offset, which the game
// reads past. The check reports it as an error (bBreak: and the file's
// field readers stop after it). Play notes the file's first fault and reads
// on as the game reads; a later error about the file is then told as that
// fault, at its place, as the check tells it (Sthooks). Every fault the
// readers find goes through here, also those of a line end in a field, a
// stray byte after a record, an end line spelled otherwise, bare LF line
// ends and a byte-order mark.
void StFaultAtPos(StFile* pf, size_t nPos, BOOL bBreak, const char* szFmt, ...)
    __attribute__((format(printf, 4, 5)));
// Reports that the data ended before szWhat (e.g. "its end line \"end.\""),
// at the place where it ended, naming a Ctrl-Z that cut it short.
void StReportEnded(const StFile* pf, const char* szWhat);
// Called by a reader at its end line or end mark: warns about bytes after it
// (other than blanks, line ends and what a Ctrl-Z cuts off). szWhat names
// the mark, e.g. "the end line".
void StEndReached(StFile* pf, const char* szWhat);

// Decimal conversion: leading white space, an optional sign, digits up to the
// first non-digit; 0 without digits; saturates instead of overflowing.
int StToInt(const char* sz);
// StToInt of the field just read; in check mode a field that is no number
// (read as 0) or has bytes after its digits (ignored) is a warning there.
int StFieldToInt(const StFile* pf, const char* sz);

// Where the reader stands, and where a raw offset lies, for messages.
void StGetPlace(const StFile* pf, size_t nPos, int* pnLine, int* pnColumn);
// The first line end that is a bare LF: FALSE when there is none.
BOOL StFindBareLf(const StFile* pf, int* pnLine, int* pnColumn, int* pnCount);

// Where a record or a field stands, for messages.
struct StPlace {
    int nLine, nColumn;
};
// The byte-order mark the file starts with: 8 for UTF-8, 16 for UTF-16, 0 for none.
int StByteOrderMark(const StFile* pf);

// Problems go to the sink of Sthooks (by default an error ends the game).
// Report at the reader's position, at a raw offset, or at a given place
// (szFile as written, CP949; nLine 0 for no place). Format arguments are
// UTF-8. Errors on a file with bare LF line ends say so.
void StError(const StFile* pf, const char* szFmt, ...) __attribute__((format(printf, 2, 3)));
void StErrorAtPos(const StFile* pf, size_t nPos, const char* szFmt, ...)
    __attribute__((format(printf, 3, 4)));
void StWarningAtPos(const StFile* pf, size_t nPos, const char* szFmt, ...)
    __attribute__((format(printf, 3, 4)));
void StReportAt(const char* szFile, int nLine, int nColumn, BOOL bWarning, const char* szFmt, ...)
    __attribute__((format(printf, 5, 6)));
// Exhausted memory where the game shows the out-of-memory box ("Out of
// Memory", flagged bOutOfMemory). Where the game reports it as a file error
// instead, readers use StError(pf, "out of memory"); both are part of the
// files' behaviour, so neither stands in for the other.
void StOutOfMemory(const StFile* pf);

// Record lists of the readers: the last record, found by walking from the
// head once per load, and appending after it. Readers keep the tail they get
// back, so a long file costs one walk, not one per record.
template <typename T>
T* StListTail(T* pHead) {
    while (pHead && pHead->pNext) pHead = pHead->pNext;
    return pHead;
}
template <typename T>
T* StListAppend(T*& pHead, T* pTail, T* p) {
    p->pNext = nullptr;
    if (pTail)
        pTail->pNext = p;
    else
        pHead = p;
    return p;
}

// How a list reader reports a record it cannot allocate: with the game's
// out-of-memory box (StOutOfMemory), or as an error at the reader's place
// (StError "out of memory"). Each reader keeps the one the game uses there.
enum class StNoMemory { Box, Error };

// The shape of one record list file, for StReadList.
struct StListRules {
    char chTerm;              // ends each record's first field
    StNoMemory noMemory;      // how a failed allocation is reported
    const char* szNoRecords;  // error at an end line that follows no record; NULL: allowed
    StPlace* pEndPlace;       // optional: receives where the end line stands
};

// At the end line of a list of nRead records that began at nEndPos: the
// rules' checks and the warning about bytes after it. The list's result.
BOOL StListEnded(StFile* pf, size_t nEndPos, int nRead, const StListRules& rules);
// A record that could not be allocated, reported as the rules say.
void StListNoMemory(StFile* pf, const StListRules& rules);

// Reads the records of a list file up to its end line "end.". Each record is
// allocated zeroed, its first field read; at the end line the record is
// dropped and StListEnded decides. Otherwise readRest(p, szFirst, nPos)
// reads the record's other fields (nPos: where its first field began), the
// line end is skipped and append(p) takes the record into its list. A FALSE
// from readRest frees the record; one from append (the record already listed)
// ends the read. FALSE whenever something has been reported.
template <typename T, typename ReadRest, typename Append>
BOOL StReadList(StFile* pf, const StListRules& rules, ReadRest readRest, Append append) {
    char szFirst[ST_TOKEN];
    int nRead = 0;
    for (;;) {
        const size_t nRecordPos = pf->nPos;
        T* p = static_cast<T*>(AllocRecord(sizeof(T)));
        if (!p) {
            StListNoMemory(pf, rules);
            return FALSE;
        }
        BOOL bEnd;
        if (!StReadFirstField(pf, szFirst, ST_TOKEN, rules.chTerm, &bEnd)) {
            FreeRecord(p);
            return FALSE;
        }
        if (bEnd) {
            FreeRecord(p);
            return StListEnded(pf, nRecordPos, nRead, rules);
        }
        if (!readRest(p, szFirst, nRecordPos)) {
            FreeRecord(p);
            return FALSE;
        }
        StSkipLineEnd(pf);
        ++nRead;
        if (!append(p)) return FALSE;
    }
}
