/*
 * Keeps the window classes, windows, posted messages and timers of one thread, and turns device
 * events into window messages. GetMessage delivers a posted quit first, then the queue, then a due
 * timer; only when none is there does it sleep in the device's WaitEvent, turn the event into a
 * message and look again. SendMessage calls the window procedure directly, so calls nest, and a
 * window can be destroyed while callers further up still hold its handle. Its object therefore
 * stays in the list, flagged as destroyed, until ResetWindowManager. MessageBox runs a smaller
 * loop over the same timers and takes nothing from the queue.
 */
#include "platform/win.h"

#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/trace.h"

namespace win {

struct Window {
    WNDPROC proc = nullptr;
    std::string className;
    std::string title;
    bool bDestroying = false;  // WM_DESTROY is being handled
    // Set once WM_DESTROY has returned. From then on IsLive rejects the window, but its memory
    // stays valid for code still running on its behalf.
    bool bDestroyed = false;
};

namespace {

struct Timer {
    HWND hWnd;
    UINT id;
    UINT period;
    DWORD deadline;  // next time a WM_TIMER falls due
};

// Window-manager state: lives from the first registration to ResetWindowManager
// (the program's end, or the start of a test).
std::map<std::string, WNDCLASS> g_classes;
std::vector<std::unique_ptr<Window>> g_windows;
std::deque<MSG> g_queue;
std::vector<Timer> g_timers;
HWND g_hActive = nullptr;
bool g_bQuitPosted = false;
int g_nQuitCode = 0;

// Compares the handle with the listed windows and never reads through it, so a stale handle can be
// passed in.
bool IsLive(HWND hWnd) {
    if (!hWnd) return false;
    for (auto& w : g_windows)
        if (w.get() == hWnd) return !w->bDestroyed;
    return false;
}

DWORD Now() {
    dev::Device* d = dev::GetDevice();
    return d ? d->Now() : 0;
}

// The timer that is due now (earliest deadline first), or null.
Timer* DueTimer(DWORD now) {
    Timer* best = nullptr;
    // The signed difference survives the wrap of the 32-bit clock: with now at 5 and a deadline of
    // 0xFFFFFFFB it is 10, so the timer is due. On equal deadlines the timer set first wins.
    for (auto& t : g_timers)
        if (int32_t(now - t.deadline) >= 0 && (!best || int32_t(t.deadline - best->deadline) < 0))
            best = &t;
    return best;
}

DWORD NextDeadline() {
    DWORD next = UINT32_MAX;
    bool any = false;
    DWORD now = Now();
    for (auto& t : g_timers) {
        if (!any || int32_t(t.deadline - next) < 0) next = t.deadline;
        any = true;
    }
    if (!any) return UINT32_MAX;
    // A deadline already past becomes now, so the wait ends at once. Without timers the result is
    // UINT32_MAX, which stands for no deadline.
    return int32_t(next - now) < 0 ? now : next;
}

// Takes the due tick of a timer: the deadline moves on past now, so ticks that
// were missed while the thread was busy are lost, never queued.
MSG TakeTick(Timer* t, DWORD now) {
    // With a period of 100, a deadline of 1000 and now at 1250, the deadline moves to 1300: one
    // tick is delivered, and later ones keep to the original rhythm. The loop ends because
    // SetTimer refuses a period of 0.
    MSG m{t->hWnd, WM_TIMER, t->id, 0};
    while (int32_t(now - t->deadline) >= 0) t->deadline += t->period;
    return m;
}

// Without a live active window, input goes to the oldest window still alive.
HWND InputTarget() {
    if (IsLive(g_hActive)) return g_hActive;
    for (auto& w : g_windows)
        if (!w->bDestroyed) return w.get();
    return nullptr;
}

void QueueDeviceEvent(const dev::Event& ev) {
    HWND h = InputTarget();
    if (!h) return;
    switch (ev.kind) {
        case dev::Event::KEYDOWN: g_queue.push_back({h, WM_KEYDOWN, ev.vk, 1}); break;
        case dev::Event::KEYUP: g_queue.push_back({h, WM_KEYUP, ev.vk, 1}); break;
        case dev::Event::WHEEL: g_queue.push_back({h, WM_MOUSEWHEEL, WPARAM(intptr_t(ev.nWheel)), 0}); break;
        case dev::Event::CLOSE: g_queue.push_back({h, WM_CLOSE, 0, 0}); break;
        // Sent at once instead of queued, so the window procedure runs inside the GetMessage call
        // that was waiting.
        case dev::Event::MOUSEMOVE: SendMessage(h, WM_SETCURSOR, WPARAM(h), 0); break;
        default: break;
    }
}

}  // namespace

UINT RegisterClass(const WNDCLASS* pwc) {
    if (!pwc || !pwc->lpszClassName || !pwc->lpfnWndProc) return 0;
    if (g_classes.count(pwc->lpszClassName)) return 0;
    // The struct is copied, but its strings are not: the icon and cursor names must outlive the
    // registration.
    g_classes[pwc->lpszClassName] = *pwc;
    return UINT(g_classes.size());
}

HWND CreateWindowEx(DWORD, const char* szClass, const char* szTitle, DWORD, int, int, int, int,
                    HWND, void*, HINSTANCE, void*) {
    auto it = g_classes.find(szClass ? szClass : "");
    if (it == g_classes.end()) return nullptr;
    auto w = std::make_unique<Window>();
    w->proc = it->second.lpfnWndProc;
    w->className = szClass;
    w->title = szTitle ? szTitle : "";
    HWND h = w.get();
    // The window must be listed before WM_CREATE goes out, since SendMessage only reaches windows
    // that IsLive finds.
    g_windows.push_back(std::move(w));
    LRESULT r = SendMessage(h, WM_CREATE, 0, 0);
    // A result of -1 refuses the window. The handler may also have destroyed it already, hence the
    // check.
    if (r == -1 && IsLive(h)) DestroyWindow(h);
    // A window destroyed while it was being created is no window.
    return IsLive(h) ? h : nullptr;
}

BOOL ShowWindow(HWND hWnd, int) {
    if (!IsLive(hWnd)) return FALSE;
    auto it = g_classes.find(hWnd->className);
    dev::Device* d = dev::GetDevice();
    if (d && it != g_classes.end() && it->second.hIcon) d->SetIcon(it->second.hIcon);
    SendMessage(hWnd, WM_SETCURSOR, WPARAM(hWnd), 0);
    return TRUE;
}

BOOL UpdateWindow(HWND hWnd) { return IsLive(hWnd) ? TRUE : FALSE; }

BOOL DestroyWindow(HWND hWnd) {
    if (!IsLive(hWnd) || hWnd->bDestroying) return FALSE;
    // Stops a second WM_DESTROY when the handler calls DestroyWindow again. The window still
    // counts as live here, so the handler can send it messages.
    hWnd->bDestroying = true;
    SendMessage(hWnd, WM_DESTROY, 0, 0);
    hWnd->bDestroyed = true;
    // Done after the handler, so that timers it set and messages it posted go as well.
    std::erase_if(g_timers, [hWnd](const Timer& t) { return t.hWnd == hWnd; });
    std::erase_if(g_queue, [hWnd](const MSG& m) { return m.hwnd == hWnd; });
    if (g_hActive == hWnd) g_hActive = nullptr;
    return TRUE;
}

BOOL IsWindow(HWND hWnd) { return IsLive(hWnd) ? TRUE : FALSE; }

LRESULT SendMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (!IsLive(hWnd)) return 0;
    return hWnd->proc(hWnd, uMsg, wParam, lParam);
}

