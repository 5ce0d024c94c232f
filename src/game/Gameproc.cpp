// The game state, the event machine that moves the story on, and the
// composition of every frame.
#include "game/Gameproc.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/Global.h"
#include "common/Sthooks.h"
#include "game/Keyproc.h"
#include "graphics/Bitmap.h"
#include "graphics/Draw.h"
#include "graphics/Sprite.h"
#include "platform/ddraw.h"
#include "platform/check.h"
#include "platform/cp949.h"
#include "platform/trace.h"
#include "scenario/Choice.h"
#include "scenario/Madang.h"
#include "scenario/Textread.h"
#include "sound/Ds.h"
#include "sound/Music.h"

// The game state: the whole run; InitGameState gives the start values,
// ResetGame the values of every return to the title.
UINT uKeyStatus, uCntGameStatus;
// An entry with both a text and waves leaves bIsText and bIsWave TRUE together, so code that asks
// for the kind must ask for the text first, as SpaceEndsSin does.
BOOL bKeyLockOn, bOneSinShow, bIsJump, bIsText, bIsSprite, bIsWave;
// bMenuOn is the side the menu rests at or slides to, and bMenuAnimateOn is TRUE during the slide:
// both TRUE means sliding in, only bMenuAnimateOn TRUE means sliding out.
BOOL bMenuOn, bMenuAnimateOn, bGameOn, bDrawOn, bMusicOn;
int nMenuXPosIndexOn, nMenuXPosIndexOff;
UINT uMenuItem;
// nMadangIndex is the scene file to load next, so during play it stands one ahead of the file on
// screen. nTargetSin is the entry to go on to, nCurSin the one shown last.
int nMadangIndex, nChoiceFileIndex, nTargetSin, nCurSin;
Choice* pCurChoice;
int nChoiceSelect, nChoiceCount, nCurSprite, nWaitFrame, nWaveIndex;

// Names of the scene file and choice file in play, for messages: set when a
// scene file is loaded, kept until the next one.
static char szCurSinFile[MAX_PATH];
static char szCurChoiceFile[MAX_PATH];

// The layer above that follows the story: set for a run, or null.
static void (*pfnStoryHook)(UINT uMoment, int n) = nullptr;
// A game started at an entry (StartGameAt): from its start until the entry
// is shown; the first entry of the scene file gives way to it.
static BOOL bStartAtSin = FALSE;
static int nStartSin = 0;
static BOOL bStartByNext = FALSE;  // reached as the next entry, not as the first

// Without a hook this does nothing. Only GM_CHOSEN passes an n of its own, the zero-based option;
// the other moments pass 0.
static void Tell(UINT uMoment, int n = 0) {
    if (pfnStoryHook) pfnStoryHook(uMoment, n);
}

void SetStoryHook(void (*pfnMoment)(UINT uMoment, int n)) { pfnStoryHook = pfnMoment; }

// Menu slide positions.
static const int nMenuXPosOn[7] = {40, 80, 90, 95, 98, 99, nMenuXAtRest};
// DrawMenu takes one position per drawn frame, so a slide in either direction lasts seven frames.
// Its REQUIREs and its end tests count on tables of exactly seven.
static const int nMenuXPosOff[7] = {100, 99, 95, 88, 80, 40, -140};

// Each character moves x on by the same nCharWidth, whether szCh holds one byte or two. Without a
// back buffer or its device context the text is left out for this frame.
void DrawChoiceItem(int x, int y, ChoiceItem* pItem) {
    gdi::HDC hdc = nullptr;
    if (!lpDDSBack || lpDDSBack->GetDC(&hdc) != ddraw::DD_OK) return;
    SelectTextFont(hdc);
    gdi::SetBkMode(hdc, gdi::TRANSPARENT);
    gdi::SetTextColor(hdc, 0);
    for (ChoiceChar* pCh = pItem->pCharHead; pCh; pCh = pCh->pNext) {
        gdi::TextOut(hdc, x, y, pCh->szCh, int(std::strlen(pCh->szCh)));
        x += nCharWidth;
    }
    // The text font must leave the device context before the context is released.
    RestoreTextFont(hdc);
    lpDDSBack->ReleaseDC(hdc);
}

// A fatal report stops drawing before its box and quits the game after it.
static void StopDrawingAfterFatal() { bDrawOn = FALSE; }
static void QuitAfterFatal() {
    // Without an active window there is nobody to send the quit to, and the report then ends
    // without it.
    if (win::HWND hWnd = win::GetActiveWindow()) win::SendMessage(hWnd, WM_GAMEEVENT, GE_QUIT, 0);
}

// Sets values only and frees nothing: lists that are already loaded have to go through ClearGame
// first, or pCurChoice and the flags lose track of them.
void InitGameState() {
    SetFatalStopHooks({StopDrawingAfterFatal, QuitAfterFatal});
    uKeyStatus = 0;
    uCntGameStatus = 0;
    bKeyLockOn = TRUE;
    bOneSinShow = bIsJump = bIsText = bIsSprite = bIsWave = FALSE;
    bMenuOn = bMenuAnimateOn = bGameOn = bDrawOn = bMusicOn = FALSE;
    nMenuXPosIndexOn = nMenuXPosIndexOff = 0;
    uMenuItem = 0;
    nMadangIndex = nChoiceFileIndex = nTargetSin = nCurSin = 0;
    pCurChoice = nullptr;
    nChoiceSelect = nChoiceCount = nCurSprite = nWaitFrame = nWaveIndex = 0;
    szCurSinFile[0] = szCurChoiceFile[0] = '\0';
    bStartAtSin = bStartByNext = FALSE;
    nStartSin = 0;
}

