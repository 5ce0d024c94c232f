// Self-voicing: what is on the screen, said aloud as it changes, for players
// who cannot see it. The voice watches the game from outside (the keys it is
// given, the events it has handled, the state after each message) and never
// changes it: with self-voicing off nothing here acts but the V key.
#pragma once
#include <string>

#include "platform/types.h"
#include "platform/win.h"

// A run starts and ends (the window is destroyed: speech stops and the
// synthesiser is let go). Self-voicing is on when the settings in force say
// so, or bForceOn (--self-voicing).
void VoiceBegin(BOOL bForceOn);
void VoiceEnd();
// V, or the settings screen: turns self-voicing on or off, saying so, and
// keeps the choice in the settings.
void SetSelfVoicing(BOOL bOn);
BOOL IsSelfVoicingOn();
// Why self-voicing cannot be heard (no synthesiser, no Korean voice), or empty.
const std::string& VoiceMissingReason();

// A key before the game sees it: TRUE when it was the voice's own (V; R and
// Shift+C while self-voicing is on), which the game must not get.
BOOL VoiceKey(UINT uKey);
// After the event machine has handled an event (its whole chain included).
void VoiceGameEvent(UINT uEvent);
// After each message of the main loop: says what changed (the player
// layer's screens tell it through its observer), goes on to the next queued
// utterance when one has ended.
void VoiceAfterDispatch();
// Says a line of the player layer's own screens (history, saves, settings).
void VoiceSay(const std::string& szUtf8, const char* szFor);
