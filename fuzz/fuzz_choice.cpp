// libFuzzer entry: arbitrary bytes as a choice file, loaded the way the game
// loads it. A loaded block has as many options as it says (none for a count
// below 1), each option text is a list of terminated characters of at most
// two bytes, and a failed load leaves nothing.
#include <algorithm>

#include "fuzzing.h"
#include "scenario/Choice.h"

using namespace fuzzing;

static void Walk(BOOL bLoaded) {
    if (!bLoaded) Expect(pChoiceHead == nullptr, "a failed load left blocks");
    Count(pChoiceHead);
    for (Choice* c = pChoiceHead; c; c = c->pNext) {
        // A count below 1 reads no option lines; the choice list refuses it.
        Expect(Count(c->pItemHead) == size_t(std::max(c->nItem, 0)), "a block whose options differ from its count");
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
