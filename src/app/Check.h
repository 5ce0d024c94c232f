// morivel --check: reads the whole story in the current directory with the
// game's own readers, in check mode (problems collected, never the fatal
// path), and prints every problem as "FILE:LINE:COLUMN: error: MESSAGE" (or
// "warning:"; "FILE: ..." when it has no place) to stdout, then a summary.
#pragma once

#include <string>

#include "platform/types.h"

// 0 when no error was found (nor, with bWarningsAreErrors, a warning), 1 otherwise.
int RunCheck(BOOL bWarningsAreErrors = FALSE);
// Whether the current folder holds a story (its scene list or its global
// sprite file); otherwise *psMessage says so and how to name the right one.
BOOL StoryFolderHolds(std::string* psMessage);
