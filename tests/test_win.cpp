// The window-manager layer: synchronous sends that nest, the close and
// destroy path, timers that never pile up, and message boxes whose own loop
// keeps the timers running.
#include <gtest/gtest.h>

#include <vector>

#include "platform/device.h"
#include "platform/win.h"

namespace {

// A device whose clock and events the test scripts one by one.
class StepDevice : public dev::Device {
public:
    struct Step {
        uint32_t advanceTo;  // 0: keep the clock
        dev::Event ev;
    };
    std::vector<Step> steps;
    size_t next = 0;
    uint32_t now = 0;
    int nBoxes = 0;
    void Present(const uint16_t*, int) override {}
    uint32_t Now() override { return now; }
    dev::Event WaitEvent(uint32_t dwDeadline) override {
        // A script that has run out answers with CLOSE, so a loop that waits more often than
        // planned gets a close request instead of an index past the end of steps.
        if (next >= steps.size()) return {dev::Event::CLOSE, 0};
        Step s = steps[next++];
        if (s.advanceTo) now = s.advanceTo;
        // A NONE step without advanceTo stands for a wait that timed out: the clock jumps to the
        // deadline. UINT32_MAX means no deadline, and the clock then stays. With advanceTo set,
        // the clock keeps that time even if it is past the deadline.
        if (s.ev.kind == dev::Event::NONE && dwDeadline != UINT32_MAX && now < dwDeadline && !s.advanceTo)
            now = dwDeadline;
        return s.ev;
    }
    void BeginMessageBox(const std::string&, const std::string&) override { ++nBoxes; }
};

struct Log {
    std::vector<std::pair<UINT, WPARAM>> msgs;
    int nDepth = 0, nMaxDepth = 0;
};
// TestProc is a plain function with no access to the fixture, so it reaches the running test's log
// through this pointer. It does not check for null, so SetUp must set it before creating the
// window.
Log* g_log = nullptr;

LRESULT TestProc(win::HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    g_log->msgs.push_back({uMsg, wParam});
    // wParam 0 sends 1, which sends 2, which sends 3; 3 ends the chain and falls through to
    // DefWindowProc.
    if (uMsg == win::WM_USER && wParam < 3) {
        ++g_log->nDepth;
        g_log->nMaxDepth = std::max(g_log->nMaxDepth, g_log->nDepth);
        win::SendMessage(hWnd, win::WM_USER, wParam + 1, 0);
        --g_log->nDepth;
        return LRESULT(wParam);
    }
    if (uMsg == win::WM_DESTROY) win::PostQuitMessage(7);
    return win::DefWindowProc(hWnd, uMsg, wParam, lParam);
}

class Win : public ::testing::Test {
protected:
    void SetUp() override {
        win::ResetWindowManager();
        dev::SetDevice(&device);
        g_log = &log;
        win::WNDCLASS wc{};
        wc.lpfnWndProc = TestProc;
        wc.lpszClassName = "test";
        ASSERT_NE(win::RegisterClass(&wc), 0u);
        EXPECT_EQ(win::RegisterClass(&wc), 0u);  // a class name is taken once
        hWnd = win::CreateWindowEx(0, "test", "t", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(hWnd, nullptr);
        // Drops what the handler logged while the window was being created, so each test counts
        // from zero.
        log.msgs.clear();
    }
    void TearDown() override {
        // Frees the class name "test" for the next SetUp, while the device and the log are still
        // in place.
        win::ResetWindowManager();
        dev::SetDevice(nullptr);
        g_log = nullptr;
    }
    size_t Count(UINT uMsg) {
        size_t n = 0;
        for (auto& m : log.msgs) n += m.first == uMsg;
        return n;
    }
    StepDevice device;
    Log log;
    win::HWND hWnd = nullptr;
};

}  // namespace

TEST_F(Win, SendRunsTheHandlerToCompletionAndNests) {
    // The result is that of the outermost call, its wParam 0; the handler ignores what the nested
    // sends return.
    EXPECT_EQ(win::SendMessage(hWnd, win::WM_USER, 0, 0), 0);
    // The calls with wParam 0, 1 and 2 each raise the depth; the fourth, with 3, does not.
    EXPECT_EQ(log.nMaxDepth, 3);
    ASSERT_EQ(log.msgs.size(), 4u);
    for (WPARAM i = 0; i < 4; ++i) EXPECT_EQ(log.msgs[i].second, i);
}

TEST_F(Win, CloseLeadsToDestroyAndTheQuit) {
    device.steps = {{0, {dev::Event::CLOSE, 0}}};
    win::MSG msg;
    ASSERT_TRUE(win::GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, win::WM_CLOSE);
    // The handler passes WM_CLOSE to DefWindowProc, which destroys the window; WM_DESTROY then
    // reaches the handler, which posts the quit with code 7.
    win::DispatchMessage(&msg);
    EXPECT_EQ(Count(win::WM_DESTROY), 1u);
    EXPECT_FALSE(win::IsWindow(hWnd));
    EXPECT_FALSE(win::GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, win::WM_QUIT);
    EXPECT_EQ(msg.wParam, 7u);
    // A destroyed window takes nothing more.
    EXPECT_EQ(win::SendMessage(hWnd, win::WM_USER, 5, 0), 0);
    EXPECT_EQ(win::DestroyWindow(hWnd), FALSE);
    EXPECT_EQ(Count(win::WM_DESTROY), 1u);
}

TEST_F(Win, TimerTicksAreLostNotQueued) {
    ASSERT_NE(win::SetTimer(hWnd, 1, 41, nullptr), 0u);
    // The thread was busy for a whole second: one tick, then the next on schedule.
    device.steps = {{1000, {dev::Event::NONE, 0}}, {0, {dev::Event::NONE, 0}}};
    win::MSG msg;
    ASSERT_TRUE(win::GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, win::WM_TIMER);
    EXPECT_EQ(msg.wParam, 1u);
    // If missed ticks were queued, this call would return one at once and leave the clock at 1000.
    // Instead it has to wait, and the second step moves the clock to the deadline.
    ASSERT_TRUE(win::GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, win::WM_TIMER);
    EXPECT_EQ(device.now, 1025u);  // 41 * 25: the next deadline after 1000
    EXPECT_EQ(win::KillTimer(hWnd, 1), TRUE);
    EXPECT_EQ(win::KillTimer(hWnd, 1), FALSE);
}

TEST_F(Win, PostedMessagesComeBeforeTicksAndKeysInOrder) {
    ASSERT_NE(win::SetTimer(hWnd, 1, 41, nullptr), 0u);
    device.now = 50;  // a tick is due
    win::PostMessage(hWnd, win::WM_USER, 9, 0);
    device.steps = {{0, {dev::Event::KEYDOWN, 0x20}}};
    win::MSG msg;
    // The posted message, the tick due at 41 and the key compete here, and each call takes one.
    // After the tick the next is due at 82, so at 50 the key gets its turn.
    ASSERT_TRUE(win::GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, win::WM_USER);
    ASSERT_TRUE(win::GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, win::WM_TIMER);
    ASSERT_TRUE(win::GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, win::WM_KEYDOWN);
    EXPECT_EQ(msg.wParam, 0x20u);
}

TEST_F(Win, MessageBoxKeepsDispatchingTicksUntilClosed) {
    ASSERT_NE(win::SetTimer(hWnd, 1, 41, nullptr), 0u);
    // The three NONE steps move the clock to 41, 82 and 123, one tick each; the key step leaves
    // the clock alone.
    device.steps = {{0, {dev::Event::NONE, 0}},
                    {0, {dev::Event::KEYDOWN, 0x20}},  // keys go to the box, not the window
                    {0, {dev::Event::NONE, 0}},
                    {0, {dev::Event::NONE, 0}},
                    {0, {dev::Event::DISMISS, 0}}};
    EXPECT_EQ(win::MessageBox(hWnd, "text", "caption", win::MB_ICONERROR), win::IDOK);
    EXPECT_EQ(device.nBoxes, 1);
    EXPECT_EQ(Count(win::WM_TIMER), 3u);
    EXPECT_EQ(Count(win::WM_KEYDOWN), 0u);
}

TEST_F(Win, ClosingTheProgramDuringABoxClosesTheWindowAfterIt) {
    device.steps = {{0, {dev::Event::CLOSE, 0}}};
    win::MessageBox(hWnd, "text", "caption", 0);
    EXPECT_TRUE(win::IsWindow(hWnd));
    win::MSG msg;
    ASSERT_TRUE(win::GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, win::WM_CLOSE);
}

TEST_F(Win, WindowDestroyedWhileCreatedIsNoWindow) {
    win::WNDCLASS wc{};
    wc.lpfnWndProc = [](win::HWND h, UINT u, WPARAM w, LPARAM l) -> LRESULT {
        // This runs inside CreateWindowEx, before the caller has a handle, so that call must
        // return null rather than the handle of a dead window.
        if (u == win::WM_CREATE) win::DestroyWindow(h);
        return win::DefWindowProc(h, u, w, l);
    };
    wc.lpszClassName = "dies";
    win::RegisterClass(&wc);
    EXPECT_EQ(win::CreateWindowEx(0, "dies", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(win::CreateWindowEx(0, "nosuch", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
}