// SendMessage returns only after the event has been handled, so events nest: one GE_NEXT_MADANG
// runs through GE_FIRST_SIN and GE_SHOW_SIN before it comes back. StartGameAt relies on this. By
// then the state may be quite different, which is why handlers mostly send last and return.
static void Send(win::HWND hWnd, UINT uEvent, LPARAM lParam = 0) {
    win::SendMessage(hWnd, WM_GAMEEVENT, uEvent, lParam);
}

// A story that names something its files do not hold: the player is told,
// and the game goes back to the title instead of walking into nothing.
static void StoryBroken(win::HWND hWnd, const char* szFile, const std::string& message) {
    // The whole text is built before ClearGame frees the lists. Callers must return right after
    // this function, since entries and items they still point to are gone.
    std::string text = Cp949ToUtf8(szFile) + ": error: " + message;
    std::fprintf(stderr, "%s\n", text.c_str());
    ErrorBox(text.c_str());
    ClearGame();
    Send(hWnd, GE_TITLE);
}

// Walks from the head, so of two blocks with the same number the first one counts. NULL when no
// block matches or the list is empty.
static Choice* FindChoice(int nSin) {
    for (Choice* p = pChoiceHead; p; p = p->pNext)
        if (p->nSin == nSin) return p;
    return nullptr;
}

// A load of a file the story names, with the place that names it as the
// readers' referrer, so that a file missing is told where it was named, as
// the check tells it. szFrom outlives the load; the place is copied first.
static BOOL LoadNamed(BOOL (*pfnLoad)(const char*), const char* szName, const char* szFrom, StPlace at) {
    StSetReferrer(szFrom, at.nLine, at.nColumn);
    const BOOL bRet = pfnLoad(szName);
    // Cleared after a failed load as well, so that a later report is not pinned to this place.
    StSetReferrer(nullptr, 0, 0);
    return bRet;
}

// Loads what the entry names, in the order music, sprites, text, waves, and each kind adjusts the
// flags of those before it. Sprites with a text end with only bIsText TRUE, so the pictures serve
// as its background; a text with waves keeps both flags. An entry that names none of the three
// leaves the flags as ClearSin set them.
BOOL ActivateSin(OneSin* p) {
    // A failed load has torn the game down (p with it): return at once.
    if (!IsNull(p->szMusic)) {
        // An entry that names no music skips this block, and the tune of an earlier entry plays
        // on.
        if (bMusicOn) CloseMusic();
        bMusicOn = TRUE;
        PlayMusic(p->szMusic);
    }
    if (!IsNull(p->szSprInfo)) {
        // aNamePlace has an order of its own, not the loading order here: 0 is the text, 1 the
        // sprites, 2 the waves.
        if (!LoadNamed(LoadSpriteList, p->szSprInfo, szCurSinFile, p->aNamePlace[1])) return FALSE;
        bIsText = FALSE;
        bIsWave = FALSE;
        bIsSprite = TRUE;
    }
    if (!IsNull(p->szDoc)) {
        if (!LoadNamed(LoadDoc, p->szDoc, szCurSinFile, p->aNamePlace[0])) return FALSE;
        bIsSprite = FALSE;
        bIsWave = FALSE;
        bIsText = TRUE;
    }
    if (!IsNull(p->szWaveInfo)) {
        if (!LoadNamed(LoadWaves, p->szWaveInfo, szCurSinFile, p->aNamePlace[2])) return FALSE;
        bIsSprite = FALSE;
        // OnShowSin plays the wave at this index, so a new list has to start at its first wave.
        nWaveIndex = 0;
        bIsWave = TRUE;
    }
    return TRUE;
}

// Frees what the entry on screen loaded, but not the entry list itself, so OnNextSin can still
// search it afterwards. The flags go down with the data, or DrawFrame would draw a text that has
// been freed.
void ClearSin() {
    FreeSpriteList();
    FreeWaves();
    FreeDocs();
    // The text's stop goes with its document: an entry left from the menu
    // while it stood at its end mark must not finish the next game's first
    // entry early.
    SetTextStop(FALSE);
    SetTextEnd(FALSE);
    bIsText = FALSE;
    bIsSprite = FALSE;
    bIsWave = FALSE;
}

// The choice list is the only owner of its blocks; pCurChoice must not
// outlive them.
static void FreeChoiceList() {
    FreeChoices();
    pCurChoice = nullptr;
}

// Leaves bGameOn, bMusicOn, the status values and the music as they are. OnMenuSelect reads
// bGameOn right after this call, and OnTitle and OnQuit still need bMusicOn to close the music.
void ClearGame() {
    FreeChoiceList();
    ClearSin();
    FreeOneSins();
    FreeMadangs();
    bOneSinShow = FALSE;
}

