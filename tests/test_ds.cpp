// Scene waves streamed from their files, on the headless device: its virtual
// clock runs the wave timer and pulls the mix in lockstep, so every run is
// the same, and the mix is captured to a file to hear what was played.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/device.h"
#include "platform/headless/headless.h"
#include "platform/trace.h"
#include "sound/Ds.h"
#include "story_fixture.h"

using namespace dsound;

namespace {

std::string U32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string U16(uint16_t v) { return {char(v), char(v >> 8)}; }

std::string WaveBytes(uint32_t nRate, uint16_t nBits, const std::string& samples, uint16_t wTag = 1) {
    uint16_t nAlign = uint16_t(nBits / 8);
    std::string fmt = U16(wTag) + U16(1) + U32(nRate) + U32(nRate * nAlign) + U16(nAlign) + U16(nBits);
    if (wTag != 1) fmt += U16(0);
    std::string body = "WAVE" + std::string("fmt ") + U32(uint32_t(fmt.size())) + fmt + "data" +
                       U32(uint32_t(samples.size())) + samples + (samples.size() % 2 ? std::string(1, '\0') : "");
    return "RIFF" + U32(uint32_t(body.size())) + body;
}

// The value of source sample k as the mixer outputs it.
int Expected(uint16_t nBits, size_t k) {
    return nBits == 8 ? (129 + int(k % 120) - 128) * 256 : 1000 + int(k % 7919) * 3;
}
std::string Samples(uint16_t nBits, size_t n) {
    std::string s;
    for (size_t k = 0; k < n; ++k) {
        int v = Expected(nBits, k);
        if (nBits == 8)
            s += char(v / 256 + 128);
        else
            s += U16(uint16_t(v));
    }
    return s;
}

std::string CrLf(const std::vector<std::string>& lines) {
    std::string s;
    for (auto& l : lines) s += l + "\r\n";
    return s;
}

size_t OpenFds() {
    size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

class DsTest : public StoryTest {
protected:
    headless::HeadlessDevice device{nullptr, [] { return std::string("{}"); }};
    std::string sTrace, sAudio;

    void SetUp() override {
        StoryTest::SetUp();
        sTrace = (dir_ / "trace.jsonl").string();
        sAudio = (dir_ / "mix.wav").string();
        dev::SetDevice(&device);
        ASSERT_TRUE(device.SetAudioOut(sAudio.c_str()));
        ASSERT_EQ(DirectSoundCreate(nullptr, &lpDS, nullptr), DS_OK);
        trace::Open(sTrace.c_str());
        bLastWaveStopped = FALSE;
    }
    void TearDown() override {
        StopAudio();
        EXPECT_TRUE(device.CloseAudioOut());  // before its folder goes
        trace::Close();
        dev::SetDevice(nullptr);
        StoryTest::TearDown();
    }
    void StopAudio() {
        FreeWaves();
        if (lpDS) lpDS->Release();
        lpDS = nullptr;
    }
    void Advance(uint32_t ms) { device.AdvanceTo(device.Now() + ms); }
    // The trace so far (it takes its name only when it is closed).
    std::string Trace() {
        std::ifstream in(trace::IsOn() ? trace::WritingPath() : sTrace);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static std::string Line(const char* szWhat, int n) {
        return std::string("{\"wave\":\"") + szWhat + "\",\"n\":" + std::to_string(n) + "}\n";
    }
    bool Has(const char* szWhat, int n) { return Trace().find(Line(szWhat, n)) != std::string::npos; }
    // Advances in 10 ms steps until wave n is stopped; the time it took.
    uint32_t TimeUntilStopped(int n, uint32_t msLimit) {
        uint32_t t0 = device.Now();
        while (!Has("stop", n) && device.Now() - t0 < msLimit) Advance(10);
        return device.Now() - t0;
    }
    // The left channel of the captured mix (the capture ends with the audio).
    std::vector<int16_t> Captured() {
        StopAudio();
        EXPECT_TRUE(device.CloseAudioOut());
        std::ifstream in(sAudio, std::ios::binary);
        std::string s((std::istreambuf_iterator<char>(in)), {});
        std::vector<int16_t> left;
        for (size_t i = 44; i + 4 <= s.size(); i += 4) left.push_back(int16_t(uint8_t(s[i]) | uint8_t(s[i + 1]) << 8));
        return left;
    }
};

TEST_F(DsTest, ShortWaveStopsWithinTwoTicksOfItsSound) {
    Write("a.wav", WaveBytes(11025, 8, Samples(8, 5512)));  // 0.5 s
    Write("w.st", CrLf({"0,a.wav,", "end."}));
    size_t nFds = OpenFds();
    ASSERT_EQ(LoadWaves("w.st"), TRUE);
    EXPECT_EQ(PlayWave(0), TRUE);
    EXPECT_EQ(PlayWave(0), FALSE);  // already playing: nothing changes
    uint32_t ms = TimeUntilStopped(0, 2000);
    EXPECT_GE(ms, 500u);
    EXPECT_LE(ms, 600u);
    EXPECT_EQ(OpenFds(), nFds);  // the file is closed
    EXPECT_EQ(Trace(), Line("play", 0) + Line("stop", 0));
}

TEST_F(DsTest, EmptyWaveStopsAtTheFirstTickAfterItStarts) {
    Write("a.wav", WaveBytes(11025, 8, ""));
    Write("w.st", CrLf({"0,a.wav,", "end."}));
    ASSERT_EQ(LoadWaves("w.st"), TRUE);
    Advance(200);  // not started: the timer leaves it alone
    EXPECT_FALSE(Has("stop", 0));
    PlayWave(0);
    EXPECT_LE(TimeUntilStopped(0, 1000), 50u);
}

// Waves longer than their 1.2-second buffer: every sample comes out once, in
// order, then silence, and the wave stops shortly after. The refills wrap
// round the buffer's end in two pieces.
TEST_F(DsTest, LongWavesPlayContinuously) {
    struct Case {
        uint32_t nRate;
        uint16_t nBits;
        double seconds;
    } cases[] = {{22050, 16, 3.0}, {11025, 8, 2.0}, {11025, 16, 2.5}};
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.nRate) + " Hz " + std::to_string(c.nBits) + " bit");
        std::string name = std::string(1, 'l').append(std::to_string(i)) + ".wav",
                    info = std::string(1, 'l').append(std::to_string(i++)) + ".st";
        size_t nSamples = size_t(c.nRate * c.seconds);
        Write(name, WaveBytes(c.nRate, c.nBits, Samples(c.nBits, nSamples)));
        Write(info, CrLf({"7," + name + ",", "end."}));
        // A fresh trace and capture for each case.
        trace::Open(sTrace.c_str());
        StopAudio();
        ASSERT_TRUE(device.SetAudioOut(sAudio.c_str()));
        ASSERT_EQ(DirectSoundCreate(nullptr, &lpDS, nullptr), DS_OK);
        ASSERT_EQ(LoadWaves(info.c_str()), TRUE);
        Advance(30);
        ASSERT_EQ(PlayWave(0), TRUE);
        uint32_t ms = TimeUntilStopped(0, 10000);
        EXPECT_GE(ms, uint32_t(c.seconds * 1000));
        EXPECT_LE(ms, uint32_t(c.seconds * 1000) + 150);
        Advance(100);
        std::vector<int16_t> left = Captured();
        size_t f0 = 0;
        while (f0 < left.size() && left[f0] == 0) ++f0;
        size_t nStep = MIX_RATE / c.nRate, nBad = 0, nFirstBad = 0;
        ASSERT_GE(left.size(), f0 + nSamples * nStep);
        for (size_t k = 0; k < nSamples; ++k)
            if (left[f0 + k * nStep] != Expected(c.nBits, k) && nBad++ == 0) nFirstBad = k;
        EXPECT_EQ(nBad, 0u) << "first wrong sample " << nFirstBad;
        size_t nLoud = 0;
        for (size_t f = f0 + nSamples * nStep + nStep; f < left.size(); ++f) nLoud += left[f] != 0;
        EXPECT_EQ(nLoud, 0u);  // silence after the end, nothing repeated
    }
}

