#include "scenario/Textread.h"

#include <algorithm>
#include <cstring>
#include <memory>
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

// A line of text as drawing left it: which pixels were written, and with
// what. Crisp (non-antialiased) text writes each pixel it touches with the
// text or background colour alone, whatever was below, so the same line
// drawn again writes the same pixels.
struct DrawnLine {
    const gdi::FontSize* pSize;
    COLORREF crText, crBk;
    int nBkMode;
    POINT at;        // where the text starts
    bool bAtPoint;   // drawn as TextOut draws it (rc: what that changes)
    RECT rc;         // what it is clipped to
    int nWidth, nHeight, nPitch;  // the surface's
    std::string text;
    // What it wrote; shared with a surface that keeps it as a step of a frame.
    std::shared_ptr<gdi::KeptPixels> pKept;
};
// Lines drawn: for the process, emptied by ClearTextLineCache and whenever
// it holds kMaxDrawnLines (a box shows six lines, a choice list a few dozen
// characters; pages and choices come and go). Frames draw the same lines in
// the same order, so a search starts after the line found last.
std::vector<DrawnLine> drawnLines;
constexpr size_t kMaxDrawnLines = 256;
size_t nNextLook = 0;

// prc null: text at a point, whose rectangle follows from the rest.
bool SameLine(const DrawnLine& l, const gdi::DC& dc, POINT at, const RECT* prc, const char* szText) {
    return l.pSize == dc.hFont->pSize && l.crText == dc.crText && l.crBk == dc.crBk &&
           l.nBkMode == dc.nBkMode && l.at.x == at.x && l.at.y == at.y && l.bAtPoint == !prc &&
           (!prc || (l.rc.left == prc->left && l.rc.top == prc->top && l.rc.right == prc->right &&
                     l.rc.bottom == prc->bottom)) &&
           l.nWidth == dc.nWidth &&
           l.nHeight == dc.nHeight && l.nPitch == dc.nPitch && l.text == szText;
}

// Draws the line on the surface, and once more in a scratch of the clipped
// rectangle that holds the inverse of what the surface held: a pixel that
// comes out the same in both was written with that value; one that kept its
// background in both was left alone. Anything else (a blended pixel) means
// the line cannot be kept: false, with the line drawn all the same.
// bDrawn tells whether the line is on the surface (memory may run out first).
bool DrawAndRecordLine(gdi::DC& dc, POINT origin, const RECT& rc, const char* szText, DrawnLine& l,
                       bool& bDrawn) {
    const LONG x0 = std::max<LONG>(rc.left, 0), y0 = std::max<LONG>(rc.top, 0);
    const LONG x1 = std::min<LONG>(rc.right, dc.nWidth), y1 = std::min<LONG>(rc.bottom, dc.nHeight);
    const int cch = int(std::strlen(szText));
    if (x0 >= x1 || y0 >= y1) {
        gdi::ExtTextOut(&dc, int(origin.x), int(origin.y), gdi::ETO_CLIPPED, &rc, szText, cch);
        bDrawn = true;
        return false;
    }
    const size_t w = size_t(x1 - x0), h = size_t(y1 - y0);
    auto at = [&](size_t x, size_t y) {
        return dc.pBits16 + (size_t(y0) + y) * size_t(dc.nPitch) + size_t(x0) + x;
    };
    gdi::TouchPixels(&dc, true);
    std::vector<uint16_t> before(w * h), scratch(w * h);
    for (size_t y = 0; y < h; ++y) std::memcpy(&before[y * w], at(0, y), w * sizeof(uint16_t));
    for (size_t i = 0; i < w * h; ++i) scratch[i] = uint16_t(~before[i]);
    gdi::ExtTextOut(&dc, int(origin.x), int(origin.y), gdi::ETO_CLIPPED, &rc, szText, cch);
    bDrawn = true;
    gdi::DC dcScratch = dc;
    dcScratch.pOwner = nullptr;
    dcScratch.pBits16 = scratch.data();
    dcScratch.nWidth = dcScratch.nPitch = int(w);
    dcScratch.nHeight = int(h);
    RECT rcScratch{rc.left - x0, rc.top - y0, rc.right - x0, rc.bottom - y0};
    gdi::ExtTextOut(&dcScratch, int(origin.x - x0), int(origin.y - y0), gdi::ETO_CLIPPED, &rcScratch, szText, cch);

    gdi::KeptPixels& kept = *l.pKept;
    kept.nPitch = dc.nPitch;
    kept.rcBounds = RECT{x0, y0, x1, y1};
    kept.pixels.reserve(w * h);
    for (size_t y = 0; y < h; ++y) {
        const uint16_t* pDrawn = at(0, y);
        const uint16_t* pScratch = &scratch[y * w];
        const uint16_t* pBefore = &before[y * w];
        for (size_t x = 0; x < w;) {
            if (pDrawn[x] != pScratch[x]) {
                if (pDrawn[x] != pBefore[x] || pScratch[x] != uint16_t(~pBefore[x])) return false;
                ++x;
                continue;
            }
            const size_t xStart = x;
            while (x < w && pDrawn[x] == pScratch[x]) ++x;
            kept.runs.push_back({size_t(at(xStart, y) - dc.pBits16), x - xStart});
            kept.pixels.insert(kept.pixels.end(), pDrawn + xStart, pDrawn + x);
        }
    }
    return true;
}