// Resets values and frees nothing. bMenuOn and the slide indices are left out, so OnTitle has to
// settle those itself before calling this.
void ResetGame() {
    bOneSinShow = FALSE;
    nMadangIndex = 0;
    uCntGameStatus = GS_NOTHING;
    uKeyStatus = KS_NOTHING;
    bKeyLockOn = TRUE;
    bGameOn = FALSE;
    bIsText = bIsSprite = bIsWave = FALSE;
    bDrawOn = FALSE;
    uMenuItem = MI_START;
    bMenuAnimateOn = FALSE;
    nWaveIndex = 0;
    nChoiceFileIndex = 0;
    nTargetSin = 0;
    bIsJump = FALSE;
    nCurSin = 0;
    nCurSprite = 0;
    bMusicOn = FALSE;
}

BOOL LoadTitleSprites() {
    char szTitle[MAX_PATH] = {};
    std::strcpy(szTitle, ".\\SprInfo\\Title.st");
    return LoadSpriteList(szTitle);
}

static void OnTitle(win::HWND hWnd) {
    DrawTitlePicture(pGlobalSpr[GSPR_TITLE]);
    // Must come before ResetGame, which sets bMusicOn to FALSE and with it drops the only note
    // that music has to be closed.
    if (bMusicOn) CloseMusic();
    // The title may be reached while the menu slides in (the story ended
    // right after Escape): the menu then slides in again from its first
    // position. Only then is the menu still on here.
    if (bMenuOn == TRUE) {
        bMenuOn = FALSE;
        nMenuXPosIndexOn = 0;
    }
    ResetGame();
    Tell(GM_TITLE);
    Send(hWnd, GE_TITLE_MENU);
}

static void OnTitleMenu(win::HWND hWnd) {
    uCntGameStatus = GS_TITLE;
    // When the load fails, drawing stays off and the keys stay locked, as ResetGame left them.
    if (!LoadTitleSprites()) return;
    bDrawOn = TRUE;
    bKeyLockOn = FALSE;
    Send(hWnd, GE_MENU_OPEN);
}

// Only starts the slide. uKeyStatus becomes KS_MENU in DrawMenu when the menu has arrived, so
// until then the keys keep their former meaning.
static void OnMenuOpen() {
    REQUIRE(bMenuOn == FALSE);
    StopWave(nWaveIndex);
    // bMenuOn is already FALSE while the menu slides out, so the REQUIRE above holds then too; the
    // request is dropped rather than turning the slide round halfway.
    if (bMenuAnimateOn == TRUE) return;
    bMenuOn = TRUE;
    bMenuAnimateOn = TRUE;
    PlaySoundObject(hsoMenuMove, 0);
}

static void OnMenuClose() {
    REQUIRE(bMenuOn == TRUE);
    if (bMenuAnimateOn == TRUE) return;
    bMenuOn = FALSE;
    // The key status from before the menu is not saved but worked out again from the game status:
    // a menu opened over a choice gives the keys back as KS_CHOICE.
    if (uCntGameStatus == GS_PLAYING)
        uKeyStatus = KS_PLAYING;
    else if (uCntGameStatus == GS_CHOICE)
        uKeyStatus = KS_CHOICE;
    else
        uKeyStatus = KS_NOTHING;
    bMenuAnimateOn = TRUE;
    PlaySoundObject(hsoMenuMove, 0);
}

// The menu is closed first, while uCntGameStatus still tells OnMenuClose which key status to
// restore.
static void OnMenuSelect(win::HWND hWnd) {
    Send(hWnd, GE_MENU_CLOSE);
    if (uMenuItem == MI_START) {
        ClearGame();
        // During a game, Start only leads back to the title, where ResetGame clears bGameOn;
        // choosing Start there begins a new game.
        if (bGameOn == TRUE) {
            Send(hWnd, GE_TITLE);
            return;
        }
        if (!LoadMadangs(szMadangFile)) return;
        // A list that was read without error can still be empty.
        if (!pMadangsHead) {
            StoryBroken(hWnd, szMadangFile, "the scene list names no scene file");
            return;
        }
        // OnShowSin requires locked keys, so every way to it locks them beforehand: here, in
        // StartGameAt, in OnKeyNext and in OnChoiceDone.
        bKeyLockOn = TRUE;
        nMadangIndex = 0;
        nChoiceFileIndex = 0;
        Send(hWnd, GE_NEXT_MADANG);
    } else if (uMenuItem == MI_QUIT) {
        Send(hWnd, GE_QUIT);
    } else {
        PlaySoundObject(hsoForGetIt, 0);
    }
}

static void OnNextMadang(win::HWND hWnd) {
    if (bMusicOn) CloseMusic();
    Madang* p = GetMadangsHead();
    // The index may point past the end, which means the story is over: with two scene files an
    // index of 2 gives NULL, and the game returns to the title.
    for (int i = 0; i < nMadangIndex && p; ++i) p = p->pNext;
    if (!p) {
        FreeMadangs();
        bGameOn = FALSE;
        Send(hWnd, GE_TITLE);
        return;
    }
    char szChoice[MAX_PATH];
    ChoiceFileName(nChoiceFileIndex, szChoice);
    std::snprintf(szCurSinFile, sizeof szCurSinFile, "%s", p->szFileName);
    std::snprintf(szCurChoiceFile, sizeof szCurChoiceFile, "%s", szChoice);
    // Copied because a failed load can free the scene list that p belongs to.
    const StPlace listPlace = p->place;
    if (!LoadNamed(LoadOneSins, p->szFileName, szMadangFile, listPlace)) return;
    // The choice file's name is made from its index and written in no file, so the line naming the
    // scene file stands in as its place.
    if (!LoadNamed(LoadChoices, szChoice, szMadangFile, listPlace)) return;
    // Both indices move on only after both loads have succeeded. GetSinPlace subtracts this step
    // again.
    nMadangIndex += 1;
    nChoiceFileIndex += 1;
    nTargetSin = 0;
    bGameOn = TRUE;
    Send(hWnd, GE_FIRST_SIN);
}

