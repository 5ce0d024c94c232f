// morivel --explore. The game runs inside this program on the headless device,
// exactly as the runner runs it; the device's script is not a file but this
// module, which is asked for the next line whenever the game is at rest. It
// then looks at the game state (the situation: scene file, entry, piece or
// choice list), notes it, and answers with the keys that go on: Space in an
// entry, each option in turn at a choice list. A situation already noted is
// not played again, so every situation is played once.
//
// Branching: the first process plays nothing; it forks the first player
// and supervises. At a choice list with n options a player forks n - 1
// copies of itself, which wait (each on a semaphore), and goes on with the
// first option; when its path ends (an ending, or a situation already
// played) it ends, and the supervisor lets the copy that waits last go on,
// so options are taken in order, depth first. No player waits for another,
// so none keeps its forebears alive (a chain of waiting parents made every
// fork dearer the deeper it was). The players share, in memory mapped for
// all of them, a table of the situations played, and they append what they
// see to one log. Headless, the game runs on one thread (the timers and the
// audio move with the virtual clock), so a fork copies all of it. Measured
// with bench/explore on a story of 2,000 entries and 200 choices: about 7 s
// of CPU time, where one headless play straight through takes about 3 s,
// so replaying the keys from the title for each branch would take minutes.
//
// Afterwards the first process works out the report from its notes: the
// fewest keys to every situation, reading times, the places no ending can
// be reached from, and what every path met.
#include "app/Explore.h"

#include <dirent.h>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/Graph.h"
#include "app/Main.h"
#include "app/Report.h"
#include "common/Global.h"
#include "game/Gameproc.h"
#include "platform/cp949.h"
#include "platform/device.h"
#include "platform/headless/headless.h"
#include "platform/outfile.h"
#include "platform/pngwrite.h"
#include "platform/trace.h"
#include "scenario/Choice.h"
#include "scenario/Madang.h"
#include "scenario/Textread.h"
#include "sound/Ds.h"

namespace {

// --- notes: what the exploration has seen ---

struct Situation {
    enum Kind { TITLE, PIECE, CHOICE, ENDING } kind = TITLE;
    std::string sKey;  // what makes it this situation and no other
    int nScene = -1, nSin = 0;
    int nPiece = 0;         // PIECE: which piece (or step) of the entry, from 0
    std::string sEnding;    // ENDING: "game", "list", "title" (after an error), "quit", "crash", "stuck"
    int nTarget = 0;        // ENDING "game": the next id that ended the game
    std::string sText;      // PIECE: its text; ENDING: what ended it (UTF-8)
    int nChars = 0;         // PIECE: characters to read (no blanks, no marks)
    int nWaveMs = 0;        // PIECE: the length of its wave
    int nUnseen = 0;        // PIECE: characters drawn and wiped before they can be read
    std::string sUnseen;    // those characters
    std::string sThumb;     // first frame of an entry, and a choice list: a small PNG
    std::vector<std::string> asOptions;  // CHOICE: the option texts
};

struct Step {
    int nFrom = -1, nTo = -1;  // situations
    int nOption = -1;          // the option taken, or -1
    std::vector<std::string> asLines;  // its script lines, without the tick that follows each action
    std::vector<std::string> asBoxes;  // message boxes met on the way ("caption: text")
};

// The notes, read back from the log once play is over (the first process).
std::vector<Situation> aSituations;
std::vector<Step> aSteps;
const ExploreOptions* pOptions = nullptr;

// Shared by every process of one exploration, from RunExplore's start to
// its end: which situations are noted (a table of their keys' hashes), how
// many, and what stopped the exploration. Only one process plays at a
// time; a parent looks at the table only after its child has ended.
struct SharedNotes {
    uint64_t nSituations;  // the next situation's index
    uint64_t nRuns;        // processes that have played
    char szFatal[512];     // why the exploration itself could not go on ("": it goes on)
    struct Slot {
        uint64_t nHash;  // 0: free
        int64_t nIndex;
    };
    // Copies of players waiting at a choice to take a later option, the
    // next to go on last: a stack.
    struct Waiter {
        sem_t go;
        pid_t pid;
    };
    static constexpr size_t kMaxWaiters = 65536;
    uint64_t nWaiting;
    pid_t nSupervisor;  // the first process, which lets them go on
    Waiter aWaiters[kMaxWaiters];
    Slot aSlots[1];
};
constexpr size_t kSlots = size_t(1) << 20;  // open addressing, at most half full
constexpr size_t kMaxWaiters = SharedNotes::kMaxWaiters;
constexpr size_t kSharedBytes = sizeof(SharedNotes) + (kSlots - 1) * sizeof(SharedNotes::Slot);
SharedNotes* pShared = nullptr;
// The log: every record, written once by the process that makes it, in the
// order the indices are given; the one open file all processes write to.
int nLogFd = -1;

uint64_t KeyHash(const std::string& s) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h ? h : 1;
}

int FindSituation(const std::string& sKey) {
    const uint64_t h = KeyHash(sKey);
    for (size_t i = h & (kSlots - 1);; i = (i + 1) & (kSlots - 1)) {
        const SharedNotes::Slot& slot = pShared->aSlots[i];
        if (slot.nHash == 0) return -1;
        if (slot.nHash == h) return int(slot.nIndex);
    }
}

void SetFatal(const std::string& s) {
    if (pShared->szFatal[0]) return;
    std::snprintf(pShared->szFatal, sizeof pShared->szFatal, "%s", s.c_str());
}

bool Fatal() { return pShared->szFatal[0] != '\0'; }

// --- records in the log: fields apart by tabs, lines by LF ---

std::string Escape(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '\\') out += "\\\\";
        else if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> a(1);
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '\t') {
            a.emplace_back();
        } else if (c == '\\' && i + 1 < line.size()) {
            char n = line[++i];
            a.back() += n == 't' ? '\t' : n == 'n' ? '\n' : n;
        } else {
            a.back() += c;
        }
    }
    return a;
}

void Log(const std::vector<std::string>& fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        line += i ? "\t" : "";
        line += Escape(fields[i]);
    }
    line += "\n";
    for (size_t n = 0; n < line.size();) {
        ssize_t w = write(nLogFd, line.data() + n, line.size() - n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            SetFatal(std::string("cannot write the exploration's notes: ") + std::strerror(errno));
            return;
        }
        n += size_t(w);
    }
}

void AddList(std::vector<std::string>& f, const std::vector<std::string>& a) {
    f.push_back(std::to_string(a.size()));
    f.insert(f.end(), a.begin(), a.end());
}

