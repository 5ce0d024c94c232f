/*
 * Loads a scenario file whole into memory and hands it out a byte or two at a time, with each CR
 * LF pair delivered as one LF. StLoad opens the file, runs the caller's reader over it and closes
 * it; the reader pulls fields, characters and line ends, which all come down to StRead and share
 * the position nPos. Breaks of the grammar go through ReportFault: a check reports them and sets
 * bBroken, which stops the field readers, while play notes the first one in bFaultNoted and reads
 * on. Errors that end a load, and warnings, are delivered in both modes.
 */
#include "common/Stfile.h"

#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "common/Global.h"
#include "common/Sthooks.h"
#include "platform/cp949.h"
#include "platform/path.h"

namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';
// Ends the data like the end of the file. StRead stops in front of it without taking it, so nPos
// stays on the byte and StReportEnded can tell the two ends apart.
constexpr char CTRL_Z = 0x1A;
// Scenario files are a few kilobytes; a larger file is not one, and reading
// it would only build an enormous list.
constexpr size_t kMaxFileBytes = 1u << 20;

std::string Format(const char* szFmt, va_list ap) {
    va_list ap2;
    // The first vsnprintf uses up ap, so a second pass over a long message needs its own copy.
    va_copy(ap2, ap);
    char buf[512];
    int n = std::vsnprintf(buf, sizeof buf, szFmt, ap);
    std::string s;
    if (n < 0) {
        s = szFmt;
    } else if ((size_t)n < sizeof buf) {
        s.assign(buf, (size_t)n);
    } else {
        // One byte more than the text, for the NUL that vsnprintf writes; the resize after it cuts
        // that byte off again.
        s.resize((size_t)n + 1);
        std::vsnprintf(s.data(), s.size(), szFmt, ap2);
        s.resize((size_t)n);
    }
    va_end(ap2);
    return s;
}

// A diagnostic to the sink; bNoteOnly: a fault the game reads past, noted
// as the file's first fault instead (Sthooks).
void Emit(const std::string& sFile, int nLine, int nColumn, BOOL bWarning, BOOL bOutOfMemory,
          const std::string& sMessage, bool bNoteOnly = false) {
    // The file name is CP949 and the message is UTF-8 already, so the name alone is converted.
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
    // The pointers in d lead into strings of this call, so they hold only until the call below
    // returns.
    StDiag d{sFileUtf8.c_str(), nLine,        nColumn, bWarning, bOutOfMemory,
             sMessage.c_str(),  sText.c_str()};
    if (bNoteOnly)
        StNoteFault(&d);
    else
        StDeliver(&d);
}

// An error in a file with bare LF line ends is most likely caused by them
// (the line-end skip swallows a byte of every line), so the message says so.
void EmitInFile(const StFile* pf, size_t nPos, BOOL bWarning, std::string sMessage, bool bNoteOnly = false) {
    int nLine, nColumn, nLf, nCount;
    StGetPlace(pf, nPos, &nLine, &nColumn);
    // Only the yes or no counts here; the place and count it fills in are thrown away, which is
    // why nLf can serve twice.
    if (!bWarning && !bNoteOnly && StFindBareLf(pf, &nLf, &nLf, &nCount))
        sMessage += " (its line ends are LF, not CR LF)";
    Emit(pf->sName, nLine, nColumn, bWarning, FALSE, sMessage, bNoteOnly);
}

// Bytes from 0x80 up match none of these, and CP949 trail bytes start above them, so no half of a
// Hangul character is taken for a blank.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A path on a drive ("C:\...", "C:/...") or from the root of one ("\...").
bool IsDrivePath(const std::string& s) {
    // The cast matters: isalpha is undefined for the negative values that CP949 bytes have where
    // char is signed.
    if (s.size() >= 3 && std::isalpha((unsigned char)s[0]) && s[1] == ':' && (s[2] == '\\' || s[2] == '/'))
        return true;
    return !s.empty() && (s[0] == '\\' || s[0] == '/');
}