static void OnFirstSin(win::HWND hWnd) {
    OneSin* p = GetOneSinHead();
    if (bStartAtSin == TRUE) {
        // A game started at an entry: unless it is this first one, reached
        // as the first, the game goes on to it as to a next entry.
        bStartAtSin = FALSE;
        // Only OnNextSin sets bIsJump. A saved place that had it set must therefore be reached
        // through OnNextSin, even when it is the first entry of the file; otherwise its choice
        // would not open.
        if (p->nSin != nStartSin || bStartByNext == TRUE) {
            nTargetSin = nStartSin;
            Send(hWnd, GE_NEXT_SIN);
            return;
        }
    }
    if (!ActivateSin(p)) return;
    nCurSin = p->nSin;
    nTargetSin = p->nNextSin;
    nCurSprite = 0;
    Send(hWnd, GE_SHOW_SIN);
}

static void OnNextSin(win::HWND hWnd) {
    // The entry just left ends in a choice. OnChoiceDone later clears bIsJump, sets the new target
    // and sends GE_NEXT_SIN again, which then passes this test.
    if (bIsJump == TRUE) {
        bKeyLockOn = TRUE;
        uKeyStatus = KS_NOTHING;
        Send(hWnd, GE_CHOICE_OPEN);
        return;
    }
    // Takes the first entry in list order whose number is not below the target: with entries 10,
    // 20 and 30, a target of 15 finds 20, and 31 finds none.
    OneSin* q = GetOneSinHead();
    while (q && q->nSin < nTargetSin) q = q->pNext;
    if (!q) {
        StoryBroken(hWnd, szCurSinFile,
                    "no entry " + std::to_string(nTargetSin) + " (or above) to go on with");
        return;
    }
    // An entry with an end value in nNextSin is only a mark: nothing it names is loaded or shown.
    // Here the scene list is kept, as OnNextMadang needs it to find the next file.
    if (q->nNextSin == SIN_END_MADANG) {
        ClearSin();
        FreeOneSins();
        FreeChoiceList();
        Send(hWnd, GE_NEXT_MADANG);
        return;
    }
    if (q->nNextSin == SIN_END_GAME) {
        ClearGame();
        Send(hWnd, GE_TITLE);
        return;
    }
    if (!ActivateSin(q)) return;
    nCurSin = q->nSin;
    // Noted now but acted on only when the player leaves this entry; the target set below is then
    // replaced by that of the chosen option.
    if (q->bJump != 0) bIsJump = TRUE;
    nTargetSin = q->nNextSin;
    nCurSprite = 0;
    Send(hWnd, GE_SHOW_SIN);
}

// The REQUIREs state what each sender must have done: the last entry is off the screen, its status
// values are reset and the keys are locked.
static void OnShowSin() {
    REQUIRE(bOneSinShow == FALSE);
    REQUIRE(uKeyStatus != KS_PLAYING);
    REQUIRE(uCntGameStatus != GS_PLAYING);
    SetTextStop(FALSE);
    NextTextStop();
    bOneSinShow = TRUE;
    uCntGameStatus = GS_PLAYING;
    uKeyStatus = KS_PLAYING;
    PlayWave(nWaveIndex);
    nWaitFrame = 0;
    REQUIRE(bKeyLockOn == TRUE);
    bKeyLockOn = FALSE;
    // Told last, so that the hook finds the entry fully shown and the keys open.
    Tell(GM_SIN_SHOWN);
}

// Has two uses, split by bOneSinShow: while it is TRUE the entry goes on to its next piece, and
// once it is FALSE the entry is left for the next.
static void OnKeyNext(win::HWND hWnd) {
    REQUIRE(uCntGameStatus == GS_PLAYING);
    if (bOneSinShow == TRUE) {
        NextTextStop();
        PlayWave(nWaveIndex);
        nWaitFrame = 0;
        Tell(GM_PIECE_SHOWN);
        return;
    }
    REQUIRE(uKeyStatus == KS_PLAYING);
    REQUIRE(bKeyLockOn == FALSE);
    // Puts back the values OnShowSin requires; without them the next entry would fail its checks.
    uKeyStatus = KS_NOTHING;
    bKeyLockOn = TRUE;
    uCntGameStatus = GS_NOTHING;
    ClearSin();
    Send(hWnd, GE_NEXT_SIN);
}

static void OnChoiceOpen(win::HWND hWnd) {
    REQUIRE(bKeyLockOn == TRUE);
    REQUIRE(uKeyStatus == KS_NOTHING);
    // nCurSin is still the entry just left, and a choice block is filed under the number of the
    // entry it follows.
    pCurChoice = FindChoice(nCurSin);
    if (!pCurChoice) {
        StoryBroken(hWnd, szCurChoiceFile, "no choice block for entry " + std::to_string(nCurSin));
        return;
    }
    nChoiceCount = pCurChoice->nItem;
    PlaySoundObject(hsoMenuOut, 0);
    nChoiceSelect = 0;
    uCntGameStatus = GS_CHOICE;
    uKeyStatus = KS_CHOICE;
    bKeyLockOn = FALSE;
    Tell(GM_CHOICE_SHOWN);
}

