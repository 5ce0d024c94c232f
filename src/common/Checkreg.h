// The checkers of the files a story names, by kind, for morivel --check.
#pragma once
#include "platform/types.h"

// Check uses "doc", "sprinfo", "waveinfo" and "music" for the four names of a
// scene entry, and "wave" for the files a wave info file names. A kind
// without a checker only has to exist. A module registers its reader
// (replacing any earlier one) before the check runs, e.g. from a static
// initializer of its own file; the checker reports through Stfile
// (StReportAt, or the readers themselves). Returns the checker it replaced
// (NULL: none).
using CheckFileFn = void (*)(const char* szName);
CheckFileFn CheckRegisterFileKind(const char* szKind, CheckFileFn pfnCheck);
// Checks one named file of a kind, once per kind and name until the files
// are forgotten; "NULL" is skipped. Checkers call it for the files their
// files name. szFrom (with its line and column) is where the name stands:
// problems of the file as a whole (missing, not a wave...) are reported
// there; NULL for a file the story does not name.
void CheckFile(const char* szKind, const char* szName, const char* szFrom = nullptr, int nLine = 0,
               int nColumn = 0);
// A checker's report on the named file as a whole: at the referrer as
// '"NAME" MESSAGE', or at the file itself without a place. UTF-8 arguments.
void CheckReportFile(const char* szName, BOOL bWarning, const char* szFmt, ...)
    __attribute__((format(printf, 3, 4)));
// A checker tells how many steps a file holds (pictures of a sprite list,
// waves of a wave list, pieces of a text); -1: unknown or unreadable.
void CheckNoteCount(const char* szKind, const char* szName, int nCount);
int CheckCount(const char* szKind, const char* szName);
// A new check starts with no file checked.
void CheckForgetFiles();
