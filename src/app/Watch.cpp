#include "app/Watch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <utility>

#include "common/Global.h"
#include "common/Sthooks.h"
#include "game/Gameproc.h"
#include "graphics/Draw.h"
#include "graphics/Sprite.h"
#include "platform/cp949.h"
#include "platform/ddraw.h"
#include "platform/device.h"
#include "platform/gdi.h"
#include "platform/msgbox.h"
#include "player/Player.h"
#include "player/Saves.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// How long the files must be still before they are checked, how often the
// poll looks at them, and how many lines of a check the panel shows.
constexpr DWORD kSettleMs = 200, kPollMs = 500;
constexpr size_t kPanelLines = 22, kLineCells = 84;

// The setup the entry gives: for the process.
WatchSetup g_setup;
// One run's watch: from WatchBeginRun to WatchEndRun.
struct Watch {
    bool bActive = false;
    int fdNotify = -1;
    std::map<int, std::string> mapWatches;                        // inotify watch -> folder
    std::map<std::string, std::pair<int64_t, int64_t>> snapshot;  // the poll's: file -> size, time
    DWORD dwLastPoll = 0;
    bool bDirty = false;  // a change not yet checked
    DWORD dwChanged = 0;  // when the last change was seen
    pid_t pidCheck = -1;  // the check running, or -1
    int fdCheck = -1;
    std::string sCheckOut;
    bool bBroken = false, bReload = false;
    std::vector<std::string> asLines;
    bool bHavePlace = false;
    SaveRecord place;  // the last place the game stood at while the story was good
    std::vector<uint16_t> dark;   // the last good frame, darkened, while broken
    std::vector<uint16_t> shown;  // what is shown while broken; the device may hold it
    StSink pfnOldSink = nullptr;
    int nChecks = 0, nReloads = 0;
};
Watch w;

// The files change in real time, whatever clock the game runs on.
DWORD Now() {
    return DWORD(std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now().time_since_epoch())
                     .count());
}

bool Hidden(const std::string& sName) { return !sName.empty() && sName[0] == '.'; }

// Every folder of the story, watched for what an editor does to a file.
void WatchTree(const std::string& sDir) {
    const uint32_t mask = IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE |
                          IN_ATTRIB | IN_DELETE_SELF;
    const int wd = inotify_add_watch(w.fdNotify, sDir.c_str(), mask);
    if (wd < 0) return;
    w.mapWatches[wd] = sDir;
    std::error_code ec;
    for (fs::directory_iterator it(sDir, ec), end; !ec && it != end; it.increment(ec))
        if (!Hidden(it->path().filename().string()) && it->is_directory(ec)) WatchTree(it->path().string());
}

