// Background music: a MIDI piece played once from its start by FluidSynth,
// rendered into the sound mixer as its second source. Every piece gets a
// synthesizer of its own, made fresh at its start, so that it sounds the same
// whatever played before it (reverb and chorus, the 16-bit dither and the
// synthesizer's block grid all start as a new one starts). The soundfont is
// loaded once, by a synthesizer that never plays, and lent to each piece's
// (loading it is the slow part). Without a soundfont the pieces still "play"
// (the player runs through them in time and ends), only silently.
//
// Unheard: when the mix goes nowhere (dsound::MixHeard), a piece plays on a
// bare synthesizer instead (no soundfont, no reverb or chorus, one voice)
// that is only clocked, not rendered, and the soundfont is not loaded. Its
// player runs on the same sample clock and 64-frame block grid, so the
// piece ends at the same frame as a heard one would (see RenderUnheard).
//
// The chorus: a piece's synthesizer runs it only when something in the piece
// may send sound to it: a program whose presets in the soundfont send to it
// (see ReadChorusPrograms; program 0 is every channel's first), a chorus send
// controller above 0, a non-registered parameter or a system exclusive
// message, or a fault in the file. The chorus of a synthesizer that nothing
// sends to puts out exact zeros, so leaving it out changes no sample, and it
// is a fifth of the synthesizer's work.
//
// At rest: once a piece has ended, its notes have died away and the reverb's
// tail has gone, the synthesizer puts out nothing but its dither, which
// repeats every DITHER_FRAMES frames. That is recognised by comparing what it
// renders with what it rendered one period before; after a whole period
// alike, the recorded period is played back instead of rendering: byte for
// byte what the synthesizer would have given, at a memcpy's cost.
//
// A soundfont on its way (g_settings.pfnFetchSoundFont): a heard piece that
// starts before it has come is kept in time like an unheard one; once it has
// come, a heard synthesizer is brought up through the same render calls and
// the piece sounds from that pull on, exactly as it would have from its start.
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
#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/Settings.h"
#include "platform/cp949.h"
#include "platform/path.h"
#include "platform/trace.h"
#include "sound/Midifile.h"
#include "sound/Soundfont.h"
#include "platform/dsound.h"

// Settings: made at the first PlayMusic; the soundfont and its owner at the
// first piece that is heard (or must be, see CatchUpHeard). Kept for the run.
static fluid_settings_t* g_pSettings = nullptr;
static fluid_settings_t* g_pNoChorusSettings = nullptr;
static fluid_settings_t* g_pBareSettings = nullptr;
static bool g_bSettingsTried = false;
// A synthesizer that lives for the run: the library FluidSynth reads
// instrument files with is set up by each new synthesizer and torn down with
// the last one, and set up again it leaks (a few kilobytes every piece).
static fluid_synth_t* g_pKeeperSynth = nullptr;
static fluid_settings_t* g_pFontSettings = nullptr;
static fluid_synth_t* g_pFontSynth = nullptr;
static fluid_sfont_t* g_pSoundFont = nullptr;
static bool g_bFontTried = false;
// The soundfont on its way: asked for once, then told it has come (or cannot).
static bool g_bFontAsked = false;
static std::atomic<bool> g_bFontArrived{false};
// The programs whose presets may send to the chorus (none without a soundfont).
static std::bitset<128> g_chorusPrograms;
// The open piece: from PlayMusic to the next CloseMusic. g_bBare: g_pSynth
// is a bare synthesizer; g_bMaySound: the file may strike a note.
static std::string g_szMusic;
static bool g_bMusicOpen = false;
static std::vector<unsigned char> g_midi;
static fluid_synth_t* g_pSynth = nullptr;
static fluid_player_t* g_pPlayer = nullptr;
static bool g_bBare = false;
static bool g_bMaySound = false;
// The open piece is heard but kept bare until the soundfont has come (set by
// PlayMusic while no render runs, then the audio thread's).
static bool g_bAwaitingFont = false;
// What the open piece's file uses (as far as it could be read), whether the
// file has a fault, and whether its heard synthesizer runs the chorus.
static MidiUse g_use;
static bool g_bFaulty = false;
static std::atomic<bool> g_bChorus{false};
// The bare synthesizer's render calls (frames, times in a row), kept when
// the piece may hand over (g_bMaySound): a heard one must be brought up
// through the very same calls, for how its voices die away depends on how
// the frames were asked for.
static std::vector<std::pair<int, uint64_t>> g_bareCalls;
// Set by the audio thread when the open piece has played to its end.
static std::atomic<bool> g_bEnded{false};

