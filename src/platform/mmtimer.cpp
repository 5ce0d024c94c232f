#include "platform/mmtimer.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/device.h"

namespace mm {

namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
    UINT id = 0;
    UINT period = 0;
    LPTIMECALLBACK proc = nullptr;
    DWORD_PTR user = 0;
    bool bPeriodic = false;
    bool bVirtual = false;
    uint32_t due = 0;  // virtual clock: the next deadline
    uint64_t seq = 0;  // virtual clock: order of setting, for equal deadlines
    // Guarded by Timers::m.
    bool bKilled = false;
    bool bFired = false;  // a one-shot that has run
    bool bInCallback = false;
    std::thread::id runner;
    std::condition_variable cv;  // kills and callback ends
    std::thread thread;          // real timers only
};

struct Timers {
    std::mutex m;
    std::map<UINT, std::shared_ptr<Timer>> table;  // live timers by id
    UINT nextId = 1;
    uint64_t nextSeq = 0;
    std::map<UINT, int> periods;  // timeBeginPeriod counts
};

// The timer table: made at first use and kept to the program's end, since a
// timer thread may outlive static destruction when a program exits early.
Timers& T() {
    static Timers* p = new Timers();
    return *p;
}

// The body of a real timer's own thread.
void RunRealTimer(std::shared_ptr<Timer> t, UINT uDelay) {
    Timers& ts = T();
    auto next = Clock::now() + std::chrono::milliseconds(uDelay);
    std::unique_lock lk(ts.m);
    for (;;) {
        if (t->bFired) {
            t->cv.wait(lk, [&] { return t->bKilled; });
            return;
        }
        if (t->cv.wait_until(lk, next, [&] { return t->bKilled; })) return;
        t->bInCallback = true;
        lk.unlock();
        t->proc(t->id, 0, t->user, 0, 0);
        lk.lock();
        t->bInCallback = false;
        t->cv.notify_all();
        if (!t->bPeriodic) {
            t->bFired = true;
            continue;
        }
        // A late thread loses the periods it missed rather than bursting.
        next += std::chrono::milliseconds(t->period);
        auto now = Clock::now();
        if (next <= now) next = now + std::chrono::milliseconds(t->period);
    }
}

UINT NewId(Timers& ts) {
    while (ts.nextId == 0 || ts.table.count(ts.nextId)) ++ts.nextId;
    return ts.nextId++;
}

}  // namespace

MMRESULT timeBeginPeriod(UINT uPeriod) {
    if (uPeriod == 0) return TIMERR_NOCANDO;
    std::lock_guard lock(T().m);
    ++T().periods[uPeriod];
    return TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(UINT uPeriod) {
    std::lock_guard lock(T().m);
    auto it = T().periods.find(uPeriod);
    if (it == T().periods.end()) return TIMERR_NOCANDO;
    if (--it->second == 0) T().periods.erase(it);
    return TIMERR_NOERROR;
}

UINT timeSetEvent(UINT uDelay, UINT, LPTIMECALLBACK lpTimeProc, DWORD_PTR dwUser, UINT fuEvent) {
    if (uDelay == 0 || uDelay > TIME_MAX_DELAY || !lpTimeProc) return 0;
    if (fuEvent != TIME_ONESHOT && fuEvent != TIME_PERIODIC) return 0;
    auto t = std::make_shared<Timer>();
    t->period = uDelay;
    t->proc = lpTimeProc;
    t->user = dwUser;
    t->bPeriodic = fuEvent == TIME_PERIODIC;
    dev::Device* d = dev::GetDevice();
    t->bVirtual = d && d->HasVirtualClock();
    Timers& ts = T();
    std::unique_lock lk(ts.m);
    t->id = NewId(ts);
    if (t->bVirtual) {
        t->due = d->Now() + uDelay;
        t->seq = ts.nextSeq++;
    } else {
        try {
            // The thread waits for the table lock before it looks at anything.
            t->thread = std::thread(RunRealTimer, t, uDelay);
        } catch (const std::system_error&) {
            return 0;
        }
    }
    ts.table[t->id] = t;
    return t->id;
}

MMRESULT timeKillEvent(UINT uTimerID) {
    Timers& ts = T();
    std::unique_lock lk(ts.m);
    auto it = ts.table.find(uTimerID);
    if (it == ts.table.end()) return MMSYSERR_INVALPARAM;
    std::shared_ptr<Timer> t = it->second;
    ts.table.erase(it);
    t->bKilled = true;
    t->cv.notify_all();
    const bool bSelf = t->bInCallback && t->runner == std::this_thread::get_id();
    if (t->bVirtual) {
        if (!bSelf) t->cv.wait(lk, [&] { return !t->bInCallback; });
        return TIMERR_NOERROR;
    }
    lk.unlock();
    // Its own callback cannot wait for itself: the thread ends after it.
    if (t->thread.get_id() == std::this_thread::get_id())
        t->thread.detach();
    else
        t->thread.join();
    return TIMERR_NOERROR;
}

bool NextTimerDue(uint32_t* pdwDue) {
    std::lock_guard lock(T().m);
    bool bAny = false;
    uint32_t best = 0;
    for (auto& [id, t] : T().table) {
        if (!t->bVirtual || t->bFired) continue;
        if (!bAny || int32_t(t->due - best) < 0) best = t->due;
        bAny = true;
    }
    if (bAny && pdwDue) *pdwDue = best;
    return bAny;
}

void RunTimersDue(uint32_t dwNow) {
    Timers& ts = T();
    std::unique_lock lk(ts.m);
    for (;;) {
        std::shared_ptr<Timer> t;
        for (auto& [id, c] : ts.table) {
            if (!c->bVirtual || c->bFired || int32_t(c->due - dwNow) > 0) continue;
            if (!t || int32_t(c->due - t->due) < 0 || (c->due == t->due && c->seq < t->seq)) t = c;
        }
        if (!t) return;
        if (t->bPeriodic)
            t->due += t->period;
        else
            t->bFired = true;
        t->bInCallback = true;
        t->runner = std::this_thread::get_id();
        lk.unlock();
        t->proc(t->id, 0, t->user, 0, 0);
        lk.lock();
        t->bInCallback = false;
        t->cv.notify_all();
    }
}

}  // namespace mm
