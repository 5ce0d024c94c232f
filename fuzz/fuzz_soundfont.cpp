// libFuzzer entry: arbitrary bytes as a soundfont, read for the programs
// whose presets may send to the chorus: as a whole file (the RIFF form
// walked to its tables) and as the tables alone. Whatever the bytes, a
// failed read leaves every program sending, and the tables read alone give
// the same programs as the file that holds only them.
#include <bitset>
#include <string>

#include "fuzzing.h"
#include "sound/Soundfont.h"

using namespace fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cb) {
    std::bitset<128> fromFile, fromTables;
    const std::string sPath = PutFile("font.sf2", pData, cb);
    if (!ReadChorusPrograms(sPath.c_str(), &fromFile)) Expect(fromFile.all(), "a failed read left programs out");
    if (!FindChorusPrograms(pData, cb, &fromTables)) Expect(fromTables.all(), "failed tables left programs out");

    // The same bytes as the tables of a file of their own.
    auto le32 = [](uint32_t n) { return std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24)}; };
    const std::string sTables(reinterpret_cast<const char*>(pData), cb);
    const std::string sList = "LIST" + le32(uint32_t(cb + 4)) + "pdta" + sTables + std::string(cb & 1, '\0');
    const std::string sFile = "RIFF" + le32(uint32_t(sList.size() + 4)) + "sfbk" + sList;
    const std::string sWrapped =
        PutFile("wrapped.sf2", reinterpret_cast<const uint8_t*>(sFile.data()), sFile.size());
    std::bitset<128> fromWrapped;
    ReadChorusPrograms(sWrapped.c_str(), &fromWrapped);
    Expect(fromWrapped == fromTables, "the file and its tables disagree");
    return 0;
}
