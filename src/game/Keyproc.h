// The keyboard: turns each key press into state changes, sounds and events.
#pragma once
#include "platform/types.h"
#include "platform/win.h"

void KeyProc(win::HWND hWnd, UINT uKey);
