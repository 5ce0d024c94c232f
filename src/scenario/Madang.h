// The scene list ("G_m_info.st": the scene files in play order) and one
// scene file at a time (its numbered entries), read into lists of records.
#pragma once
#include "common/Stfile.h"
#include "platform/types.h"

struct Madang {
    int nMadang;                // the line's number; stored, never consulted
    char szFileName[MAX_PATH];  // scene file, as written
    StPlace place;              // where its line stands, for messages
    Madang* pNext;
};

struct OneSin {
    int nSin;                   // the entry's id
    int bJump;                  // nonzero: the entry ends in the choice block of the same id
    int nNextSin;               // the entry that follows, or SIN_END_MADANG / SIN_END_GAME
    char szDoc[MAX_PATH];       // text document, or "NULL"
    char szSprInfo[MAX_PATH];   // sprite info file, or "NULL"
    char szWaveInfo[MAX_PATH];  // wave info file, or "NULL"
    char szMusic[MAX_PATH];     // MIDI file, or "NULL"
    StPlace place;              // where its first line stands, for messages
    StPlace aNamePlace[4];      // where its four names stand, in the order above
    OneSin* pNext;
};

// The scene list's file, in the story folder.
inline constexpr char szMadangFile[] = "G_m_info.st";

extern Madang* pMadangsHead;
extern OneSin* pOneSinHead;

// Requires an empty list. FALSE after a reported failure (the list is then
// empty). A scene list of only its end line gives TRUE and an empty list.
BOOL LoadMadangs(const char* szFile);
BOOL ReadMadangs(StFile* pf);  // TRUE at the end line
Madang* GetMadangsHead();      // requires a loaded list
void FreeMadangs();

// Appends the entries of one scene file to the list. FALSE after a reported
// failure, the list then as it was; a file without entries is a failure.
BOOL LoadOneSins(const char* szFile);
BOOL ReadOneSins(StFile* pf);  // TRUE at the end line
OneSin* GetOneSinHead();       // requires a loaded list
void FreeOneSins();
