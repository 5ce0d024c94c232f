// The player's settings: volumes and mute, auto-advance timing, skip mode,
// full screen and window scale, and self-voicing; the settings in force for
// the run, and settings.ini, the file they are kept in.
#pragma once
#include <string>

#include "platform/types.h"

struct Prefs {
    int nMasterVolume = 100;  // percent, 0..100, as every volume
    int nMusicVolume = 100;
    int nWaveVolume = 100;   // the scene waves (voices)
    int nSoundVolume = 100;  // the interface sounds
    bool bMute = false;
    int nAutoBaseMs = 1000;    // auto-advance: the pause after a whole piece, 0..10000
    int nAutoPerCharMs = 50;   // and per character of the piece, 0..1000
    bool bSkipUnseen = false;  // skip goes past pieces never seen too
    bool bFullScreen = true;
    int nWindowScale = 1;  // 1..8
    // Self-voicing (spoken interface text).
    bool bSelfVoicing = false;
    int nSpeechRate = 175;  // words a minute, 80..450
    int nSpeechVolume = 100;
    bool bSpeakOverWaves = false;  // speak while a scene wave plays
    float fSpeechDuck = 0.5f;     // music and interface sounds while speech plays, 0..1
};

// The text of settings.ini: a comment line, then one key=value a line.
std::string PrefsToText(const Prefs& p);
// Reads that text. Unknown keys and bad values are listed in *psProblems
// (optional) as "NAME:LINE: ..." lines and leave the default in place.
Prefs PrefsFromText(const std::string& sText, const std::string& sName, std::string* psProblems);
// Reads the file; a missing one gives the defaults. FALSE (and the defaults)
// when it is there but cannot be read; *psProblems says why.
BOOL LoadPrefs(const std::string& sPath, Prefs* p, std::string* psProblems);
// Writes the file through a temporary beside it, making its folder first.
// FALSE with "FILE: reason" in *psError when it cannot.
BOOL SavePrefs(const std::string& sPath, const Prefs& p, std::string* psError);

// The settings in force. SetPrefsFile names the file of this run and reads
// it ("" : no file; the defaults, and nothing is kept).
void SetPrefsFile(const std::string& sPath);
const std::string& GetPrefsFile();
const Prefs& GetPrefs();
// Puts new settings in force and tells the hook (they apply at once).
void SetPrefs(const Prefs& p);
// SetPrefs, then writes them to the file, if there is one. FALSE with
// *psError when it could not be written (they are in force all the same).
BOOL PutPrefs(const Prefs& p, std::string* psError);
// Called after the settings in force change (null: nobody); registered by
// the layer that applies them.
void SetPrefsHook(void (*pfnChanged)());
