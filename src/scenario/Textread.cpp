#include "scenario/Textread.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/Global.h"
#include "common/Stfile.h"
#include "graphics/Draw.h"
#include "platform/ddraw.h"
#include "platform/check.h"
#include "platform/gdi.h"
#include "platform/gdifont.h"

// The document of the entry on screen: from its activation until it is
// finished or the game is torn down.
Doc* pDocHead = nullptr;
// Text stops of that document: nTextPos reset by every document read; the
// flags set by NextTextStop and cleared by the keyboard handler.
int nTextPos = 0;
BOOL bTextStop = FALSE;
BOOL bTextEnd = FALSE;

namespace {

constexpr COLORREF kWhite = 0xFFFFFF;
// Last character of the first Doc, so that a long document is not walked
// once per character; reset whenever that list is freed.
DocChar* pCharTail = nullptr;

}  // namespace

// ---- Text documents -------------------------------------------------------

BOOL LoadDoc(const char* szFile) {
    REQUIRE(pDocHead == nullptr);
    return StLoad(szFile, ReadDoc, FreeDocs);
}

BOOL NewDoc() {
    Doc* p = static_cast<Doc*>(AllocRecord(sizeof(Doc)));
    if (!p) return FALSE;
    StListAppend(pDocHead, StListTail(pDocHead), p);
    return TRUE;
}

BOOL ReadDoc(StFile* pf) {
    nTextPos = 0;
    if (!NewDoc()) {
        StError(pf, "out of memory");
        return FALSE;
    }
    REQUIRE(pDocHead != nullptr);
    for (;;) {
        char szCh[4];
        if (!StReadChar(pf, szCh)) {
            StReportEnded(pf, "its end mark '#'");
            return FALSE;
        }
        if (std::strcmp(szCh, "#") == 0) {
            if (!AddDocChar(kWhite, "#")) {
                StOutOfMemory(pf);
                return FALSE;
            }
            StEndReached(pf, "the end mark '#'");
            return TRUE;
        }
        // Line breaks of the file do not show: lines end at '@' and by wrapping.
        if (szCh[0] == '\r' || szCh[0] == '\n') continue;
        if (!AddDocChar(kWhite, szCh)) {
            StOutOfMemory(pf);
            return FALSE;
        }
    }
}

BOOL AddDocChar(COLORREF crColor, const char* szCh) {
    REQUIRE(pDocHead != nullptr);
    DocChar* p = static_cast<DocChar*>(AllocRecord(sizeof(DocChar)));
    if (!p) return FALSE;
    p->crColor = crColor;
    std::strncpy(p->szCh, szCh, sizeof p->szCh - 1);
    p->szCh[sizeof p->szCh - 1] = '\0';
    if (!pCharTail || pCharTail->pNext) pCharTail = StListTail(pDocHead->pChHead);
    pCharTail = StListAppend(pDocHead->pChHead, pCharTail, p);
    return TRUE;
}

void FreeDocChars(Doc* pDoc) {
    DocChar* p = pDoc->pChHead;
    while (p) {
        DocChar* pNext = p->pNext;
        FreeRecord(p);
        p = pNext;
    }
    pDoc->pChHead = nullptr;
    if (pDoc == pDocHead) pCharTail = nullptr;
}

void FreeDocs() {
    while (pDocHead) {
        Doc* p = pDocHead;
        FreeDocChars(p);
        pDocHead = p->pNext;
        FreeRecord(p);
    }
    pCharTail = nullptr;
}

// ---- Text stops -----------------------------------------------------------

void NextTextStop() {
    REQUIRE(bTextStop == FALSE);
    if (!pDocHead || !pDocHead->pChHead) return;
    // The mark the text stands at is passed over (for a new document: its
    // first character is never a stop).
    int nIndex = 0;
    int nLast = 0;
    for (DocChar* p = pDocHead->pChHead; p; p = p->pNext, ++nIndex) {
        nLast = nIndex;
        if (nIndex <= nTextPos) continue;
        if (std::strcmp(p->szCh, "@") == 0) {
            nTextPos = nIndex;
            bTextStop = TRUE;
            return;
        }
        if (std::strcmp(p->szCh, "#") == 0) {
            nTextPos = nIndex;
            bTextStop = TRUE;
            bTextEnd = TRUE;
            return;
        }
    }
    // No mark behind the position: a document whose only character is its
    // '#'. The text stands at its last character, the end mark.
    nTextPos = nLast;
    bTextStop = TRUE;
    bTextEnd = TRUE;
}

