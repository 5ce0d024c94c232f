// Background music: one MIDI piece at a time, played once from its start.
#pragma once
#include "platform/types.h"

BOOL PlayMusic(const char* szFile);
BOOL CloseMusic();
// The piece playing now (as the story names it); null when none is open or
// it has played to its end.
const char* GetMusicFile();