// How a file was found: a fallback is worth a warning, a miss an error. A
// miss is reported where the file was named, when that is known.
BOOL ReportFound(const char* szName, win::PathFound found, const std::string& sPath) {
    int nLine, nColumn;
    // Selects the wording: at a referrer the report opens with the quoted name, so the message
    // continues that sentence.
    const bool bAtReferrer = *StGetReferrer(&nLine, &nColumn) != '\0';
    const std::string sName = Cp949ToUtf8(szName);
    auto report = [&](BOOL bWarning, const std::string& sWhat) { StReportNamed(szName, bWarning, sWhat.c_str()); };
    switch (found) {
        case win::PathFound::Missing: {
            report(FALSE, (bAtReferrer ? "cannot be opened (tried \"" : "cannot open file (tried \"") + sPath +
                              "\")" + StMissingNameHint(szName));
            return FALSE;
        }
        case win::PathFound::Encoding:
            report(TRUE, "found only as \"" + sPath + "\" (name converted from CP949 to UTF-8)");
            break;
        case win::PathFound::Case:
            report(TRUE, "found only as \"" + sPath + "\" (name differs in case)");
            break;
        case win::PathFound::Exact:
            break;
    }
    // A file found by a fallback name still counts as found; only a missing one returns FALSE.
    return TRUE;
}

// Where a line end stands that a read has just delivered as LF: the CR of
// its CR LF pair, or the bare LF.
size_t LineEndBefore(const StFile* pf) {
    // With "ab\r\n" just read, nPos is 4: index 3 holds the LF and index 2 the CR, so the result
    // is 2, right behind the text.
    size_t n = pf->nPos > 0 ? pf->nPos - 1 : 0;
    if (n > 0 && pf->sData[n] == LF && pf->sData[n - 1] == CR) --n;
    return n;
}

// A fault of the file where it stands. The check reports it (bBreak: a break
// of the grammar, after which the file's field readers stop); play notes
// the first one and reads on as the game reads, so that an error the
// reader meets later is told at the place the check gives.
// A break of the grammar may come from bare LF line ends, and its message
// says so (EmitInFile); a fault of the bytes, or of the line ends
// themselves, is told as it is.
void ReportFault(StFile* pf, size_t nPos, const std::string& sMessage, bool bBreak, bool bOfLineEnds = false) {
    const bool bNoteOnly = !StIsCheckMode();
    // Later faults are often consequences of the first, so play keeps that one alone. In a check
    // bFaultNoted is not set here, and this test lets every fault through.
    if (bNoteOnly && pf->bFaultNoted) return;
    if (bBreak && !bOfLineEnds) {
        EmitInFile(pf, nPos, FALSE, sMessage, bNoteOnly);
    } else {
        int nLine, nColumn;
        StGetPlace(pf, nPos, &nLine, &nColumn);
        Emit(pf->sName, nLine, nColumn, FALSE, FALSE, sMessage, bNoteOnly);
    }
    // Play leaves bBroken alone, so its field readers go on past the fault; a check stops them,
    // but only for a break of the grammar.
    if (bNoteOnly)
        pf->bFaultNoted = true;
    else if (bBreak)
        pf->bBroken = true;
}

void ReportBreak(StFile* pf, size_t nPos, const std::string& sMessage) { ReportFault(pf, nPos, sMessage, true); }

std::string Trimmed(std::string s) {
    while (!s.empty() && IsBlank(s.back())) s.pop_back();
    while (!s.empty() && IsBlank(s.front())) s.erase(0, 1);
    return s;
}

// A first field that reads as an end line spelled otherwise ("END.",
// " end."); TRUE when it is one.
bool ReportNearEndLine(StFile* pf, size_t nStart, const char* pBuf) {
    // pBuf holds what stood before the full stop, and the caller has already ruled out an exact
    // "end". So " end" or " END" is told as a blank, and "End" as wrong case.
    const std::string s = Trimmed(pBuf);
    const bool bBlank = s.size() != std::strlen(pBuf);
    if (strcasecmp(s.c_str(), "end") != 0) return false;
    if (bBlank)
        ReportBreak(pf, nStart,
                    "blank in the end line: it must be exactly \"end.\" at the start of a line");
    else
        ReportBreak(pf, nStart,
                    "\"" + s + ".\" is not the end line: it must be \"end.\" in lower case");
    return true;
}

// A field that met a line end before its terminator.
void ReportFieldRunsOn(StFile* pf, const char* pBuf, int n, char chTerm, bool bFirst) {
    // The buffer has no closing NUL yet at this point, so its length has to come from n.
    const std::string sTrimmed = Trimmed(std::string(pBuf, (size_t)n));
    const size_t nPos = LineEndBefore(pf);
    if (bFirst && strcasecmp(sTrimmed.c_str(), "end") == 0)
        ReportBreak(pf, nPos, "the end line must be \"end.\", with its full stop");
    else if (n == 0 && bFirst)
        ReportBreak(pf, nPos, "empty line: remove it (every line holds a record, up to the end line \"end.\")");
    else
        ReportBreak(pf, nPos,
                    std::string("expected '") + chTerm + "' before the end of the line (every field ends in '" +
                        chTerm + "')");
}