void SetTextStop(BOOL b) { bTextStop = b; }
BOOL GetTextStop() { return bTextStop; }
void SetTextEnd(BOOL b) { bTextEnd = b; }
BOOL GetTextEnd() { return bTextEnd; }

// --- the text box ---

void DrawTextLine(int nColumn, int nLine, const char* szText) {
    RECT rc;
    rc.left = nColumn * nCharWidth + rcText.left;
    rc.top = nLine * nCharHeight + rcText.top;
    rc.right = (nCharsPerLine + 2) * nCharWidth;
    rc.bottom = rc.top + nCharHeight;
    gdi::HDC hdc = nullptr;
    if (!lpDDSBack || lpDDSBack->GetDC(&hdc) != ddraw::DD_OK) return;
    SelectTextFont(hdc);
    // The context's defaults: black text on an opaque white background.
    gdi::DrawText(hdc, szText, -1, &rc, gdi::DT_SINGLELINE);
    RestoreTextFont(hdc);
    lpDDSBack->ReleaseDC(hdc);
}

void ClearTextBox(DWORD dwColor) {
    if (!lpDDSBack) return;
    ddraw::DDBLTFX fx = {};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = dwColor;
    RECT rc = rcText;
    ddraw::RepeatWhileStillDrawing(
        [&] { return lpDDSBack->Blt(&rc, nullptr, nullptr, ddraw::DDBLT_COLORFILL, &fx); });
}

int DrawDocText() {
    if (!pDocHead) return 0;
    int nColumn = 0, nLine = 0;
    char szLine[MAX_PATH];
    size_t cbLine = 0;
    szLine[0] = '\0';
    auto endLine = [&] {
        DrawTextLine(0, nLine, szLine);
        nLine += 1;
        if (nLine == nLinesPerBox) {
            ClearTextBox(0xFFFFFF);
            nLine = 0;
        }
        nColumn = 0;
        cbLine = 0;
        szLine[0] = '\0';
    };
    int nIndex = 0;
    for (DocChar* p = pDocHead->pChHead; p && nIndex < nTextPos; p = p->pNext, ++nIndex) {
        if (std::strcmp(p->szCh, "@") == 0) {
            endLine();
        } else {
            if (nColumn > nCharsPerLine) endLine();
            // A line of nCharsPerLine + 1 two-byte characters fits while the
            // cell is at least 5 pixels wide; with a narrower face the rest of
            // the line is dropped rather than written past the buffer.
            size_t cb = std::strlen(p->szCh);
            if (cbLine + cb < sizeof szLine) {
                std::memcpy(szLine + cbLine, p->szCh, cb + 1);
                cbLine += cb;
            }
        }
        nColumn += 1;
    }
    DrawTextLine(0, nLine, szLine);
    return 0;
}

void PageText(const std::vector<std::string>& asCh, TextPaging& paging) {
    paging.anPage.assign(asCh.size(), -1);
    paging.anPageAfter.assign(asCh.size(), 0);
    if (nCharsPerLine <= 0 || nLinesPerBox <= 0) return;
    int nColumn = 0, nLine = 0, nPage = 0;
    auto endLine = [&] {
        if (++nLine == nLinesPerBox) {
            ++nPage;
            nLine = 0;
        }
        nColumn = 0;
    };
    for (size_t j = 0; j < asCh.size(); ++j) {
        if (asCh[j] == "@") {
            endLine();
        } else {
            if (nColumn > nCharsPerLine) endLine();
            paging.anPage[j] = nPage;
        }
        ++nColumn;
        paging.anPageAfter[j] = nPage;
    }
}
