// libFuzzer entry: arbitrary bytes as a wave info file, loaded the way the
// game loads it. A loaded list has at least one entry, every name is
// terminated, and a failed load leaves nothing.
#include "fuzzing.h"
#include "sound/Sndfinfo.h"

using namespace fuzzing;

static void Walk(BOOL bLoaded) {
    if (!bLoaded) Expect(pWaveInfoHead == nullptr, "a failed load left entries");
    if (bLoaded) Expect(Count(pWaveInfoHead) > 0, "a load without entries succeeded");
    for (WaveInfo* p = pWaveInfoHead; p; p = p->pNext) ExpectTerminated(p->szFileName);
    FreeWaveInfo();
    Expect(pWaveInfoHead == nullptr, "the free left entries");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cb) {
    LoadStThreeWays(pData, cb, LoadWaveInfo, Walk);
    return 0;
}