// What is wrong with the file as a whole, found when it is opened.
void CheckWholeFile(StFile* pf) {
    const int nMark = StByteOrderMark(pf);
    if (nMark == 8) {
        ReportBreak(pf, 0,
                    "the file starts with a UTF-8 byte-order mark: stories are CP949; convert it with "
                    "iconv -f UTF-8 -t CP949 (and drop the mark)");
    } else if (nMark == 16) {
        ReportBreak(pf, 0,
                    "the file is UTF-16 (it starts with a byte-order mark): stories are CP949; "
                    "convert it with iconv -f UTF-16 -t CP949");
        // In UTF-16 a zero byte stands between CR and LF, so each line end would be counted as a
        // bare LF below.
        return;
    }
    int nLine, nColumn, nCount;
    if (StFindBareLf(pf, &nLine, &nColumn, &nCount)) {
        // StFindBareLf gives a line and column but ReportFault wants an offset, so the first bare
        // LF is looked up again. The loop needs no bound because one is known to exist.
        size_t nLf = 0;
        while (pf->sData[nLf] != LF || (nLf > 0 && pf->sData[nLf - 1] == CR)) ++nLf;
        // Counts as a break, so a check tells the line ends once for the whole file and the field
        // readers then return at once.
        ReportFault(pf, nLf,
                    "line ends in LF, not CR LF (" + std::to_string(nCount) + " such line end" +
                        (nCount == 1 ? "" : "s") + " in the file)",
                    true, true);
    }
}

}  // namespace

// On FALSE the problem has been reported and sData is empty. TRUE does not mean a faultless file:
// CheckWholeFile may have set bBroken, and then the first field read fails quietly.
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
    pf->bBroken = pf->bFaultNoted = false;
    // Has to stand before CheckWholeFile, which may already note a fault of this reading.
    StForgetFault(szName);
    if (!fp) {
        ReportFound(szName, win::PathFound::Missing, pf->sPath);
        return FALSE;
    }
    char buf[8192];
    size_t n;
    bool bTooLarge = false;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) {
        // Tested before appending, so sData never outgrows the limit; a file of exactly 1048576
        // bytes still loads.
        if (pf->sData.size() + n > kMaxFileBytes) {
            bTooLarge = true;
            break;
        }
        pf->sData.append(buf, n);
    }
    // The error state belongs to the open stream, so it is taken before fclose.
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
    CheckWholeFile(pf);
    return TRUE;
}

std::string StMissingNameHint(const char* szName) {
    const std::string s = szName;
    // A blank at either end is kept as part of the name.
    if (!s.empty() && IsBlank(s.front())) return "; the name starts with a blank";
    if (!s.empty() && IsBlank(s.back())) return "; the name ends with a blank";
    if (!IsDrivePath(s)) return "";
    // The name as the story folder holds it: the shortest tail of the path
    // that names a file there.
    std::string sRelative;
    for (size_t i = s.size(); i-- > 1;) {
        if (s[i] != '\\' && s[i] != '/') continue;
        std::string sPath;
        const std::string sTail = ".\\" + s.substr(i + 1);
        if (i + 1 < s.size() && win::ResolveStoryPath(sTail.c_str(), sPath) != win::PathFound::Missing)
            sRelative = sTail;
    }
    std::string sHint = "; a name is not a path on a drive but relative to the story folder";
    if (!sRelative.empty()) return sHint + ": write \"" + Cp949ToUtf8(sRelative) + "\"";
    return sHint + ", such as \".\\Bmp\\a.bmp\" for Bmp\\a.bmp in it";
}

// Looks the name up without opening the file. A name that differs in case or encoding gives a
// warning and still returns TRUE.
BOOL StFileExists(const char* szName) {
    std::string sPath;
    win::PathFound found = win::ResolveStoryPath(szName, sPath);
    return ReportFound(szName, found, win::PathForDisplay(sPath));
}

// pfnFree runs only after a reader that failed, so it must cope with records built halfway. When
// the file does not open, neither callback is called.
BOOL StLoad(const char* szName, BOOL (*pfnRead)(StFile*), void (*pfnFree)()) {
    StFile file;
    if (!StOpen(&file, szName)) return FALSE;
    BOOL bRet = pfnRead(&file);
    StClose(&file);
    if (!bRet) pfnFree();
    return bRet;
}

