// The checkers of the files a story names, by kind, for morivel --check.
#pragma once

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
// files name.
void CheckFile(const char* szKind, const char* szName);
// A new check starts with no file checked.
void CheckForgetFiles();