std::map<std::string, std::pair<int64_t, int64_t>> Snapshot() {
    std::map<std::string, std::pair<int64_t, int64_t>> m;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(".", ec), end; !ec && it != end; it.increment(ec)) {
        if (Hidden(it->path().filename().string())) {
            if (it->is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        struct stat st;
        if (stat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
            m[it->path().string()] = {int64_t(st.st_size), int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
    return m;
}

void Changed() {
    w.bDirty = true;
    w.dwChanged = Now();
}

// What has changed since the last look: inotify's events, or the poll's.
void LookForChanges() {
    if (w.fdNotify >= 0) {
        alignas(inotify_event) char buf[8192];
        for (;;) {
            const ssize_t n = read(w.fdNotify, buf, sizeof buf);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const inotify_event* e = reinterpret_cast<const inotify_event*>(buf + at);
                at += ssize_t(sizeof(inotify_event) + e->len);
                const std::string sName = e->len ? e->name : "";
                if (Hidden(sName)) continue;
                if ((e->mask & IN_ISDIR) && (e->mask & (IN_CREATE | IN_MOVED_TO)) && w.mapWatches.count(e->wd))
                    WatchTree(w.mapWatches[e->wd] + "/" + sName);
                Changed();
            }
        }
        return;
    }
    if (Now() - w.dwLastPoll < kPollMs) return;
    w.dwLastPoll = Now();
    auto now = Snapshot();
    if (now != w.snapshot) Changed();
    w.snapshot = std::move(now);
}

// The program's --check of the story folder, run beside the game, its lines
// read as they come.
void StartCheck() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    char* argv[] = {const_cast<char*>(g_setup.sProgram.c_str()), const_cast<char*>("--check"), nullptr};
    pid_t pid = -1;
    const int r = posix_spawn(&pid, g_setup.sProgram.c_str(), &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (r != 0) {
        close(fds[0]);
        w.bBroken = true;
        w.asLines = {"the check cannot be run: " + g_setup.sProgram + ": " + std::strerror(r)};
        return;
    }
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    w.pidCheck = pid;
    w.fdCheck = fds[0];
    w.sCheckOut.clear();
    w.bDirty = false;
    ++w.nChecks;
}

void StopCheck() {
    if (w.pidCheck < 0) return;
    kill(w.pidCheck, SIGTERM);
    waitpid(w.pidCheck, nullptr, 0);
    close(w.fdCheck);
    w.pidCheck = w.fdCheck = -1;
}

// The check's lines: with an error the story is broken; without one it is
// read again as soon as the game can be taken back to its place.
void Checked(int nStatus) {
    std::vector<std::string> asLines;
    for (size_t b = 0, e; (e = w.sCheckOut.find('\n', b)) != std::string::npos; b = e + 1)
        asLines.push_back(w.sCheckOut.substr(b, e - b));
    int nErrors = -1;
    if (!asLines.empty()) std::sscanf(asLines.back().c_str(), "%d error", &nErrors);
    if (nErrors < 0 || !WIFEXITED(nStatus))
        asLines.push_back("the check did not end as it should (status " + std::to_string(nStatus) + ")");
    std::printf("watch: the story changed; --check says:\n");
    for (const std::string& s : asLines) std::printf("  %s\n", s.c_str());
    std::fflush(stdout);
    w.asLines = asLines;
    w.bBroken = nErrors != 0;
    w.bReload = !w.bBroken;
}

void ReadCheck() {
    char buf[4096];
    for (;;) {
        const ssize_t n = read(w.fdCheck, buf, sizeof buf);
        if (n > 0) {
            w.sCheckOut.append(buf, size_t(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        break;  // the end of its output
    }
    int nStatus = 0;
    waitpid(w.pidCheck, &nStatus, 0);
    close(w.fdCheck);
    w.pidCheck = w.fdCheck = -1;
    Checked(nStatus);
}

// An error met in play, while watching: the story is broken, not the game
// ended; the check says where, in its words. Out of memory ends the game
// as it always does.
void WatchSink(const StDiag* pDiag) {
    if (pDiag->bWarning) return;
    if (pDiag->bOutOfMemory) {
        StSetSink(w.pfnOldSink);
        StDeliver(pDiag);
        StSetSink(WatchSink);
        return;
    }
    std::fprintf(stderr, "%s\n", pDiag->szText);
    w.bBroken = true;
    w.bReload = false;
    w.asLines = {pDiag->szText};
    w.bDirty = true;
    w.dwChanged = Now() - kSettleMs;  // checked at once
}

// Whether the game can be taken back to its place now: no screen of the
// player's is open, and in play the menu is closed (it is left as it was).
bool CanReload() {
    if (PlayerScreenOpen() != PS_NONE) return false;
    if (uCntGameStatus == GS_TITLE) return true;
    return bMenuOn == FALSE && bMenuAnimateOn == FALSE;
}

// The story read again: the furniture, the title set at the title, and in
// play the scene file, entry and piece the game stood at.
void Reload(win::HWND hWnd) {
    w.bReload = false;
    ++w.nReloads;
    ReleaseGlobalSprites();
    if (!LoadGlobalSprites()) return;  // the sink has said why
    if (uCntGameStatus == 0) {
        // Broken since the start: the title comes up now.
        win::SendMessage(hWnd, WM_GAMEEVENT, GE_TITLE, 0);
        return;
    }
    if (uCntGameStatus == GS_TITLE) {
        FreeSpriteList();
        LoadTitleSprites();
        std::printf("watch: read again, at the title\n");
    } else if (w.bHavePlace) {
        std::string sWhy;
        if (PlayerStartAtPlace(hWnd, w.place, &sWhy))
            std::printf("watch: read again, back at entry %d of %s, after %d piece%s\n", w.place.place.nSin,
                        Cp949ToUtf8(w.place.sScene).c_str(), w.place.place.nPieces,
                        w.place.place.nPieces == 1 ? "" : "s");
        else if (!w.bBroken)
            std::printf("watch: read again, but the game cannot return to its place: %s\n", sWhy.c_str());
    }
    std::fflush(stdout);
}

// The last good frame, darkened, with the check's lines over it.
void ShowBroken() {
    dev::Device* d = dev::GetDevice();
    if (!d) return;
    const int W = dev::SCREEN_WIDTH, H = dev::SCREEN_HEIGHT;
    if (w.dark.empty()) {
        w.dark.assign(size_t(W) * H, 0);
        if (lpDDSPrimary && lpDDSPrimary->Width() == W)
            std::memcpy(w.dark.data(), lpDDSPrimary->Bits(), w.dark.size() * 2);
        for (uint16_t& v : w.dark) v = uint16_t((v >> 2) & 0x39E7);  // a quarter of each channel
    }
    w.shown = w.dark;  // the same buffer each time: its size never changes
    std::vector<uint16_t>& px = w.shown;
    gdi::DC dc;
    dc.pBits16 = px.data();
    dc.nWidth = W;
    dc.nHeight = H;
    dc.nPitch = W;
    const gdi::LOGFONT lf = MessageBoxFont();
    gdi::HFONT hFont = gdi::CreateFontIndirect(&lf);
    if (hFont) {
        gdi::HGDIOBJ hOld = gdi::SelectObject(&dc, reinterpret_cast<gdi::HGDIOBJ>(hFont));
        gdi::SetBkMode(&dc, gdi::TRANSPARENT);
        int y = 12;
        auto line = [&](const std::string& sUtf8, COLORREF c) {
            std::string s;
            Utf8ToCp949(sUtf8, s);
            gdi::SetTextColor(&dc, c);
            // Long lines go on below, cut where the cells run out.
            for (size_t i = 0; i < s.size() && y < H - 20;) {
                size_t n = 0, nCells = 0;
                while (i + n < s.size() && nCells < kLineCells) {
                    const bool bWide = (unsigned char)s[i + n] >= 0x80 && i + n + 1 < s.size();
                    n += bWide ? 2 : 1;
                    nCells += bWide ? 2 : 1;
                }
                RECT rc = {12, y, W - 12, y + 18};
                gdi::DrawText(&dc, s.c_str() + i, int(n), &rc, gdi::DT_SINGLELINE);
                i += n;
                y += 18;
            }
        };
        line(w.bDirty || w.pidCheck >= 0 ? "--watch: checking the story again..."
                                         : "--watch: the story does not check; mend it (Backspace quits)",
             RGB(255, 220, 90));
        y += 6;
        for (size_t i = 0; i < w.asLines.size() && i < kPanelLines; ++i)
            line(w.asLines[i], w.asLines[i].find(": error: ") != std::string::npos ? RGB(255, 150, 150)
                                                                                    : RGB(230, 230, 230));
        gdi::SelectObject(&dc, hOld);
        gdi::DeleteObject(reinterpret_cast<gdi::HGDIOBJ>(hFont));
    }
    d->Present(w.shown.data(), W);
}

// The story is good again: what was shown while broken goes, and the next
// break darkens the frame of its own moment.
void ForgetBrokenFrame() {
    if (w.shown.empty()) return;
    if (dev::Device* d = dev::GetDevice()) d->FrameGone(w.shown.data());
    w.shown.clear();
    w.dark.clear();
}

}  // namespace

void SetWatchSetup(const WatchSetup& setup) { g_setup = setup; }

void WatchBeginRun() {
    w = Watch{};
    if (g_setup.sProgram.empty()) return;
    w.bActive = true;
    if (!g_setup.bPoll) w.fdNotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (w.fdNotify >= 0) {
        WatchTree(".");
        if (w.mapWatches.empty()) {
            close(w.fdNotify);
            w.fdNotify = -1;
        }
    }
    if (w.fdNotify < 0) {
        w.snapshot = Snapshot();
        w.dwLastPoll = Now();
    }
    w.pfnOldSink = StGetSink();
    StSetSink(WatchSink);
}

void WatchEndRun() {
    if (!w.bActive) return;
    StopCheck();
    if (w.fdNotify >= 0) close(w.fdNotify);
    StSetSink(w.pfnOldSink);
    ForgetBrokenFrame();  // a device still holding it takes its copy now
    w = Watch{};
}

BOOL WatchFrame(win::HWND hWnd) {
    if (!w.bActive) return TRUE;
    LookForChanges();
    if (!w.bBroken) {
        SaveRecord r;
        if (PlayerPlaceNow(&r)) {
            w.place = r;
            w.bHavePlace = true;
        } else if (uCntGameStatus == GS_TITLE) {
            w.bHavePlace = false;
        }
    }
    if (w.pidCheck >= 0)
        ReadCheck();
    else if (w.bDirty && Now() - w.dwChanged >= kSettleMs)
        StartCheck();
    if (w.bReload && !w.bBroken && w.pidCheck < 0 && !w.bDirty && CanReload()) Reload(hWnd);
    if (!w.bBroken) {
        ForgetBrokenFrame();
        return TRUE;
    }
    ShowBroken();
    return FALSE;
}

BOOL WatchTakesKey(UINT vk) { return w.bActive && w.bBroken && vk != win::VK_BACK ? TRUE : FALSE; }

WatchStatus GetWatchStatus() {
    WatchStatus s;
    s.bActive = w.bActive;
    s.bBroken = w.bBroken;
    s.bChecking = w.pidCheck >= 0 || w.bDirty;
    s.bInotify = w.fdNotify >= 0;
    s.nChecks = w.nChecks;
    s.nReloads = w.nReloads;
    s.asLines = w.asLines;
    return s;
}
