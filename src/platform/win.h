// The window-manager stand-in: window classes and windows, synchronous and
// posted messages, the message loop, window timers that never pile up,
// modal message boxes that keep the timers running, the cursor, the active
// window. One thread; it sits on the Device of device.h.
#pragma once
#include <string>

#include "platform/types.h"

namespace win {

struct Window;
using HWND = Window*;
using HINSTANCE = void*;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;  // wParam: notches as a signed number, above 0 up
inline constexpr UINT WM_USER = 0x0400;

inline constexpr UINT VK_RBUTTON = 0x02;  // the mouse's right button
inline constexpr UINT VK_MBUTTON = 0x04;  // its middle button
inline constexpr UINT VK_BACK = 0x08;
inline constexpr UINT VK_TAB = 0x09;
inline constexpr UINT VK_RETURN = 0x0D;
inline constexpr UINT VK_CONTROL = 0x11;
inline constexpr UINT VK_ESCAPE = 0x1B;
inline constexpr UINT VK_SPACE = 0x20;
inline constexpr UINT VK_PRIOR = 0x21;  // Page Up
inline constexpr UINT VK_NEXT = 0x22;   // Page Down
inline constexpr UINT VK_LEFT = 0x25;
inline constexpr UINT VK_UP = 0x26;
inline constexpr UINT VK_RIGHT = 0x27;
inline constexpr UINT VK_DOWN = 0x28;
inline constexpr UINT VK_DELETE = 0x2E;
inline constexpr UINT VK_F1 = 0x70;  // F1 to F12 follow one another
inline constexpr UINT VK_F2 = 0x71;
inline constexpr UINT VK_F5 = 0x74;
inline constexpr UINT VK_F9 = 0x78;

inline constexpr UINT CS_VREDRAW = 0x0001;
inline constexpr UINT CS_HREDRAW = 0x0002;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_EX_TOPMOST = 0x00000008;
inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_ICONERROR = 0x00000010;
inline constexpr int IDOK = 1;
inline constexpr int SW_SHOWNORMAL = 1;

struct WNDCLASS {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra, cbWndExtra;
    HINSTANCE hInstance;
    const char* hIcon;    // resource name of the icon
    const char* hCursor;  // "arrow", or null
    const char* lpszMenuName;
    const char* lpszClassName;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

UINT RegisterClass(const WNDCLASS* pwc);  // 0 on failure
HWND CreateWindowEx(DWORD dwExStyle, const char* szClass, const char* szTitle, DWORD dwStyle,
                    int x, int y, int w, int h, HWND hParent, void* hMenu, HINSTANCE hInst,
                    void* pParam);
BOOL ShowWindow(HWND hWnd, int nCmdShow);
BOOL UpdateWindow(HWND hWnd);
BOOL DestroyWindow(HWND hWnd);  // sends WM_DESTROY once; the window is gone after
BOOL IsWindow(HWND hWnd);

// Runs the window procedure to completion before returning; sends nest.
// A destroyed window takes no more messages (the result is 0).
LRESULT SendMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
BOOL PostMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int nExitCode);
BOOL GetMessage(MSG* pMsg, HWND hWnd, UINT, UINT);  // FALSE for WM_QUIT
BOOL TranslateMessage(const MSG* pMsg);
LRESULT DispatchMessage(const MSG* pMsg);
LRESULT DefWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

// One timer per (window, id); at most one WM_TIMER of it is pending.
UINT SetTimer(HWND hWnd, UINT nIDEvent, UINT uElapse, void* lpTimerFunc);
BOOL KillTimer(HWND hWnd, UINT nIDEvent);

// Modal: its own loop dispatches WM_TIMER until the box is closed. UTF-8 texts.
int MessageBox(HWND hWnd, const char* szText, const char* szCaption, UINT uType);

void* SetCursor(const char* hCursor);  // null hides the pointer
HWND SetActiveWindow(HWND hWnd);
HWND GetActiveWindow();

// Milliseconds of the device clock.
DWORD GetTickCount();

// Forgets every class and window (tests start from nothing).
void ResetWindowManager();

}  // namespace win