int AddSituation(const Situation& s) {
    if (pShared->nSituations >= kSlots / 2) {
        SetFatal("the story has more situations than can be noted (" + std::to_string(kSlots / 2) + ")");
        return int(pShared->nSituations) - 1;
    }
    const int n = int(pShared->nSituations++);
    const uint64_t h = KeyHash(s.sKey);
    size_t i = h & (kSlots - 1);
    while (pShared->aSlots[i].nHash != 0) i = (i + 1) & (kSlots - 1);
    pShared->aSlots[i] = {h, n};
    std::vector<std::string> f = {"S", std::to_string(int(s.kind)), s.sKey, std::to_string(s.nScene),
                                  std::to_string(s.nSin), std::to_string(s.nPiece), s.sEnding,
                                  std::to_string(s.nTarget), s.sText, std::to_string(s.nChars),
                                  std::to_string(s.nWaveMs), std::to_string(s.nUnseen), s.sUnseen, s.sThumb};
    AddList(f, s.asOptions);
    Log(f);
    return n;
}

void AddStep(const Step& t) {
    std::vector<std::string> f = {"T", std::to_string(t.nFrom), std::to_string(t.nTo), std::to_string(t.nOption)};
    AddList(f, t.asLines);
    AddList(f, t.asBoxes);
    Log(f);
}

int ToInt(const std::string& s) { return int(std::strtol(s.c_str(), nullptr, 10)); }

// What a process was doing when it was last heard of (its last action).
struct LastAction {
    int nFrom = -1, nOption = -1;
    std::vector<std::string> asLines;
};

// Reads the log from byte nFrom on: every situation and step into the
// notes, and the last action of process pid (0: none wanted).
LastAction ReadLog(off_t nFrom, pid_t pid, bool bNotes) {
    LastAction last;
    std::string buf;
    char chunk[65536];
    off_t at = nFrom;
    auto take = [&](const std::vector<std::string>& f) {
        auto list = [&](size_t& i) {
            std::vector<std::string> a;
            size_t n = i < f.size() ? size_t(ToInt(f[i++])) : 0;
            for (size_t k = 0; k < n && i < f.size(); ++k) a.push_back(f[i++]);
            return a;
        };
        if (bNotes && f[0] == "S" && f.size() >= 15) {
            Situation s;
            s.kind = Situation::Kind(ToInt(f[1]));
            s.sKey = f[2];
            s.nScene = ToInt(f[3]);
            s.nSin = ToInt(f[4]);
            s.nPiece = ToInt(f[5]);
            s.sEnding = f[6];
            s.nTarget = ToInt(f[7]);
            s.sText = f[8];
            s.nChars = ToInt(f[9]);
            s.nWaveMs = ToInt(f[10]);
            s.nUnseen = ToInt(f[11]);
            s.sUnseen = f[12];
            s.sThumb = f[13];
            size_t i = 14;
            s.asOptions = list(i);
            aSituations.push_back(std::move(s));
        } else if (bNotes && f[0] == "T" && f.size() >= 6) {
            Step t;
            t.nFrom = ToInt(f[1]);
            t.nTo = ToInt(f[2]);
            t.nOption = ToInt(f[3]);
            size_t i = 4;
            t.asLines = list(i);
            t.asBoxes = list(i);
            aSteps.push_back(std::move(t));
        } else if (pid && f[0] == "A" && f.size() >= 5 && ToInt(f[1]) == int(pid)) {
            last.nFrom = ToInt(f[2]);
            last.nOption = ToInt(f[3]);
            size_t i = 4;
            last.asLines = list(i);
        }
    };
    for (;;) {
        ssize_t n = pread(nLogFd, chunk, sizeof chunk, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += n;
        buf.append(chunk, size_t(n));
        size_t start = 0;
        for (size_t nl; (nl = buf.find('\n', start)) != std::string::npos; start = nl + 1)
            take(Fields(buf.substr(start, nl - start)));
        buf.erase(0, start);
    }
    return last;
}

// --- one process's play: from its start (or its fork) to its end ---

headless::HeadlessDevice* pDevice = nullptr;
int nPrev = -1;        // the situation where the last action was taken
int nPrevOption = -1;  // and the option it took
std::vector<std::string> asPrevLines;
std::vector<std::string> asBoxes;  // message boxes since the last action
std::deque<std::string> aQueue;    // lines still to hand to the device
std::string sPending;              // the part of a line the device has not read yet
int nTitleTicks = 0;
bool bStopped = false;
// Game events since the last action, as the trace reports them.
std::string sLastEvent, sBeforeTitle;
int nEndScene = -1, nEndTarget = 0;

// --- looking at the game ---

// Threads that were there before the game, in the first player: a
// sanitizer's own, none else.
int nBaseThreads = 1;

int ThreadCount(std::string* psNames = nullptr) {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') {
                ++n;
                if (psNames) {
                    std::string sComm;
                    if (FILE* f = std::fopen(("/proc/self/task/" + std::string(e->d_name) + "/comm").c_str(), "r")) {
                        char sz[64] = {};
                        if (std::fgets(sz, sizeof sz, f)) sComm = sz;
                        std::fclose(f);
                    }
                    if (!sComm.empty() && sComm.back() == '\n') sComm.pop_back();
                    *psNames += psNames->empty() ? "" : ", ";
                    *psNames += sComm;
                }
            }
        closedir(d);
    }
    return n;
}

// The first frame of a situation, small: every 5 x 5 pixels averaged.
constexpr int kThumbW = 128, kThumbH = 96;
std::string Thumbnail() {
    const std::vector<uint16_t>& px = pDevice->Screen();
    std::vector<uint16_t> small(size_t(kThumbW) * kThumbH);
    const int f = dev::SCREEN_WIDTH / kThumbW;
    for (int y = 0; y < kThumbH; ++y)
        for (int x = 0; x < kThumbW; ++x) {
            unsigned r = 0, g = 0, b = 0;
            for (int dy = 0; dy < f; ++dy)
                for (int dx = 0; dx < f; ++dx) {
                    uint16_t p = px[size_t(y * f + dy) * dev::SCREEN_WIDTH + size_t(x * f + dx)];
                    r += p >> 11;
                    g += (p >> 5) & 0x3F;
                    b += p & 0x1F;
                }
            const unsigned n = unsigned(f * f);
            small[size_t(y) * kThumbW + size_t(x)] = uint16_t((r / n) << 11 | (g / n) << 5 | (b / n));
        }
    std::string png;
    EncodePng565(small.data(), kThumbW, kThumbH, kThumbW, png);
    return png;
}

void WriteShot(const std::string& sName) {
    if (pOptions->sShots.empty()) return;
    const std::string sPath = pOptions->sShots + "/" + sName + ".png";
    std::string sWhy;
    if (!WritePng565(sPath.c_str(), pDevice->Screen().data(), dev::SCREEN_WIDTH, dev::SCREEN_HEIGHT,
                     dev::SCREEN_WIDTH, &sWhy))
        SetFatal("cannot write shot " + sWhy);
}

