#include "common/Checkreg.h"

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "common/Global.h"
#include "common/Stfile.h"
#include "platform/path.h"

namespace {

// The checkers by kind; built on first use, so that other modules' static
// initializers may register into it. Lives to the program's end.
std::map<std::string, CheckFileFn>& Kinds() {
    static std::map<std::string, CheckFileFn> kinds;
    return kinds;
}

// The files checked so far, by kind and name: from one CheckForgetFiles to the next.
std::set<std::pair<std::string, std::string>> setChecked;

}  // namespace

CheckFileFn CheckRegisterFileKind(const char* szKind, CheckFileFn pfnCheck) {
    CheckFileFn& pfn = Kinds()[szKind];
    CheckFileFn pfnOld = pfn;
    pfn = pfnCheck;
    return pfnOld;
}

void CheckForgetFiles() { setChecked.clear(); }

void CheckFile(const char* szKind, const char* szName) {
    if (!szName || IsNull(szName)) return;
    if (!setChecked.insert({szKind, szName}).second) return;
    auto it = Kinds().find(szKind);
    if (it != Kinds().end() && it->second) {
        it->second(szName);
    } else if (std::strcmp(szKind, "music") == 0) {
        // The game plays on without music when its file is missing.
        std::string sPath;
        if (win::ResolveStoryPath(szName, sPath) == win::PathFound::Missing)
            StReportAt(szName, 0, 0, TRUE, "cannot open file (tried \"%s\"); the story plays on without this music",
                       win::PathForDisplay(sPath).c_str());
        else
            StFileExists(szName);
    } else {
        StFileExists(szName);
    }
}