TEST_F(DsTest, PlaceholdersAndTheLastWave) {
    Write("a.wav", WaveBytes(11025, 8, Samples(8, 20000)));
    Write("w.st", CrLf({"NULL,", "0,a.wav,", "NULL,", "end."}));
    ASSERT_EQ(LoadWaves("w.st"), TRUE);
    EXPECT_EQ(PlayWave(0), FALSE);  // a placeholder starts nothing
    StopWave(0);
    EXPECT_EQ(bLastWaveStopped, FALSE);
    EXPECT_EQ(PlayWave(1), TRUE);
    Advance(100);
    StopWave(1);
    StopWave(1);  // stopped already
    StopWave(2);  // the last step, a placeholder: still marks the end
    EXPECT_EQ(bLastWaveStopped, TRUE);
    EXPECT_EQ(PlayWave(1), TRUE);  // nothing to do any more
    EXPECT_EQ(Trace(), Line("play", 1) + Line("stop", 1));
    // A complete load starts afresh.
    FreeWaves();
    ASSERT_EQ(LoadWaves("w.st"), TRUE);
    EXPECT_EQ(bLastWaveStopped, FALSE);
    EXPECT_EQ(PlayWave(1), TRUE);
    EXPECT_TRUE(Trace().ends_with(Line("play", 1)));
}

