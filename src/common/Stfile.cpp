#include "common/Stfile.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/Global.h"
#include "platform/cp949.h"
#include "platform/path.h"

namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';
constexpr char CTRL_Z = 0x1A;
// Scenario files are a few kilobytes; a larger file is not one, and reading
// it would only build an enormous list.
constexpr size_t kMaxFileBytes = 1u << 20;

// Where diagnostics go and whether bare LF line ends count as errors: set by
// the check mode or a test for the rest of the process (or until reset).
StSink pfnSink = nullptr;
BOOL bCheckMode = FALSE;
// Check mode: places of the records read since the check last cleared them.
std::vector<StPlace> aRecordPlaces;

void DefaultSink(const StDiag* pDiag) {
    if (pDiag->bWarning) return;
    if (pDiag->bOutOfMemory)
        OutOfMemory(pDiag->szMessage);
    else
        FatalError(pDiag->szText);
}

std::string Format(const char* szFmt, va_list ap) {
    va_list ap2;
    va_copy(ap2, ap);
    char buf[512];
    int n = std::vsnprintf(buf, sizeof buf, szFmt, ap);
    std::string s;
    if (n < 0) {
        s = szFmt;
    } else if ((size_t)n < sizeof buf) {
        s.assign(buf, (size_t)n);
    } else {
        s.resize((size_t)n + 1);
        std::vsnprintf(s.data(), s.size(), szFmt, ap2);
        s.resize((size_t)n);
    }
    va_end(ap2);
    return s;
}

void Emit(const std::string& sFile, int nLine, int nColumn, BOOL bWarning, BOOL bOutOfMemory,
          const std::string& sMessage) {
    std::string sFileUtf8 = Cp949ToUtf8(sFile);
    std::string sText = sFileUtf8;
    if (nLine > 0) {
        sText += ':';
        sText += std::to_string(nLine);
        sText += ':';
        sText += std::to_string(nColumn);
    }
    sText += bWarning ? ": warning: " : ": error: ";
    sText += sMessage;
    StDiag d{sFileUtf8.c_str(), nLine,        nColumn, bWarning, bOutOfMemory,
             sMessage.c_str(),  sText.c_str()};
    (pfnSink ? pfnSink : DefaultSink)(&d);
}

// An error in a file with bare LF line ends is most likely caused by them
// (the line-end skip swallows a byte of every line), so the message says so.
void EmitInFile(const StFile* pf, size_t nPos, BOOL bWarning, std::string sMessage) {
    int nLine, nColumn, nLf, nCount;
    StGetPlace(pf, nPos, &nLine, &nColumn);
    if (!bWarning && StFindBareLf(pf, &nLf, &nLf, &nCount))
        sMessage += " (its line ends are LF, not CR LF)";
    Emit(pf->sName, nLine, nColumn, bWarning, FALSE, sMessage);
}

// How a file was found: a fallback is worth a warning, a miss an error.
BOOL ReportFound(const char* szName, win::PathFound found, const std::string& sPath) {
    switch (found) {
        case win::PathFound::Missing:
            StReportAt(szName, 0, 0, FALSE, "cannot open file (tried \"%s\")", sPath.c_str());
            return FALSE;
        case win::PathFound::Encoding:
            StReportAt(szName, 0, 0, TRUE,
                       "found only as \"%s\" (name converted from CP949 to UTF-8)", sPath.c_str());
            break;
        case win::PathFound::Case:
            StReportAt(szName, 0, 0, TRUE, "found only as \"%s\" (name differs in case)",
                       sPath.c_str());
            break;
        case win::PathFound::Exact:
            break;
    }
    return TRUE;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

BOOL StOpen(StFile* pf, const char* szName) {
    pf->sName = szName;
    pf->sData.clear();
    pf->nPos = 0;
    std::string sPath;
    win::PathFound found;
    std::FILE* fp = win::OpenStoryFile(szName, sPath, &found);
    pf->sPath = win::PathForDisplay(sPath);
    pf->nPlacePos = pf->nPlaceLineStart = 0;
    pf->nPlaceLine = 1;
    if (!fp) {
        ReportFound(szName, win::PathFound::Missing, pf->sPath);
        return FALSE;
    }
    char buf[8192];
    size_t n;
    bool bTooLarge = false;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) {
        if (pf->sData.size() + n > kMaxFileBytes) {
            bTooLarge = true;
            break;
        }
        pf->sData.append(buf, n);
    }
    bool bReadError = std::ferror(fp) != 0;
    std::fclose(fp);
    if (bTooLarge || bReadError) {
        pf->sData.clear();
        StReportAt(szName, 0, 0, FALSE,
                   bTooLarge ? "file is too large (over 1 MiB): \"%s\"" : "cannot read file \"%s\"",
                   pf->sPath.c_str());
        return FALSE;
    }
    ReportFound(szName, found, pf->sPath);
    int nLine, nColumn, nCount;
    if (bCheckMode && StFindBareLf(pf, &nLine, &nColumn, &nCount))
        StReportAt(szName, nLine, nColumn, FALSE,
                   "line ends in LF, not CR LF (%d such line end%s in the file)", nCount,
                   nCount == 1 ? "" : "s");
    return TRUE;
}

