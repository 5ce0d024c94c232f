// The audio clock the devices pace their own pulls with: frames due across
// the wrap of the millisecond clock, the one-second catch-up rule of a real
// clock against the exact count of a virtual one, a clock that goes back,
// restarts, and the chunks the pulls are made in.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/audioclock.h"

namespace {

using Kind = dev::AudioClock::Kind;

// What the pull function saw: the size of each pull, and a running frame
// number written into each frame so that a receiver can tell what it got.
struct Puller {
    std::vector<int> sizes;
    uint64_t nFrames = 0;
    static void Pull(int16_t* p, int n, void* pSelf) {
        auto* s = static_cast<Puller*>(pSelf);
        s->sizes.push_back(n);
        for (int i = 0; i < n; ++i, ++s->nFrames) p[2 * i] = p[2 * i + 1] = int16_t(s->nFrames);
    }
};

// What a chunk receiver saw: frames in order, as pulled.
struct Receiver {
    uint64_t nFrames = 0;
    bool bInOrder = true;
    static void Take(int16_t* p, int n, void* pSelf) {
        auto* r = static_cast<Receiver*>(pSelf);
        for (int i = 0; i < n; ++i, ++r->nFrames)
            if (p[2 * i] != int16_t(r->nFrames) || p[2 * i + 1] != int16_t(r->nFrames)) r->bInOrder = false;
    }
};

struct Step {
    uint32_t t;        // the time PullDue is called with
    uint64_t nDue;     // frames it pulls (and Due says beforehand)
    uint64_t nSkipped;  // frames skipped since the start, after the call
};

struct DueCase {
    std::string name;
    Kind kind;
    int nRate;
    uint32_t dwStart;
    std::vector<Step> steps;
};

// A case shows by its name in test listings (not by its bytes).
void PrintTo(const DueCase& c, std::ostream* os) { *os << c.name; }

class DueTable : public ::testing::TestWithParam<DueCase> {};

TEST_P(DueTable, PullsWhatIsDueAndSkipsByTheRule) {
    const DueCase& c = GetParam();
    Puller puller;
    Receiver receiver;
    dev::AudioClock clock;
    ASSERT_TRUE(clock.Start(c.nRate, c.dwStart, c.kind, Puller::Pull, &puller, 1024));
    uint64_t nPulled = 0;
    for (const Step& s : c.steps) {
        SCOPED_TRACE("t=" + std::to_string(s.t));
        EXPECT_EQ(clock.Due(s.t), s.nDue);
        EXPECT_EQ(clock.PullDue(s.t, Receiver::Take, &receiver), s.nDue);
        nPulled += s.nDue;
        EXPECT_EQ(clock.FramesPulled(), nPulled);
        EXPECT_EQ(clock.FramesSkipped(), s.nSkipped);
        EXPECT_EQ(puller.nFrames, nPulled);
        EXPECT_EQ(clock.Due(s.t), 0u);  // nothing left at the same time
    }
    EXPECT_EQ(receiver.nFrames, nPulled);
    EXPECT_TRUE(receiver.bInOrder);
}

// 44100 Hz: 44.1 frames a millisecond, 44100 a second.
INSTANTIATE_TEST_SUITE_P(
    AudioClock, DueTable,
    ::testing::Values(
        DueCase{"VirtualStepsOfAnySize", Kind::VIRTUAL, 44100, 0,
                {{29, 1278, 0}, {30, 45, 0}, {61, 1367, 0}, {149, 3880, 0}, {150, 45, 0}}},
        DueCase{"VirtualAcrossTheWrap", Kind::VIRTUAL, 44100, 0xFFFFFF9Cu,  // 100 ms before the wrap
                {{0xFFFFFFFFu, 4365, 0}, {0, 45, 0}, {400, 17640, 0}}},
        DueCase{"VirtualNeverSkips", Kind::VIRTUAL, 44100, 1000, {{6000, 220500, 0}, {6010, 441, 0}}},
        // 1 Hz: over 2^32 ms in three steps, a frame a second.
        DueCase{"VirtualLongerThanTheClockWraps", Kind::VIRTUAL, 1, 0,
                {{0x7FFFFFFFu, 2147483, 0}, {0xFFFFFFFEu, 2147484, 0}, {2000, 2, 0}}},
        DueCase{"RealWithinOneSecond", Kind::REAL, 44100, 0, {{500, 22050, 0}, {999, 22005, 0}, {1000, 45, 0}}},
        DueCase{"RealOneSecondBehindIsNotYetTooFar", Kind::REAL, 44100, 0, {{1000, 44100, 0}, {2001, 44100, 44}}},
        DueCase{"RealSkipsAllButTheLastSecond", Kind::REAL, 44100, 0,
                {{100, 4410, 0}, {5100, 44100, 176400}, {5110, 441, 176400}}},
        DueCase{"RealAcrossTheWrap", Kind::REAL, 44100, 0xFFFFF000u,  // 4096 ms before the wrap
                {{904, 44100, 176400}, {914, 441, 176400}}},
        DueCase{"ABackwardStepIsNoTime", Kind::VIRTUAL, 44100, 1000,
                {{1100, 4410, 0}, {1050, 0, 0}, {1100, 0, 0}, {1101, 44, 0}}},
        DueCase{"NothingDueAtTheStart", Kind::REAL, 48000, 77, {{77, 0, 0}, {78, 48, 0}}}),
    [](const ::testing::TestParamInfo<DueCase>& i) { return i.param.name; });

// Each step rounds down, but the count is kept against the start: any steps
// to a time pull exactly what one step to it would.
TEST(AudioClock, SmallStepsAddUpExactly) {
    for (int nRate : {8000, 11025, 22050, 44100, 48000}) {
        for (Kind kind : {Kind::VIRTUAL, Kind::REAL}) {
            SCOPED_TRACE(nRate);
            Puller puller;
            dev::AudioClock clock;
            ASSERT_TRUE(clock.Start(nRate, 0xFFFFFE00u, kind, Puller::Pull, &puller, 256));
            for (uint32_t ms = 1; ms <= 3000; ms += (ms % 7) + 1) clock.PullDue(0xFFFFFE00u + ms);
            clock.PullDue(0xFFFFFE00u + 3000);
            EXPECT_EQ(clock.FramesPulled(), uint64_t(nRate) * 3);
            EXPECT_EQ(clock.FramesSkipped(), 0u);
        }
    }
}

struct ChunkCase {
    int nChunk;
    uint32_t t;  // ms after the start, at 44100 Hz
    std::vector<int> sizes;
};

TEST(AudioClock, PullsInChunksOfAtMostTheSizeGiven) {
    const ChunkCase cases[] = {
        {1024, 58, {1024, 1024, 509}},  // 2557 frames
        {1024, 23, {1014}},
        {512, 24, {512, 512, 34}},  // 1058 frames
        {441, 30, {441, 441, 441}},
        {1, 0, {}},
    };
    for (const ChunkCase& c : cases) {
        SCOPED_TRACE(c.nChunk);
        Puller puller;
        dev::AudioClock clock;
        ASSERT_TRUE(clock.Start(44100, 5, Kind::VIRTUAL, Puller::Pull, &puller, c.nChunk));
        clock.PullDue(5 + c.t);
        EXPECT_EQ(puller.sizes, c.sizes);
    }
}

TEST(AudioClock, PullFramesPullsOutsideTheCount) {
    Puller puller;
    Receiver receiver;
    dev::AudioClock clock;
    ASSERT_TRUE(clock.Start(44100, 0, Kind::REAL, Puller::Pull, &puller, 1024));
    clock.PullFrames(3000, Receiver::Take, &receiver);
    EXPECT_EQ(puller.sizes, (std::vector<int>{1024, 1024, 952}));
    EXPECT_EQ(receiver.nFrames, 3000u);
    EXPECT_TRUE(receiver.bInOrder);
    EXPECT_EQ(clock.FramesPulled(), 0u);
    EXPECT_EQ(clock.Due(100), 4410u);
}

// After a restart the clock counts from the new start: what went before (the
// frames another sink took) is neither due nor skipped.
TEST(AudioClock, RestartCountsFromTheNewStart) {
    for (Kind kind : {Kind::VIRTUAL, Kind::REAL}) {
        Puller puller;
        dev::AudioClock clock;
        ASSERT_TRUE(clock.Start(44100, 0, kind, Puller::Pull, &puller, 1024));
        EXPECT_EQ(clock.PullDue(100), 4410u);
        clock.Restart(5000);
        EXPECT_EQ(clock.Due(5000), 0u);
        EXPECT_EQ(clock.PullDue(5100), 4410u);
        EXPECT_EQ(clock.FramesPulled(), 8820u);
        EXPECT_EQ(clock.FramesSkipped(), 0u);
    }
}

TEST(AudioClock, StoppedOrNeverStartedItPullsNothing) {
    Puller puller;
    dev::AudioClock clock;
    EXPECT_FALSE(clock.Running());
    EXPECT_EQ(clock.PullDue(1000), 0u);
    ASSERT_TRUE(clock.Start(44100, 0, Kind::VIRTUAL, Puller::Pull, &puller, 1024));
    EXPECT_TRUE(clock.Running());
    clock.Stop();
    EXPECT_FALSE(clock.Running());
    EXPECT_EQ(clock.Due(1000), 0u);
    EXPECT_EQ(clock.PullDue(1000), 0u);
    clock.PullFrames(100);
    EXPECT_EQ(puller.nFrames, 0u);
}

TEST(AudioClock, RefusesWhatItCannotPace) {
    Puller puller;
    const struct {
        int nRate;
        dev::Device::AudioPullFn pfn;
        int nChunk;
    } bad[] = {{0, Puller::Pull, 1024}, {-44100, Puller::Pull, 1024}, {44100, nullptr, 1024}, {44100, Puller::Pull, 0}};
    for (const auto& b : bad) {
        dev::AudioClock clock;
        EXPECT_FALSE(clock.Start(b.nRate, 0, Kind::VIRTUAL, b.pfn, &puller, b.nChunk));
        EXPECT_FALSE(clock.Running());
        EXPECT_EQ(clock.PullDue(1000), 0u);
    }
    EXPECT_EQ(puller.nFrames, 0u);
}

}  // namespace