// k counts from 0 and the message from 1: with two options, k = 2 walks off the list and is
// reported as "no option 3". A negative k finds no item either.
static void OnChoiceDone(win::HWND hWnd, LPARAM k) {
    REQUIRE(bIsJump == TRUE);
    REQUIRE(bKeyLockOn == FALSE);
    pCurChoice = FindChoice(nCurSin);
    ChoiceItem* pItem = pCurChoice && k >= 0 ? pCurChoice->pItemHead : nullptr;
    for (LPARAM i = 0; i < k && pItem; ++i) pItem = pItem->pNext;
    if (!pItem) {
        std::string what = !pCurChoice || pCurChoice->nItem <= 0 ? "has no options"
                                                                  : "has no option " + std::to_string(k + 1);
        StoryBroken(hWnd, szCurChoiceFile, "the choice of entry " + std::to_string(nCurSin) + " " + what);
        return;
    }
    Tell(GM_CHOSEN, int(k));
    nTargetSin = pItem->nNextSin;
    // Left TRUE, this would make OnNextSin open the same choice again instead of going on.
    bIsJump = FALSE;
    bKeyLockOn = TRUE;
    uCntGameStatus = GS_NOTHING;
    Send(hWnd, GE_NEXT_SIN);
}

static void OnQuit(win::HWND hWnd) {
    ClearGame();
    if (bMusicOn) CloseMusic();
    bGameOn = FALSE;
    win::SendMessage(hWnd, win::WM_DESTROY, 0, 0);
}

LRESULT GameProc(win::HWND hWnd, UINT uEvent, LPARAM lParam) {
    // Traced before it is handled, so nested events appear in the order they were sent.
    trace::GameEvent(GameEventName(uEvent), uEvent, lParam);
    switch (uEvent) {
        case GE_TITLE: OnTitle(hWnd); break;
        case GE_NEXT_MADANG: OnNextMadang(hWnd); break;
        case GE_NEXT_SIN: OnNextSin(hWnd); break;
        case GE_SHOW_SIN: OnShowSin(); break;
        case GE_QUIT: OnQuit(hWnd); break;
        case GE_KEY_NEXT: OnKeyNext(hWnd); break;
        case GE_MENU_SELECT: OnMenuSelect(hWnd); break;
        case GE_MENU_OPEN: OnMenuOpen(); break;
        case GE_MENU_CLOSE: OnMenuClose(); break;
        case GE_TITLE_MENU: OnTitleMenu(hWnd); break;
        case GE_FIRST_SIN: OnFirstSin(hWnd); break;
        case GE_CHOICE_OPEN: OnChoiceOpen(hWnd); break;
        case GE_CHOICE_DONE: OnChoiceDone(hWnd, lParam); break;
        default: break;  // unused codes change nothing
    }
    return 0;
}

// --- a game started at a saved place ---

BOOL GetSinPlace(SinPlace* pPlace, int nPieces) {
    // A place exists only while an entry is shown or a choice is open. Otherwise the result is
    // FALSE and *pPlace is left untouched.
    const BOOL bChoice = uCntGameStatus == GS_CHOICE ? TRUE : FALSE;
    if (bGameOn == FALSE || nMadangIndex < 1 || (!bChoice && (uCntGameStatus != GS_PLAYING || bOneSinShow == FALSE)))
        return FALSE;
    SinPlace& p = *pPlace;
    p = SinPlace{};
    p.nMadang = nMadangIndex - 1;
    p.nSin = nCurSin;
    p.nPieces = nPieces;
    p.bChoice = bChoice;
    p.bIsJump = bIsJump;
    p.uMenuItem = uMenuItem;
    p.bMusicOn = bMusicOn;
    // -1 stands for no choice block; StartGameAt looks up only numbers from 0 upwards.
    p.nChoiceSin = pCurChoice ? pCurChoice->nSin : -1;
    p.nChoiceSelect = nChoiceSelect;
    p.nChoiceCount = nChoiceCount;
    p.bLastWaveStopped = bLastWaveStopped.load();
    const char* szMusic = GetMusicFile();
    std::snprintf(p.szMusic, sizeof p.szMusic, "%s", szMusic ? szMusic : "");
    return TRUE;
}

// Whether the next Space leaves the entry on screen, as StoryKey decides it.
static BOOL SpaceEndsSin() {
    if (bIsText == TRUE) return GetTextEnd();
    if (bIsSprite == TRUE) return TRUE;
    // With three waves the entry can be left at index 2, or earlier once the last wave is marked
    // as stopped.
    if (bIsWave == TRUE) return bLastWaveStopped == TRUE || nWaveIndex == CountWaves() - 1 ? TRUE : FALSE;
    return FALSE;
}

