// Background music. This body keeps what the game relies on (one piece at a
// time, close-all then open then play, the results) and reports it to the
// trace; the synthesizer that renders the piece is not attached yet.
#include "sound/Music.h"

#include <cstring>
#include <string>

#include "platform/cp949.h"
#include "platform/path.h"
#include "platform/trace.h"

// The open piece: from PlayMusic to the next CloseMusic.
static std::string g_szMusic;
static bool g_bMusicOpen = false;

BOOL CloseMusic() {
    if (g_bMusicOpen) trace::Music("close", nullptr);
    g_bMusicOpen = false;
    g_szMusic.clear();
    return TRUE;
}

BOOL PlayMusic(const char* szFile) {
    // The command "open <file> type sequencer alias MUSIC" must fit 256 bytes.
    if (!szFile || std::strlen(szFile) > 223) return FALSE;
    CloseMusic();
    std::string szPath;
    if (win::ResolveStoryPath(szFile, szPath) == win::PathFound::Missing) return FALSE;
    g_szMusic = szFile;
    g_bMusicOpen = true;
    trace::Music("play", Cp949ToUtf8(szFile).c_str());
    return TRUE;
}

const char* GetMusicFile() { return g_bMusicOpen ? g_szMusic.c_str() : nullptr; }
