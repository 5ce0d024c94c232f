// The multimedia timer in both modes: in step with the headless device's
// virtual clock (callbacks at their deadlines, interleaved with the audio
// pulled up to each one, a WAV capture of exactly the clock's span), and on
// threads of their own (never a callback after the kill has returned).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/mmtimer.h"

using namespace mm;

namespace {

// A headless device set as the current one for the test's lifetime.
class Lockstep : public ::testing::Test {
protected:
    void SetUp() override { dev::SetDevice(&device); }
    void TearDown() override {
        for (UINT id : ids) timeKillEvent(id);
        device.StopAudio();
        dev::SetDevice(nullptr);
    }
    UINT Set(UINT uDelay, LPTIMECALLBACK proc, DWORD_PTR user, UINT fu = TIME_PERIODIC) {
        UINT id = timeSetEvent(uDelay, 10, proc, user, fu);
        if (id) ids.push_back(id);
        return id;
    }
    headless::HeadlessDevice device{nullptr, nullptr};
    std::vector<UINT> ids;
};

// What a callback saw: which timer, the clock, and the audio pulled so far.
struct Call {
    DWORD_PTR user;
    uint32_t now;
    uint64_t frames;
    bool operator==(const Call&) const = default;
};
std::vector<Call>* g_calls = nullptr;
headless::HeadlessDevice* g_device = nullptr;

void Record(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    g_calls->push_back({user, g_device->Now(), g_device->AudioFrames()});
}

uint64_t g_nPulled = 0;
void CountPull(int16_t* p, int n, void*) {
    for (int i = 0; i < n; ++i, ++g_nPulled) p[2 * i] = p[2 * i + 1] = int16_t(g_nPulled);
}

TEST_F(Lockstep, CallbacksRunAtTheirDeadlinesAfterTheAudioUpToThem) {
    std::vector<Call> calls;
    g_calls = &calls;
    g_device = &device;
    g_nPulled = 0;
    ASSERT_TRUE(device.StartAudio(44100, CountPull, nullptr));
    ASSERT_NE(Set(50, Record, 1), 0u);
    ASSERT_NE(Set(30, Record, 2), 0u);
    uint32_t due = 0;
    ASSERT_TRUE(NextTimerDue(&due));
    EXPECT_EQ(due, 30u);
    // Steps of any size: each callback at its own time, in time order, ties
    // in the order the timers were set.
    for (uint32_t t : {29u, 30u, 61u, 149u, 150u}) device.AdvanceTo(t);
    auto at = [](DWORD_PTR user, uint32_t ms) { return Call{user, ms, uint64_t(ms) * 44100 / 1000}; };
    EXPECT_EQ(calls, (std::vector<Call>{at(2, 30), at(1, 50), at(2, 60), at(2, 90), at(1, 100), at(2, 120),
                                        at(1, 150), at(2, 150)}));
    EXPECT_EQ(device.Now(), 150u);
    EXPECT_EQ(device.AudioFrames(), 6615u);
    EXPECT_EQ(g_nPulled, 6615u);

    // Killed, it never runs again; the other goes on.
    EXPECT_EQ(timeKillEvent(ids[0]), TIMERR_NOERROR);
    calls.clear();
    device.AdvanceTo(200);
    EXPECT_EQ(calls, (std::vector<Call>{at(2, 180)}));
    EXPECT_EQ(timeKillEvent(ids[0]), MMSYSERR_INVALPARAM);
}

void KillSelf(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    g_calls->push_back({user, g_device->Now(), 0});
    if (g_calls->size() == 3) {
        EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    }
}

TEST_F(Lockstep, OneShotsAndTimersThatKillThemselves) {
    std::vector<Call> calls;
    g_calls = &calls;
    g_device = &device;
    device.AdvanceTo(1000);
    ASSERT_NE(Set(20, Record, 7, TIME_ONESHOT), 0u);
    ASSERT_NE(Set(40, KillSelf, 8), 0u);
    device.AdvanceTo(1500);
    EXPECT_EQ(calls, (std::vector<Call>{{7, 1020, 0}, {8, 1040, 0}, {8, 1080, 0}}));
    uint32_t due = 0;
    EXPECT_FALSE(NextTimerDue(&due));  // the one-shot has fired, the other is gone
}

TEST_F(Lockstep, ScriptWaitsRunTheTimersAndTheAudio) {
    std::vector<Call> calls;
    g_calls = &calls;
    FILE* script = std::tmpfile();
    ASSERT_TRUE(script);
    std::fputs("wait 120\nwait 3\n", script);
    std::rewind(script);
    headless::HeadlessDevice scripted(script, nullptr);
    g_device = &scripted;
    dev::SetDevice(&scripted);
    ASSERT_TRUE(scripted.StartAudio(44100, CountPull, nullptr));
    UINT id = timeSetEvent(50, 10, Record, 3, TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    // No frame timer: the device works through the script, then closes.
    EXPECT_EQ(scripted.WaitEvent(UINT32_MAX).kind, dev::Event::CLOSE);
    EXPECT_EQ(scripted.Now(), 123u);
    EXPECT_EQ(scripted.AudioFrames(), 123u * 44100 / 1000);
    EXPECT_EQ(calls, (std::vector<Call>{{3, 50, 2205}, {3, 100, 4410}}));
    timeKillEvent(id);
    scripted.StopAudio();
    dev::SetDevice(&device);
    std::fclose(script);
}

TEST_F(Lockstep, AudioOutIsAWaveFileOfExactlyTheClocksSpan) {
    std::string path = ::testing::TempDir() + "mmtimer_audio_out.wav";
    ASSERT_TRUE(device.SetAudioOut(path.c_str()));
    g_nPulled = 0;
    ASSERT_TRUE(device.StartAudio(44100, CountPull, nullptr));
    for (uint32_t t = 7; t < 100; t += 7) device.AdvanceTo(t);
    device.AdvanceTo(100);
    device.StopAudio();  // completes the header
    ASSERT_TRUE(device.CloseAudioOut());  // and gives the file its name
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 44u + 4410u * 4u);
    auto u32 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
               uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
    };
    auto u16 = [&](size_t at) { return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8); };
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(u32(4), 36u + 4410u * 4u);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(16), 16u);
    EXPECT_EQ(u16(20), 1u);      // PCM
    EXPECT_EQ(u16(22), 2u);      // stereo
    EXPECT_EQ(u32(24), 44100u);  // rate
    EXPECT_EQ(u32(28), 44100u * 4);
    EXPECT_EQ(u16(32), 4u);
    EXPECT_EQ(u16(34), 16u);
    EXPECT_EQ(bytes.substr(36, 4), "data");
    EXPECT_EQ(u32(40), 4410u * 4u);
    // The frames in the order they were pulled, nothing lost or doubled.
    for (uint32_t i = 0; i < 4410; i += 997) {
        EXPECT_EQ(int16_t(u16(44 + 4 * i)), int16_t(i));
        EXPECT_EQ(int16_t(u16(46 + 4 * i)), int16_t(i));
    }
    std::filesystem::remove(path);
    EXPECT_FALSE(device.SetAudioOut("/nonexistent-dir/x.wav"));
    EXPECT_TRUE(device.CloseAudioOut());  // nothing open, nothing failed
    // A capture that cannot be written is a failure, not a silent success.
    if (std::filesystem::exists("/dev/full")) {
        ASSERT_TRUE(device.SetAudioOut("/dev/full"));
        ASSERT_TRUE(device.StartAudio(44100, CountPull, nullptr));
        device.AdvanceTo(device.Now() + 1000);
        device.StopAudio();
        EXPECT_FALSE(device.CloseAudioOut());
    }
}

