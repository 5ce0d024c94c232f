// Shared services of the game: the error boxes and the one fatal-error path,
// the two token tests of the scenario readers, the text font and text box,
// and record allocation.
#pragma once
#include <cstddef>

#include "platform/types.h"
#include "platform/win.h"

// Modal box "에러 발생" with an error icon; text is UTF-8. Returns its result.
int ErrorBox(const char* szText);
// The box of a failure with a file: "MESSAGE: \"FILE\"", then " (PLACE)" where
// the file was named when szPlace is given (UTF-8); the same line on stderr.
// szFile is a story name (CP949).
int ErrorBoxForFile(const char* szMessage, const char* szFile, const char* szPlace);
// Exhausted memory: the text plus ", 니 컴퓨터 꼬물이여!", frame drawing
// stopped, the box, then GE_QUIT to the active window (exit status 1).
void OutOfMemory(const char* szText);
// A load that cannot go on: the error box and the same text on stderr, then
// the game torn down and the window destroyed (exit status 1). Only the first
// call shows anything. The caller then returns failure up its chain at once.
void FatalError(const char* szText);
BOOL IsFatalErrorShown();
// How a fatal report stops the game: drawing is stopped before the box, and
// the game quits after it. Set by the game; unset hooks do nothing.
struct FatalStopHooks {
    void (*pfnStopDrawing)();
    void (*pfnQuit)();
};
void SetFatalStopHooks(const FatalStopHooks& hooks);
void ResetFatalError();  // a new run starts without one

BOOL IsEnd(const char* pBuf);   // exactly "end"
BOOL IsNull(const char* szName);  // exactly "NULL"

// Zero-filled allocation of game records; tests can make it fail.
void* AllocRecord(size_t cb);
void FreeRecord(void* p);
// Test hook: the next nOk allocations succeed, then every one fails until
// reset with -1 (the default: never fail).
void SetAllocFailAfter(int nOk);

// Text font: one face for all text; every output creates and deletes its
// font around the call. The cell is measured once at window creation.
namespace gdi {
struct DC;
struct Font;
struct GdiObject;
}  // namespace gdi
extern int nCharWidth;
extern int nCharHeight;
// The text box: set at window creation, never changed afterwards.
extern RECT rcText;
extern int nCharsPerLine, nLinesPerBox;
void InitTextFont();
gdi::GdiObject* SelectTextFont(gdi::DC* hdc);
void RestoreTextFont(gdi::DC* hdc);
void MeasureTextFont(win::HWND hWnd);
// Measures the text font and sets the text box geometry from it (rcText,
// nCharsPerLine, nLinesPerBox), as the window does when it is created.
void SetTextBoxGeometry(win::HWND hWnd = nullptr);