// The name, path and flags stay as they are; StOpen sets them anew.
void StClose(StFile* pf) {
    pf->sData.clear();
    pf->sData.shrink_to_fit();
    pf->nPos = 0;
}

// Delivers one or two bytes and returns how many; 0 means the end of the data or a Ctrl-Z. Fewer
// than cb is no sign of the end: for cb 2, "\r\n" gives LF alone, and "a\r\n" gives "a" alone with
// the LF left for the next read.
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
            // The pair lies wholly inside the two bytes taken: the CR is dropped here and the next
            // round delivers the LF.
            if (take[i + 1] != LF) out[nOut++] = CR;  // CR LF: the LF alone comes next
        } else if (nPos < d.size() && d[nPos] == LF) {
            // The CR was the last byte taken and its LF is still in the data. With nothing
            // delivered yet the LF is taken too, since returning 0 would look like the end of the
            // file.
            if (nOut == 0) {
                out[nOut++] = LF;
                ++nPos;
            }
            // else: the CR is dropped and the LF stays for the next read
        } else {
            // A CR without an LF behind it is an ordinary byte.
            out[nOut++] = CR;
        }
    }
    pf->nPos = nPos;
    std::memcpy(pDst, out, (size_t)nOut);
    return nOut;
}

// Goes back one byte of the file, not one delivered character: after a CR LF pair it lands on the
// LF, which is then read once more.
void StStepBack(StFile* pf) {
    if (pf->nPos > 0) --pf->nPos;
}

// Takes two bytes whatever they are. For CR LF that is the pair, but for "\nab" it is the LF and
// the "a". The test before it only reports; it does not change what is skipped.
void StSkipLineEnd(StFile* pf) {
    const std::string& d = pf->sData;
    const size_t n = pf->nPos;
    // A bare LF passes without a report because CheckWholeFile has told of it when the file was
    // opened.
    if (!pf->bBroken && n < d.size() && d[n] != CTRL_Z && d[n] != LF &&
        !(d[n] == CR && n + 1 < d.size() && d[n + 1] == LF)) {
        // The byte before the position is the terminator the last field ended in, so the message
        // can quote it.
        const char chTerm = n > 0 ? d[n - 1] : ',';
        if (d[n] == CR)
            ReportBreak(pf, n, "line ends in CR alone: lines must end in CR LF");
        else if (d[n] == ' ' || d[n] == '\t')
            ReportBreak(pf, n, std::string("stray blank after the line's last '") + chTerm +
                                   "': the line must end right after it");
        else
            ReportBreak(pf, n, std::string("expected the line to end after its last '") + chTerm +
                                   "' (a field too many, or a line break missing?)");
    }
    char dummy[2];
    StRead(pf, dummy, 2);
}

// Gives one character as a string, so szCh needs room for three bytes: a CP949 pair and the NUL.
BOOL StReadChar(StFile* pf, char* szCh) {
    char c;
    if (StRead(pf, &c, 1) == 0) return FALSE;
    if ((unsigned char)c < 0x80) {
        szCh[0] = c;
        szCh[1] = '\0';
        return TRUE;
    }
    // A byte from 0x80 up leads a pair, so it is put back and read again with its second byte. If
    // the data or the line ends right behind it, n is 1 and the string holds the lead byte alone.
    StStepBack(pf);
    char two[2];
    int n = StRead(pf, two, 2);
    std::memcpy(szCh, two, (size_t)n);
    szCh[n] = '\0';
    return TRUE;
}

// For readers of running text that have just been given an LF. TRUE, in a check, tells them to
// stop; FALSE lets play read on across the line end.
BOOL StTextRunsOn(StFile* pf, char chTerm) {
    if (!pf->bFaultNoted) ReportFieldRunsOn(pf, "", 0, chTerm, false);
    return StIsCheckMode();
}

void StFaultAtPos(StFile* pf, size_t nPos, BOOL bBreak, const char* szFmt, ...) {
    va_list ap;
    va_start(ap, szFmt);
    std::string s = Format(szFmt, ap);
    va_end(ap);
    ReportFault(pf, nPos, s, bBreak);
}

void StReportEnded(const StFile* pf, const char* szWhat) {
    bool bCtrlZ = pf->nPos < pf->sData.size() && pf->sData[pf->nPos] == CTRL_Z;
    StError(pf, bCtrlZ ? "data ends at a Ctrl-Z byte before %s" : "file ends before %s", szWhat);
}

