// libFuzzer entry: arbitrary bytes as a save file, a seen record and a
// thumbnail, read as the player's layer reads them. A save that is taken
// must write back to a text that reads as the same save (nothing it took may
// be lost or change on the way); a seen record likewise; a thumbnail that is
// taken has exactly its size. None may read outside the bytes or crash.
#include "fuzzing.h"
#include "player/Saves.h"

using namespace fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cb) {
    const std::string sBytes(reinterpret_cast<const char*>(pData), cb);
    SaveRecord r;
    std::string sWhy;
    if (SaveFromText(sBytes, &r, &sWhy)) {
        const std::string sText = SaveToText(r);
        SaveRecord again;
        Expect(SaveFromText(sText, &again, &sWhy), "a save written back does not read");
        Expect(SaveToText(again) == sText, "a save changes when it is written back");
    } else {
        Expect(!sWhy.empty() && sWhy.find(": ") != std::string::npos, "a refusal without its place and reason");
    }
    const SeenRecord seen = SeenFromText(sBytes);
    Expect(SeenToText(SeenFromText(SeenToText(seen))) == SeenToText(seen), "a seen record changes when written back");
    std::vector<uint16_t> thumb;
    if (ThumbnailFromBmp(sBytes, &thumb))
        Expect(thumb.size() == size_t(THUMB_WIDTH) * THUMB_HEIGHT, "a thumbnail of another size");
    else
        Expect(thumb.empty(), "a refused thumbnail left pixels");
    return 0;
}