int CurrentScene() { return nMadangIndex - 1; }

std::string ShotName(int nScene, int nSin) {
    return "s" + std::to_string(nScene + 1) + "-e" + std::to_string(nSin);
}

// The entry on screen, at a piece or step: what its text shows and lasts.
Situation DescribePiece() {
    Situation s;
    s.kind = Situation::PIECE;
    s.nScene = CurrentScene();
    s.nSin = nCurSin;
    std::vector<std::string> asCh;
    if (bIsText && pDocHead)
        for (DocChar* p = pDocHead->pChHead; p; p = p->pNext) asCh.push_back(p->szCh);
    const int nAt = std::min<int>(nTextPos, int(asCh.size()));
    if (bIsText) {
        // The piece runs from behind the previous stop to this one; the
        // first character of a document is never a stop.
        int nFirst = 0;
        for (int i = 1; i < nAt; ++i)
            if (asCh[size_t(i)] == "@") {
                nFirst = i + 1;
                ++s.nPiece;
            }
        TextPaging paging;
        PageText(asCh, paging);
        const int nShown = nAt > 0 ? paging.anPageAfter[size_t(nAt - 1)] : 0;
        std::string sText, sLost;
        for (int i = nFirst; i < nAt; ++i) {
            const std::string& c = asCh[size_t(i)];
            if (c == "@" || c == "#") continue;
            sText += c;
            const bool bBlank = c == " " || c == "\t";
            if (!bBlank) ++s.nChars;
            if (paging.anPage[size_t(i)] >= 0 && paging.anPage[size_t(i)] != nShown) {
                sLost += c;
                if (!bBlank) ++s.nUnseen;
            }
        }
        s.sText = Cp949ToUtf8(sText);
        s.sUnseen = Cp949ToUtf8(sLost);
    } else if (bIsWave) {
        s.nPiece = nWaveIndex;
    }
    if (bIsWave) s.nWaveMs = int(WaveLengthMs(nWaveIndex));
    s.sKey = "p:" + std::to_string(s.nScene) + ":" + std::to_string(s.nSin) + ":" + std::to_string(s.nPiece) +
             ":" + std::to_string(bIsText ? nTextPos : -1);
    return s;
}

Situation DescribeChoice() {
    Situation s;
    s.kind = Situation::CHOICE;
    s.nScene = CurrentScene();
    s.nSin = nCurSin;
    s.sKey = "c:" + std::to_string(s.nScene) + ":" + std::to_string(s.nSin);
    if (pCurChoice)
        for (ChoiceItem* it = pCurChoice->pItemHead; it; it = it->pNext) {
            std::string t;
            for (ChoiceChar* c = it->pCharHead; c; c = c->pNext) t += c->szCh;
            s.asOptions.push_back(Cp949ToUtf8(t));
        }
    return s;
}

std::string Joined(const std::vector<std::string>& a) {
    std::string s;
    for (const std::string& x : a) {
        s += s.empty() ? "" : "; ";
        s += x;
    }
    return s;
}

Situation Ending(const std::string& sKind, const std::string& sText) {
    Situation s;
    s.kind = Situation::ENDING;
    s.sEnding = sKind;
    s.sText = sText;
    s.sKey = "e:" + sKind + ":" + sText;
    return s;
}

// Notes the situation reached by the last action (and the step there).
// Returns its index when it is new and play goes on from it, else -1.
int Arrive(Situation s, bool bFrame) {
    int n = FindSituation(s.sKey);
    const bool bNew = n < 0;
    const bool bEnding = s.kind == Situation::ENDING;
    if (bNew) {
        if (bFrame) {
            s.sThumb = Thumbnail();
            WriteShot(s.kind == Situation::TITLE    ? std::string("title")
                      : s.kind == Situation::CHOICE ? ShotName(s.nScene, s.nSin) + "-choice"
                                                    : ShotName(s.nScene, s.nSin));
        }
        n = AddSituation(s);
    }
    if (nPrev >= 0) AddStep({nPrev, n, nPrevOption, asPrevLines, asBoxes});
    asBoxes.clear();
    return bNew && !bEnding ? n : -1;
}

// Takes an action at situation nFrom: its lines, each key followed by a tick.
void Act(int nFrom, int nOption, std::vector<std::string> asLines) {
    nPrev = nFrom;
    nPrevOption = nOption;
    asPrevLines = std::move(asLines);
    asBoxes.clear();
    sLastEvent.clear();
    sBeforeTitle.clear();
    std::vector<std::string> f = {"A", std::to_string(getpid()), std::to_string(nFrom), std::to_string(nOption)};
    AddList(f, asPrevLines);
    Log(f);
    for (const std::string& l : asPrevLines)
        if (l.rfind("key", 0) == 0) aQueue.push_back(l);
    aQueue.push_back("tick");
}

// Leaves a copy of this process waiting at the choice, to take another
// option once everything after this one is explored. True in the copy, when
// its turn has come.
bool LeaveWaiter() {
    if (Fatal()) return false;
    std::string sNames;
    const int nThreads = ThreadCount(&sNames) - nBaseThreads;
    if (nThreads > 0) {
        SetFatal("the game runs " + std::to_string(nThreads) + " thread" + (nThreads == 1 ? "" : "s") +
                 " of its own here (" + sNames + "), so it cannot be forked at a choice");
        return false;
    }
    if (pShared->nWaiting >= kMaxWaiters) {
        SetFatal("more than " + std::to_string(kMaxWaiters) + " options wait to be explored at once");
        return false;
    }
    SharedNotes::Waiter& w = pShared->aWaiters[pShared->nWaiting];
    if (sem_init(&w.go, 1, 0) != 0) {
        SetFatal(std::string("cannot make a semaphore: ") + std::strerror(errno));
        return false;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
        SetFatal(std::string("cannot fork: ") + std::strerror(errno));
        return false;
    }
    if (pid == 0) {
        // Waits for its turn; gives up when the first process is gone (its
        // parent then is neither that nor the player that left it).
        const pid_t player = getppid();
        for (;;) {
            timespec t{};
            clock_gettime(CLOCK_REALTIME, &t);
            t.tv_sec += 1;
            if (sem_timedwait(&w.go, &t) == 0) break;
            if (errno == ETIMEDOUT && getppid() != player && getppid() != pShared->nSupervisor) _exit(0);
        }
        if (Fatal()) _exit(0);
        ++pShared->nRuns;
        return true;
    }
    w.pid = pid;
    ++pShared->nWaiting;
    return false;
}

