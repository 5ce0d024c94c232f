// Sprites: pictures in surfaces of their own with the place they are drawn.
// Sprite info files are read into a transient entry list and turned into the
// current sprite list or into the eight global sprites; the drawing
// operations put them on the back buffer or, for the title, on the screen.
#pragma once
#include "platform/ddraw.h"
#include "platform/types.h"

// One entry of a sprite info file; exists only while a file is turned into sprites.
struct SprInfo {
    int nXPos, nYPos;
    char szFileName[MAX_PATH];  // CP949 as written; "NULL" for a NULL entry
    int nMode, nParam;
    SprInfo* pNext;
    int nLine, nColumn;  // where the entry's bitmap name stands, for messages
};

// A picture ready to be drawn. It owns its surface (null for a NULL entry).
struct Sprite {
    int nXPos, nYPos;
    RECT rc;     // source rectangle: (0, 0, width, height) after loading
    int nMode;   // below 0: never drawn (-1 for a NULL entry)
    int nParam;  // carried over from the entry, read by nothing
    ddraw::LPDIRECTDRAWSURFACE lpDDSSprite;
    Sprite* pNext;
};

// Slots of pGlobalSpr: the entries of the global sprite file in file order.
inline constexpr int GSPR_TEXTBOX = 0;
inline constexpr int GSPR_MENU = 1;
inline constexpr int GSPR_MENUSELECTOR = 2;
inline constexpr int GSPR_TITLE = 3;
inline constexpr int GSPR_CHOICEBOX = 4;
inline constexpr int GSPR_CHOICESELECT = 5;
inline constexpr int GSPR_OVERLAY = 6;
inline constexpr int GSPR_WAITCURSOR = 7;
inline constexpr int GSPR_COUNT = 8;

extern SprInfo* pSpriteInfoHead;
extern Sprite* pSpriteHead;
extern Sprite* pGlobalSpr[GSPR_COUNT];

// Loaders report what went wrong (FILE:LINE:COLUMN) and return FALSE with
// their lists empty again.
BOOL ReadSpriteInfoFile(const char* szFileName);
BOOL LoadSpriteList(const char* szFileName);
void FreeSpriteList();
Sprite* CreateSprite(SprInfo* pSprInfo);
Sprite* CreateGlobalSprite(SprInfo* pSprInfo);
void FreeSpriteInfoList();
BOOL LoadGlobalSprites();  // ".\SprInfo\global.st": exactly eight entries
void ReleaseGlobalSprites();

// Drawing; results are the blit's and may be ignored.
HRESULT DrawSprite(Sprite* pSpr);
HRESULT DrawSpriteKeyed(Sprite* pSpr, COLORREF rgb);
void DrawNthSprite(int n);
HRESULT DrawTitlePicture(Sprite* pSpr);  // scaled to the whole screen
HRESULT FlipScreen();
