// libFuzzer entry: arbitrary bytes as a sprite info file, read into its
// entry list the way the sprite loaders read it. Every name is terminated
// and placed inside the file, and a failed read leaves nothing.
#include "fuzzing.h"
#include "graphics/Sprite.h"

using namespace fuzzing;

static void Walk(BOOL bLoaded) {
    if (!bLoaded) Expect(pSpriteInfoHead == nullptr, "a failed read left entries");
    Count(pSpriteInfoHead);
    for (SprInfo* p = pSpriteInfoHead; p; p = p->pNext) {
        ExpectTerminated(p->szFileName);
        Expect(p->nLine >= 1 && p->nLine <= Seen().nLines && p->nColumn >= 1,
               "an entry placed outside its file");
    }
    FreeSpriteInfoList();
    Expect(pSpriteInfoHead == nullptr, "the free left entries");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cb) {
    LoadStThreeWays(pData, cb, ReadSpriteInfoFile, Walk);
    return 0;
}