// Reaches the place by playing: it loads the scene file, goes to the entry and presses Space as
// often as needed. FALSE means the place was not reached, and the game that ran before is already
// gone unless the first test refused.
BOOL StartGameAt(win::HWND hWnd, const SinPlace& place) {
    // OnMenuClose ignores a close during a slide, so a menu that is still sliding in could not be
    // put away here.
    if (place.nMadang < 0 || (bMenuOn == TRUE && bMenuAnimateOn == TRUE)) return FALSE;
    if (bMenuOn == TRUE) Send(hWnd, GE_MENU_CLOSE);  // as the menu's Start closes it
    ClearGame();
    if (bMusicOn) CloseMusic();
    // A start from the title (ResetGame), the drawing and the menu's slide
    // left as they are.
    bOneSinShow = FALSE;
    uCntGameStatus = GS_NOTHING;
    uKeyStatus = KS_NOTHING;
    bKeyLockOn = TRUE;
    bGameOn = bIsJump = bMusicOn = FALSE;
    nWaveIndex = nTargetSin = nCurSin = nCurSprite = 0;
    if (!LoadMadangs(szMadangFile)) return FALSE;
    if (!pMadangsHead) {
        StoryBroken(hWnd, szMadangFile, "the scene list names no scene file");
        return FALSE;
    }
    nMadangIndex = place.nMadang;
    nChoiceFileIndex = place.nMadang;
    bStartAtSin = TRUE;
    nStartSin = place.nSin;
    bStartByNext = place.bIsJump;
    Send(hWnd, GE_NEXT_MADANG);
    // OnFirstSin normally clears this; when a load failed before it ran, the next ordinary game
    // would otherwise jump to this entry.
    bStartAtSin = FALSE;
    if (uCntGameStatus != GS_PLAYING || nCurSin != place.nSin) return FALSE;
    // The pieces, as the player's Spaces; a story edited since may have
    // fewer of them, and the place is then the last.
    const int nSpaces = place.bChoice ? 10000 : place.nPieces;
    // For a choice the number of Spaces is not known, so 10000 is just a bound: the loop ends as
    // soon as the choice opens and the status is no longer GS_PLAYING.
    for (int i = 0; i < nSpaces; ++i) {
        if (uCntGameStatus != GS_PLAYING || nCurSin != place.nSin || bOneSinShow == FALSE) break;
        // Stops before the Space that would leave the entry, which matters when it now has fewer
        // pieces than were saved.
        if (!place.bChoice && SpaceEndsSin()) break;
        KeyProc(hWnd, win::VK_SPACE);
    }
    if (MenuItemName(place.uMenuItem)) uMenuItem = place.uMenuItem;
    if (uCntGameStatus == GS_CHOICE) {
        // An option that no longer exists leaves the selection at 0, where OnChoiceOpen put it.
        if (place.bChoice && place.nChoiceSelect > 0 && place.nChoiceSelect < nChoiceCount)
            nChoiceSelect = place.nChoiceSelect;
    } else {
        pCurChoice = place.nChoiceSin >= 0 ? FindChoice(place.nChoiceSin) : nullptr;
        nChoiceSelect = place.nChoiceSelect;
        nChoiceCount = place.nChoiceCount < 0 ? 0 : place.nChoiceCount;
    }
    if (bIsWave == FALSE) bLastWaveStopped = place.bLastWaveStopped;
    const char* szNow = GetMusicFile();
    // The replay may already have started the right tune; comparing the names keeps it from
    // starting over.
    if (place.szMusic[0] && (!szNow || std::strcmp(szNow, place.szMusic) != 0)) {
        if (bMusicOn) CloseMusic();
        PlayMusic(place.szMusic);
    } else if (!place.szMusic[0] && szNow) {
        CloseMusic();
    }
    bMusicOn = place.bMusicOn || place.szMusic[0] ? TRUE : FALSE;
    return uCntGameStatus == GS_PLAYING || uCntGameStatus == GS_CHOICE ? TRUE : FALSE;
}

// --- frame composition ---

static void DrawChoiceList() {
    Sprite* pBox = pGlobalSpr[GSPR_CHOICEBOX];
    Sprite* pSelect = pGlobalSpr[GSPR_CHOICESELECT];
    // nYPos is moved down for each box below, so it has to be set back to the origin on every
    // frame.
    pBox->nXPos = ptChoiceOrg.x;
    pBox->nYPos = ptChoiceOrg.y;
    ChoiceItem* pItem = pCurChoice ? pCurChoice->pItemHead : nullptr;
    for (int i = 0; i < nChoiceCount; ++i) {
        DrawSprite(pBox);
        if (i == nChoiceSelect) {
            pSelect->nXPos = pBox->nXPos;
            pSelect->nYPos = pBox->nYPos;
            DrawSprite(pSelect);
        }
        // The items can run out before nChoiceCount does, since StartGameAt may set the count from
        // a saved place; the remaining boxes are then drawn without text.
        if (pItem) DrawChoiceItem(pBox->nXPos + ptChoiceText.x, pBox->nYPos + ptChoiceText.y, pItem);
        pBox->nYPos += nChoiceBoxStep;
        if (pItem) pItem = pItem->pNext;
    }
}

