// libFuzzer entry: arbitrary bytes as the scene list, loaded the way the
// game loads it. What is left must be a list of terminated names, and a
// failed load must leave the list empty.
#include "fuzzing.h"
#include "scenario/Madang.h"

using namespace fuzzing;

static void Walk(BOOL bLoaded) {
    if (!bLoaded) Expect(pMadangsHead == nullptr, "a failed load left records");
    Count(pMadangsHead);
    for (Madang* p = pMadangsHead; p; p = p->pNext) ExpectTerminated(p->szFileName);
    FreeMadangs();
    Expect(pMadangsHead == nullptr, "the free left records");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cb) {
    LoadStThreeWays(pData, cb, LoadMadangs, Walk);
    return 0;
}
