// The player's layer over the game: its keys (saves and loads, the save
// screen, the text history, skip, auto-advance, the settings screen, mute),
// taken before the game sees them; the per-frame step of skip and
// auto-advance, which press the game's own Space; the resume point and the
// record of the pieces seen, kept as the story moves on; its screens and
// marks over the frame; a trace line for each action. The story's game never
// sees any of it: a run that presses none of its keys plays as the game alone.
#pragma once
#include <string>
#include <vector>

#include "platform/types.h"
#include "platform/win.h"

// Where the layer keeps what it writes; set by the entry before the run.
struct PlayerSetup {
    std::string sDataDir;    // saves, resume points, seen records: DIR/stories/STORY/; "": none
    std::string sConfigDir;  // settings.ini; "": the defaults, nothing kept
    // Dates of saves from the device's clock in UTC (repeatable headless
    // runs), instead of the wall clock in local time.
    bool bDeviceClock = false;
};
// Also reads the settings in force from the config folder (Prefs).
void SetPlayerSetup(const PlayerSetup& setup);
// A folder the XDG way: $szVar when it is set to an absolute path, else
// $HOME/szUnderHome when bHome, else "". "/morivel" is added to either.
std::string PlayerFolder(const char* szVar, const char* szUnderHome, bool bHome);

// A run: the settings applied, the story known by its scene list, the
// game's hooks set; at its end the seen record is written and the hooks
// taken out.
void PlayerBeginRun();
void PlayerEndRun();

// From the window procedure. TRUE: the layer took it (the game never sees it).
BOOL PlayerKeyDown(win::HWND hWnd, UINT vk);
// A key held down repeats; the layer's own toggles and actions act once a press.
BOOL PlayerDropsRepeat(UINT vk);
BOOL PlayerKeyUp(win::HWND hWnd, UINT vk);
BOOL PlayerWheel(win::HWND hWnd, int nNotches);
// After KeyProc has handled a key the layer did not take.
void PlayerAfterGameKey(UINT vk);
// Every frame tick, before the frame is drawn: skip and auto-advance.
void PlayerFrame(win::HWND hWnd);
// The key that the gamepad's A and a left click stand for while one of the
// layer's screens is open (Enter); 0 while none is.
UINT PlayerConfirmKey();

// The story's place now, as a save keeps it (FALSE: no entry is on screen
// and no choice list waits); and a game started at such a place, found
// again in the story as it is now (its scene file by its name), as a load
// starts it. FALSE, with *psWhy, when it cannot stand there.
struct SaveRecord;
BOOL PlayerPlaceNow(SaveRecord* pr);
BOOL PlayerStartAtPlace(win::HWND hWnd, SaveRecord r, std::string* psWhy);

// The layer's screens.
enum PlayerScreen { PS_NONE, PS_HISTORY, PS_SAVES, PS_SETTINGS };
int PlayerScreenOpen();

// What other parts of the layer (self-voicing) are told; any member may be
// null. Texts are UTF-8.
struct PlayerObserver {
    void (*pfnScreen)(int nScreen);                           // a screen opened; PS_NONE: it closed
    void (*pfnHighlight)(int nScreen, const std::string& s);  // an item of it is highlighted or changed
    void (*pfnPiece)(const std::string& s);                   // a piece of the story's text is shown
    void (*pfnChoice)(const std::vector<std::string>& options);  // a choice list waits
    void (*pfnMessage)(const std::string& s);                 // a note of the layer shows
    void (*pfnGameKey)(UINT vk);                              // the game has handled a key
};
void SetPlayerObserver(const PlayerObserver* pObserver);
// The history's texts, oldest first (a choice list: its options, the chosen
// one marked "▶ ").
std::vector<std::string> PlayerHistoryTexts();
