#include "common/Sthooks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "common/Global.h"
#include "platform/cp949.h"

namespace {

// Where diagnostics go and whether the reader reads as the check does: set by
// the check mode or a test for the rest of the process (or until reset).
StSink pfnSink = nullptr;
BOOL bCheckMode = FALSE;
// Check mode: places of the records read since the check last cleared them.
std::vector<StPlace> aRecordPlaces;
std::vector<std::vector<StPlace>> aFieldPlaces;
// Check mode: the place that named the file being checked, set around its check.
std::string sReferrer;
int nReferrerLine = 0, nReferrerColumn = 0;

// Play: the text of the first fault of each file read, by the file's name
// (UTF-8): from its reading until the file is opened again.
std::map<std::string, std::string> mapFaults;

// An error about a file whose first fault was noted is shown as that fault:
// the line the check gives for the file, not where the reader gave up.
void DefaultSink(const StDiag* pDiag) {
    if (pDiag->bWarning) return;
    if (pDiag->bOutOfMemory) {
        OutOfMemory(pDiag->szMessage);
        return;
    }
    auto it = mapFaults.find(pDiag->szFile);
    FatalError(it == mapFaults.end() ? pDiag->szText : it->second.c_str());
}

// An error about the bytes themselves; the reading goes on.
void ReportBytes(StFile* pf, size_t nPos, const std::string& sMessage) {
    StFaultAtPos(pf, nPos, FALSE, "%s", sMessage.c_str());
}

}  // namespace

void StSetSink(StSink pfn) { pfnSink = pfn; }
StSink StGetSink() { return pfnSink; }
void StDeliver(const StDiag* pDiag) { (pfnSink ? pfnSink : DefaultSink)(pDiag); }

void StNoteFault(const StDiag* pDiag) { mapFaults.emplace(pDiag->szFile, pDiag->szText); }

void StForgetFault(const char* szName) { mapFaults.erase(Cp949ToUtf8(szName)); }
void StSetCheckMode(BOOL bOn) { bCheckMode = bOn ? TRUE : FALSE; }
BOOL StIsCheckMode() { return bCheckMode; }
const std::vector<StPlace>& StRecordPlaces() { return aRecordPlaces; }
const std::vector<std::vector<StPlace>>& StFieldPlaces() { return aFieldPlaces; }
void StClearRecordPlaces() {
    aRecordPlaces.clear();
    aFieldPlaces.clear();
}
void StNoteRecordPlace(const StPlace& place) {
    aRecordPlaces.push_back(place);
    aFieldPlaces.push_back({place});
}
void StNoteFieldPlace(const StPlace& place) {
    if (!aFieldPlaces.empty()) aFieldPlaces.back().push_back(place);
}

void StSetReferrer(const char* szFile, int nLine, int nColumn) {
    sReferrer = szFile ? szFile : "";
    nReferrerLine = nLine;
    nReferrerColumn = nColumn;
}

void StReportNamed(const char* szName, BOOL bWarning, const char* szWhat) {
    if (sReferrer.empty())
        StReportAt(szName, 0, 0, bWarning, "%s", szWhat);
    else
        StReportAt(sReferrer.c_str(), nReferrerLine, nReferrerColumn, bWarning, "\"%s\" %s",
                   Cp949ToUtf8(szName).c_str(), szWhat);
}

const char* StGetReferrer(int* pnLine, int* pnColumn) {
    *pnLine = nReferrerLine;
    *pnColumn = nReferrerColumn;
    return sReferrer.c_str();
}

namespace {

// Whether [p, p + n) is all well-formed UTF-8; *pbWide: some of it is not ASCII.
bool IsUtf8(const unsigned char* p, size_t n, bool* pbWide) {
    *pbWide = false;
    for (size_t i = 0; i < n;) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        char32_t c;
        size_t k = Utf8CharAt(p + i, n - i, &c);
        if (k == 0) return false;
        *pbWide = true;
        i += k;
    }
    return true;
}

// The first byte in [p, p + n) that starts no CP949 character, or n.
size_t FirstNonCp949(const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n;) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const unsigned char t = i + 1 < n ? p[i + 1] : 0;
        const bool bTrail = (t >= 0x41 && t <= 0x5A) || (t >= 0x61 && t <= 0x7A) || (t >= 0x81 && t <= 0xFE);
        if (p[i] < 0x81 || p[i] > 0xFE || !bTrail) return i;
        // A pair of the right shape may still be unassigned.
        if (Cp949ToUtf32(std::string_view(reinterpret_cast<const char*>(p + i), 2)) == U"\uFFFD") return i;
        i += 2;
    }
    return n;
}

}  // namespace

BOOL StCheckText(StFile* pf, size_t nBegin, size_t nEnd) {
    const std::string& d = pf->sData;
    // A byte-order mark was reported when the file was opened; the text
    // behind it is not looked at again.
    if (StByteOrderMark(pf) != 0) return TRUE;
    nEnd = std::min(nEnd, d.size());
    if (nBegin >= nEnd) return TRUE;
    const auto* p = reinterpret_cast<const unsigned char*>(d.data()) + nBegin;
    const size_t n = nEnd - nBegin;
    bool bWide;
    size_t nBad = FirstNonCp949(p, n);
    if (nBad < n && IsUtf8(p, n, &bWide) && bWide) {
        size_t nFirst = 0;
        while (p[nFirst] < 0x80) ++nFirst;
        ReportBytes(pf, nBegin + nFirst,
                   "the text is UTF-8, not CP949: the game would show it garbled; convert the file with "
                   "iconv -f UTF-8 -t CP949");
        return FALSE;
    }
    if (nBad < n) {
        char szBytes[16];
        if (nBad + 1 < n && p[nBad] >= 0x81 && p[nBad] <= 0xFE)
            std::snprintf(szBytes, sizeof szBytes, "0x%02X 0x%02X", p[nBad], p[nBad + 1]);
        else
            std::snprintf(szBytes, sizeof szBytes, "0x%02X", p[nBad]);
        ReportBytes(pf, nBegin + nBad,
                   std::string(std::strchr(szBytes, ' ') ? "bytes " : "byte ") + szBytes +
                       (std::strchr(szBytes, ' ') ? " are" : " is") +
                       " not a CP949 character (is the file in another encoding?)");
        return FALSE;
    }
    return TRUE;
}
