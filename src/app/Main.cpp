// The program's entry: the command line, the device, the window class and
// window, the 41 ms frame timer, and the window procedure that routes keys,
// ticks and game events.
#include "app/Main.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "app/Check.h"
#include "app/Exportweb.h"
#include "app/Import.h"
#ifndef __EMSCRIPTEN__
#include "app/Watch.h"
#else
// The browser build watches no folder: its story is in memory.
static BOOL WatchTakesKey(UINT) { return FALSE; }
static BOOL WatchFrame(win::HWND) { return TRUE; }
static void WatchBeginRun() {}
static void WatchEndRun() {}
#endif
#include "app/Newstory.h"
#include "common/Global.h"
#include "common/Settings.h"
#include "game/Gameproc.h"
#include "game/Keyproc.h"
#include "graphics/Draw.h"
#include "graphics/Sprite.h"
#include "platform/check.h"
#include "platform/device.h"
#ifndef __EMSCRIPTEN__
#include "platform/headless/headless.h"
#include "platform/sdl/sdldevice.h"
#endif
#include "platform/trace.h"
#include "player/Player.h"
#include "player/Prefs.h"
#include "sound/Ds.h"

win::HWND g_hWndMain = nullptr;

// Start-up bookkeeping: one run of WinMain.
static BOOL bTimerOn = FALSE;        // the frame timer exists
static BOOL bWindowGone = FALSE;     // WM_DESTROY has been handled
static BOOL bStartupFailed = FALSE;  // display or sound could not be set up

static const UINT uFrameTimer = 1;
static const UINT uFramePeriod = 41;

void ResetMainState() {
    g_hWndMain = nullptr;
    bTimerOn = bWindowGone = bStartupFailed = FALSE;
    rcText = {};
    nCharsPerLine = nLinesPerBox = 0;
}

BOOL InitAll(win::HWND hWnd) {
    win::SetActiveWindow(hWnd);
    if (!InitDirectDraw(hWnd)) return FALSE;
    if (!InitDirectSound(hWnd)) return FALSE;
    FillPrimary(0);
    return TRUE;
}

void ReleaseAll() {
    ReleaseDirectDraw();
    FreeDirectSound();
}

UINT RegisterMainClass(win::HINSTANCE hInstance) {
    win::WNDCLASS wc = {};
    wc.style = win::CS_HREDRAW | win::CS_VREDRAW;
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = hInstance;
    wc.hIcon = "IDI_MV";
    wc.hCursor = "arrow";
    wc.lpszClassName = "code M-V";
    return win::RegisterClass(&wc);
}

BOOL CreateMainWindow(win::HINSTANCE hInstance, int nCmdShow) {
    g_hWndMain = win::CreateWindowEx(win::WS_EX_TOPMOST, "code M-V", "Morivel", win::WS_POPUP, 0, 0,
                                     0, 0, nullptr, nullptr, hInstance, nullptr);
    // A window destroyed while it was created (display or sound set-up failed,
    // already reported) leaves nothing to show.
    if (!g_hWndMain) return FALSE;
    win::ShowWindow(g_hWndMain, nCmdShow);
    win::UpdateWindow(g_hWndMain);
    return TRUE;
}

static void OnCreate(win::HWND hWnd) {
    SetTextBoxGeometry(hWnd);
    // After a set-up failure the window is already being destroyed: nothing
    // further may run on the released display and sound.
    if (!InitAll(hWnd)) {
        bStartupFailed = TRUE;
        return;
    }
    // Started from the wrong folder, the first file missing would be the
    // global sprite file: say what is wrong instead.
    std::string sNoStory;
    if (!StoryFolderHolds(&sNoStory)) {
        FatalError(sNoStory.c_str());
        return;
    }
    if (!LoadGlobalSprites()) return;
    win::SendMessage(hWnd, WM_GAMEEVENT, GE_TITLE, 0);
}

static void OnDestroy() {
    if (bTimerOn) {
        BOOL bRet = win::KillTimer(g_hWndMain, uFrameTimer);
        REQUIRE(bRet == TRUE);
        bTimerOn = FALSE;
    }
    ReleaseGlobalSprites();
    ReleaseAll();
    bWindowGone = TRUE;
    win::PostQuitMessage(0);
}

