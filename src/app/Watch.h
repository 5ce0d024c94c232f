// morivel --watch: the story folder (the current directory) is watched while
// the story plays (inotify on every folder of it, or a poll of its files'
// sizes and times where inotify is not to be had). A change is let settle,
// then the story is checked (the program's own --check, run beside the game);
// when it checks without an error, the screen furniture and the title set
// are read again and play returns to the scene file, entry and piece it
// stood at, through the player layer's load. The menu and the title are left
// as they were: a change while the menu is open waits for it to close. A
// check with errors shows its lines over the last good frame and the game
// waits, taking no key but Backspace, until the files are mended; an error
// met in play is shown the same way instead of ending the game.
#pragma once
#include <string>
#include <vector>

#include "platform/types.h"
#include "platform/win.h"

struct WatchSetup {
    std::string sProgram;  // the program whose --check checks the story; "": no watch
    bool bPoll = false;    // poll even where inotify works (tests of the fallback)
};
// Set by the entry before a run; a run with an empty program is not watched.
void SetWatchSetup(const WatchSetup& setup);
// A run's start and end (after and before the player layer's).
void WatchBeginRun();
void WatchEndRun();

// Every frame tick, before the frame: TRUE when the game's frame is drawn
// as usual; FALSE while the story is broken (the last good frame has been
// shown with the check's lines over it).
BOOL WatchFrame(win::HWND hWnd);
// A key before anyone else sees it: TRUE when the watch takes it (the story
// is broken; Backspace is left to the game, which quits).
BOOL WatchTakesKey(UINT vk);

// What the watch shows and has done, for tests and the state of a run.
struct WatchStatus {
    bool bActive = false, bBroken = false, bChecking = false, bInotify = false;
    int nChecks = 0, nReloads = 0;
    std::vector<std::string> asLines;  // the last check's lines (UTF-8)
};
WatchStatus GetWatchStatus();
