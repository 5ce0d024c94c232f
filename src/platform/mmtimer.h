// The multimedia timer: periodic callbacks every few milliseconds, on a
// thread of their own. With a device whose clock is virtual (the headless
// one) the same callbacks run instead in step with that clock, on the
// device's thread, in deadline order, so runs are repeatable.
//
// Thread rules:
// - Each real timer has its own thread; its callback never runs twice at
//   once, and never after timeKillEvent has returned (the kill waits for a
//   callback under way). So never kill a timer while holding a lock its
//   callback takes. A callback may kill its own timer (or another).
// - Virtual-clock timers run only inside RunTimersDue, called by the device
//   as its clock moves; killing one from another thread also waits out a
//   callback under way.
// - The mode is chosen when the timer is set: virtual if the current device
//   (dev::GetDevice()) has a virtual clock, real otherwise.
#pragma once
#include <cstdint>

#include "platform/types.h"

namespace mm {

using MMRESULT = UINT;
using DWORD_PTR = uintptr_t;
using LPTIMECALLBACK = void (*)(UINT uTimerID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1,
                                DWORD_PTR dw2);

inline constexpr MMRESULT TIMERR_NOERROR = 0;
inline constexpr MMRESULT TIMERR_NOCANDO = 1;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 2;

inline constexpr UINT TIME_ONESHOT = 0x0000;   // once, uDelay ms after it is set
inline constexpr UINT TIME_PERIODIC = 0x0001;  // every uDelay ms until killed

// The longest delay accepted (a minute), and the shortest (1 ms).
inline constexpr UINT TIME_MAX_DELAY = 60000;

// Requests a timer resolution of uPeriod ms (1 and up); pairs with
// timeEndPeriod of the same value. Timing here does not depend on it.
MMRESULT timeBeginPeriod(UINT uPeriod);
MMRESULT timeEndPeriod(UINT uPeriod);  // TIMERR_NOCANDO without a matching begin

// Calls lpTimeProc(id, 0, dwUser, 0, 0) uDelay ms from now, and then every
// uDelay ms with TIME_PERIODIC. uResolution is accepted and not needed.
// Returns the timer's id, never 0; 0 when the arguments are bad or no thread
// can be started. A one-shot timer keeps its id until it is killed.
UINT timeSetEvent(UINT uDelay, UINT uResolution, LPTIMECALLBACK lpTimeProc, DWORD_PTR dwUser,
                  UINT fuEvent);
// Stops the timer; when it returns, its callback is not running and never
// runs again (unless called from that callback itself, which then finishes).
MMRESULT timeKillEvent(UINT uTimerID);

// --- for a device with a virtual clock ---

// The earliest deadline of a virtual-clock timer; false when there is none.
bool NextTimerDue(uint32_t* pdwDue);
// Runs every virtual-clock callback due at or before dwNow, in deadline order
// (ties: the order they were set), each period of a periodic timer in turn.
void RunTimersDue(uint32_t dwNow);

}  // namespace mm