BOOL StFileExists(const char* szName) {
    std::string sPath;
    win::PathFound found = win::ResolveStoryPath(szName, sPath);
    return ReportFound(szName, found, win::PathForDisplay(sPath));
}

BOOL StLoad(const char* szName, BOOL (*pfnRead)(StFile*), void (*pfnFree)()) {
    StFile file;
    if (!StOpen(&file, szName)) return FALSE;
    BOOL bRet = pfnRead(&file);
    StClose(&file);
    if (!bRet) pfnFree();
    return bRet;
}

void StClose(StFile* pf) {
    pf->sData.clear();
    pf->sData.shrink_to_fit();
    pf->nPos = 0;
}

int StRead(StFile* pf, char* pDst, int cb) {
    if (cb < 1) return 0;
    if (cb > 2) cb = 2;
    const std::string& d = pf->sData;
    size_t nPos = pf->nPos;
    char take[2];
    int nTake = 0;
    while (nTake < cb && nPos < d.size() && d[nPos] != CTRL_Z) take[nTake++] = d[nPos++];
    char out[2];
    int nOut = 0;
    for (int i = 0; i < nTake; ++i) {
        if (take[i] != CR) {
            out[nOut++] = take[i];
        } else if (i + 1 < nTake) {
            if (take[i + 1] != LF) out[nOut++] = CR;  // CR LF: the LF alone comes next
        } else if (nPos < d.size() && d[nPos] == LF) {
            if (nOut == 0) {
                out[nOut++] = LF;
                ++nPos;
            }
            // else: the CR is dropped and the LF stays for the next read
        } else {
            out[nOut++] = CR;
        }
    }
    pf->nPos = nPos;
    std::memcpy(pDst, out, (size_t)nOut);
    return nOut;
}

void StStepBack(StFile* pf) {
    if (pf->nPos > 0) --pf->nPos;
}

void StSkipLineEnd(StFile* pf) {
    char dummy[2];
    StRead(pf, dummy, 2);
}

BOOL StReadChar(StFile* pf, char* szCh) {
    char c;
    if (StRead(pf, &c, 1) == 0) return FALSE;
    if ((unsigned char)c < 0x80) {
        szCh[0] = c;
        szCh[1] = '\0';
        return TRUE;
    }
    StStepBack(pf);
    char two[2];
    int n = StRead(pf, two, 2);
    std::memcpy(szCh, two, (size_t)n);
    szCh[n] = '\0';
    return TRUE;
}

void StReportEnded(const StFile* pf, const char* szWhat) {
    bool bCtrlZ = pf->nPos < pf->sData.size() && pf->sData[pf->nPos] == CTRL_Z;
    StError(pf, bCtrlZ ? "data ends at a Ctrl-Z byte before %s" : "file ends before %s", szWhat);
}

BOOL StReadField(StFile* pf, char* pBuf, int cbBuf, const char* szTerms, char* pchTerm) {
    size_t nStart = pf->nPos;
    int n = 0;
    for (;;) {
        char c;
        if (StRead(pf, &c, 1) == 0) {
            pBuf[n] = '\0';
            StReportEnded(pf, "its end line \"end.\"");
            return FALSE;
        }
        if (c != '\0' && std::strchr(szTerms, c)) {
            pBuf[n] = '\0';
            if (pchTerm) *pchTerm = c;
            return TRUE;
        }
        if (n >= cbBuf - 1) {
            pBuf[n] = '\0';
            StErrorAtPos(pf, nStart, "field longer than %d bytes", cbBuf - 1);
            return FALSE;
        }
        pBuf[n++] = c;
    }
}

