// The browser build's entry: the page puts the story into /story and the
// glyph file into /morivel, then calls web_play (asynchronously: the game
// sleeps between ticks) once per story it plays. The soundfont is fetched
// when music first needs it: the page puts it into /morivel and calls
// web_soundfont_arrived.
#include <emscripten.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/Main.h"
#include "common/Global.h"
#include "common/Settings.h"
#include "game/Gameproc.h"
#include "platform/web/webdevice.h"
#include "player/Player.h"
#include "sound/Music.h"
#include "platform/web/webfont.h"

// The state JSON of the headless runner, for the page and its tests: kept
// from one call to the next.
static std::string g_szState;

// Asks the page for the soundfont (it calls web_soundfont_arrived when done).
EM_JS(void, PageWantSoundFont, (), { Module.wantSoundFont(); });

extern "C" {

// Plays the story in /story to its end; returns the exit status as the
// desktop program does (0 after a normal quit, 1 after a fatal error).
EMSCRIPTEN_KEEPALIVE int web_play() {
    static bool bGlyphs = false;
    if (!bGlyphs) {
        std::string szError;
        if (!gdi::LoadGlyphFile("/morivel/glyphs.bin", szError)) {
            std::fprintf(stderr, "morivel: %s\n", szError.c_str());
            return 1;
        }
        bGlyphs = true;
    }
    if (chdir("/story") != 0) {
        std::fprintf(stderr, "morivel: no story folder\n");
        return 1;
    }
    g_settings.szSoundFont = "/morivel/TimGM6mb.sf2";
    g_settings.pfnFetchSoundFont = PageWantSoundFont;
    // Saves and settings under the page's home folder, where its storage is kept.
    static bool bSetup = false;
    if (!bSetup) {
        SetPlayerSetup({PlayerFolder("XDG_DATA_HOME", ".local/share", true),
                        PlayerFolder("XDG_CONFIG_HOME", ".config", true), false});
        bSetup = true;
    }
    web::WebDevice device;
    BeginRun(&device);
    int r = WinMain(nullptr, nullptr, "", win::SW_SHOWNORMAL);
    EndRun();
    return r;
}

// The soundfont asked for is in /morivel, or could not be fetched.
EMSCRIPTEN_KEEPALIVE void web_soundfont_arrived() { MusicSoundFontArrived(); }

EMSCRIPTEN_KEEPALIVE const char* web_state() {
    g_szState = GameStateJson();
    return g_szState.c_str();
}
}

int main() { return 0; }