// Notes that the game stopped under process pid, and where: after the last
// action it logged.
void NoteCrash(pid_t pid, int st) {
    LastAction last = ReadLog(0, pid, false);
    if (last.nFrom < 0) {
        Situation t;
        t.kind = Situation::TITLE;
        t.sKey = "t";
        last.nFrom = FindSituation(t.sKey);
        if (last.nFrom < 0) last.nFrom = AddSituation(t);
    }
    const std::string sWhy = WIFSIGNALED(st) ? "the game stopped on signal " + std::to_string(WTERMSIG(st)) + " (" +
                                                    strsignal(WTERMSIG(st)) + ")"
                                              : "the game ended with status " + std::to_string(WEXITSTATUS(st));
    Situation s = Ending("crash", sWhy);
    s.sKey += ":" + std::to_string(last.nFrom) + ":" + std::to_string(last.nOption);
    int n = FindSituation(s.sKey);
    if (n < 0) n = AddSituation(s);
    AddStep({last.nFrom, n, last.nOption, last.asLines, {}});
}

[[noreturn]] void Play();

// The first process: it plays nothing itself. It starts the first player,
// and each time the player of the moment ends, it lets the copy that waits
// last go on (so options are taken in order, depth first). Every copy is
// left by a player that has ended by the time the copy goes on, so no
// process ever waits for another to end but this one; orphans come here.
void Supervise() {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t running = fork();
    if (running == 0) {
        Play();
        _exit(0);
    }
    if (running < 0) {
        SetFatal(std::string("cannot fork: ") + std::strerror(errno));
        return;
    }
    for (;;) {
        int st = 0;
        const pid_t pid = waitpid(-1, &st, 0);
        if (pid < 0) {
            if (errno == EINTR) continue;
            break;  // no process left
        }
        if (pid != running) continue;
        if (!(WIFEXITED(st) && WEXITSTATUS(st) == 0)) NoteCrash(pid, st);
        running = -1;
        if (pShared->nWaiting == 0) continue;
        if (Fatal()) {
            // Nothing more is explored: every copy ends at once.
            while (pShared->nWaiting > 0) sem_post(&pShared->aWaiters[--pShared->nWaiting].go);
            continue;
        }
        SharedNotes::Waiter& w = pShared->aWaiters[--pShared->nWaiting];
        running = w.pid;
        sem_post(&w.go);
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// Decides the next line for the device; false: this play stops here.
bool Decide(std::string& sLine) {
    if (Fatal()) return false;
    if (uCntGameStatus == GS_TITLE && nPrev < 0) {
        // The start: the menu slides in, then Enter on its first item.
        if (uKeyStatus != KS_MENU) {
            if (++nTitleTicks > 60) {
                Arrive(Ending("stuck", "the title's menu never opens"), false);
                return false;
            }
            sLine = "tick";
            return true;
        }
        Situation t;
        t.kind = Situation::TITLE;
        t.sKey = "t";
        int n = Arrive(std::move(t), true);
        Act(n, -1, {"tick " + std::to_string(nTitleTicks), "key RETURN"});
    } else if (uCntGameStatus == GS_TITLE) {
        // Back at the title: the end of this way through the story.
        std::string sKind = !asBoxes.empty() ? "title" : sBeforeTitle == "GE_NEXT_MADANG" ? "list" : "game";
        Situation e = Ending(sKind, sKind == "title" ? asBoxes.front() : "");
        if (sKind == "game") {
            e.nScene = nEndScene;
            e.nTarget = nEndTarget;
            e.sKey += std::to_string(nEndScene) + ":" + std::to_string(nEndTarget);
        }
        Arrive(std::move(e), false);
        return false;
    } else if (uCntGameStatus == GS_PLAYING && bOneSinShow && uKeyStatus == KS_PLAYING) {
        Situation p = DescribePiece();
        const bool bFrame = p.nPiece == 0;
        int n = Arrive(std::move(p), bFrame);
        if (n < 0) return false;
        Act(n, -1, {"key SPACE"});
    } else if (uCntGameStatus == GS_CHOICE && uKeyStatus == KS_CHOICE) {
        int n = Arrive(DescribeChoice(), true);
        if (n < 0) return false;
        const int nOptions = std::max(1, nChoiceCount);
        auto lines = [](int k) {
            std::vector<std::string> a;
            if (k > 0) a.push_back("key DOWN " + std::to_string(k));
            a.push_back("key RETURN");
            return a;
        };
        // Copies wait for the later options, the last one deepest, and
        // this process goes on with the first.
        int k = nOptions - 1;
        for (; k > 0; --k)
            if (LeaveWaiter()) break;
        Act(n, k, lines(k));
    } else {
        Arrive(Ending("stuck", std::string("the game waits where no key goes on (") +
                                   (GameStatusName(uCntGameStatus) ? GameStatusName(uCntGameStatus) : "?") + ", " +
                                   (KeyStatusName(uKeyStatus) ? KeyStatusName(uKeyStatus) : "?") + ")"),
               false);
        return false;
    }
    sLine = aQueue.front();
    aQueue.pop_front();
    return true;
}

// The device's script: one line each time it asks.
ssize_t ReadScript(void*, char* pBuf, size_t cb) {
    if (sPending.empty()) {
        std::string sLine;
        if (!aQueue.empty()) {
            sLine = aQueue.front();
            aQueue.pop_front();
        } else if (bStopped || !Decide(sLine)) {
            bStopped = true;
            return 0;
        }
        sPending = sLine + "\n";
    }
    const size_t n = std::min(cb, sPending.size());
    std::memcpy(pBuf, sPending.data(), n);
    sPending.erase(0, n);
    return ssize_t(n);
}

void OnTraceLine(const std::string& s) {
    static const std::string kEvent = "{\"event\":\"";
    if (s.compare(0, kEvent.size(), kEvent) != 0) return;
    const std::string sName = s.substr(kEvent.size(), s.find('"', kEvent.size()) - kEvent.size());
    if (sName == "GE_NEXT_SIN") {
        nEndScene = CurrentScene();
        nEndTarget = nTargetSin;
    }
    if (sName == "GE_TITLE") sBeforeTitle = sLastEvent;
    sLastEvent = sName;
}

class ExploreDevice : public headless::HeadlessDevice {
public:
    explicit ExploreDevice(FILE* pScript) : HeadlessDevice(pScript, GameStateJson) {}
    void BeginMessageBox(const std::string& caption, const std::string& text) override {
        asBoxes.push_back(caption + ": " + text);
        HeadlessDevice::BeginMessageBox(caption, text);
    }
};

// Plays from the title, in a process forked for it, and ends that process.
[[noreturn]] void Play() {
    nBaseThreads = ThreadCount();
    cookie_io_functions_t io{};
    io.read = ReadScript;
    FILE* pScript = fopencookie(nullptr, "r", io);
    if (!pScript) {
        SetFatal("cannot open the script stream");
        _exit(0);
    }
    ExploreDevice device(pScript);
    pDevice = &device;
    trace::SetListener(OnTraceLine);
    BeginRun(&device);
    WinMain(nullptr, nullptr, "", win::SW_SHOWNORMAL);
    EndRun();
    trace::SetListener(nullptr);
    pDevice = nullptr;
    std::fclose(pScript);
    // The game quit under the last action (a fatal error), or never got to the title.
    if (!bStopped && !Fatal()) {
        if (nPrev < 0) {
            Situation t;
            t.kind = Situation::TITLE;
            t.sKey = "t";
            nPrev = FindSituation(t.sKey);
            if (nPrev < 0) nPrev = AddSituation(t);
            asPrevLines = {"tick"};
        }
        Arrive(Ending("quit", asBoxes.empty() ? std::string("the game quit") : Joined(asBoxes)), false);
    }
    // Every player is a fork of the first process: all it has to tell is in
    // the log and the table.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}

// --- the report ---

int KeyCount(const std::vector<std::string>& asLines) {
    int n = 0;
    for (const std::string& l : asLines)
        if (l.rfind("key ", 0) == 0) {
            size_t sp = l.find(' ', 4);
            n += sp == std::string::npos ? 1 : std::max(1, ToInt(l.substr(sp + 1)));
        }
    return n;
}

// Script lines joined, runs of one key as one line with its count.
void AppendLines(std::vector<std::string>& out, const std::vector<std::string>& in) {
    for (const std::string& l : in) {
        if (l.rfind("key ", 0) == 0 && !out.empty() && out.back().rfind("key ", 0) == 0) {
            auto split = [](const std::string& s, std::string& k) {
                size_t sp = s.find(' ', 4);
                k = s.substr(4, sp == std::string::npos ? std::string::npos : sp - 4);
                return sp == std::string::npos ? 1 : ToInt(s.substr(sp + 1));
            };
            std::string k1, k2;
            int n1 = split(out.back(), k1), n2 = split(l, k2);
            if (k1 == k2) {
                out.back() = "key " + k1 + " " + std::to_string(n1 + n2);
                continue;
            }
        }
        out.push_back(l);
    }
}

struct Analysis {
    std::vector<std::vector<int>> aOut;  // steps leaving each situation
    std::vector<int> anKeys;             // fewest keys from the title
    std::vector<int> anVia;              // the step that gives it
    std::vector<double> adShortMs, adLongMs;
    std::vector<bool> abEnds;            // an ending can be reached from it
};

double ReadMs(const Situation& s, int nCpm) {
    if (s.kind != Situation::PIECE) return 0;
    return std::max(double(s.nChars) * 60000.0 / nCpm, double(s.nWaveMs));
}

Analysis Analyse(int nCpm) {
    const size_t n = aSituations.size();
    Analysis a;
    a.aOut.resize(n);
    for (size_t i = 0; i < aSteps.size(); ++i) a.aOut[size_t(aSteps[i].nFrom)].push_back(int(i));
    // Fewest keys, and the shortest reading time, from the title (situation 0).
    a.anKeys.assign(n, INT_MAX);
    a.anVia.assign(n, -1);
    a.adShortMs.assign(n, 1e300);
    if (n == 0) return a;
    {
        using Item = std::pair<int, int>;
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> q;
        a.anKeys[0] = 0;
        q.push({0, 0});
        while (!q.empty()) {
            auto [d, v] = q.top();
            q.pop();
            if (d != a.anKeys[size_t(v)]) continue;
            for (int si : a.aOut[size_t(v)]) {
                const Step& t = aSteps[size_t(si)];
                int nd = d + KeyCount(t.asLines);
                if (nd < a.anKeys[size_t(t.nTo)]) {
                    a.anKeys[size_t(t.nTo)] = nd;
                    a.anVia[size_t(t.nTo)] = si;
                    q.push({nd, t.nTo});
                }
            }
        }
    }
    {
        using Item = std::pair<double, int>;
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> q;
        a.adShortMs[0] = 0;
        q.push({0, 0});
        while (!q.empty()) {
            auto [d, v] = q.top();
            q.pop();
            if (d != a.adShortMs[size_t(v)]) continue;
            for (int si : a.aOut[size_t(v)]) {
                int w = aSteps[size_t(si)].nTo;
                double nd = d + ReadMs(aSituations[size_t(w)], nCpm);
                if (nd < a.adShortMs[size_t(w)]) {
                    a.adShortMs[size_t(w)] = nd;
                    q.push({nd, w});
                }
            }
        }
    }
    // Longest: over the map without the steps that return to a situation on
    // the way (found by a walk from the title), the longest way to each.
    {
        std::vector<int> state(n, 0);  // 0 new, 1 on the way, 2 done
        std::vector<int> order;        // finished, last first when reversed
        std::vector<bool> abBack(aSteps.size(), false);
        std::vector<std::pair<int, size_t>> stack = {{0, 0}};
        state[0] = 1;
        while (!stack.empty()) {
            auto& [v, k] = stack.back();
            if (k < a.aOut[size_t(v)].size()) {
                int si = a.aOut[size_t(v)][k++];
                int w = aSteps[size_t(si)].nTo;
                if (state[size_t(w)] == 1) {
                    abBack[size_t(si)] = true;
                } else if (state[size_t(w)] == 0) {
                    state[size_t(w)] = 1;
                    stack.push_back({w, 0});
                }
            } else {
                state[size_t(v)] = 2;
                order.push_back(v);
                stack.pop_back();
            }
        }
        a.adLongMs.assign(n, -1);
        a.adLongMs[0] = 0;
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            int v = *it;
            if (a.adLongMs[size_t(v)] < 0) continue;
            for (int si : a.aOut[size_t(v)]) {
                if (abBack[size_t(si)]) continue;
                int w = aSteps[size_t(si)].nTo;
                a.adLongMs[size_t(w)] = std::max(a.adLongMs[size_t(w)],
                                                 a.adLongMs[size_t(v)] + ReadMs(aSituations[size_t(w)], nCpm));
            }
        }
    }
    // Which situations an ending can be reached from: backwards from them.
    {
        std::vector<std::vector<int>> in(n);
        for (const Step& t : aSteps) in[size_t(t.nTo)].push_back(t.nFrom);
        a.abEnds.assign(n, false);
        std::vector<int> todo;
        for (size_t i = 0; i < n; ++i)
            if (aSituations[i].kind == Situation::ENDING) {
                a.abEnds[i] = true;
                todo.push_back(int(i));
            }
        while (!todo.empty()) {
            int v = todo.back();
            todo.pop_back();
            for (int u : in[size_t(v)])
                if (!a.abEnds[size_t(u)]) {
                    a.abEnds[size_t(u)] = true;
                    todo.push_back(u);
                }
        }
    }
    return a;
}

// The steps from the title to situation v, in order (empty: no way there).
std::vector<int> StepsTo(const Analysis& a, int v) {
    std::vector<int> out;
    if (v < 0 || a.anKeys[size_t(v)] == INT_MAX) return out;
    for (int w = v; a.anVia[size_t(w)] >= 0; w = aSteps[size_t(a.anVia[size_t(w)])].nFrom)
        out.push_back(a.anVia[size_t(w)]);
    std::reverse(out.begin(), out.end());
    return out;
}

std::vector<std::string> ScriptTo(const Analysis& a, int v) {
    std::vector<std::string> s;
    for (int si : StepsTo(a, v)) AppendLines(s, aSteps[size_t(si)].asLines);
    return s;
}

std::vector<int> MapPath(const StoryMap& map, const Analysis& a, int v) {
    std::vector<int> out;
    auto add = [&](int nSit) {
        const Situation& s = aSituations[size_t(nSit)];
        if (s.kind != Situation::PIECE && s.kind != Situation::CHOICE) return;
        int m = FindMapNode(map, s.nScene, s.nSin);
        if (m >= 0 && std::find(out.begin(), out.end(), m) == out.end()) out.push_back(m);
    };
    for (int si : StepsTo(a, v)) add(aSteps[size_t(si)].nTo);
    return out;
}

std::string SceneName(const StoryMap& map, int nScene) {
    return nScene >= 0 && size_t(nScene) < map.asScenes.size() ? map.asScenes[size_t(nScene)]
                                                                : "scene file " + std::to_string(nScene + 1);
}

std::string Where(const StoryMap& map, const Situation& s) {
    switch (s.kind) {
        case Situation::TITLE: return "the title";
        case Situation::PIECE:
            return SceneName(map, s.nScene) + " entry " + std::to_string(s.nSin) +
                   (s.nPiece > 0 ? " piece " + std::to_string(s.nPiece + 1) : "");
        case Situation::CHOICE: return "the choice of " + SceneName(map, s.nScene) + " entry " + std::to_string(s.nSin);
        case Situation::ENDING: break;
    }
    if (s.sEnding == "game") return "the end of the game";
    if (s.sEnding == "list") return "the end of the scene list";
    if (s.sEnding == "title") return "the title, after an error";
    if (s.sEnding == "crash") return "a crash";
    return "the game's end (" + s.sEnding + ")";
}

// What a message box says it is about.
std::string BoxKind(const std::string& sBox) {
    std::string s = sBox;
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (s.find(".wav") != std::string::npos) return "missing wave";
    if (s.find(".bmp") != std::string::npos) return "missing picture";
    return "message box";
}

void Stuck(ExploreReport& r, const Analysis& a) {
    const size_t n = aSituations.size();
    // Strongly connected parts of the situations no ending is reached from
    // (Tarjan's, without recursion); a part nothing leaves is a trap.
    std::vector<int> index(n, -1), low(n, 0), comp(n, -1);
    std::vector<bool> onStack(n, false);
    std::vector<int> st;
    int nIndex = 0, nComp = 0;
    for (size_t root = 0; root < n; ++root) {
        if (a.abEnds[root] || index[root] >= 0 || a.anKeys[root] == INT_MAX) continue;
        std::vector<std::pair<int, size_t>> call = {{int(root), 0}};
        index[root] = low[root] = nIndex++;
        st.push_back(int(root));
        onStack[root] = true;
        while (!call.empty()) {
            auto& [v, k] = call.back();
            if (k < a.aOut[size_t(v)].size()) {
                int w = aSteps[size_t(a.aOut[size_t(v)][k++])].nTo;
                if (a.abEnds[size_t(w)]) continue;
                if (index[size_t(w)] < 0) {
                    index[size_t(w)] = low[size_t(w)] = nIndex++;
                    st.push_back(w);
                    onStack[size_t(w)] = true;
                    call.push_back({w, 0});
                } else if (onStack[size_t(w)]) {
                    low[size_t(v)] = std::min(low[size_t(v)], index[size_t(w)]);
                }
            } else {
                const int vv = v;
                if (low[size_t(vv)] == index[size_t(vv)]) {
                    for (;;) {
                        int w = st.back();
                        st.pop_back();
                        onStack[size_t(w)] = false;
                        comp[size_t(w)] = nComp;
                        if (w == vv) break;
                    }
                    ++nComp;
                }
                call.pop_back();
                if (!call.empty()) low[size_t(call.back().first)] = std::min(low[size_t(call.back().first)], low[size_t(vv)]);
            }
        }
    }
    for (int c = 0; c < nComp; ++c) {
        std::vector<int> members;
        bool bLeaves = false, bLoops = false;
        for (size_t v = 0; v < n; ++v) {
            if (comp[v] != c) continue;
            members.push_back(int(v));
            for (int si : a.aOut[v]) {
                int w = aSteps[size_t(si)].nTo;
                if (comp[size_t(w)] != c) bLeaves = true;
                else bLoops = true;
            }
        }
        if (bLeaves || !bLoops) continue;
        // The way in: the member the fewest keys reach.
        int e = members[0];
        for (int v : members)
            if (a.anKeys[size_t(v)] < a.anKeys[size_t(e)]) e = v;
        int nChoice = -1;
        for (int v : members)
            if (aSituations[size_t(v)].kind == Situation::CHOICE) {
                nChoice = v;
                break;
            }
        if (nChoice >= 0) e = nChoice;
        // One round from e back to e, by the fewest steps.
        std::vector<int> via(n, -1);
        std::deque<int> q = {e};
        std::vector<bool> seen(n, false);
        seen[size_t(e)] = true;
        int nBackStep = -1;
        while (!q.empty() && nBackStep < 0) {
            int v = q.front();
            q.pop_front();
            for (int si : a.aOut[size_t(v)]) {
                int w = aSteps[size_t(si)].nTo;
                if (w == e) {
                    nBackStep = si;
                    break;
                }
                if (comp[size_t(w)] == c && !seen[size_t(w)]) {
                    seen[size_t(w)] = true;
                    via[size_t(w)] = si;
                    q.push_back(w);
                }
            }
        }
        std::vector<int> round;
        for (int si = nBackStep; si >= 0;) {
            round.push_back(si);
            int from = aSteps[size_t(si)].nFrom;
            si = from == e ? -1 : via[size_t(from)];
        }
        std::reverse(round.begin(), round.end());
        ReportFinding f;
        f.sKind = "stuck";
        const Situation& se = aSituations[size_t(e)];
        f.nScene = se.nScene;
        f.nSin = se.nSin;
        std::vector<int> anSins;
        for (int v : members) {
            const Situation& s = aSituations[size_t(v)];
            if ((s.kind == Situation::PIECE || s.kind == Situation::CHOICE) &&
                std::find(anSins.begin(), anSins.end(), s.nSin) == anSins.end())
                anSins.push_back(s.nSin);
        }
        std::sort(anSins.begin(), anSins.end());
        std::string sList;
        for (int s : anSins) {
            sList += sList.empty() ? "" : ", ";
            sList += std::to_string(s);
        }
        if (nChoice >= 0)
            f.sText = Where(r.map, se) + ": every option leads back to it (entries " + sList +
                      "), and no ending can be reached from there";
        else if (members.size() == 1)
            f.sText = Where(r.map, se) + ": Space does not move it on (nothing to show, play or finish), and no "
                                         "ending can be reached from there";
        else
            f.sText = SceneName(r.map, se.nScene) + ": entries " + sList +
                      " follow each other in a ring that no key leaves; no ending can be reached from there";
        f.asScript = ScriptTo(a, e);
        f.asScript.push_back("state");
        for (int si : round) AppendLines(f.asScript, aSteps[size_t(si)].asLines);
        f.asScript.push_back("tick");
        f.asScript.push_back("state");
        f.anPath = MapPath(r.map, a, e);
        r.aFindings.push_back(std::move(f));
    }
}

void BuildReport(ExploreReport& r, const Analysis& a) {
    const StoryMap& map = r.map;
    r.nSituations = int(aSituations.size());
    r.nSteps = int(aSteps.size());
    r.nRuns = int(pShared->nRuns);
    // Entries: every shown entry of the map, with what exploring met of it.
    for (size_t m = 0; m < map.aNodes.size(); ++m) {
        const MapNode& node = map.aNodes[m];
        if (node.kind != MapNode::ENTRY) continue;
        ReportEntry e;
        e.nMapNode = int(m);
        e.nScene = node.nScene;
        e.nSin = node.nSin;
        int nFirst = -1;
        for (size_t i = 0; i < aSituations.size(); ++i) {
            const Situation& s = aSituations[i];
            if (s.kind != Situation::PIECE || s.nScene != node.nScene || s.nSin != node.nSin) continue;
            if (FindMapNode(map, s.nScene, s.nSin) != int(m)) continue;
            ++e.nPieces;
            if (nFirst < 0 || (s.nPiece == 0 && aSituations[size_t(nFirst)].nPiece != 0)) nFirst = int(i);
        }
        e.bReached = nFirst >= 0;
        if (e.bReached) {
            e.sThumb = aSituations[size_t(nFirst)].sThumb;
            e.asScript = ScriptTo(a, nFirst);
        } else {
            ReportFinding f;
            f.sKind = "unreached entry";
            f.nScene = node.nScene;
            f.nSin = node.nSin;
            f.sText = SceneName(map, node.nScene) + " entry " + std::to_string(node.nSin) + " is never reached";
            r.aFindings.push_back(std::move(f));
        }
        r.aEntries.push_back(std::move(e));
    }
    // Choices and the options taken.
    for (size_t i = 0; i < aSituations.size(); ++i) {
        const Situation& s = aSituations[i];
        if (s.kind != Situation::CHOICE) continue;
        ReportChoice c;
        c.nScene = s.nScene;
        c.nSin = s.nSin;
        for (size_t k = 0; k < std::max<size_t>(1, s.asOptions.size()); ++k) {
            ReportOption o;
            o.sText = k < s.asOptions.size() ? s.asOptions[k] : "(no option)";
            for (int si : a.aOut[i])
                if (aSteps[size_t(si)].nOption == int(k)) {
                    o.bTaken = true;
                    o.sLeadsTo = Where(map, aSituations[size_t(aSteps[size_t(si)].nTo)]);
                }
            c.aOptions.push_back(o);
        }
        r.aChoices.push_back(std::move(c));
    }
    // Endings: those the map has, and every other end that play met.
    std::vector<bool> abMapEndMet(map.aNodes.size(), false);
    for (size_t i = 0; i < aSituations.size(); ++i) {
        const Situation& s = aSituations[i];
        if (s.kind != Situation::ENDING) continue;
        ReportEnding e;
        e.bReached = true;
        e.dShortestMin = a.adShortMs[i] / 60000.0;
        e.dLongestMin = std::max(0.0, a.adLongMs[i]) / 60000.0;
        e.asScript = ScriptTo(a, int(i));
        e.anPath = MapPath(map, a, int(i));
        if (s.sEnding == "game") {
            e.sKind = "end of the game";
            e.nMapNode = MapLookup(map, s.nScene, s.nTarget);
        } else if (s.sEnding == "list") {
            e.sKind = "end of the scene list";
            for (size_t m = 0; m < map.aNodes.size(); ++m)
                if (map.aNodes[m].kind == MapNode::STORY_END) e.nMapNode = int(m);
        } else if (s.sEnding == "title") {
            e.sKind = "back to the title";
        } else {
            e.sKind = s.sEnding == "crash" ? "crash" : s.sEnding == "stuck" ? "no way on" : "quit";
        }
        if (e.nMapNode >= 0) {
            const MapNode& m = map.aNodes[size_t(e.nMapNode)];
            e.nScene = m.nScene;
            e.nSin = m.nSin;
            abMapEndMet[size_t(e.nMapNode)] = true;
        }
        // Ends of play that are faults are findings of their own.
        if (s.sEnding == "crash" || s.sEnding == "stuck") {
            ReportFinding f;
            f.sKind = e.sKind;
            f.bError = true;
            int nStep = a.anVia[i];
            const Situation* pFrom = nStep >= 0 ? &aSituations[size_t(aSteps[size_t(nStep)].nFrom)] : nullptr;
            f.nScene = pFrom ? pFrom->nScene : -1;
            f.nSin = pFrom ? pFrom->nSin : 0;
            f.sText = (pFrom ? Where(map, *pFrom) + ": " : std::string()) + s.sText;
            f.asScript = e.asScript;
            f.anPath = e.anPath;
            r.aFindings.push_back(std::move(f));
        }
        if (s.sEnding == "game" || s.sEnding == "list" || s.sEnding == "title") r.aEndings.push_back(std::move(e));
    }
    for (size_t m = 0; m < map.aNodes.size(); ++m) {
        const MapNode& node = map.aNodes[m];
        if ((node.kind != MapNode::GAME_END && node.kind != MapNode::STORY_END) || abMapEndMet[m]) continue;
        ReportEnding e;
        e.sKind = node.kind == MapNode::GAME_END ? "end of the game" : "end of the scene list";
        e.nMapNode = int(m);
        e.nScene = node.nScene;
        e.nSin = node.nSin;
        r.aEndings.push_back(e);
        ReportFinding f;
        f.sKind = "unreached ending";
        f.bError = true;
        f.nScene = node.nScene;
        f.nSin = node.nSin;
        f.sText = node.kind == MapNode::GAME_END
                      ? SceneName(map, node.nScene) + " entry " + std::to_string(node.nSin) +
                            " ends the game, but no play reaches it"
                      : "the end of the scene list is never reached";
        r.aFindings.push_back(std::move(f));
    }
    // Message boxes, each where it is first met; text wiped unseen.
    std::vector<std::string> asBoxSeen;
    for (size_t si = 0; si < aSteps.size(); ++si) {
        const Step& t = aSteps[si];
        for (const std::string& sBox : t.asBoxes) {
            if (std::find(asBoxSeen.begin(), asBoxSeen.end(), sBox) != asBoxSeen.end()) continue;
            asBoxSeen.push_back(sBox);
            ReportFinding f;
            f.sKind = BoxKind(sBox);
            f.bError = true;
            // The box belongs to what the step was starting: where it arrived,
            // unless the game ended there.
            const Situation& from = aSituations[size_t(t.nFrom)];
            const Situation& to = aSituations[size_t(t.nTo)];
            const Situation& at = to.kind == Situation::PIECE || to.kind == Situation::CHOICE ? to : from;
            f.nScene = at.nScene;
            f.nSin = at.nSin;
            const bool bKeys = KeyCount(t.asLines) > 0;
            if (&at == &to)
                f.sText = Where(map, to) + " (" + KeysInBrief(t.asLines) + " at " + Where(map, from) + "): " + sBox;
            else
                f.sText = Where(map, from) + (bKeys ? ", then " + KeysInBrief(t.asLines) : ", at the start") + ": " +
                          sBox;
            f.asScript = ScriptTo(a, t.nFrom);
            AppendLines(f.asScript, t.asLines);
            f.asScript.push_back("tick");
            f.anPath = MapPath(map, a, t.nFrom);
            r.aFindings.push_back(std::move(f));
        }
    }
    for (size_t i = 0; i < aSituations.size(); ++i) {
        const Situation& s = aSituations[i];
        if (s.nUnseen <= 0) continue;
        ReportFinding f;
        f.sKind = "unseen text";
        f.nScene = s.nScene;
        f.nSin = s.nSin;
        f.sText = Where(map, s) + ": the text box fills up inside this piece and is wiped before it stops; " +
                  std::to_string(s.nUnseen) + " character" + (s.nUnseen == 1 ? " is" : "s are") +
                  " never shown: \"" + s.sUnseen + "\"; add an '@' stop before the box is full";
        f.asScript = ScriptTo(a, int(i));
        f.asScript.push_back("tick");
        f.asScript.push_back("shot " + ShotName(s.nScene, s.nSin) + "-unseen.png");
        f.asScript.push_back("state");
        f.anPath = MapPath(map, a, int(i));
        r.aFindings.push_back(std::move(f));
    }
    Stuck(r, a);
}

std::string FindingFileName(size_t i, const ReportFinding& f) {
    char sz[32];
    std::snprintf(sz, sizeof sz, "%02zu", i + 1);
    std::string kind = f.sKind;
    std::replace(kind.begin(), kind.end(), ' ', '-');
    return std::string("finding-") + sz + "-" + kind + ".txt";
}

}  // namespace

int RunExplore(const ExploreOptions& o) {
    const auto t0 = std::chrono::steady_clock::now();
    pOptions = &o;
    aSituations.clear();
    aSteps.clear();
    nPrev = nPrevOption = -1;
    asPrevLines.clear();
    asBoxes.clear();
    aQueue.clear();
    sPending.clear();
    nTitleTicks = 0;
    bStopped = false;

    ExploreReport r;
    r.sStory = o.sStory;
    r.nReadingSpeed = o.nReadingSpeed;
    SetTextBoxGeometry(nullptr);
    if (!ReadStoryMap(r.map, r.asMapProblems)) {
        for (const std::string& s : r.asMapProblems) std::fprintf(stderr, "%s\n", s.c_str());
        std::fprintf(stderr, "morivel: no story to explore here\n");
        return 1;
    }
    if (!o.sShots.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(o.sShots, ec);
        if (ec) {
            std::fprintf(stderr, "morivel: cannot make the folder %s: %s\n", o.sShots.c_str(), ec.message().c_str());
            return 1;
        }
    }
    // The notes every process shares, and the log they all write.
    void* pMem = mmap(nullptr, kSharedBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    nLogFd = memfd_create("morivel-explore", MFD_CLOEXEC);
    if (pMem == MAP_FAILED || nLogFd < 0) {
        std::fprintf(stderr, "morivel: cannot set up the exploration: %s\n", std::strerror(errno));
        if (pMem != MAP_FAILED) munmap(pMem, kSharedBytes);
        if (nLogFd >= 0) close(nLogFd);
        return 1;
    }
    pShared = static_cast<SharedNotes*>(pMem);
    pShared->nRuns = 1;
    pShared->nSupervisor = getpid();
    struct Release {
        void* p;
        ~Release() {
            munmap(p, kSharedBytes);
            close(nLogFd);
            nLogFd = -1;
            pShared = nullptr;
        }
    } release{pMem};
    Supervise();
    if (Fatal()) {
        std::fprintf(stderr, "morivel: the exploration stopped: %s\n", pShared->szFatal);
        return 1;
    }
    ReadLog(0, 0, true);
    Analysis a = Analyse(o.nReadingSpeed);
    BuildReport(r, a);
    r.dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    int rc = 0;
    if (!o.sShots.empty())
        for (size_t i = 0; i < r.aFindings.size(); ++i) {
            const ReportFinding& f = r.aFindings[i];
            if (f.asScript.empty()) continue;
            std::string sError;
            if (!outfile::WriteWholeFile(o.sShots + "/" + FindingFileName(i, f), ScriptText(f.asScript), &sError)) {
                std::fprintf(stderr, "morivel: cannot write %s\n", sError.c_str());
                rc = 1;
            }
        }
    if (!o.sReport.empty()) {
        std::string sError;
        if (!WriteReport(r, o.sReport, &sError)) {
            std::fprintf(stderr, "morivel: cannot write the report %s\n", sError.c_str());
            rc = 1;
        }
    }
    PrintSummary(r, stdout);
    if (r.Errors() > 0 || (o.bWerror && r.Warnings() > 0)) rc = 1;
    return rc;
}
