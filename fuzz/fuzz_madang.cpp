// libFuzzer entry: arbitrary bytes as the scene list, loaded the way the
// game loads it. What is left must be a list of terminated names (a list of
// only its end line is valid), and a failed load must leave the list empty.
#include "fuzzing.h"
#include "scenario/Madang.h"

using namespace fuzzing;

static void Walk(BOOL bLoaded) { CheckAndFreeNamedList(pMadangsHead, FreeMadangs, bLoaded, false); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cb) {
    LoadStThreeWays(pData, cb, LoadMadangs, Walk);
    return 0;
}
