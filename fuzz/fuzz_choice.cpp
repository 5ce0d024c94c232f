// libFuzzer entry: arbitrary bytes as a choice file, loaded the way the game
// loads it. A loaded block has as many options as it says, each option text
// is a list of terminated characters of at most two bytes, and a failed load
// leaves nothing.
#include "fuzzing.h"
#include "scenario/Choice.h"

using namespace fuzzing;

static void Walk(BOOL bLoaded) {
    if (!bLoaded) Expect(pChoiceHead == nullptr, "a failed load left blocks");
    Count(pChoiceHead);
    for (Choice* c = pChoiceHead; c; c = c->pNext) {
        Expect(Count(c->pItemHead) == size_t(c->nItem), "a block whose options differ from its count");
        for (ChoiceItem* i = c->pItemHead; i; i = i->pNext) {
            Count(i->pCharHead);
            for (ChoiceChar* ch = i->pCharHead; ch; ch = ch->pNext) {
                ExpectTerminated(ch->szCh);
                // A NUL byte in the file is a character that shows nothing.
                Expect(std::strlen(ch->szCh) <= 2, "an option character of more than two bytes");
            }
        }
    }
    FreeChoices();
    Expect(pChoiceHead == nullptr, "the free left blocks");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cb) {
    LoadStThreeWays(pData, cb, LoadChoices, Walk);
    return 0;
}
