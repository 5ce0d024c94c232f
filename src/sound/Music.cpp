// Background music: a MIDI piece played once from its start by FluidSynth,
// rendered into the sound mixer as its second source. The synthesizer is
// made at the first piece and kept for the run (loading the soundfont is the
// slow part). Without a soundfont the pieces still "play" (the player runs
// through them in time and ends), only silently.
//
// Threads: the window thread opens and closes pieces; the audio thread
// renders. The window thread detaches the render function before it changes
// the player (the mixer guarantees it is then not running), so the two never
// meet; the end of a piece is passed back through an atomic flag.
#include "sound/Music.h"

#include <dlfcn.h>
#include <fluidsynth.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Settings.h"
#include "platform/cp949.h"
#include "platform/path.h"
#include "platform/trace.h"
#include "sound/dsound.h"

// The synthesizer: made at the first PlayMusic, kept for the whole run.
static fluid_settings_t* g_pSettings = nullptr;
static fluid_synth_t* g_pSynth = nullptr;
static bool g_bSynthTried = false;
// The open piece: from PlayMusic to the next CloseMusic.
static std::string g_szMusic;
static bool g_bMusicOpen = false;
static fluid_player_t* g_pPlayer = nullptr;
// Set by the audio thread when the open piece has played to its end.
static std::atomic<bool> g_bEnded{false};

// The longest MIDI file read (far above any real piece).
static constexpr long MAX_MIDI_BYTES = 16L * 1024 * 1024;

// The soundfont: the --soundfont file, the usual General MIDI one, or any
// *.sf2 in the system's soundfont folders (first by name).
static std::string FindSoundFont() {
    if (const char* sz = g_settings.szSoundFont) return sz;
    std::error_code ec;
    const char* szDefault = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    if (std::filesystem::is_regular_file(szDefault, ec)) return szDefault;
    std::vector<std::string> found;
    for (const char* szDir : {"/usr/share/sounds/sf2", "/usr/share/soundfonts"}) {
        for (auto it = std::filesystem::directory_iterator(szDir, ec); !ec && it != std::filesystem::end(it);
             it.increment(ec)) {
            std::string s = it->path().string();
            if (s.size() > 4 && s.compare(s.size() - 4, 4, ".sf2") == 0 && it->is_regular_file(ec)) found.push_back(s);
        }
        ec.clear();
    }
    std::sort(found.begin(), found.end());
    return found.empty() ? std::string() : found.front();
}

// FluidSynth's OpenMP threads would spin idle on every core: keep it to one.
// The variable only reaches an OpenMP runtime that has not started yet; the
// call reaches one that has (for the thread that loads the soundfont).
static void KeepOpenMpToOneThread() {
    setenv("OMP_NUM_THREADS", "1", 1);
    using SetNumThreadsFn = void (*)(int);
    if (auto pfn = reinterpret_cast<SetNumThreadsFn>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"))) pfn(1);
}

static void DiscardLog(int, const char*, void*) {}

static void CreateSynth() {
    g_bSynthTried = true;
    KeepOpenMpToOneThread();
    for (int level : {FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) fluid_set_log_function(level, DiscardLog, nullptr);
    g_pSettings = new_fluid_settings();
    if (!g_pSettings) return;
    fluid_settings_setint(g_pSettings, "synth.cpu-cores", 1);
    fluid_settings_setnum(g_pSettings, "synth.sample-rate", double(dsound::MIX_RATE));
    // The player's clock is the rendered sound itself, so a run is repeatable.
    fluid_settings_setstr(g_pSettings, "player.timing-source", "sample");
    g_pSynth = new_fluid_synth(g_pSettings);
    if (!g_pSynth) return;
    std::string sFont = FindSoundFont();
    if (!sFont.empty() && fluid_synth_sfload(g_pSynth, sFont.c_str(), 1) == FLUID_FAILED)
        std::fprintf(stderr, "%s: cannot load the soundfont; music is silent\n", sFont.c_str());
}

// Audio thread: the piece into the mix. The piece has ended when its clock
// has passed the last event, or when the player says it is done (at once for
// a file it cannot parse; for a good one only some seconds after the last
// event, once the notes have died away, which go on sounding either way).
static void RenderMusic(int16_t* pStereo, int nFrames, int, void*) {
    fluid_synth_write_s16(g_pSynth, nFrames, pStereo, 0, 2, pStereo, 1, 2);
    const int nTotal = fluid_player_get_total_ticks(g_pPlayer);
    if (fluid_player_get_status(g_pPlayer) == FLUID_PLAYER_DONE ||
        (nTotal > 0 && fluid_player_get_current_tick(g_pPlayer) > nTotal))
        g_bEnded.store(true);
}

// Reads a whole MIDI file by its story name; false when it is missing,
// unreadable, too large or not a standard MIDI file.
static bool ReadMidiFile(const char* szFile, std::vector<char>& data) {
    std::string sPath;
    std::FILE* fp = win::OpenStoryFile(szFile, sPath, nullptr);
    if (!fp) return false;
    char ab[65536];
    size_t n = 0;
    while ((n = std::fread(ab, 1, sizeof ab, fp)) > 0 && long(data.size() + n) <= MAX_MIDI_BYTES)
        data.insert(data.end(), ab, ab + n);
    bool bOk = !std::ferror(fp) && n == 0 && data.size() >= 4 && std::memcmp(data.data(), "MThd", 4) == 0;
    std::fclose(fp);
    return bOk;
}

BOOL CloseMusic() {
    if (g_bMusicOpen) trace::Music("close", nullptr);
    dsound::SetMusicSource(nullptr, nullptr);
    if (g_pPlayer) {
        fluid_player_stop(g_pPlayer);
        delete_fluid_player(g_pPlayer);
        g_pPlayer = nullptr;
        fluid_synth_system_reset(g_pSynth);  // no note hangs on
    }
    g_bMusicOpen = false;
    g_bEnded.store(false);
    g_szMusic.clear();
    return TRUE;
}

BOOL PlayMusic(const char* szFile) {
    // The name must fit the open command of 256 bytes, as it always had to.
    if (!szFile || std::strlen(szFile) > 223) return FALSE;
    CloseMusic();
    std::vector<char> data;
    if (!ReadMidiFile(szFile, data)) return FALSE;
    if (!g_bSynthTried) CreateSynth();
    if (g_pSynth) {
        g_pPlayer = new_fluid_player(g_pSynth);
        if (!g_pPlayer || fluid_player_add_mem(g_pPlayer, data.data(), data.size()) != FLUID_OK ||
            fluid_player_play(g_pPlayer) != FLUID_OK) {
            if (g_pPlayer) delete_fluid_player(g_pPlayer);
            g_pPlayer = nullptr;
            return FALSE;
        }
        dsound::SetMusicSource(RenderMusic, nullptr);
    }
    g_szMusic = szFile;
    g_bMusicOpen = true;
    trace::Music("play", Cp949ToUtf8(szFile).c_str());
    return TRUE;
}

const char* GetMusicFile() { return g_bMusicOpen && !g_bEnded.load() ? g_szMusic.c_str() : nullptr; }