TEST(MmTimer, RejectsBadArgumentsAndUnpairedPeriods) {
    dev::SetDevice(nullptr);
    EXPECT_EQ(timeSetEvent(0, 10, Record, 0, TIME_PERIODIC), 0u);
    EXPECT_EQ(timeSetEvent(TIME_MAX_DELAY + 1, 10, Record, 0, TIME_PERIODIC), 0u);
    EXPECT_EQ(timeSetEvent(50, 10, nullptr, 0, TIME_PERIODIC), 0u);
    EXPECT_EQ(timeSetEvent(50, 10, Record, 0, 0x10), 0u);
    EXPECT_EQ(timeKillEvent(0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
    EXPECT_EQ(timeEndPeriod(50), TIMERR_NOCANDO);
    EXPECT_EQ(timeBeginPeriod(50), TIMERR_NOERROR);
    EXPECT_EQ(timeBeginPeriod(50), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(50), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(50), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(50), TIMERR_NOCANDO);
}

// A real timer's callback that takes a while, noting when it is inside.
struct Busy {
    std::atomic<int> nCalls{0};
    std::atomic<int> nInside{0};
    std::atomic<bool> bOverlap{false};
};
void BusyProc(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* b = reinterpret_cast<Busy*>(user);
    if (b->nInside.fetch_add(1) != 0) b->bOverlap = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    ++b->nCalls;
    b->nInside.fetch_sub(1);
}

TEST(MmTimer, ARealTimerNeverCallsBackAfterItsKillHasReturned) {
    dev::SetDevice(nullptr);
    for (int round = 0; round < 5; ++round) {
        Busy b;
        UINT id = timeSetEvent(1, 1, BusyProc, reinterpret_cast<DWORD_PTR>(&b), TIME_PERIODIC);
        ASSERT_NE(id, 0u);
        while (b.nCalls < 2 + round) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(timeKillEvent(id), TIMERR_NOERROR);
        // Returned: nothing is inside, and nothing comes later.
        EXPECT_EQ(b.nInside.load(), 0);
        int n = b.nCalls;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(b.nCalls.load(), n);
        EXPECT_FALSE(b.bOverlap.load());
    }
}

std::atomic<int> g_nSelf{0};
void KillSelfReal(UINT id, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    if (++g_nSelf == 3) timeKillEvent(id);
}

TEST(MmTimer, ARealTimerMayKillItselfFromItsCallback) {
    dev::SetDevice(nullptr);
    g_nSelf = 0;
    UINT id = timeSetEvent(1, 1, KillSelfReal, 0, TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    while (g_nSelf < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(g_nSelf.load(), 3);
    EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM);  // already gone
}

}  // namespace