TEST_F(DsTest, UnusableWaveFilesEndTheLoadWithTheirMessage) {
    Write("good.wav", WaveBytes(11025, 8, Samples(8, 100)));
    Write("fake.wav", "RIFF");
    Write("adpcm.wav", WaveBytes(11025, 4, Samples(8, 100), 2));
    Write("nodata.wav", WaveBytes(11025, 8, "").substr(0, 36));
    Write("bad24.wav", WaveBytes(11025, 24, std::string(300, '\1')));
    // A byte rate of 13.9 MB/s would ask for a 16.7 MB buffer.
    std::string liar = WaveBytes(11025, 8, Samples(8, 100));
    liar.replace(28, 4, std::string("\x60\x18\xd4\x00", 4));
    Write("liar.wav", liar);
    struct Case {
        const char* szFile;
        const char* szMessage;
    } cases[] = {
        {"missing.wav", "웨이브 파일 열기 실패"},
        {"fake.wav", "웨이브 파일 열기 실패"},
        {"adpcm.wav", "PCM 방식의 웨이브 파일이 아님"},
        {"nodata.wav", "청크 찾기 실패"},
        {"bad24.wav", "다이렉트사운드버퍼 생성 실패"},
        {"liar.wav", "다이렉트사운드버퍼 생성 실패"},
    };
    size_t nFds = OpenFds();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szFile);
        Write("w.st", CrLf({"0,good.wav,", std::string("0,") + c.szFile + ",", "0,good.wav,", "end."}));
        int nBoxes = device.MessageBoxCount();
        EXPECT_EQ(LoadWaves("w.st"), TRUE);  // reported, not fatal
        EXPECT_EQ(device.MessageBoxCount(), nBoxes + 1);
        EXPECT_NE(device.LastMessageBox().find(c.szMessage), std::string::npos) << device.LastMessageBox();
        FreeWaves();
        EXPECT_EQ(OpenFds(), nFds);
    }
}

TEST_F(DsTest, StoppingAPlayingWaveClosesItsFile) {
    Write("a.wav", WaveBytes(22050, 16, Samples(16, 44100)));
    Write("b.wav", WaveBytes(22050, 16, Samples(16, 44100)));
    Write("w.st", CrLf({"0,a.wav,", "0,b.wav,", "end."}));
    size_t nFds = OpenFds();
    ASSERT_EQ(LoadWaves("w.st"), TRUE);
    EXPECT_EQ(OpenFds(), nFds + 2);
    PlayWave(0);
    Advance(300);
    StopWave(0);
    EXPECT_EQ(OpenFds(), nFds + 1);
    EXPECT_EQ(PlayWave(0), FALSE);  // stopped for good: it does not start again
    Advance(300);
    EXPECT_EQ(Trace(), Line("play", 0) + Line("stop", 0));
}

// The timer on a thread of its own (no virtual clock) while this thread
// pulls the mix, starts and stops: the sanitizer builds check the meeting.
TEST(DsThreads, TimerThreadAndWindowThreadMeet) {
    class RealDevice : public headless::HeadlessDevice {
    public:
        using HeadlessDevice::HeadlessDevice;
        bool HasVirtualClock() const override { return false; }
        bool StartAudio(int, AudioPullFn, void*) override { return true; }
        void StopAudio() override {}
    } device(nullptr, [] { return std::string("{}"); });
    char szDir[] = "/tmp/morivel-ds-XXXXXX";
    ASSERT_NE(mkdtemp(szDir), nullptr);
    auto old = std::filesystem::current_path();
    std::filesystem::current_path(szDir);
    std::ofstream("a.wav", std::ios::binary) << WaveBytes(22050, 16, Samples(16, 22050 / 2));
    std::ofstream("b.wav", std::ios::binary) << WaveBytes(22050, 16, Samples(16, 22050 * 3));
    std::ofstream("w.st", std::ios::binary) << CrLf({"0,a.wav,", "0,b.wav,", "end."});
    dev::SetDevice(&device);
    ASSERT_EQ(DirectSoundCreate(nullptr, &lpDS, nullptr), DS_OK);
    bLastWaveStopped = FALSE;
    for (int nRound = 0; nRound < 3; ++nRound) {
        ASSERT_EQ(LoadWaves("w.st"), TRUE);
        PlayWave(0);
        PlayWave(1);
        std::vector<int16_t> buf(2 * 441);
        for (int i = 0; i < 40; ++i) {  // 0.4 s of sound in about 0.2 s
            MixAudio(buf.data(), 441);
            MixAudio(buf.data(), 441);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        StopWave(0);
        StopWave(1);
        FreeWaves();
    }
    lpDS->Release();
    lpDS = nullptr;
    dev::SetDevice(nullptr);
    std::filesystem::current_path(old);
    std::filesystem::remove_all(szDir);
}

}  // namespace