// Reads up to one of szTerms, which is consumed but not stored; pchTerm, if given, receives it.
// The first of szTerms is the one quoted when a line ends too early. pBuf is NUL-terminated on
// every return.
BOOL StReadField(StFile* pf, char* pBuf, int cbBuf, const char* szTerms, char* pchTerm) {
    size_t nStart = pf->nPos;
    int n = 0;
    // The break has been reported already, so this fails without another message.
    if (pf->bBroken) {
        pBuf[0] = '\0';
        return FALSE;
    }
    // Noted before any byte is read, so the place is the field's first byte; StFieldToInt later
    // warns there.
    if (StIsCheckMode() && !StFieldPlaces().empty()) {
        StPlace place;
        StGetPlace(pf, nStart, &place.nLine, &place.nColumn);
        StNoteFieldPlace(place);
    }
    for (;;) {
        char c;
        if (StRead(pf, &c, 1) == 0) {
            pBuf[n] = '\0';
            StReportEnded(pf, "its end line \"end.\"");
            return FALSE;
        }
        // strchr also finds the closing NUL of szTerms, so without the first test a zero byte in
        // the file would end the field.
        if (c != '\0' && std::strchr(szTerms, c)) {
            pBuf[n] = '\0';
            if (pchTerm) *pchTerm = c;
            return TRUE;
        }
        // In play the LF is then stored like any other byte and the field runs on into the next
        // line.
        if (c == LF && !pf->bFaultNoted) {
            ReportFieldRunsOn(pf, pBuf, n, szTerms[0], false);
            if (StIsCheckMode()) {
                pBuf[n] = '\0';
                return FALSE;
            }
        }
        // Comes after the terminator test, so a full field still passes: with cbBuf 4, "abc," is
        // read, while "abcd" fails at the "d".
        if (n >= cbBuf - 1) {
            pBuf[n] = '\0';
            StErrorAtPos(pf, nStart, "field longer than %d bytes", cbBuf - 1);
            return FALSE;
        }
        pBuf[n++] = c;
    }
}

// Reads a record's first field, or the end line, for which it returns TRUE with the end flag set
// as soon as "end." is complete. Otherwise the text is cut at its first full stop: with the
// terminator ',' the field "bg.1," gives "bg".
BOOL StReadFirstField(StFile* pf, char* pBuf, int cbBuf, char chTerm, BOOL* pbEnd) {
    *pbEnd = FALSE;
    size_t nStart = pf->nPos;
    int nKept = 0;  // bytes before the '.', kept in pBuf
    int nAll = 0;   // every byte of the field, for the length limit
    bool bDot = false;
    pBuf[0] = '\0';
    if (pf->bBroken) return FALSE;
    for (;;) {
        char c;
        if (StRead(pf, &c, 1) == 0) {
            pBuf[nKept] = '\0';
            StReportEnded(pf, "its end line \"end.\"");
            return FALSE;
        }
        if (c == chTerm) {
            pBuf[nKept] = '\0';
            // Noted only once the field is complete, so the end line does not count as a record.
            if (StIsCheckMode()) {
                StPlace place;
                StGetPlace(pf, nStart, &place.nLine, &place.nColumn);
                StNoteRecordPlace(place);
            }
            return TRUE;
        }
        if (c == LF && !pf->bFaultNoted) {
            ReportFieldRunsOn(pf, pBuf, nKept, chTerm, true);
            if (StIsCheckMode()) {
                pBuf[nKept] = '\0';
                return FALSE;
            }
        }
        // Counts the bytes behind the full stop too, although they are not stored, so the limit is
        // on the field as it stands in the file.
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
            // Play goes on after a misspelled end line and treats it as the start of an ordinary
            // record.
            if (!pf->bFaultNoted && ReportNearEndLine(pf, nStart, pBuf) && StIsCheckMode()) return FALSE;
            bDot = true;
            continue;
        }
        pBuf[nKept++] = c;
    }
}

// Blanks and empty lines up to a Ctrl-Z or the end of the file are fine. The first other byte
// gives one warning, and the position does not move.
void StEndReached(StFile* pf, const char* szWhat) {
    const std::string& d = pf->sData;
    for (size_t i = pf->nPos; i < d.size() && d[i] != CTRL_Z; ++i) {
        if (!IsBlank(d[i])) {
            StWarningAtPos(pf, i, "bytes after %s are ignored", szWhat);
            return;
        }
    }
}

