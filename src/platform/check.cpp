/*
 * Reports a failed REQUIRE on stderr, then kills the process.
 */
#include "platform/check.h"

#include <cstdio>
#include <cstdlib>

// Flushes first, since abort need not.
void PreconditionFailed(const char* szCond, const char* szFile, int nLine) {
    std::fprintf(stderr, "%s:%d: precondition failed: %s\n", szFile, nLine, szCond);
    std::fflush(stderr);
    std::abort();
}
