// libFuzzer entry: arbitrary bytes through every ".st" reader. The first
// byte picks the grammar; the rest is the file. Whatever a reader makes of
// it, the lists it leaves must be walkable and freeable, and the text walk
// must stay on its document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/Stfile.h"
#include "scenario/Choice.h"
#include "scenario/Madang.h"
#include "scenario/Textread.h"
#include "sound/Sndfinfo.h"

static void Ignore(const StDiag*) {}

template <typename T>
static void Walk(T* p) {
    for (int n = 0; p; p = p->pNext)
        if (++n > 1 << 20) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cb) {
    if (cb < 1) return 0;
    StSetSink(Ignore);
    StFile f;
    f.sName = "fuzz.st";
    f.sData.assign(reinterpret_cast<const char*>(pData) + 1, cb - 1);
    switch (pData[0] % 5) {
        case 0:
            ReadMadangs(&f);
            Walk(pMadangsHead);
            FreeMadangs();
            break;
        case 1:
            ReadOneSins(&f);
            Walk(pOneSinHead);
            FreeOneSins();
            break;
        case 2:
            ReadChoices(&f);
            for (Choice* c = pChoiceHead; c; c = c->pNext) {
                Walk(c->pItemHead);
                for (ChoiceItem* i = c->pItemHead; i; i = i->pNext) Walk(i->pCharHead);
            }
            FreeChoices();
            break;
        case 3:
            if (ReadDoc(&f)) {
                SetTextStop(FALSE);
                SetTextEnd(FALSE);
                size_t nChars = 0;
                for (DocChar* p = pDocHead->pChHead; p; p = p->pNext) ++nChars;
                for (size_t n = 0; n <= nChars && !GetTextEnd(); ++n) {
                    NextTextStop();
                    SetTextStop(FALSE);
                }
                if (!GetTextEnd()) std::abort();  // a read document always reaches its end mark
            }
            FreeDocs();
            break;
        default:
            ReadWaveInfo(&f);
            Walk(pWaveInfoHead);
            FreeWaveInfo();
            break;
    }
    StSetSink(nullptr);
    return 0;
}