// The period of the synthesizer's dither, in frames.
static constexpr int DITHER_FRAMES = 48000;
// The open piece's rest, on the audio thread (PlayMusic resets it while no
// render runs): frames rendered, frames in a row equal to the kept ones, and
// the last period of a rest rendered, by place in the period (every piece's
// dither starts at place 0). The period outlives pieces: a rest that equals
// the last one kept is as much a rest as one that equals itself.
static uint64_t g_nRendered = 0;
static int g_nAlike = 0;
static std::atomic<bool> g_bAtRest{false};
static int16_t g_restPeriod[2 * DITHER_FRAMES];
// Whether a rest is played back instead of rendered, and whether a chorus
// nothing sends to is left out (tests turn them off).
static std::atomic<bool> g_bSkipRest{true};
static std::atomic<bool> g_bSkipUnusedChorus{true};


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

// Settings every synthesizer here is made from: one core, the mixer's rate.
static fluid_settings_t* NewSettings() {
    fluid_settings_t* pSettings = new_fluid_settings();
    if (!pSettings) return nullptr;
    fluid_settings_setint(pSettings, "synth.cpu-cores", 1);
    fluid_settings_setnum(pSettings, "synth.sample-rate", double(dsound::MIX_RATE));
    // The player's clock is the rendered sound itself, so a run is repeatable.
    fluid_settings_setstr(pSettings, "player.timing-source", "sample");
    return pSettings;
}

static fluid_synth_t* NewSynth(fluid_settings_t* pSettings) { return pSettings ? new_fluid_synth(pSettings) : nullptr; }

