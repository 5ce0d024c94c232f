// What the check mode, the tests and the fuzz harness set around the ".st"
// reader: where its reports go, whether it reads as the check does, the
// places of the records it read, and the place that named the file being
// read. The reader itself (Stfile) reads them.
#pragma once
#include <vector>

#include "common/Stfile.h"
#include "platform/types.h"

// Problems. A diagnostic goes to the sink: by default an error ends the game
// through FatalError (out of memory through OutOfMemory("Out of Memory")) and
// a warning is dropped; the check mode and tests install their own. The
// default shows an error about a file whose first fault was noted as that
// fault: the line the check gives for the file, not where the reader gave up.
struct StDiag {
    const char* szFile;  // the name as written, in UTF-8
    int nLine, nColumn;  // 0 when the problem has no place in the file
    BOOL bWarning;
    BOOL bOutOfMemory;
    const char* szMessage;  // UTF-8
    const char* szText;     // "FILE:LINE:COLUMN: error: MESSAGE" (or "FILE: error: ...")
};
using StSink = void (*)(const StDiag* pDiag);
void StSetSink(StSink pfnSink);  // NULL restores the default
StSink StGetSink();              // the sink set, or NULL for the default
// Hands a diagnostic to the sink (Stfile's reports all end here).
void StDeliver(const StDiag* pDiag);
// Play: the first fault found in a file (by the name as written, UTF-8),
// kept until the file is opened again; StForgetFault (szName CP949) then
// drops it. Check mode reports faults instead of noting them.
void StNoteFault(const StDiag* pDiag);
void StForgetFault(const char* szName);
// Check mode: when a file is opened, bare LF line ends and a byte-order mark
// are errors; a field that runs past the end of its line, bytes between a
// record's last terminator and its line end, and an end line in the wrong
// case are reported where they stand, and that file's reading stops there.
// Out of check mode the same faults are noted (StFaultAtPos), not reported.
void StSetCheckMode(BOOL bOn);
BOOL StIsCheckMode();
// Check mode: where each record read began (the place of its first field,
// end lines left out), in reading order, so that a check can point at the
// n-th record of the file it just loaded.
const std::vector<StPlace>& StRecordPlaces();
// The place of every field of those records, record by record.
const std::vector<std::vector<StPlace>>& StFieldPlaces();
void StClearRecordPlaces();
// Noted by the reader in check mode: a record begins at place (its first
// field's), or a further field of the last record stands there.
void StNoteRecordPlace(const StPlace& place);
void StNoteFieldPlace(const StPlace& place);
// Check mode: the place that named the file now being checked (szFile NULL:
// none). A missing file, or one found only by a fallback, is reported there.
void StSetReferrer(const char* szFile, int nLine, int nColumn);
// A report on a named file as a whole: at that place as '"NAME" WHAT' (the
// name in UTF-8), or, with none, at the file itself without a place.
void StReportNamed(const char* szName, BOOL bWarning, const char* szWhat);
// That place: its file ("" when none) and line and column.
const char* StGetReferrer(int* pnLine, int* pnColumn);
// Text bytes in [nBegin, nEnd) of the raw file that are not CP949 text:
// UTF-8 (with the command that converts it) or a byte sequence that is no
// CP949 character, a fault at its place (StFaultAtPos; the reading goes
// on). TRUE when clean.
BOOL StCheckText(StFile* pf, size_t nBegin, size_t nEnd);
