// Settings the program's entry fills from its command line before a run, for
// the subsystems below it to read (they never reach up for an option).
#pragma once

struct Settings {
    // The file named by --soundfont, or null: the system's General MIDI soundfont.
    const char* szSoundFont = nullptr;
    // Set where the soundfont file arrives only during the run (the browser
    // fetches it when music first needs it): called then, once; until the
    // entry calls MusicSoundFontArrived, heard music is kept in time unheard.
    void (*pfnFetchSoundFont)() = nullptr;
    // --self-voicing: the run starts with the story read aloud.
    bool bSelfVoicing = false;
};

// Set by the entry before the game starts; read-only everywhere else.
extern Settings g_settings;