LRESULT MainWndProc(win::HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case win::WM_CREATE: OnCreate(hWnd); break;
        case win::WM_SETCURSOR: win::SetCursor(nullptr); return TRUE;
        case win::WM_KEYDOWN:
            // A watched story that is broken waits; then the player's layer:
            // the game sees only the keys they leave.
            if (WatchTakesKey(UINT(wParam))) break;
            if (!PlayerKeyDown(hWnd, UINT(wParam))) {
                KeyProc(hWnd, UINT(wParam));
                PlayerAfterGameKey(UINT(wParam));
            }
            break;
        case win::WM_KEYUP: PlayerKeyUp(hWnd, UINT(wParam)); break;
        case win::WM_MOUSEWHEEL: {
            // A notch the layer leaves is Up or Down for the game.
            const int nNotches = int(intptr_t(wParam));
            if (!PlayerWheel(hWnd, nNotches)) {
                const UINT vk = nNotches > 0 ? win::VK_UP : win::VK_DOWN;
                KeyProc(hWnd, vk);
                PlayerAfterGameKey(vk);
            }
            break;
        }
        case win::WM_TIMER:
            if (!WatchFrame(hWnd)) break;  // a broken story shows its check instead
            PlayerFrame(hWnd);
            DrawFrame();
            break;
        case WM_GAMEEVENT: GameProc(hWnd, UINT(wParam), lParam); break;
        case win::WM_DESTROY: OnDestroy(); break;
        default: break;
    }
    return win::DefWindowProc(hWnd, uMsg, wParam, lParam);
}

int WinMain(win::HINSTANCE hInstance, win::HINSTANCE hPrevInstance, const char*, int nCmdShow) {
    if (!hPrevInstance) {
        UINT ret = RegisterMainClass(hInstance);
        REQUIRE(ret != 0);
    }
    BOOL ret = CreateMainWindow(hInstance, nCmdShow);
    if (ret == TRUE && !bWindowGone) {
        UINT uRet = win::SetTimer(g_hWndMain, uFrameTimer, uFramePeriod, nullptr);
        REQUIRE(uRet != 0);
        bTimerOn = TRUE;
    }
    win::MSG msg;
    while (win::GetMessage(&msg, nullptr, 0, 0)) {
        win::TranslateMessage(&msg);
        win::DispatchMessage(&msg);
    }
    if (bStartupFailed || IsFatalErrorShown()) return 1;
    return int(msg.wParam);
}

#ifndef __EMSCRIPTEN__  // the command line and the desktop devices
// --- command line ---

static const char szUsage[] =
    "usage: morivel [--data DIR] [--window] [--scale N] [--smooth] [--keyboard-only] [--soundfont FILE]\n"
    "               [--no-sound] [--watch] [DIR]\n"
    "       morivel --headless --script FILE [--data DIR] [--trace FILE] [--audio-out FILE.wav] [DIR]\n"
    "       morivel --check [--werror] [--data DIR] [DIR]\n"
    "       morivel --new DIR\n"
    "       morivel --import SRC DEST\n"
    "       morivel --export-web DIR OUT [--web-bundle DIR]\n"
    "       morivel -h | --help | -V | --version\n";

