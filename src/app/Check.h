// morivel --check: reads the whole story in the current directory with the
// game's own readers, in check mode (problems collected, never the fatal
// path), and prints every problem as "FILE:LINE:COLUMN: error: MESSAGE" (or
// "warning:"; "FILE: ..." when it has no place) to stdout, then a summary.
#pragma once

int RunCheck();  // 0 when no error was found, 1 otherwise

// The files a story names are checked by kind. Check itself uses "doc",
// "sprinfo", "waveinfo" and "music" for the four names of a scene entry, and
// "wave" for the files a wave info file names. A kind without a checker only
// has to exist. A module registers its reader (replacing any earlier one)
// before RunCheck runs, e.g. from a static initializer of its own file; the
// checker reports through Stfile (StReportAt, or the readers themselves).
// Returns the checker it replaced (NULL: none).
using CheckFileFn = void (*)(const char* szName);
CheckFileFn CheckRegisterFileKind(const char* szKind, CheckFileFn pfnCheck);
// Checks one named file of a kind, once per kind and name for a whole run;
// "NULL" is skipped. Checkers call it for the files their files name.
void CheckFile(const char* szKind, const char* szName);