// Draws the line: from its kept pixels when it was drawn before, otherwise
// by the font layer, keeping what it wrote where that can be kept.
// prc null: drawn as TextOut draws it, cut to exactly the pixels that changes.
void DrawLineKept(gdi::DC& dc, POINT at, const RECT* prc, const char* szText) {
    const int cch = int(std::strlen(szText));
    if (!dc.hFont || !dc.hFont->bMono || !dc.pBits16) {
        gdi::ExtTextOut(&dc, int(at.x), int(at.y), prc ? gdi::ETO_CLIPPED : 0, prc, szText, cch);
        return;
    }
    for (size_t i = 0; i < drawnLines.size(); ++i) {
        const size_t nAt = (nNextLook + i) % drawnLines.size();
        const DrawnLine& l = drawnLines[nAt];
        if (!SameLine(l, dc, at, prc, szText)) continue;
        nNextLook = nAt + 1;
        if (dc.pOwner && dc.pOwner->WriteKept(l.pKept)) return;
        gdi::TouchPixels(&dc, true);
        gdi::WriteKeptPixels(dc.pBits16, *l.pKept);
        return;
    }
    RECT rc{};
    if (prc) {
        rc = *prc;
    } else if (!gdi::GetTextBounds(&dc, int(at.x), int(at.y), szText, cch, &rc)) {
        gdi::TextOut(&dc, int(at.x), int(at.y), szText, cch);
        return;
    } else if (rc.right <= rc.left || rc.bottom <= rc.top) {
        return;  // it changes no pixel
    }
    bool bDrawn = false;
    try {
        DrawnLine l{dc.hFont->pSize, dc.crText, dc.crBk, dc.nBkMode, at, !prc, rc, dc.nWidth, dc.nHeight,
                    dc.nPitch, szText, std::make_shared<gdi::KeptPixels>()};
        if (!DrawAndRecordLine(dc, at, rc, szText, l, bDrawn)) return;
        if (drawnLines.size() >= kMaxDrawnLines) drawnLines.clear();
        drawnLines.push_back(std::move(l));
    } catch (const std::bad_alloc&) {
        // No memory to keep the line: it is drawn all the same.
        if (!bDrawn) gdi::ExtTextOut(&dc, int(at.x), int(at.y), gdi::ETO_CLIPPED, &rc, szText, cch);
    }
}

}  // namespace

void ClearTextLineCache() {
    drawnLines.clear();
    nNextLook = 0;
}

void TextOutKept(gdi::HDC hdc, int x, int y, const char* szText) {
    if (hdc && szText) DrawLineKept(*hdc, POINT{x, y}, nullptr, szText);
}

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
    DrawLineKept(*hdc, POINT{rc.left, rc.top}, &rc, szText);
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