static const char szHelp[] =
    "Plays the story in the current directory (or in DIR) full-screen.\n"
    "Keys: Space goes on, Escape opens and closes the menu, Up/Down move,\n"
    "Enter chooses, Backspace quits. Alt+Enter or F11: full screen or window;\n"
    "F12: a screenshot into the pictures folder.\n"
    "Player's keys: F5 quick save, F9 quick load (on the title: continue where\n"
    "the story was left), F2 the save and load screen (Enter saves or loads,\n"
    "Delete removes, Escape closes), Page Up or the wheel the text history,\n"
    "Ctrl (held) or Tab skip, A auto-advance, F1 settings, M mute.\n"
    "Saves live in $XDG_DATA_HOME/morivel (~/.local/share/morivel), settings in\n"
    "$XDG_CONFIG_HOME/morivel/settings.ini (~/.config/morivel); headless runs use\n"
    "them only when those variables are set.\n"
    "\n"
    "  DIR                the story folder, as --data DIR\n"
    "  --data DIR         the story folder (the program changes to it)\n"
    "  --window           play in a window instead of full-screen\n"
    "  --scale N          play in a window of 640x480 times N (implies --window)\n"
    "  --smooth           scale to fill the window, not by whole factors only\n"
    "  --keyboard-only    no gamepad, no mouse\n"
    "  --soundfont FILE   the General MIDI soundfont for the music\n"
    "  --no-sound         play silently without trying the sound device\n"
    "  --headless         no window: run the script of --script against a virtual clock\n"
    "  --script FILE      the headless script (key, keydown, keyup, tick, wait, shot, state lines)\n"
    "  --trace FILE       write every event, key, sound, wave, music and message box as JSON lines\n"
    "  --audio-out FILE   headless: write the mixed sound as a WAV file\n"
    "  --check            read the whole story and report every problem, then exit\n"
    "  --watch            play, and when a file of the story changes, read it again and\n"
    "                     return to the same place (a broken edit shows the check's lines)\n"
    "  --werror           with --check: warnings count as errors (exit status 1)\n"
    "  --new DIR          write a small template story into the new or empty folder DIR\n"
    "  --import SRC DEST  make the story in SRC (UTF-8 text, PNG/JPEG, WAV/FLAC/Ogg/MP3) into\n"
    "                     the game's formats in DEST, then check it; again: only what changed\n"
    "  --export-web DIR OUT  write a web site that plays the story in DIR into the folder OUT\n"
    "  --web-bundle DIR   with --export-web: the browser build to take (default: installed, or build-web/site)\n"
    "  -h, --help         print this help\n"
    "  -V, --version      print the version\n"
    "\n"
    "MORIVEL_FONT names a font family or file in place of the default Korean face;\n"
    "characters a face has no shape for come from the next Korean face.\n"
    "Exit status: 0 after a normal quit, 1 after a fatal error or an output\n"
    "(trace, audio, shot, state line) that could not be written, 2 for bad usage.\n";

struct Options {
    const char* szData = nullptr;
    const char* szScript = nullptr;
    const char* szTrace = nullptr;
    const char* szAudioOut = nullptr;
    const char* szSoundFont = nullptr;
    const char* szNew = nullptr;
    const char* szImportSrc = nullptr;
    const char* szImportDest = nullptr;
    const char* szExportStory = nullptr;
    const char* szExportOut = nullptr;
    const char* szWebBundle = nullptr;
    bool bHeadless = false, bCheck = false, bWerror = false, bWindow = false, bNoSound = false, bWatch = false;
    bool bSmooth = false, bKeyboardOnly = false;
    bool bSizeGiven = false;  // --window or --scale: the settings' window does not count
    int nScale = 1;
};

static int UsageError(const char* szWhat, const char* szArg) {
    std::fprintf(stderr, "morivel: %s%s%s\n%s", szWhat, szArg ? " " : "", szArg ? szArg : "", szUsage);
    return 2;
}

