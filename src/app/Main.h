// The program's entry, the window class and window, and the window procedure.
#pragma once
#include "platform/types.h"
#include "platform/win.h"

// The main window: set when it is created.
extern win::HWND g_hWndMain;

// Display and sound set-up at window creation, and their release.
BOOL InitAll(win::HWND hWnd);
void ReleaseAll();
int WinMain(win::HINSTANCE hInstance, win::HINSTANCE hPrevInstance, const char* szCmdLine, int nCmdShow);
UINT RegisterMainClass(win::HINSTANCE hInstance);
BOOL CreateMainWindow(win::HINSTANCE hInstance, int nCmdShow);
LRESULT MainWndProc(win::HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
// Puts the window module back to its start (tests run several games per process).
void ResetMainState();
// A run of the game on a device: BeginRun makes every module start afresh
// on it; EndRun frees what the game still holds and lets the device go.
namespace dev {
class Device;
}
void BeginRun(dev::Device* pDevice);
void EndRun();
// The command line: options, devices, then WinMain. Returns the exit status.
int MorivelMain(int argc, char** argv);
