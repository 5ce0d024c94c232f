// Preconditions and invariants: checked in every build. A violated one is a
// programming error: it prints the condition, file and line and aborts.
#pragma once

[[noreturn]] void PreconditionFailed(const char* szCond, const char* szFile, int nLine);

#define REQUIRE(cond) \
    ((cond) ? (void)0 : PreconditionFailed(#cond, __FILE__, __LINE__))
