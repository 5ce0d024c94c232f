#include "common/Checkreg.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "common/Global.h"
#include "common/Stfile.h"
#include "common/Sthooks.h"
#include "platform/cp949.h"
#include "platform/path.h"

namespace {

// The checkers by kind; built on first use, so that other modules' static
// initializers may register into it. Lives to the program's end.
std::map<std::string, CheckFileFn>& Kinds() {
    static std::map<std::string, CheckFileFn> kinds;
    return kinds;
}

// The files checked so far, by kind and name, and the counts their checkers
// noted: from one CheckForgetFiles to the next.
std::set<std::pair<std::string, std::string>> setChecked;
std::map<std::pair<std::string, std::string>, int> mapCounts;

}  // namespace

CheckFileFn CheckRegisterFileKind(const char* szKind, CheckFileFn pfnCheck) {
    CheckFileFn& pfn = Kinds()[szKind];
    CheckFileFn pfnOld = pfn;
    pfn = pfnCheck;
    return pfnOld;
}

void CheckForgetFiles() {
    setChecked.clear();
    mapCounts.clear();
}

void CheckNoteCount(const char* szKind, const char* szName, int nCount) {
    mapCounts[{szKind, szName}] = nCount;
}

int CheckCount(const char* szKind, const char* szName) {
    auto it = mapCounts.find({szKind, szName});
    return it == mapCounts.end() ? -1 : it->second;
}

void CheckReportFile(const char* szName, BOOL bWarning, const char* szFmt, ...) {
    char szBuf[1024];
    va_list ap;
    va_start(ap, szFmt);
    std::vsnprintf(szBuf, sizeof szBuf, szFmt, ap);
    va_end(ap);
    StReportNamed(szName, bWarning, szBuf);
}

static void CheckNamedFile(const char* szKind, const char* szName);

void CheckFile(const char* szKind, const char* szName, const char* szFrom, int nLine, int nColumn) {
    if (!szName || IsNull(szName)) return;
    if (!setChecked.insert({szKind, szName}).second) return;
    // Where this file was named holds while its checker runs; then the
    // place that named the file around it again.
    int nOuterLine = 0, nOuterColumn = 0;
    const std::string sOuter = StGetReferrer(&nOuterLine, &nOuterColumn);
    StSetReferrer(szFrom, szFrom ? nLine : 0, szFrom ? nColumn : 0);
    CheckNamedFile(szKind, szName);
    StSetReferrer(sOuter.empty() ? nullptr : sOuter.c_str(), nOuterLine, nOuterColumn);
}

static void CheckNamedFile(const char* szKind, const char* szName) {
    auto it = Kinds().find(szKind);
    if (it != Kinds().end() && it->second) {
        it->second(szName);
    } else {
        StFileExists(szName);
    }
}
