// libFuzzer entry: arbitrary bytes as a scenario file written in UTF-8, made
// CP949 with CR LF by the importer. Converted, it reads back as the same
// text (a byte-order mark dropped, every line end made CR LF), with no line
// end but CR LF; refused, it says where, at places that lie in the text,
// and gives nothing.
#include <string>
#include <vector>

#include "app/Import.h"
#include "fuzzing.h"
#include "platform/cp949.h"

using namespace fuzzing;

// The text as the importer should give it back, in UTF-8.
static std::string Normalized(std::string s) {
    if (s.compare(0, 3, "\xEF\xBB\xBF") == 0) s.erase(0, 3);
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' || s[i] == '\n') {
            if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
            out += "\r\n";
        } else {
            out += s[i];
        }
    }
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cb) {
    const std::string sIn(reinterpret_cast<const char*>(pData), cb);
    std::string sOut;
    std::vector<ImportTextFault> aFaults;
    const BOOL bOk = ImportText(sIn, &sOut, &aFaults);
    if (!bOk) {
        Expect(sOut.empty(), "a refused text gave bytes");
        Expect(!aFaults.empty() && aFaults.size() <= kImportMaxFaults, "a refusal without its faults");
        int nLines = 1;  // a line end is LF, CR LF or a CR alone
        for (size_t i = 0; i < sIn.size(); ++i)
            nLines += sIn[i] == '\n' || (sIn[i] == '\r' && (i + 1 == sIn.size() || sIn[i + 1] != '\n'));
        for (const ImportTextFault& f : aFaults)
            Expect(f.nLine >= 1 && f.nLine <= nLines && f.nColumn >= 1 && !f.sWhat.empty(), "a fault out of place");
        return 0;
    }
    Expect(aFaults.empty(), "faults beside a converted text");
    for (size_t i = 0; i < sOut.size(); ++i) {
        if (sOut[i] == '\r') Expect(i + 1 < sOut.size() && sOut[i + 1] == '\n', "a CR alone in the output");
        if (sOut[i] == '\n') Expect(i > 0 && sOut[i - 1] == '\r', "a bare LF in the output");
    }
    // U+FFFD has no CP949 form: a text that converts reads back exactly.
    Expect(Cp949ToUtf8(sOut) == Normalized(sIn), "the output does not read back as the text");
    return 0;
}