static void DrawWaitCursor() {
    Sprite* pSpr = pGlobalSpr[GSPR_WAITCURSOR];
    int f = nWaitFrame;
    // The frames lie row by row in one picture. With 4 cells per row, for example, frame 5 would
    // be column 1 of row 1.
    pSpr->rc.left = (f % nWaitCellsPerRow) * nWaitCell;
    pSpr->rc.top = (f / nWaitCellsPerRow) * nWaitCell;
    pSpr->rc.right = pSpr->rc.left + nWaitCell;
    pSpr->rc.bottom = pSpr->rc.top + nWaitCell;
    RECT rcDest = {pSpr->nXPos, pSpr->nYPos, pSpr->nXPos + nWaitCell, pSpr->nYPos + nWaitCell};
    SetSurfaceColorKey(pSpr->lpDDSSprite, 0);
    // Our surfaces never answer "still drawing"; the retry stays bounded anyway.
    for (int nTry = 0; nTry < 100; ++nTry)
        if (lpDDSBack->Blt(&rcDest, pSpr->lpDDSSprite, &pSpr->rc, ddraw::DDBLT_KEYSRC, nullptr) !=
            ddraw::DDERR_WASSTILLDRAWING)
            break;
    // Moves on once per drawn frame and wraps after the last cell, so the cursor's speed follows
    // the frame rate.
    nWaitFrame += 1;
    if (nWaitFrame > nWaitFrames - 1) nWaitFrame = 0;
}

// The index is raised as it is used, so 7 means that the last position has just been drawn. A menu
// that arrives is drawn a second time in the same frame, now with its selector.
static void DrawMenu() {
    Sprite* pMenu = pGlobalSpr[GSPR_MENU];
    if (bMenuAnimateOn == TRUE) {
        REQUIRE(nMenuXPosIndexOn < 7);
        REQUIRE(nMenuXPosIndexOff < 7);
        if (bMenuOn == TRUE)
            pMenu->nXPos = nMenuXPosOn[nMenuXPosIndexOn++];
        else
            pMenu->nXPos = nMenuXPosOff[nMenuXPosIndexOff++];
        DrawSprite(pMenu);
        if (nMenuXPosIndexOn == 7 && bMenuOn == TRUE) {
            REQUIRE(bMenuAnimateOn == TRUE);
            REQUIRE(uKeyStatus != KS_MENU);
            bMenuAnimateOn = FALSE;
            // Only here do the keys begin to work the menu, once it stands still.
            uKeyStatus = KS_MENU;
            nMenuXPosIndexOn = 0;
        } else if (nMenuXPosIndexOff == 7) {
            REQUIRE(bMenuAnimateOn == TRUE);
            bMenuAnimateOn = FALSE;
            nMenuXPosIndexOff = 0;
        }
    }
    if (bMenuOn == TRUE && bMenuAnimateOn == FALSE) {
        DrawSprite(pMenu);
        Sprite* pSel = pGlobalSpr[GSPR_MENUSELECTOR];
        switch (uMenuItem) {
            case MI_START: pSel->nYPos = pMenu->nYPos + anMenuItemY[0]; break;
            case MI_ITEM2: pSel->nYPos = pMenu->nYPos + anMenuItemY[1]; break;
            case MI_ITEM3: pSel->nYPos = pMenu->nYPos + anMenuItemY[2]; break;
            case MI_QUIT: pSel->nYPos = pMenu->nYPos + anMenuItemY[3]; break;
            default: break;
        }
        DrawSprite(pSel);
    }
}

// Draws from back to front, so the order of the calls decides what covers what: the picture, the
// overlay and text box, the text or choices, the wait cursor, and the menu on top. Nothing shows
// until FlipScreen.
void DrawFrame() {
    if (bDrawOn == FALSE) return;
    FillBackBuffer(0);
    DrawNthSprite(nCurSprite);
    if (uCntGameStatus == GS_PLAYING || uCntGameStatus == GS_CHOICE) {
        DrawSpriteKeyed(pGlobalSpr[GSPR_OVERLAY], 0);
        DrawSprite(pGlobalSpr[GSPR_TEXTBOX]);
    }
    if (bOneSinShow == TRUE && bIsText == TRUE) {
        REQUIRE(uCntGameStatus == GS_PLAYING);
        DrawDocText();
    }
    if (uCntGameStatus == GS_CHOICE) DrawChoiceList();
    if (uCntGameStatus == GS_PLAYING) DrawWaitCursor();
    DrawMenu();
    FlipScreen();
}

// --- names and the state line ---

const char* GameEventName(UINT u) {
    static const char* const names[] = {"GE_TITLE",      "GE_NEXT_MADANG", "GE_NEXT_SIN",
                                        "GE_SHOW_SIN",   "GE_QUIT",        "GE_KEY_NEXT",
                                        "GE_MENU_SELECT", "GE_MENU_OPEN",  "GE_MENU_CLOSE",
                                        "GE_TITLE_MENU"};
    // Works only while the codes from GE_TITLE to GE_TITLE_MENU are consecutive and the table
    // keeps their order. A code without a name gives NULL.
    if (u >= GE_TITLE && u <= GE_TITLE_MENU) return names[u - GE_TITLE];
    if (u == GE_FIRST_SIN) return "GE_FIRST_SIN";
    if (u == GE_CHOICE_OPEN) return "GE_CHOICE_OPEN";
    if (u == GE_CHOICE_DONE) return "GE_CHOICE_DONE";
    return nullptr;
}

