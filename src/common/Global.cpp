// Shared services: error boxes and the fatal-error path, the token tests of
// the readers, record allocation, and the text font with its output
// discipline and the text box it fills.
#include "common/Global.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/check.h"
#include "platform/cp949.h"
#include "platform/gdi.h"
#include "platform/gdifont.h"

// The character cell: measured at window creation.
int nCharWidth;
int nCharHeight;
// The text box: set at window creation, never changed afterwards.
RECT rcText;
int nCharsPerLine, nLinesPerBox;

// Whether a fatal error was reported: from its first report to the end of the run.
static BOOL bFatalShown = FALSE;
// Allocations still allowed before they start failing; -1: never fail (tests only).
static int nAllocOk = -1;
// The text font's description and the font it displaced: rebuilt on every output.
static gdi::LOGFONT lfText;
static gdi::HGDIOBJ hOldFont = nullptr;
// What the game does when a fatal report stops it: set by the game for a run.
static FatalStopHooks fatalHooks = {};

int ErrorBox(const char* szText) {
    return win::MessageBox(win::GetActiveWindow(), szText, "에러 발생", win::MB_ICONERROR | win::MB_OK);
}

int ErrorBoxForFile(const char* szMessage, const char* szFile, const char* szPlace) {
    std::string sText = std::string(szMessage) + ": \"" + Cp949ToUtf8(szFile ? szFile : "") + "\"";
    if (szPlace && *szPlace) sText += std::string(" (") + szPlace + ")";
    std::fprintf(stderr, "%s\n", sText.c_str());
    return ErrorBox(sText.c_str());
}

BOOL IsFatalErrorShown() { return bFatalShown; }

// Ends the game in order after a fatal report: frees the game's data, closes
// the music and destroys the window through the quit event.
static void QuitAfterFatal() {
    if (fatalHooks.pfnQuit) fatalHooks.pfnQuit();
}

static void StopDrawing() {
    if (fatalHooks.pfnStopDrawing) fatalHooks.pfnStopDrawing();
}

void SetFatalStopHooks(const FatalStopHooks& hooks) { fatalHooks = hooks; }

void OutOfMemory(const char* szText) {
    if (bFatalShown) return;
    bFatalShown = TRUE;
    char szBuf[284];
    std::snprintf(szBuf, sizeof szBuf, "%s, 니 컴퓨터 꼬물이여!", szText);
    StopDrawing();
    std::fprintf(stderr, "morivel: error: %s\n", szBuf);
    ErrorBox(szBuf);
    QuitAfterFatal();
}

void FatalError(const char* szText) {
    if (bFatalShown) return;
    bFatalShown = TRUE;
    // The last frame stays on screen; nothing half-loaded is drawn.
    StopDrawing();
    std::fprintf(stderr, "%s\n", szText);
    ErrorBox(szText);
    QuitAfterFatal();
}

BOOL IsEnd(const char* pBuf) {
    REQUIRE(pBuf != nullptr);
    return std::strcmp(pBuf, "end") == 0 ? TRUE : FALSE;
}

BOOL IsNull(const char* szName) { return std::strcmp(szName, "NULL") == 0 ? TRUE : FALSE; }

void* AllocRecord(size_t cb) {
    if (nAllocOk == 0) return nullptr;
    if (nAllocOk > 0) --nAllocOk;
    return std::calloc(1, cb);
}

void FreeRecord(void* p) { std::free(p); }

void SetAllocFailAfter(int nOk) { nAllocOk = nOk; }

// Lets a new run (a test) start from a clean slate.
void ResetFatalError() { bFatalShown = FALSE; }

void InitTextFont() {
    lfText = {};
    lfText.lfHeight = -15;
    lfText.lfWidth = 0;
    lfText.lfWeight = 400;            // FW_NORMAL
    lfText.lfCharSet = 129;           // HANGEUL_CHARSET
    lfText.lfOutPrecision = 3;        // OUT_STROKE_PRECIS
    lfText.lfClipPrecision = 2;       // CLIP_STROKE_PRECIS
    lfText.lfQuality = 1;             // DRAFT_QUALITY
    lfText.lfPitchAndFamily = 0x32;   // FF_MODERN | VARIABLE_PITCH
    std::strcpy(lfText.lfFaceName, "\xB5\xB8\xBF\xF2");  // "돋움" in code page 949
}

gdi::GdiObject* SelectTextFont(gdi::DC* hdc) {
    InitTextFont();
    gdi::HFONT hFont = gdi::CreateFontIndirect(&lfText);
    hOldFont = hFont ? gdi::SelectObject(hdc, hFont) : nullptr;
    return hOldFont;
}

void RestoreTextFont(gdi::DC* hdc) {
    gdi::HGDIOBJ hFont;
    if (hOldFont) {
        hFont = gdi::SelectObject(hdc, hOldFont);
    } else {
        // The context held only its built-in default: take ours out by hand,
        // since there is no font object to select back.
        hFont = hdc->hFont;
        hdc->hFont = nullptr;
    }
    gdi::DeleteObject(hFont);
    hOldFont = nullptr;
}

void MeasureTextFont(win::HWND) {
    // The window's own context only lends the font its metrics: a memory
    // context does the same here.
    gdi::HDC hdc = gdi::CreateCompatibleDC(nullptr);
    SelectTextFont(hdc);
    gdi::TEXTMETRIC tm = {};
    gdi::GetTextMetrics(hdc, &tm);
    nCharWidth = tm.tmMaxCharWidth;
    nCharHeight = tm.tmHeight;
    RestoreTextFont(hdc);
    gdi::DeleteDC(hdc);
}

void SetTextBoxGeometry(win::HWND hWnd) {
    MeasureTextFont(hWnd);
    rcText = {21, 26, 630, 130};
    nCharsPerLine = nCharWidth > 0 ? (rcText.right - rcText.left) / nCharWidth : 0;
    nLinesPerBox = nCharHeight > 0 ? (rcText.bottom - rcText.top) / nCharHeight : 0;
}
