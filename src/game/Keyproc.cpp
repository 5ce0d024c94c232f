// The keyboard: which keys are live follows uKeyStatus; Space decides from
// the kind of entry on screen whether it shows the next piece or finishes it.
#include "game/Keyproc.h"

#include "game/Gameproc.h"
#include "platform/check.h"
#include "platform/trace.h"
#include "scenario/Textread.h"
#include "sound/Ds.h"

// SendMessage returns only after the window has handled the event, so whatever state the handler
// changes is already in place on the caller's next line.
static void Send(win::HWND hWnd, UINT uEvent, LPARAM lParam = 0) {
    win::SendMessage(hWnd, WM_GAMEEVENT, uEvent, lParam);
}

// Moves the selection or fires the chosen item; bDone goes back to KeyProc, which then ends the
// press before its later stages look at uKeyStatus again.
static void MenuKey(win::HWND hWnd, UINT uKey, bool& bDone) {
    switch (uKey) {
        case win::VK_RETURN:
            PlaySoundObject(hsoMenuSelected, 0);
            Send(hWnd, GE_MENU_SELECT);
            bDone = true;  // the same Enter must not reach the choice list
            break;
        case win::VK_UP:
            PlaySoundObject(hsoSelectorMove, 0);
            uMenuItem -= 1;
            // The items run from 0x401 to 0x404, so Up on MI_START gives 0x400 and wraps to the
            // bottom item; Down on MI_QUIT gives 0x405 and wraps to the top.
            if (uMenuItem == 0x400) uMenuItem = MI_QUIT;
            break;
        case win::VK_DOWN:
            PlaySoundObject(hsoSelectorMove, 0);
            uMenuItem += 1;
            if (uMenuItem == 0x405) uMenuItem = MI_START;
            break;
        default: break;
    }
}

// Space on the entry on screen; returns whether it sent GE_KEY_NEXT.
static bool StoryKey(win::HWND hWnd) {
    // Played before any test, so a Space that comes too early to advance the text is still heard.
    PlaySoundObject(hsoNextText, 0);
    REQUIRE(bOneSinShow == TRUE);
    // The combined case must come first: the plain text branch would match it too and leave the
    // wave running.
    if (bIsWave == TRUE && bIsText == TRUE) {
        if (GetTextStop() == FALSE) return false;
        // The index moves on before the old wave is stopped: with nWaveIndex at 2, wave 2 is
        // stopped and 3 is left for the next piece.
        int n = nWaveIndex;
        nWaveIndex += 1;
        StopWave(n);
        nCurSprite += 1;
        SetTextStop(FALSE);
        if (GetTextEnd() == TRUE) {
            bOneSinShow = FALSE;
            SetTextEnd(FALSE);
            nWaveIndex = 0;
            bLastWaveStopped = FALSE;
        }
    } else if (bIsText == TRUE) {
        if (GetTextStop() == FALSE) return false;
        nCurSprite += 1;
        SetTextStop(FALSE);
        if (GetTextEnd() == TRUE) {
            bOneSinShow = FALSE;
            SetTextEnd(FALSE);
        }
    } else if (bIsSprite == TRUE) {
        bOneSinShow = FALSE;
    } else if (bIsWave == TRUE) {
        int n = nWaveIndex;
        nWaveIndex += 1;
        StopWave(n);
        if (bLastWaveStopped == TRUE) {
            bOneSinShow = FALSE;
            nWaveIndex = 0;
        }
    } else {
        return false;
    }
    // Sent last, so the handler sees the updated nCurSprite, nWaveIndex and bOneSinShow.
    Send(hWnd, GE_KEY_NEXT);
    return true;
}

static void ChoiceKey(win::HWND hWnd, UINT uKey) {
    switch (uKey) {
        case win::VK_RETURN:
            PlaySoundObject(hsoMenuSelected, 0);
            Send(hWnd, GE_CHOICE_DONE, nChoiceSelect);
            break;
        case win::VK_UP:
            PlaySoundObject(hsoSelectorMove, 0);
            nChoiceSelect -= 1;
            if (nChoiceSelect <= -1) nChoiceSelect = 0;
            break;
        case win::VK_DOWN:
            PlaySoundObject(hsoSelectorMove, 0);
            nChoiceSelect += 1;
            // This list stops at its ends instead of wrapping: with three choices, Down on index 2
            // gives 3 and is set back to 2.
            if (!(nChoiceCount > nChoiceSelect)) nChoiceSelect = nChoiceCount - 1;
            break;
        default: break;
    }
}

void KeyProc(win::HWND hWnd, UINT uKey) {
    trace::Key(VirtualKeyName(uKey), uKey);
    if (uKey == win::VK_BACK) Send(hWnd, GE_QUIT);
    if (uKey == win::VK_ESCAPE) Send(hWnd, bMenuOn == TRUE ? GE_MENU_CLOSE : GE_MENU_OPEN);
    if (uKey == win::VK_BACK || uKey == win::VK_ESCAPE) return;  // no later stage reacts
    if (uKeyStatus == KS_MENU) {
        bool bDone = false;
        MenuKey(hWnd, uKey, bDone);
        if (bDone) return;
    }
    // The lock holds back only story and choice keys; Backspace, Escape and the menu have been
    // dealt with above.
    if (bKeyLockOn == TRUE) return;
    if (uKeyStatus == KS_PLAYING && uKey == win::VK_SPACE) {
        if (StoryKey(hWnd)) return;
    }
    if (uKeyStatus == KS_CHOICE) ChoiceKey(hWnd, uKey);
}