// Skips blanks, takes one sign and stops at the first byte that is no digit: " -12ab" gives -12,
// and "abc" or an empty field gives 0.
int StToInt(const char* sz) {
    const char* p = sz;
    while (IsBlank(*p)) ++p;
    bool bNeg = false;
    if (*p == '+' || *p == '-') bNeg = *p++ == '-';
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        // Capped at 2147483648, one above INT_MAX, so the next multiplication cannot overflow and
        // the negative limit is still told apart.
        if (v > (long long)INT_MAX + 1) v = (long long)INT_MAX + 1;  // saturate, keep reading
    }
    // A capped value must not go through the cast and the negation: "-2147483648" gives INT_MIN
    // here, and "99999999999" gives INT_MAX below.
    if (bNeg) return v > INT_MAX ? INT_MIN : -(int)v;
    return v > INT_MAX ? INT_MAX : (int)v;
}

// The value is StToInt's in every case; the second scan only decides on a warning during a check.
// "12 " passes, "12a" is told as read as 12, and an empty field as not a number.
int StFieldToInt(const StFile* pf, const char* sz) {
    const int n = StToInt(sz);
    const std::vector<std::vector<StPlace>>& aFieldPlaces = StFieldPlaces();
    if (!StIsCheckMode() || aFieldPlaces.empty() || aFieldPlaces.back().empty()) return n;
    const char* p = sz;
    while (IsBlank(*p)) ++p;
    if (*p == '+' || *p == '-') ++p;
    const char* pDigits = p;
    while (*p >= '0' && *p <= '9') ++p;
    const char* pRest = p;
    while (IsBlank(*p)) ++p;
    if (pDigits != pRest && *p == '\0') return n;
    // The last place StReadField noted, so a field has to be converted before the next one is
    // read.
    const StPlace place = aFieldPlaces.back().back();
    const std::string sField = Cp949ToUtf8(sz);
    if (pDigits == pRest)
        StReportAt(pf->sName.c_str(), place.nLine, place.nColumn, TRUE,
                   "\"%s\" is not a number: the game reads it as 0", sField.c_str());
    else
        StReportAt(pf->sName.c_str(), place.nLine, place.nColumn, TRUE,
                   "\"%s\" is read as the number %d; what follows its digits is ignored", sField.c_str(), n);
    return n;
}

void StGetPlace(const StFile* pf, size_t nPos, int* pnLine, int* pnColumn) {
    const std::string& d = pf->sData;
    // The kept count only runs forwards, so an earlier offset starts again from the top.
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

// Stops at a Ctrl-Z, as the readers do. Without a bare LF the three results are left unset.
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

void StError(const StFile* pf, const char* szFmt, ...) {
    va_list ap;
    va_start(ap, szFmt);
    std::string s = Format(szFmt, ap);
    va_end(ap);
    // The place is the read position, just behind the last byte taken; StErrorAtPos is for errors
    // that belong to an earlier one.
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
    // Goes to Emit directly, since a hint about line ends would be out of place on a memory
    // failure.
    Emit(pf->sName, nLine, nColumn, FALSE, TRUE, "Out of Memory");
}

// The two reports stay apart: the sink sees the box's report as out of
// memory and the other as an ordinary error, as the game shows them.
void StListNoMemory(StFile* pf, const StListRules& rules) {
    if (rules.noMemory == StNoMemory::Box)
        StOutOfMemory(pf);
    else
        StError(pf, "out of memory");
}

// To be called once the end line is read, with nEndPos where it starts. An empty list fails only
// if the rules hold a text for that case, and pEndPlace is filled only on success.
BOOL StListEnded(StFile* pf, size_t nEndPos, int nRead, const StListRules& rules) {
    if (rules.szNoRecords && nRead == 0) {
        StErrorAtPos(pf, nEndPos, "%s", rules.szNoRecords);
        return FALSE;
    }
    if (rules.pEndPlace) StGetPlace(pf, nEndPos, &rules.pEndPlace->nLine, &rules.pEndPlace->nColumn);
    StEndReached(pf, "the end line");
    return TRUE;
}

// Returns 8 for a UTF-8 mark, 16 for UTF-16 in either byte order, and 0 for none.
int StByteOrderMark(const StFile* pf) {
    const std::string& d = pf->sData;
    auto starts = [&](const char* sz, size_t n) { return d.size() >= n && d.compare(0, n, sz, n) == 0; };
    if (starts("\xEF\xBB\xBF", 3)) return 8;
    return starts("\xFF\xFE", 2) || starts("\xFE\xFF", 2) ? 16 : 0;
}
