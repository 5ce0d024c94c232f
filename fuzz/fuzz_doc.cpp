// libFuzzer entry: arbitrary bytes as a text document, loaded the way the
// game loads it, then walked stop by stop as Space walks it. Characters are
// at most two terminated bytes, and the walk reaches the end mark without
// going past the document.
#include "fuzzing.h"
#include "scenario/Textread.h"

using namespace fuzzing;

static void Walk(BOOL bLoaded) {
    if (!bLoaded) Expect(pDocHead == nullptr, "a failed load left a document");
    if (pDocHead) {
        size_t nChars = Count(pDocHead->pChHead);
        for (DocChar* p = pDocHead->pChHead; p; p = p->pNext) {
            ExpectTerminated(p->szCh);
            // A NUL byte in the file is a character that shows nothing.
            Expect(std::strlen(p->szCh) <= 2, "a character of more than two bytes");
        }
        nTextPos = 0;
        SetTextStop(FALSE);
        SetTextEnd(FALSE);
        for (size_t n = 0; n <= nChars && !GetTextEnd(); ++n) {
            NextTextStop();
            Expect(GetTextStop() == TRUE, "a step that does not stop");
            Expect(nTextPos >= 0 && size_t(nTextPos) < nChars, "a stop outside the document");
            SetTextStop(FALSE);
        }
        Expect(GetTextEnd() == TRUE, "a loaded document whose walk never reaches its end mark");
    }
    FreeDocs();
    SetTextStop(FALSE);
    SetTextEnd(FALSE);
    Expect(pDocHead == nullptr, "the free left a document");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cb) {
    LoadStThreeWays(pData, cb, LoadDoc, Walk);
    return 0;
}