static void CreateSettings() {
    g_bSettingsTried = true;
    KeepOpenMpToOneThread();
    for (int level : {FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) fluid_set_log_function(level, DiscardLog, nullptr);
    g_pSettings = NewSettings();
    g_pNoChorusSettings = NewSettings();
    if (g_pNoChorusSettings) fluid_settings_setint(g_pNoChorusSettings, "synth.chorus.active", 0);
    g_pBareSettings = NewSettings();
    if (!g_pBareSettings) return;
    // It plays no note: nothing to mix, nothing to keep voices for.
    fluid_settings_setint(g_pBareSettings, "synth.polyphony", 1);
    fluid_settings_setint(g_pBareSettings, "synth.reverb.active", 0);
    fluid_settings_setint(g_pBareSettings, "synth.chorus.active", 0);
    g_pKeeperSynth = NewSynth(g_pBareSettings);
}

// Whether the soundfont is still on its way (it is then not loaded yet).
static bool SoundFontOnItsWay() { return g_settings.pfnFetchSoundFont && !g_bFontArrived.load(); }

// May run on the audio thread (CatchUpHeard), while no PlayMusic or
// CloseMusic can (they detach the render function first). A soundfont on
// its way is asked for and left untried.
static void LoadSoundFont() {
    if (g_bFontTried) return;
    if (SoundFontOnItsWay()) {
        if (!g_bFontAsked) g_settings.pfnFetchSoundFont();
        g_bFontAsked = true;
        return;
    }
    g_bFontTried = true;
    g_pFontSettings = NewSettings();
    if (!g_pSettings || !g_pFontSettings) return;
    // The owner never plays: it needs no voices to speak of.
    fluid_settings_setint(g_pFontSettings, "synth.polyphony", 1);
    g_pFontSynth = NewSynth(g_pFontSettings);
    if (!g_pFontSynth) return;
    std::string sFont = FindSoundFont();
    if (sFont.empty()) return;
    const int nId = fluid_synth_sfload(g_pFontSynth, sFont.c_str(), 1);
    if (nId == FLUID_FAILED) {
        std::fprintf(stderr, "%s: cannot load the soundfont; music is silent\n", sFont.c_str());
        return;
    }
    g_pSoundFont = fluid_synth_get_sfont_by_id(g_pFontSynth, nId);
    // Tables it cannot read leave every program sending.
    if (g_pSoundFont) ReadChorusPrograms(sFont.c_str(), &g_chorusPrograms);
}

// Whether anything in the open piece may send sound to the chorus.
static bool PieceMaySendChorus() {
    if (!g_bSkipUnusedChorus.load() || g_bFaulty || g_use.bChorusSend) return true;
    std::bitset<128> programs = g_use.programs;
    programs.set(0);
    return (programs & g_chorusPrograms).any();
}

// A fresh synthesizer for one piece, playing the shared soundfont, with the
// chorus when the piece may send to it.
static fluid_synth_t* NewPieceSynth() {
    const bool bChorus = PieceMaySendChorus();
    g_bChorus.store(bChorus);
    fluid_synth_t* pSynth = NewSynth(bChorus ? g_pSettings : g_pNoChorusSettings);
    if (pSynth && g_pSoundFont && fluid_synth_add_sfont(pSynth, g_pSoundFont) == FLUID_FAILED) {
        delete_fluid_synth(pSynth);
        return nullptr;
    }
    return pSynth;
}

// A piece's player and synthesizer go; the soundfont stays with its owner.
static void DeletePiece(fluid_synth_t*& pSynth, fluid_player_t*& pPlayer, bool bBare) {
    if (pPlayer) {
        fluid_player_stop(pPlayer);
        delete_fluid_player(pPlayer);
        pPlayer = nullptr;
    }
    if (!pSynth) return;
    if (g_pSoundFont && !bBare) fluid_synth_remove_sfont(pSynth, g_pSoundFont);
    delete_fluid_synth(pSynth);
    pSynth = nullptr;
}

// A synthesizer (bare, or heard with the soundfont) and a player started on
// the open piece's file; false (nothing left over) when one cannot be made.
static bool StartPiece(bool bBare, fluid_synth_t*& pSynth, fluid_player_t*& pPlayer) {
    if (bBare) g_bChorus.store(false);
    pSynth = bBare ? NewSynth(g_pBareSettings) : NewPieceSynth();
    pPlayer = pSynth ? new_fluid_player(pSynth) : nullptr;
    if (!pPlayer || fluid_player_add_mem(pPlayer, g_midi.data(), g_midi.size()) != FLUID_OK ||
        fluid_player_play(pPlayer) != FLUID_OK) {
        DeletePiece(pSynth, pPlayer, bBare);
        return false;
    }
    return true;
}

// The player's clock has passed the piece's last event.
static bool PastLastEvent(fluid_player_t* pPlayer) {
    const int nTotal = fluid_player_get_total_ticks(pPlayer);
    return nTotal > 0 && fluid_player_get_current_tick(pPlayer) > nTotal;
}

// Audio thread: a rendered stretch of the rest, compared with the kept
// period and kept in its place. A whole period alike: the output repeats.
static void WatchRest(const int16_t* pStereo, int nFrames) {
    int nAt = int(g_nRendered % DITHER_FRAMES);
    for (int nDone = 0; nDone < nFrames;) {
        const int n = std::min(nFrames - nDone, DITHER_FRAMES - nAt);
        int16_t* pKept = &g_restPeriod[2 * size_t(nAt)];
        const int16_t* pNew = pStereo + 2 * size_t(nDone);
        if (std::memcmp(pKept, pNew, size_t(n) * 4) == 0) {
            g_nAlike += n;
        } else {
            int nLast = n - 1;  // the last frame that differs: the run of alike ones starts after it
            while (pKept[2 * nLast] == pNew[2 * nLast] && pKept[2 * nLast + 1] == pNew[2 * nLast + 1]) --nLast;
            g_nAlike = n - 1 - nLast;
        }
        std::memcpy(pKept, pNew, size_t(n) * 4);
        nDone += n;
        nAt = 0;
    }
    if (g_nAlike >= DITHER_FRAMES) g_bAtRest.store(true);
}

// Audio thread: the recorded period from where the rest has got to.
static void PlayRest(int16_t* pStereo, int nFrames) {
    int nAt = int(g_nRendered % DITHER_FRAMES);
    for (int nDone = 0; nDone < nFrames;) {
        const int n = std::min(nFrames - nDone, DITHER_FRAMES - nAt);
        std::memcpy(pStereo + 2 * nDone, &g_restPeriod[2 * size_t(nAt)], size_t(n) * 4);
        nDone += n;
        nAt = 0;
    }
}

// Audio thread: the piece into the mix. The piece has ended when its clock
// has passed the last event, or when the player says it is done (at once for
// a file it cannot parse; for a good one only some seconds after the last
// event, once the notes have died away, which go on sounding either way).
static void RenderMusic(int16_t* pStereo, int nFrames, int, void*) {
    if (g_bAtRest.load(std::memory_order_relaxed) && g_bSkipRest.load(std::memory_order_relaxed)) {
        PlayRest(pStereo, nFrames);
        g_nRendered += uint64_t(nFrames);
        return;
    }
    fluid_synth_write_s16(g_pSynth, nFrames, pStereo, 0, 2, pStereo, 1, 2);
    if (g_bEnded.load() && fluid_synth_get_active_voice_count(g_pSynth) == 0)
        WatchRest(pStereo, nFrames);
    else
        g_nAlike = 0;
    g_nRendered += uint64_t(nFrames);
    if (fluid_player_get_status(g_pPlayer) == FLUID_PLAYER_DONE || PastLastEvent(g_pPlayer)) g_bEnded.store(true);
}

// Audio thread: the bare synthesizer gives way to a heard one (the soundfont
// loaded now if it was not) brought up through the same render calls; false
// when that cannot be made.
static bool CatchUpHeard() {
    LoadSoundFont();
    fluid_synth_t* pSynth = nullptr;
    fluid_player_t* pPlayer = nullptr;
    if (!g_pFontSynth || !StartPiece(false, pSynth, pPlayer)) return false;
    int nMost = 0;
    for (auto [nFrames, nTimes] : g_bareCalls) nMost = std::max(nMost, nFrames);
    std::vector<int16_t> scratch(2 * size_t(nMost));
    for (auto [nFrames, nTimes] : g_bareCalls)
        for (uint64_t i = 0; i < nTimes; ++i)
            fluid_synth_write_s16(pSynth, nFrames, scratch.data(), 0, 2, scratch.data(), 1, 2);
    DeletePiece(g_pSynth, g_pPlayer, true);
    g_pSynth = pSynth;
    g_pPlayer = pPlayer;
    g_bBare = false;
    return true;
}

// Audio thread: an unheard piece, kept in time. The clocks
// of a bare and a heard player pass the last event at the same frame, but a
// heard player is done only once the notes it struck have died away, which
// only the soundfont knows. So a bare player done before its clock has
// passed the last event (all events at the start, or ticks seconds long)
// of a file that may strike a note hands over to a heard synthesizer (CatchUpHeard),
// which then says when the piece ends. After the end nothing runs.
static void RenderUnheard(int16_t* pStereo, int nFrames, int, void*) {
    const bool bEnded = g_bEnded.load(std::memory_order_relaxed);
    // Nothing synthesised: the frames are silence.
    if (bEnded || g_bBare) std::fill(pStereo, pStereo + 2 * nFrames, int16_t(0));
    if (bEnded) return;
    if (!g_bBare) {
        fluid_synth_write_s16(g_pSynth, nFrames, pStereo, 0, 2, pStereo, 1, 2);
    } else {
        fluid_synth_process(g_pSynth, nFrames, 0, nullptr, 0, nullptr);
        // Only a piece that may hand over needs its calls again.
        if (g_bMaySound) {
            if (!g_bareCalls.empty() && g_bareCalls.back().first == nFrames)
                ++g_bareCalls.back().second;
            else
                g_bareCalls.emplace_back(nFrames, 1);
        }
    }
    if (PastLastEvent(g_pPlayer)) {
        g_bEnded.store(true);
    } else if (fluid_player_get_status(g_pPlayer) == FLUID_PLAYER_DONE && !g_bAwaitingFont) {
        // (a piece awaiting its soundfont asks the heard synthesizer once it has come)
        if (!g_bBare || !g_bMaySound || !CatchUpHeard() ||
            fluid_player_get_status(g_pPlayer) == FLUID_PLAYER_DONE)
            g_bEnded.store(true);
    }
}

// Audio thread: a heard piece whose soundfont is on its way, kept in time
// bare until it has come, then heard from the same point on (a piece that
// cannot strike a note, or has ended, has nothing to bring up).
static void RenderAwaitingFont(int16_t* pStereo, int nFrames, int nRate, void* pUser) {
    if (g_bAwaitingFont && g_bFontArrived.load()) {
        g_bAwaitingFont = false;
        if (g_bMaySound && !g_bEnded.load()) CatchUpHeard();
    }
    if (g_bBare)
        RenderUnheard(pStereo, nFrames, nRate, pUser);
    else
        RenderMusic(pStereo, nFrames, nRate, pUser);
}

// Reads a whole MIDI file by its story name; false when it is missing,
// unreadable, too large or not a standard MIDI file.
static bool ReadMidiFile(const char* szFile, std::vector<unsigned char>& data) {
    std::string sPath;
    std::FILE* fp = win::OpenStoryFile(szFile, sPath, nullptr);
    if (!fp) return false;
    const bool bOk = ReadMidiBytes(fp, data) == MidiRead::Ok && data.size() >= 4 &&
                     std::memcmp(data.data(), "MThd", 4) == 0;
    std::fclose(fp);
    return bOk;
}

BOOL CloseMusic() {
    if (g_bMusicOpen) trace::Music("close", nullptr);
    dsound::SetMusicSource(nullptr, nullptr);
    DeletePiece(g_pSynth, g_pPlayer, g_bBare);
    g_bMusicOpen = false;
    g_bEnded.store(false);
    g_szMusic.clear();
    g_midi.clear();
    g_bareCalls.clear();
    return TRUE;
}

BOOL PlayMusic(const char* szFile) {
    // The name must fit the open command of 256 bytes, as it always had to.
    if (!szFile || std::strlen(szFile) > kMaxMidiName) return FALSE;
    CloseMusic();
    if (!ReadMidiFile(szFile, g_midi)) {
        g_midi.clear();
        return FALSE;
    }
    if (!g_bSettingsTried) CreateSettings();
    const bool bHeard = dsound::MixHeard();
    if (bHeard) LoadSoundFont();
    g_bAwaitingFont = bHeard && !g_bFontTried;  // (LoadSoundFont left it for later)
    if (bHeard && !g_bAwaitingFont ? g_pFontSynth != nullptr : g_pBareSettings != nullptr) {
        g_bBare = !bHeard || g_bAwaitingFont;
        std::string sWhy;
        size_t nAt = 0;
        const MidiFault fault = ValidateMidiFile(g_midi.data(), g_midi.size(), &sWhy, &nAt, &g_use);
        g_bFaulty = fault != MidiFault::None;
        // Broken files are played too, as far as the player reads them; it
        // is never handed a chunk that runs past the file.
        if (fault == MidiFault::Broken) FitChunksToFile(g_midi);
        // Only a note can leave a heard synthesizer sounding. A file with a
        // fault may be read otherwise by the player: it may strike one.
        g_bMaySound = g_bBare && (g_bFaulty || g_use.bNotes);
        if (!StartPiece(g_bBare, g_pSynth, g_pPlayer)) {
            g_midi.clear();
            return FALSE;
        }
        g_nRendered = 0;
        g_nAlike = 0;
        g_bAtRest.store(false);
        dsound::SetMusicSource(g_bAwaitingFont ? RenderAwaitingFont : bHeard ? RenderMusic : RenderUnheard, nullptr);
    }
    g_szMusic = szFile;
    g_bMusicOpen = true;
    trace::Music("play", Cp949ToUtf8(szFile).c_str());
    return TRUE;
}

const char* GetMusicFile() { return g_bMusicOpen && !g_bEnded.load() ? g_szMusic.c_str() : nullptr; }

void SkipMusicRest(bool bSkip) { g_bSkipRest.store(bSkip); }

void SkipUnusedChorus(bool bSkip) { g_bSkipUnusedChorus.store(bSkip); }

bool MusicChorusOn() { return g_bMusicOpen && g_bChorus.load(); }

void MusicSoundFontArrived() { g_bFontArrived.store(true); }

void UnloadMusicSoundFont() {
    CloseMusic();
    // The owner frees the soundfont it loaded; no piece's synthesizer holds it now.
    if (g_pFontSynth) delete_fluid_synth(g_pFontSynth);
    if (g_pFontSettings) delete_fluid_settings(g_pFontSettings);
    g_pFontSynth = nullptr;
    g_pFontSettings = nullptr;
    g_pSoundFont = nullptr;
    g_bFontTried = false;
    g_bFontAsked = false;
    g_bFontArrived.store(false);
    g_chorusPrograms.reset();
}

bool MusicAtRest() { return g_bMusicOpen && g_bAtRest.load() && g_bSkipRest.load(); }