BOOL PostMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (!IsLive(hWnd)) return FALSE;
    g_queue.push_back({hWnd, uMsg, wParam, lParam});
    return TRUE;
}

void PostQuitMessage(int nExitCode) {
    // A flag rather than a queued message: the quit overtakes whatever is waiting, and GetMessage
    // goes on returning FALSE until ResetWindowManager.
    g_bQuitPosted = true;
    g_nQuitCode = nExitCode;
}

BOOL GetMessage(MSG* pMsg, HWND, UINT, UINT) {
    dev::Device* d = dev::GetDevice();
    for (;;) {
        if (g_bQuitPosted || !d) {
            // Once the quit is posted nothing else is delivered: the window's
            // resources are already gone.
            *pMsg = {nullptr, WM_QUIT, WPARAM(g_nQuitCode), 0};
            return FALSE;
        }
        if (!g_queue.empty()) {
            *pMsg = g_queue.front();
            g_queue.pop_front();
            return TRUE;
        }
        DWORD now = d->Now();
        if (Timer* t = DueTimer(now)) {
            *pMsg = TakeTick(t, now);
            return TRUE;
        }
        // May queue nothing, as when the wait merely reached a timer's deadline; the loop then
        // checks everything again.
        QueueDeviceEvent(d->WaitEvent(NextDeadline()));
    }
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessage(const MSG* pMsg) {
    LRESULT r = SendMessage(pMsg->hwnd, pMsg->message, pMsg->wParam, pMsg->lParam);
    if (dev::Device* d = dev::GetDevice()) d->AfterDispatch();
    return r;
}

LRESULT DefWindowProc(HWND hWnd, UINT uMsg, WPARAM, LPARAM) {
    switch (uMsg) {
        case WM_CLOSE: DestroyWindow(hWnd); return 0;
        case WM_SETCURSOR: {
            auto it = g_classes.find(hWnd->className);
            SetCursor(it != g_classes.end() ? it->second.hCursor : nullptr);
            return TRUE;
        }
        default: return 0;
    }
}

UINT SetTimer(HWND hWnd, UINT nIDEvent, UINT uElapse, void*) {
    if (!IsLive(hWnd) || uElapse == 0) return 0;
    DWORD deadline = Now() + uElapse;
    for (auto& t : g_timers)
        if (t.hWnd == hWnd && t.id == nIDEvent) {
            // Setting an existing timer restarts it in place, which keeps one entry for each
            // window and id.
            t.period = uElapse;
            t.deadline = deadline;
            return nIDEvent;
        }
    g_timers.push_back({hWnd, nIDEvent, uElapse, deadline});
    // 0 would mean failure, so a timer with id 0 reports 1, though it is stored and ticks under 0.
    return nIDEvent ? nIDEvent : 1;
}

BOOL KillTimer(HWND hWnd, UINT nIDEvent) {
    size_t n = std::erase_if(g_timers, [&](const Timer& t) { return t.hWnd == hWnd && t.id == nIDEvent; });
    return n ? TRUE : FALSE;
}

int MessageBox(HWND, const char* szText, const char* szCaption, UINT) {
    std::string caption = szCaption ? szCaption : "";
    std::string text = szText ? szText : "";
    trace::MessageBox(caption, text);
    dev::Device* d = dev::GetDevice();
    if (!d) return IDOK;
    d->BeginMessageBox(caption, text);
    // The box's own loop: timer ticks go on being dispatched, keys go to the box.
    for (;;) {
        DWORD now = d->Now();
        if (Timer* t = DueTimer(now)) {
            // The message is a copy: the handler may set or kill timers, after which t may no
            // longer point to a valid entry.
            MSG m = TakeTick(t, now);
            DispatchMessage(&m);
            continue;
        }
        dev::Event ev = d->WaitEvent(NextDeadline());
        if (ev.kind == dev::Event::DISMISS) break;
        if (ev.kind == dev::Event::CLOSE) {
            // Closing the program while the box is up: close the box, then the window.
            QueueDeviceEvent(ev);
            break;
        }
    }
    d->EndMessageBox();
    return IDOK;
}

void* SetCursor(const char* hCursor) {
    if (dev::Device* d = dev::GetDevice()) d->ShowCursor(hCursor != nullptr);
    return nullptr;
}

HWND SetActiveWindow(HWND hWnd) {
    HWND old = g_hActive;
    if (IsLive(hWnd)) g_hActive = hWnd;
    return old;
}

HWND GetActiveWindow() { return IsLive(g_hActive) ? g_hActive : nullptr; }

DWORD GetTickCount() { return Now(); }

// Frees the windows without sending WM_DESTROY; handles from before must not be used again.
void ResetWindowManager() {
    g_classes.clear();
    g_windows.clear();
    g_queue.clear();
    g_timers.clear();
    g_hActive = nullptr;
    g_bQuitPosted = false;
    g_nQuitCode = 0;
}

}  // namespace win