// Returns -1 when the run goes on, otherwise the exit status.
static int ParseOptions(int argc, char** argv, Options& o) {
    bool bOnlyFolders = false, bFolderGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char*& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        if (a[0] != '-' || bOnlyFolders) {
            // The story folder; like --data, the last one given is played.
            if (bFolderGiven) return UsageError("one story folder only, not also", argv[i]);
            bFolderGiven = true;
            o.szData = argv[i];
        } else if (a == "--") {
            bOnlyFolders = true;  // what follows is a folder, even if it starts with '-'
        } else if (a == "--help" || a == "-h") {
            std::fputs(szUsage, stdout);
            std::fputs(szHelp, stdout);
            return 0;
        } else if (a == "--version" || a == "-V") {
            std::printf("morivel %s\n", MORIVEL_VERSION);
            return 0;
        } else if (a == "--data") {
            if (!value(o.szData)) return UsageError("--data needs a directory", nullptr);
        } else if (a == "--script") {
            if (!value(o.szScript)) return UsageError("--script needs a file", nullptr);
        } else if (a == "--trace") {
            if (!value(o.szTrace)) return UsageError("--trace needs a file", nullptr);
        } else if (a == "--audio-out") {
            if (!value(o.szAudioOut)) return UsageError("--audio-out needs a file", nullptr);
        } else if (a == "--soundfont") {
            if (!value(o.szSoundFont)) return UsageError("--soundfont needs a file", nullptr);
        } else if (a == "--scale") {
            const char* sz = nullptr;
            if (!value(sz)) return UsageError("--scale needs a number", nullptr);
            char* end = nullptr;
            long n = std::strtol(sz, &end, 10);
            if (*end || n < 1 || n > 8) return UsageError("--scale takes 1 to 8, not", sz);
            o.nScale = int(n);
            o.bWindow = true;  // a size means a window
            o.bSizeGiven = true;
        } else if (a == "--headless") {
            o.bHeadless = true;
        } else if (a == "--new") {
            if (!value(o.szNew)) return UsageError("--new needs a folder", nullptr);
        } else if (a == "--export-web") {
            if (!value(o.szExportStory) || !value(o.szExportOut))
                return UsageError("--export-web needs a story folder and an output folder", nullptr);
        } else if (a == "--web-bundle") {
            if (!value(o.szWebBundle)) return UsageError("--web-bundle needs a folder", nullptr);
        } else if (a == "--import") {
            if (!value(o.szImportSrc) || !value(o.szImportDest))
                return UsageError("--import needs a source folder and a destination folder", nullptr);
        } else if (a == "--check") {
            o.bCheck = true;
        } else if (a == "--watch") {
            o.bWatch = true;
        } else if (a == "--werror") {
            o.bWerror = true;
        } else if (a == "--window") {
            o.bWindow = true;
            o.bSizeGiven = true;
        } else if (a == "--no-sound") {
            o.bNoSound = true;
        } else if (a == "--smooth") {
            o.bSmooth = true;
        } else if (a == "--keyboard-only") {
            o.bKeyboardOnly = true;
        } else {
            return UsageError("unknown option", argv[i]);
        }
    }
    if (o.bHeadless && !o.szScript) return UsageError("--headless needs --script FILE", nullptr);
    if (!o.bHeadless && (o.szScript || o.szAudioOut))
        return UsageError("--script and --audio-out go with --headless", nullptr);
    if (o.bCheck && o.bHeadless) return UsageError("--check runs alone", nullptr);
    if (o.bWatch && o.bCheck) return UsageError("--watch plays: not with --check", nullptr);
    if (o.szNew && argc != 3) return UsageError("--new runs alone", nullptr);
    if (o.szImportSrc && argc != 4) return UsageError("--import runs alone", nullptr);
    if (o.szExportStory && argc != (o.szWebBundle ? 6 : 4))
        return UsageError("--export-web runs alone (with --web-bundle DIR at most)", nullptr);
    if (o.szWebBundle && !o.szExportStory) return UsageError("--web-bundle goes with --export-web", nullptr);
    if (o.bWerror && !o.bCheck) return UsageError("--werror goes with --check", nullptr);
    return -1;
}
#endif  // !__EMSCRIPTEN__

void BeginRun(dev::Device* pDevice) {
    dev::SetDevice(pDevice);
    win::ResetWindowManager();
    InitGameState();
    ResetMainState();
    ResetFatalError();
    PlayerBeginRun();
    WatchBeginRun();
}

void EndRun() {
    WatchEndRun();
    PlayerEndRun();
    // The window may have been closed by the system, which frees no game data.
    ClearGame();
    win::ResetWindowManager();
    dev::SetDevice(nullptr);
}

#ifndef __EMSCRIPTEN__  // the browser build has its own entry (Webmain.cpp)
// Runs one game on the given device; the device outlives the window.
static int RunGame(dev::Device* pDevice) {
    BeginRun(pDevice);
    int r = WinMain(nullptr, nullptr, "", win::SW_SHOWNORMAL);
    EndRun();
    return r;
}

// What the gamepad's A button and a left click stand for: Enter where a
// list waits for a choice, Space everywhere else.
static uint32_t ConfirmKey() {
    if (UINT vk = PlayerConfirmKey()) return vk;  // one of the player's screens is open
    return uKeyStatus == KS_MENU || uKeyStatus == KS_CHOICE ? win::VK_RETURN : win::VK_SPACE;
}

// The run's status, made 1 when the trace or the standard output could not
// be written: a harness judges a run by them, so a lost line is a failure.
static int CloseOutputs(int r) {
    if (!trace::Close()) {
        std::fprintf(stderr, "morivel: cannot write trace %s\n", trace::Error().c_str());
        if (r == 0) r = 1;
    }
    // A failed state line has been reported already (and set the status).
    errno = 0;
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && r == 0) {
        std::fprintf(stderr, "morivel: cannot write to standard output: %s\n", std::strerror(errno ? errno : EIO));
        r = 1;
    }
    return r;
}

