// libFuzzer entry: arbitrary bytes as a wave info file, loaded the way the
// game loads it. A loaded list has at least one entry, every name is
// terminated, and a failed load leaves nothing.
#include "fuzzing.h"
#include "sound/Sndfinfo.h"

using namespace fuzzing;

static void Walk(BOOL bLoaded) { CheckAndFreeNamedList(pWaveInfoHead, FreeWaveInfo, bLoaded, true); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cb) {
    LoadStThreeWays(pData, cb, LoadWaveInfo, Walk);
    return 0;
}
