// morivel --check: reads the whole story in the current directory with the
// game's own readers, in check mode (problems collected, never the fatal
// path), and prints every problem as "FILE:LINE:COLUMN: error: MESSAGE" (or
// "warning:"; "FILE: ..." when it has no place) to stdout, then a summary.
#pragma once

int RunCheck();  // 0 when no error was found, 1 otherwise