int MorivelMain(int argc, char** argv) {
    Options o;
    if (int r = ParseOptions(argc, argv, o); r >= 0) return r;
    g_settings.szSoundFont = o.szSoundFont;
    if (o.szNew) return RunNewStory(o.szNew);
    if (o.szImportSrc) return CloseOutputs(RunImport(o.szImportSrc, o.szImportDest));
    if (o.szExportStory) return CloseOutputs(RunExportWeb(o.szExportStory, o.szExportOut, o.szWebBundle));

    // Files named on the command line are taken from where the program started.
    FILE* pScript = nullptr;
    if (o.szScript) {
        pScript = std::strcmp(o.szScript, "-") == 0 ? stdin : std::fopen(o.szScript, "r");
        if (!pScript) {
            std::fprintf(stderr, "morivel: cannot open script %s: %s\n", o.szScript, std::strerror(errno));
            return 2;
        }
        struct stat st;
        if (fstat(fileno(pScript), &st) == 0 && S_ISDIR(st.st_mode)) {
            std::fprintf(stderr, "morivel: script %s is a directory\n", o.szScript);
            std::fclose(pScript);
            return 2;
        }
    }
    std::unique_ptr<FILE, int (*)(FILE*)> scriptCloser(pScript && pScript != stdin ? pScript : nullptr,
                                                       std::fclose);
    if (o.szTrace && !trace::Open(o.szTrace)) {
        std::fprintf(stderr, "morivel: cannot write trace %s\n", trace::Error().c_str());
        return 1;
    }
    std::string szAudioOut;
    if (o.szAudioOut) {
        std::error_code ec;
        std::filesystem::path abs = std::filesystem::absolute(o.szAudioOut, ec);
        szAudioOut = ec ? std::string(o.szAudioOut) : abs.string();
    }
    std::string szStartFolder;
    if (char* szCwd = getcwd(nullptr, 0)) {
        szStartFolder = szCwd;
        std::free(szCwd);
    }
    if (o.szData && chdir(o.szData) != 0) {
        std::fprintf(stderr, "morivel: cannot enter story folder %s: %s\n", o.szData, std::strerror(errno));
        return CloseOutputs(1);
    }
    if (o.bCheck) return CloseOutputs(RunCheck(o.bWerror ? TRUE : FALSE));

    // The player's data and settings; a headless run touches them only when
    // the environment names their folders, so that it repeats whatever
    // earlier runs left.
    PlayerSetup ps;
    ps.sDataDir = PlayerFolder("XDG_DATA_HOME", ".local/share", !o.bHeadless);
    ps.sConfigDir = PlayerFolder("XDG_CONFIG_HOME", ".config", !o.bHeadless);
    ps.bDeviceClock = o.bHeadless;
    SetPlayerSetup(ps);
    if (o.bWatch) {
        // The check of a changed story is this program's own --check.
        std::error_code ec;
        SetWatchSetup({std::filesystem::read_symlink("/proc/self/exe", ec).string(), false});
    }

    int r;
    if (o.bHeadless) {
        headless::HeadlessDevice device(pScript, GameStateJson);
        device.SetShotFolder(szStartFolder);
        if (o.szAudioOut && !device.SetAudioOut(szAudioOut.c_str())) {
            std::fprintf(stderr, "morivel: cannot write audio %s: %s\n", o.szAudioOut, std::strerror(errno));
            return CloseOutputs(1);
        }
        r = RunGame(&device);
        if (device.ScriptStatus() != 0) r = device.ScriptStatus();
        if (!device.CloseAudioOut() && r == 0) r = 1;
    } else {
        sdl::SdlOptions so;
        so.bWindow = o.bSizeGiven ? o.bWindow : !GetPrefs().bFullScreen;
        so.nScale = o.bSizeGiven ? o.nScale : GetPrefs().nWindowScale;
        so.bNoSound = o.bNoSound;
        so.bSmooth = o.bSmooth;
        so.bKeyboardOnly = o.bKeyboardOnly;
        so.pfnConfirmKey = ConfirmKey;
        std::string szError;
        std::unique_ptr<sdl::SdlDevice> device = sdl::SdlDevice::Open(so, szError);
        if (!device) {
            std::fprintf(stderr,
                         "morivel: cannot open a window: %s\n"
                         "To play without a display, run it in a virtual one:\n"
                         "  xvfb-run -a morivel --window\n"
                         "or drive it headless from a script:\n"
                         "  morivel --headless --script FILE [--trace FILE]\n",
                         szError.c_str());
            return CloseOutputs(1);
        }
        r = RunGame(device.get());
    }
    return CloseOutputs(r);
}
#endif  // !__EMSCRIPTEN__
