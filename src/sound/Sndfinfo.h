// Wave info files: the wave files of a scene entry's steps, one line per
// step, read into a list that lives only while the entry's waves are built.
#pragma once
#include "platform/types.h"

struct StFile;

struct WaveInfo {
    char szFileName[MAX_PATH];  // the wave file, or "NULL" for a step without sound
    int nParam;                 // the line's number (0 for a "NULL" line)
    int nLine, nColumn;         // where the file name stands, for messages
    WaveInfo* pNext;
};

extern WaveInfo* pWaveInfoHead;

// Requires an empty list. FALSE after a reported failure (the list is then
// empty); a file without entries is a failure.
BOOL LoadWaveInfo(const char* szFile);
BOOL ReadWaveInfo(StFile* pf);  // TRUE at the end line
void FreeWaveInfo();
WaveInfo* GetWaveInfoHead();  // requires a loaded list