const char* KeyStatusName(UINT u) {
    switch (u) {
        case KS_PLAYING: return "KS_PLAYING";
        case KS_MENU: return "KS_MENU";
        case KS_CHOICE: return "KS_CHOICE";
        case KS_NOTHING: return "KS_NOTHING";
        default: return nullptr;
    }
}

const char* GameStatusName(UINT u) {
    switch (u) {
        case GS_PLAYING: return "GS_PLAYING";
        case GS_TITLE: return "GS_TITLE";
        case GS_CHOICE: return "GS_CHOICE";
        case GS_NOTHING: return "GS_NOTHING";
        default: return nullptr;
    }
}

const char* MenuItemName(UINT u) {
    switch (u) {
        case MI_START: return "MI_START";
        case MI_ITEM2: return "MI_ITEM2";
        case MI_ITEM3: return "MI_ITEM3";
        case MI_QUIT: return "MI_QUIT";
        default: return nullptr;
    }
}

const char* VirtualKeyName(UINT vk) {
    switch (vk) {
        case win::VK_BACK: return "VK_BACK";
        case win::VK_RETURN: return "VK_RETURN";
        case win::VK_ESCAPE: return "VK_ESCAPE";
        case win::VK_SPACE: return "VK_SPACE";
        case win::VK_UP: return "VK_UP";
        case win::VK_DOWN: return "VK_DOWN";
        default: return nullptr;
    }
}

namespace {

// A value without a name is written as a bare number, so an unexpected state still shows up in the
// output.
std::string Code(const char* szName, UINT u) { return szName ? trace::Quote(szName) : std::to_string(u); }
std::string Num(long n) { return std::to_string(n); }

}  // namespace

// The list is built once, but each function reads its variable when called, so the same list gives
// current values every time. Its order is the order of the state line.
const std::vector<StateField>& StateFields() {
    static const std::vector<StateField> fields = {
        {"uKeyStatus", [] { return Code(KeyStatusName(uKeyStatus), uKeyStatus); }},
        {"uCntGameStatus", [] { return Code(GameStatusName(uCntGameStatus), uCntGameStatus); }},
        {"bKeyLockOn", [] { return Num(bKeyLockOn); }},
        {"bOneSinShow", [] { return Num(bOneSinShow); }},
        {"bIsJump", [] { return Num(bIsJump); }},
        {"bIsText", [] { return Num(bIsText); }},
        {"bIsSprite", [] { return Num(bIsSprite); }},
        {"bIsWave", [] { return Num(bIsWave); }},
        {"bMenuOn", [] { return Num(bMenuOn); }},
        {"bMenuAnimateOn", [] { return Num(bMenuAnimateOn); }},
        {"nMenuXPosIndexOn", [] { return Num(nMenuXPosIndexOn); }},
        {"nMenuXPosIndexOff", [] { return Num(nMenuXPosIndexOff); }},
        {"uMenuItem", [] { return Code(MenuItemName(uMenuItem), uMenuItem); }},
        {"bGameOn", [] { return Num(bGameOn); }},
        {"bDrawOn", [] { return Num(bDrawOn); }},
        {"bMusicOn", [] { return Num(bMusicOn); }},
        {"nMadangIndex", [] { return Num(nMadangIndex); }},
        {"nChoiceFileIndex", [] { return Num(nChoiceFileIndex); }},
        {"nTargetSin", [] { return Num(nTargetSin); }},
        {"nCurSin", [] { return Num(nCurSin); }},
        {"pCurChoice", [] { return pCurChoice ? Num(pCurChoice->nSin) : std::string("null"); }},
        {"nChoiceSelect", [] { return Num(nChoiceSelect); }},
        {"nChoiceCount", [] { return Num(nChoiceCount); }},
        {"nCurSprite", [] { return Num(nCurSprite); }},
        {"nWaitFrame", [] { return Num(nWaitFrame); }},
        {"nWaveIndex", [] { return Num(nWaveIndex); }},
        {"bTextStop", [] { return Num(GetTextStop()); }},
        {"bTextEnd", [] { return Num(GetTextEnd()); }},
        {"nTextPos", [] { return Num(nTextPos); }},
        {"bLastWaveStopped", [] { return Num(bLastWaveStopped.load()); }},
        {"nCharWidth", [] { return Num(nCharWidth); }},
        {"nCharHeight", [] { return Num(nCharHeight); }},
        {"nCharsPerLine", [] { return Num(nCharsPerLine); }},
        {"nLinesPerBox", [] { return Num(nLinesPerBox); }},
        {"nMenuXPos", [] { return pGlobalSpr[GSPR_MENU] ? Num(pGlobalSpr[GSPR_MENU]->nXPos) : std::string("null"); }},
        {"music", [] {
             const char* szMusic = GetMusicFile();
             return szMusic ? trace::Quote(Cp949ToUtf8(szMusic)) : std::string("null");
         }},
        {"time_ms", [] { return Num(long(win::GetTickCount())); }},
    };
    return fields;
}

// Names and values are joined as they come, so each pfnValue must return finished JSON: a number,
// a quoted string or null.
std::string GameStateJson() {
    std::string s = "{";
    for (const StateField& f : StateFields()) {
        // Only the opening brace is there before the first field, so a length above 1 means a
        // comma is due.
        if (s.size() > 1) s += ",";
        s += "\"";
        s += f.szName;
        s += "\":" + f.pfnValue();
    }
    return s + "}";
}
