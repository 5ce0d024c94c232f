// Shared services of the game: display and sound set-up and release, the
// error boxes and the one fatal-error path, the two token tests of the
// scenario readers, the text font, and record allocation.
#pragma once
#include <cstddef>

#include "platform/types.h"
#include "platform/win.h"

BOOL InitAll(win::HWND hWnd);
void ReleaseAll();

// Modal box "에러 발생" with an error icon; text is UTF-8. Returns its result.
int ErrorBox(const char* szText);
// Exhausted memory: the text plus ", 니 컴퓨터 꼬물이여!", frame drawing
// stopped, the box, then GE_QUIT to the active window (exit status 1).
void OutOfMemory(const char* szText);
// A load that cannot go on: the error box and the same text on stderr, then
// the game torn down and the window destroyed (exit status 1). Only the first
// call shows anything. The caller then returns failure up its chain at once.
void FatalError(const char* szText);
BOOL IsFatalErrorShown();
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
struct ChoiceItem;
namespace gdi {
struct DC;
struct Font;
struct GdiObject;
}  // namespace gdi
extern int nCharWidth;
extern int nCharHeight;
void InitTextFont();
gdi::GdiObject* SelectTextFont(gdi::DC* hdc);
void RestoreTextFont(gdi::DC* hdc);
void MeasureTextFont(win::HWND hWnd);
// Draws one option of a choice list, one character per cell, black, with
// the first cell's top-left at (x, y) on the back buffer.
void DrawChoiceItem(int x, int y, ChoiceItem* pItem);