BOOL StReadFirstField(StFile* pf, char* pBuf, int cbBuf, char chTerm, BOOL* pbEnd) {
    *pbEnd = FALSE;
    size_t nStart = pf->nPos;
    int nKept = 0;  // bytes before the '.', kept in pBuf
    int nAll = 0;   // every byte of the field, for the length limit
    bool bDot = false;
    pBuf[0] = '\0';
    for (;;) {
        char c;
        if (StRead(pf, &c, 1) == 0) {
            pBuf[nKept] = '\0';
            StReportEnded(pf, "its end line \"end.\"");
            return FALSE;
        }
        if (c == chTerm) {
            pBuf[nKept] = '\0';
            if (bCheckMode) {
                StPlace place;
                StGetPlace(pf, nStart, &place.nLine, &place.nColumn);
                aRecordPlaces.push_back(place);
            }
            return TRUE;
        }
        if (nAll >= cbBuf - 1) {
            pBuf[nKept] = '\0';
            StErrorAtPos(pf, nStart, "field longer than %d bytes", cbBuf - 1);
            return FALSE;
        }
        ++nAll;
        if (bDot) continue;
        if (c == '.') {
            pBuf[nKept] = '\0';
            if (IsEnd(pBuf)) {
                *pbEnd = TRUE;
                return TRUE;
            }
            bDot = true;
            continue;
        }
        pBuf[nKept++] = c;
    }
}

void StEndReached(StFile* pf, const char* szWhat) {
    const std::string& d = pf->sData;
    for (size_t i = pf->nPos; i < d.size() && d[i] != CTRL_Z; ++i) {
        if (!IsBlank(d[i])) {
            StWarningAtPos(pf, i, "bytes after %s are ignored", szWhat);
            return;
        }
    }
}

int StToInt(const char* sz) {
    const char* p = sz;
    while (IsBlank(*p)) ++p;
    bool bNeg = false;
    if (*p == '+' || *p == '-') bNeg = *p++ == '-';
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        if (v > (long long)INT_MAX + 1) v = (long long)INT_MAX + 1;  // saturate, keep reading
    }
    if (bNeg) return v > INT_MAX ? INT_MIN : -(int)v;
    return v > INT_MAX ? INT_MAX : (int)v;
}

void StGetPlace(const StFile* pf, size_t nPos, int* pnLine, int* pnColumn) {
    const std::string& d = pf->sData;
    if (nPos < pf->nPlacePos) {
        pf->nPlacePos = pf->nPlaceLineStart = 0;
        pf->nPlaceLine = 1;
    }
    for (size_t i = pf->nPlacePos; i < nPos && i < d.size(); ++i) {
        if (d[i] == LF) {
            ++pf->nPlaceLine;
            pf->nPlaceLineStart = i + 1;
        }
    }
    pf->nPlacePos = nPos;
    *pnLine = pf->nPlaceLine;
    *pnColumn = (int)(nPos - pf->nPlaceLineStart + 1);
}

BOOL StFindBareLf(const StFile* pf, int* pnLine, int* pnColumn, int* pnCount) {
    const std::string& d = pf->sData;
    int nCount = 0;
    size_t nFirst = 0;
    for (size_t i = 0; i < d.size() && d[i] != CTRL_Z; ++i) {
        if (d[i] == LF && (i == 0 || d[i - 1] != CR)) {
            if (nCount++ == 0) nFirst = i;
        }
    }
    if (nCount == 0) return FALSE;
    StGetPlace(pf, nFirst, pnLine, pnColumn);
    *pnCount = nCount;
    return TRUE;
}

void StSetSink(StSink pfn) { pfnSink = pfn; }
void StSetCheckMode(BOOL bOn) { bCheckMode = bOn ? TRUE : FALSE; }
BOOL StIsCheckMode() { return bCheckMode; }
const std::vector<StPlace>& StRecordPlaces() { return aRecordPlaces; }
void StClearRecordPlaces() { aRecordPlaces.clear(); }

void StError(const StFile* pf, const char* szFmt, ...) {
    va_list ap;
    va_start(ap, szFmt);
    std::string s = Format(szFmt, ap);
    va_end(ap);
    EmitInFile(pf, pf->nPos, FALSE, s);
}

void StErrorAtPos(const StFile* pf, size_t nPos, const char* szFmt, ...) {
    va_list ap;
    va_start(ap, szFmt);
    std::string s = Format(szFmt, ap);
    va_end(ap);
    EmitInFile(pf, nPos, FALSE, s);
}

void StWarningAtPos(const StFile* pf, size_t nPos, const char* szFmt, ...) {
    va_list ap;
    va_start(ap, szFmt);
    std::string s = Format(szFmt, ap);
    va_end(ap);
    EmitInFile(pf, nPos, TRUE, s);
}

void StReportAt(const char* szFile, int nLine, int nColumn, BOOL bWarning, const char* szFmt, ...) {
    va_list ap;
    va_start(ap, szFmt);
    std::string s = Format(szFmt, ap);
    va_end(ap);
    Emit(szFile ? szFile : "", nLine, nColumn, bWarning, FALSE, s);
}

void StOutOfMemory(const StFile* pf) {
    int nLine, nColumn;
    StGetPlace(pf, pf->nPos, &nLine, &nColumn);
    Emit(pf->sName, nLine, nColumn, FALSE, TRUE, "Out of Memory");
}
