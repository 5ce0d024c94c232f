// libFuzzer entry: arbitrary bytes as a scene file, loaded the way the game
// loads it. Every entry's names must be terminated, and a failed load must
// leave no entry behind (a scene file without entries is a failure).
#include "fuzzing.h"
#include "scenario/Madang.h"

using namespace fuzzing;

static void Walk(BOOL bLoaded) {
    if (!bLoaded) Expect(pOneSinHead == nullptr, "a failed load left entries");
    if (bLoaded) Expect(Count(pOneSinHead) > 0, "a load without entries succeeded");
    for (OneSin* p = pOneSinHead; p; p = p->pNext) {
        ExpectTerminated(p->szDoc);
        ExpectTerminated(p->szSprInfo);
        ExpectTerminated(p->szWaveInfo);
        ExpectTerminated(p->szMusic);
    }
    FreeOneSins();
    Expect(pOneSinHead == nullptr, "the free left entries");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cb) {
    LoadStThreeWays(pData, cb, LoadOneSins, Walk);
    return 0;
}
