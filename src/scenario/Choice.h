// The choice blocks of one scene file: for each entry that ends in a choice,
// its options, each with its text (one record per character, as the choice
// list draws it cell by cell) and the id of the entry it leads to.
#pragma once
#include "platform/types.h"

struct StFile;

struct ChoiceChar {
    char szCh[4];  // one byte, or the two bytes of a CP949 character, NUL-terminated
    ChoiceChar* pNext;
};

struct ChoiceItem {
    int nNextSin;           // the entry that follows when this option is chosen
    ChoiceChar* pCharHead;  // the option text; NULL when empty
    ChoiceItem* pNext;
};

struct Choice {
    int nSin;               // the entry that ends in this choice
    int nItem;              // number of options
    ChoiceItem* pItemHead;  // NULL when nItem is 0
    Choice* pNext;
};

extern Choice* pChoiceHead;

// The choice file of the n-th scene file (n from 0): ".\Choice\m<n+1>.st".
void ChoiceFileName(int nIndex, char* szOut);  // szOut: MAX_PATH bytes

// Requires an empty list. "NULL" loads nothing. FALSE after a reported
// failure (the list is then empty). A file of only its end line is valid.
BOOL LoadChoices(const char* szFile);
BOOL ReadChoices(StFile* pf);  // TRUE at the end line
// Read nItem option lines into *ppHead, or one option text up to its ';'.
// What they have read stays in the list when they fail.
BOOL ReadChoiceItems(StFile* pf, int nItem, ChoiceItem** ppHead);
BOOL ReadChoiceChars(StFile* pf, ChoiceChar** ppHead);
Choice* GetChoiceHead();  // requires a loaded list
void FreeChoices();
