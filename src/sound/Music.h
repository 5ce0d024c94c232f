// Background music: one MIDI piece at a time, played once from its start.
// A piece nobody hears (dsound::MixHeard) is kept in time, not synthesised.
#pragma once
#include "platform/types.h"

BOOL PlayMusic(const char* szFile);
BOOL CloseMusic();
// The piece playing now (as the story names it); null when none is open or
// it has played to its end.
const char* GetMusicFile();
// On (the default): a rest after a piece is played back from one recorded
// period of the synthesizer's output instead of being rendered. Off renders
// every frame (tests compare the two). Set it before a piece starts.
void SkipMusicRest(bool bSkip);
// True while the open piece's rest is being played back instead of rendered.
bool MusicAtRest();
// On (the default): a piece that cannot send sound to the chorus plays on a
// synthesizer without one (the same samples, less work). Off runs the chorus
// for every piece. Set it before a piece starts.
void SkipUnusedChorus(bool bSkip);
// True while the open piece is synthesised with the chorus.
bool MusicChorusOn();
// The soundfont g_settings.pfnFetchSoundFont was asked for is in place (or
// will not come): heard music plays it from the next pull. Any thread.
void MusicSoundFontArrived();
// Closes the open piece and unloads the soundfont: the next heard piece loads
// it (or asks for it, g_settings.pfnFetchSoundFont) again, as the first one
// of the run does. Tests start from there whatever ran before them.
void UnloadMusicSoundFont();
