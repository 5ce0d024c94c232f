// The game state, its codes, the event machine and the frame composition.
#pragma once
#include <string>
#include <vector>

#include "platform/types.h"
#include "platform/win.h"

struct Choice;
struct OneSin;

inline constexpr UINT WM_GAMEEVENT = 0x500;

// Game events (wParam of WM_GAMEEVENT).
inline constexpr UINT GE_TITLE = 0x200;
inline constexpr UINT GE_NEXT_MADANG = 0x201;
inline constexpr UINT GE_NEXT_SIN = 0x202;
inline constexpr UINT GE_SHOW_SIN = 0x203;
inline constexpr UINT GE_QUIT = 0x204;
inline constexpr UINT GE_KEY_NEXT = 0x205;
inline constexpr UINT GE_MENU_SELECT = 0x206;
inline constexpr UINT GE_MENU_OPEN = 0x207;
inline constexpr UINT GE_MENU_CLOSE = 0x208;
inline constexpr UINT GE_TITLE_MENU = 0x209;
inline constexpr UINT GE_FIRST_SIN = 0x210;
inline constexpr UINT GE_CHOICE_OPEN = 0x211;
inline constexpr UINT GE_CHOICE_DONE = 0x212;

// Key statuses.
inline constexpr UINT KS_PLAYING = 0x300;
inline constexpr UINT KS_MENU = 0x301;
inline constexpr UINT KS_CHOICE = 0x302;
inline constexpr UINT KS_NOTHING = 0x330;

// Menu items, top to bottom.
inline constexpr UINT MI_START = 0x401;
inline constexpr UINT MI_ITEM2 = 0x402;
inline constexpr UINT MI_ITEM3 = 0x403;
inline constexpr UINT MI_QUIT = 0x404;

// Game statuses.
inline constexpr UINT GS_PLAYING = 0x500;
inline constexpr UINT GS_TITLE = 0x502;
inline constexpr UINT GS_CHOICE = 0x503;
inline constexpr UINT GS_NOTHING = 0x599;

// Where the frame composition puts the screen furniture: the menu at rest
// (its x; its y is the sprite's), the selector's y below the menu's top for
// each item, the first choice box and the step to the next, an option's
// text from its box's corner, and the wait cursor's sheet of frames.
inline constexpr int nMenuXAtRest = 100;
inline constexpr int anMenuItemY[4] = {81, 119, 156, 192};
inline constexpr POINT ptChoiceOrg = {0, 141};
inline constexpr int nChoiceBoxStep = 27;
inline constexpr POINT ptChoiceText = {14, 6};
inline constexpr int nWaitCell = 25, nWaitCellsPerRow = 13, nWaitFrames = 26;

// Next-entry values with a meaning of their own.
inline constexpr int SIN_END_MADANG = -2;
inline constexpr int SIN_END_GAME = -3;

// The game state: the whole run.
extern UINT uKeyStatus;
extern UINT uCntGameStatus;
extern BOOL bKeyLockOn, bOneSinShow, bIsJump, bIsText, bIsSprite, bIsWave;
extern BOOL bMenuOn, bMenuAnimateOn, bGameOn, bDrawOn, bMusicOn;
extern int nMenuXPosIndexOn, nMenuXPosIndexOff;
extern UINT uMenuItem;
extern int nMadangIndex, nChoiceFileIndex, nTargetSin, nCurSin;
extern Choice* pCurChoice;
extern int nChoiceSelect, nChoiceCount, nCurSprite, nWaitFrame, nWaveIndex;

LRESULT GameProc(win::HWND hWnd, UINT uEvent, LPARAM lParam);
BOOL ActivateSin(OneSin* p);
void ClearSin();
void ClearGame();
void ResetGame();
BOOL LoadTitleSprites();
void DrawFrame();
// Draws one option of a choice list, one character per cell, black, with
// the first cell's top-left at (x, y) on the back buffer.
struct ChoiceItem;
void DrawChoiceItem(int x, int y, ChoiceItem* pItem);

// What the game tells the layer above it as the story moves on: an entry is
// shown at its first piece, the entry on screen shows its next piece, a
// choice list waits, an option is chosen (n: its place from 0, told before
// the game moves on), the title is reached. Null (the default): nobody.
inline constexpr UINT GM_SIN_SHOWN = 1;
inline constexpr UINT GM_PIECE_SHOWN = 2;
inline constexpr UINT GM_CHOICE_SHOWN = 3;
inline constexpr UINT GM_CHOSEN = 4;
inline constexpr UINT GM_TITLE = 5;
void SetStoryHook(void (*pfnMoment)(UINT uMoment, int n));

// A place in the story as a saved game keeps it, with what the game carries
// into it from the entries played before it, so that a game started there
// stands as one played up to it.
struct SinPlace {
    int nMadang;       // the scene file's place in the scene list, from 0
    int nSin;          // the entry
    int nPieces;       // Spaces the entry has taken since it was shown
    BOOL bChoice;      // its choice list waits
    BOOL bIsJump;      // the entry was entered as one that ends in a choice
    UINT uMenuItem;
    BOOL bMusicOn;
    int nChoiceSin;    // the entry of the choice block opened last, or -1
    int nChoiceSelect, nChoiceCount;
    BOOL bLastWaveStopped;
    char szMusic[MAX_PATH];  // the music playing ("" for none), as the story names it
};
// Where the game stands now, the entry having taken nPieces Spaces; FALSE
// when no entry is on screen and no choice list waits.
BOOL GetSinPlace(SinPlace* pPlace, int nPieces);
// Starts a game at the place through the game's own flow, as the menu's
// Start and the keys would reach it: the menu closes, the scene list is
// loaded, the scene file at its place, the entry by its id, then Space is
// pressed for its pieces (through KeyProc) and the music of the place is
// played. FALSE when the game does not stand there at the end (a failure
// on the way is reported as in play), and at once, with nothing changed,
// while the menu slides in.
BOOL StartGameAt(win::HWND hWnd, const SinPlace& place);

// Puts every field back to its value at program start (tests, a new run).
void InitGameState();
// Names of codes, or null when no name fits.
const char* GameEventName(UINT uEvent);
const char* KeyStatusName(UINT u);
const char* GameStatusName(UINT u);
const char* MenuItemName(UINT u);
const char* VirtualKeyName(UINT vk);
// The fields of the state line, in order: each name and its value as JSON.
struct StateField {
    const char* szName;
    std::string (*pfnValue)();
};
const std::vector<StateField>& StateFields();
// One JSON object with every field of the state (the headless `state` line).
std::string GameStateJson();
