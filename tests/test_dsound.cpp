// The sound buffer layer and its mixer: two-piece locks, one-shot and
// looping play, play cursors after a known number of mixed frames, shared
// duplicates, status bits, resampling of 8- and 16-bit sound, saturation,
// the music source, and the device seam.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/device.h"
#include "platform/mmtimer.h"
#include "platform/dsound.h"

using namespace dsound;

namespace {

// Derives the block align and byte rate from the other fields so that the format is consistent:
// 16-bit stereo at 44100 Hz gives 4 bytes a frame and 176400 bytes a second. Cases that need a bad
// format take this one and spoil a single field.
WAVEFORMATEX Pcm(int nBits, int nChannels, DWORD nRate) {
    WAVEFORMATEX w = {};
    w.wFormatTag = WAVE_FORMAT_PCM;
    w.nChannels = WORD(nChannels);
    w.nSamplesPerSec = nRate;
    w.nBlockAlign = WORD(nChannels * nBits / 8);
    w.nAvgBytesPerSec = nRate * w.nBlockAlign;
    w.wBitsPerSample = WORD(nBits);
    return w;
}

// Gives each test its own sound object, with no device set, so sound advances only when the test
// calls Mix. Buffers listed in made belong to the fixture.
class DSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        dev::SetDevice(nullptr);  // the test itself pulls the mix
        ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
    }
    void TearDown() override {
        // Releases the buffers before the object that created them. A test that releases one of
        // these buffers itself must first take it out of made, or it would be released twice.
        for (auto* b : made) b->Release();
        // The music source, gains and duck are set through free functions and not on ds, so they
        // are put back here; otherwise one test's settings would scale the next test's mix.
        SetMusicSource(nullptr, nullptr);
        for (int g = 0; g < MIXGROUP_COUNT; ++g) SetGroupGain(g, 1.0f);
        SetDuck(1.0f);
        ds->Release();
    }
    // Returns null when creation fails, with the reason in pHr if the caller passed one. Only a
    // buffer that was really created goes into made.
    LPDIRECTSOUNDBUFFER Make(int nBits, int nChannels, DWORD nRate, DWORD cb, HRESULT* pHr = nullptr) {
        WAVEFORMATEX w = Pcm(nBits, nChannels, nRate);
        DSBUFFERDESC d = {sizeof(DSBUFFERDESC), DSBCAPS_STATIC | DSBCAPS_CTRLDEFAULT, cb, 0, &w};
        LPDIRECTSOUNDBUFFER b = nullptr;
        HRESULT hr = ds->CreateSoundBuffer(&d, &b, nullptr);
        if (pHr) *pHr = hr;
        if (b) made.push_back(b);
        return b;
    }
    // Fills the buffer from offset 0 through Lock and Unlock.
    static void Fill(LPDIRECTSOUNDBUFFER b, const std::vector<uint8_t>& bytes) {
        void *p1 = nullptr, *p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        // The range starts at 0 and must fit the buffer, so it cannot wrap, and writing the first
        // piece is enough. An empty vector would fail here, since Lock refuses a length of zero.
        // Bytes past the vector's end keep what they held.
        ASSERT_EQ(b->Lock(0, DWORD(bytes.size()), &p1, &n1, &p2, &n2, 0), DS_OK);
        std::memcpy(p1, bytes.data(), n1);
        ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    }
    // Low byte first, as 16-bit PCM is stored: -5 becomes FB FF.
    static std::vector<uint8_t> Le16(std::initializer_list<int> v) {
        std::vector<uint8_t> out;
        for (int s : v) {
            out.push_back(uint8_t(s & 0xFF));
            out.push_back(uint8_t((s >> 8) & 0xFF));
        }
        return out;
    }
    static std::vector<int16_t> Mix(int nFrames) {
        // Two samples a frame, left then right. The filler 12345 is no silence, so a frame the
        // mixer leaves unwritten shows up in the comparisons.
        std::vector<int16_t> out(size_t(nFrames) * 2, 12345);
        MixAudio(out.data(), nFrames);
        return out;
    }
    static DWORD Cursor(LPDIRECTSOUNDBUFFER b) {
        // The play cursor is a byte offset into the buffer, not a frame number. The odd start
        // values expose a call that reports success without writing its results.
        DWORD play = 0xDEAD, write = 0xDEAD;
        EXPECT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
        return play;
    }
    static DWORD Status(LPDIRECTSOUNDBUFFER b) {
        DWORD s = 0xDEAD;
        EXPECT_EQ(b->GetStatus(&s), DS_OK);
        return s;
    }
    LPDIRECTSOUND ds = nullptr;
    std::vector<LPDIRECTSOUNDBUFFER> made;
};

TEST_F(DSoundTest, LockGivesTwoPiecesOnlyWhenTheRangeWraps) {
    struct Case {
        DWORD offset, bytes, flags;
        HRESULT hr;
        DWORD n1, n2;
    } cases[] = {
        {0, 100, 0, DS_OK, 100, 0},
        {50, 50, 0, DS_OK, 50, 0},                    // ends exactly at the end
        {90, 20, 0, DS_OK, 10, 10},                   // wraps: the second piece from 0
        {99, 100, 0, DS_OK, 1, 99},
        {30, 1, DSBLOCK_ENTIREBUFFER, DS_OK, 70, 30},  // the whole ring from the offset
        {100, 1, 0, DSERR_INVALIDPARAM, 0, 0},
        {0, 0, 0, DSERR_INVALIDPARAM, 0, 0},
        {0, 101, 0, DSERR_INVALIDPARAM, 0, 0},
    };
    // With 8-bit mono a frame is one byte, so the offsets in the table are plain positions in a
    // ring of 100.
    LPDIRECTSOUNDBUFFER b = Make(8, 1, 11025, 100);
    ASSERT_TRUE(b);
    uint8_t* base = nullptr;
    {
        // A one-byte lock at offset 0 reveals where the ring starts in memory; the pointers of
        // every later lock are checked against it.
        void *p1, *p2;
        DWORD n1, n2;
        ASSERT_EQ(b->Lock(0, 1, &p1, &n1, &p2, &n2, 0), DS_OK);
        base = static_cast<uint8_t*>(p1);
        b->Unlock(p1, n1, p2, n2);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " bytes " << c.bytes);
        // The outputs start as non-null pointers and 7, so a refused lock passes only if it really
        // clears them to null and 0.
        void *p1 = &p1, *p2 = &p2;
        DWORD n1 = 7, n2 = 7;
        ASSERT_EQ(b->Lock(c.offset, c.bytes, &p1, &n1, &p2, &n2, c.flags), c.hr);
        EXPECT_EQ(n1, c.n1);
        EXPECT_EQ(n2, c.n2);
        if (c.hr != DS_OK) {
            EXPECT_EQ(p1, nullptr);
            EXPECT_EQ(p2, nullptr);
            continue;
        }
        EXPECT_EQ(p1, base + c.offset);
        // The second piece, when there is one, starts at the beginning of the ring; without a wrap
        // it is null with length 0.
        EXPECT_EQ(p2, c.n2 ? base : nullptr);
        EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    }
    // A wrapping range needs somewhere to put its second piece.
    void* p1 = nullptr;
    DWORD n1 = 0;
    // 90 + 20 runs 10 bytes past the end, and with null for the second pointer and length the lock
    // is refused rather than cut short.
    EXPECT_EQ(b->Lock(90, 20, &p1, &n1, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
    // Unlock takes back only pieces of this buffer.
    uint8_t foreign[8];
    EXPECT_EQ(b->Unlock(foreign, 8, nullptr, 0), DSERR_INVALIDPARAM);
    // This piece starts inside the buffer but would reach byte 110 of 100, so checking the start
    // pointer alone is not enough.
    EXPECT_EQ(b->Unlock(base + 90, 20, nullptr, 0), DSERR_INVALIDPARAM);
}

TEST_F(DSoundTest, PlayCursorAdvancesByWhatTheMixerConsumed) {
    // Frames mixed at 44100 Hz against the cursor and status that follow.
    struct Case {
        // The expected cursor is frames mixed times source rate over 44100, rounded down to a
        // whole frame, times bytes a frame, modulo the ring when looping. At 11025 Hz 3999 frames
        // give 999.75, so 999; looping, 5024 frames give 1256, less 1000 is 256. 16-bit stereo at
        // 22050 Hz: 1024 frames are 512 source frames of 4 bytes, 2048.
        const char* what;
        int nBits, nChannels;
        DWORD nRate, cb;
        DWORD dwPlayFlags;
        int nFrames;
        DWORD cursor;
        bool bPlaying;
    } cases[] = {
        {"8-bit at a quarter rate", 8, 1, 11025, 1000, 0, 1024, 256, true},
        {"one-shot one frame before its end", 8, 1, 11025, 1000, 0, 3999, 999, true},
        {"one-shot at its end: stopped, back at 0", 8, 1, 11025, 1000, 0, 4000, 0, false},
        {"one-shot long past its end", 8, 1, 11025, 1000, 0, 9000, 0, false},
        {"looping wraps", 8, 1, 11025, 1000, DSBPLAY_LOOPING, 4000 + 1024, 256, true},
        {"16-bit stereo at half rate", 16, 2, 22050, 4000, 0, 1024, 2048, true},
        {"device rate", 16, 1, 44100, 4000, 0, 1500, 3000, true},
        // One second of 48 kHz is 48000 frames; the step is rounded down, so
        // after one second at 44.1 kHz the last frame is still playing.
        {"downsampled 48 kHz", 16, 1, 48000, 96000, 0, 44100, 95998, true},
        // A ring that is no whole number of frames keeps playing its bytes in
        // order: 16-bit frames at 0, 2, 4 (over the end), 1, 3 ...
        {"looping ring of 5 bytes", 16, 1, 44100, 5, DSBPLAY_LOOPING, 3, 1, true},
        {"one-shot of 5 bytes drops the half frame", 16, 1, 44100, 5, 0, 2, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LPDIRECTSOUNDBUFFER b = Make(c.nBits, c.nChannels, c.nRate, c.cb);
        ASSERT_TRUE(b);
        ASSERT_EQ(b->Play(0, 0, c.dwPlayFlags), DS_OK);
        // Mixes in blocks of at most 1000 frames, so 1024 becomes 1000 and 24. The fraction of a
        // source frame reached in one call must carry over to the next for the cursor to come out
        // right.
        for (int n = c.nFrames; n > 0; n -= 1000) Mix(std::min(n, 1000));
        EXPECT_EQ(Cursor(b), c.cursor);
        // Tests the playing bit alone, because a looping buffer has the looping bit set as well.
        EXPECT_EQ((Status(b) & DSBSTATUS_PLAYING) != 0, c.bPlaying);
        // The buffer lives until TearDown, so it is stopped here to keep looping cases out of the
        // later mixes.
        b->Stop();
    }
}

TEST_F(DSoundTest, AFinishedOneShotPlaysAgainFromTheStart) {
    LPDIRECTSOUNDBUFFER b = Make(16, 1, 44100, 8);  // four frames
    ASSERT_TRUE(b);
    Fill(b, Le16({100, 200, 300, 400}));
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    // Six frames are asked of a four-frame buffer: each mono sample goes to both channels, and the
    // last two frames must be written as silence.
    std::vector<int16_t> out = Mix(6);
    EXPECT_EQ(out, (std::vector<int16_t>{100, 100, 200, 200, 300, 300, 400, 400, 0, 0, 0, 0}));
    // No rewind is needed: running off the end has already put the cursor back to 0.
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    out = Mix(2);
    EXPECT_EQ(out, (std::vector<int16_t>{100, 100, 200, 200}));
    // Stop keeps the position; Play goes on from it; SetCurrentPosition(0) rewinds.
    b->Stop();
    // Two 16-bit mono frames were mixed since the restart, so the cursor stands at byte 4, on the
    // sample 300.
    EXPECT_EQ(Cursor(b), 4u);
    // Mixing while the buffer is stopped must not move it.
    Mix(3);
    EXPECT_EQ(Cursor(b), 4u);
    b->Play(0, 0, 0);
    EXPECT_EQ(Mix(1), (std::vector<int16_t>{300, 300}));
    // The rewind is done while the buffer plays and takes effect at the next mixed frame.
    b->SetCurrentPosition(0);
    EXPECT_EQ(Mix(1), (std::vector<int16_t>{100, 100}));
    // Valid positions are 0 to 7; the size itself is already out of range.
    EXPECT_EQ(b->SetCurrentPosition(8), DSERR_INVALIDPARAM);
}

TEST_F(DSoundTest, ResamplesLinearlyToTheDeviceRate) {
    // An 8-bit sample becomes (value - 128) * 256, so 0xC0 is 16384 and 0x40 is -16384. At a
    // quarter rate three frames are interpolated between neighbours, in steps of 8192 here; the
    // last value, -12288, is a quarter of the way from -16384 to the 0 that follows. At half rate
    // the one frame between is the mean: 1000 and 3000 give 2000.
    struct Case {
        const char* what;
        int nBits, nChannels;
        DWORD nRate;
        std::vector<uint8_t> bytes;
        std::vector<int16_t> want;  // interleaved L, R
    } cases[] = {
        {"8-bit mono at a quarter rate: unsigned, centred on 0x80",
         8, 1, 11025, {0xC0, 0x40, 0x80},
         {16384, 16384, 8192, 8192, 0, 0, -8192, -8192, -16384, -16384, -12288, -12288}},
        {"8-bit stereo at the device rate", 8, 2, 44100, {0xFF, 0x00, 0x81, 0x7F},
         {32512, -32768, 256, -256}},
        {"16-bit mono at half rate", 16, 1, 22050, Le16({1000, 3000, -1000}),
         {1000, 1000, 2000, 2000, 3000, 3000, 1000, 1000}},
        {"16-bit stereo at the device rate", 16, 2, 44100, Le16({-32768, 32767, 5, -5}),
         {-32768, 32767, 5, -5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The buffer is much longer than the data, so the one-shot does not end within the frames
        // compared, and what follows the data is silence.
        LPDIRECTSOUNDBUFFER b = Make(c.nBits, c.nChannels, c.nRate, 4000);
        ASSERT_TRUE(b);
        Fill(b, c.bytes);
        b->Play(0, 0, 0);
        EXPECT_EQ(Mix(int(c.want.size() / 2)), c.want);
        b->Stop();
    }
}

TEST_F(DSoundTest, SumsBuffersWithSaturation) {
    struct Case {
        int a, b, sum;
    } cases[] = {{1000, 2000, 3000}, {30000, 30000, 32767}, {-30000, -30000, -32768}, {30000, -30000, 0}};
    for (const Case& c : cases) {
        // Two equal frames in a looping buffer give a constant level, so each mixed frame must
        // hold the same sum. 30000 + 30000 is 60000, which has to stop at 32767 instead of
        // wrapping to a negative value.
        LPDIRECTSOUNDBUFFER x = Make(16, 1, 44100, 4), y = Make(16, 1, 44100, 4);
        ASSERT_TRUE(x && y);
        Fill(x, Le16({c.a, c.a}));
        Fill(y, Le16({c.b, c.b}));
        x->Play(0, 0, DSBPLAY_LOOPING);
        y->Play(0, 0, DSBPLAY_LOOPING);
        EXPECT_EQ(Mix(2), (std::vector<int16_t>{int16_t(c.sum), int16_t(c.sum), int16_t(c.sum), int16_t(c.sum)}))
            << c.a << " + " << c.b;
        // Both are stopped because the next case makes new buffers, and these would still be added
        // to its mix.
        x->Stop();
        y->Stop();
    }
}

TEST_F(DSoundTest, DuplicatesShareTheSamplesAndPlayOnTheirOwn) {
    LPDIRECTSOUNDBUFFER a = Make(16, 1, 44100, 8);
    ASSERT_TRUE(a);
    LPDIRECTSOUNDBUFFER d = nullptr;
    ASSERT_EQ(ds->DuplicateSoundBuffer(a, &d), DS_OK);
    Fill(a, Le16({10, 20, 30, 40}));
    // Written through the original, heard through the duplicate.
    d->Play(0, 0, 0);
    EXPECT_EQ(Mix(2), (std::vector<int16_t>{10, 10, 20, 20}));
    EXPECT_EQ(Cursor(d), 4u);
    // The duplicate has played two frames, yet the original has neither moved nor started: samples
    // are shared, cursor and status are not.
    EXPECT_EQ(Cursor(a), 0u);
    EXPECT_EQ(Status(a), 0u);
    // Both at once, each at its own place.
    a->Play(0, 0, 0);
    // The duplicate goes on from its third frame while the original starts at its first.
    EXPECT_EQ(Mix(1), (std::vector<int16_t>{40, 40}));  // 30 + 10
    // Written through the duplicate, seen by the original; the memory
    // outlives the original.
    Fill(d, Le16({1, 2, 3, 4}));
    a->Stop();
    d->Stop();
    // Taken off the list because it is released by hand on the next line. The count returned is
    // the buffer's own and reaches 0 even though the duplicate still uses the samples.
    std::erase(made, a);
    EXPECT_EQ(a->Release(), 0u);
    // The duplicate was stopped after three frames, so it needs a rewind to play the new samples
    // from the first.
    d->SetCurrentPosition(0);
    d->Play(0, 0, 0);
    EXPECT_EQ(Mix(4), (std::vector<int16_t>{1, 1, 2, 2, 3, 3, 4, 4}));
    // The duplicate was not put into made, so the test releases it itself.
    EXPECT_EQ(d->Release(), 0u);
    EXPECT_EQ(ds->DuplicateSoundBuffer(nullptr, &d), DSERR_INVALIDPARAM);
}

TEST_F(DSoundTest, StatusBitsAndALostBuffer) {
    LPDIRECTSOUNDBUFFER b = Make(8, 1, 11025, 400);
    ASSERT_TRUE(b);
    LPDIRECTSOUNDBUFFER d = nullptr;
    ASSERT_EQ(ds->DuplicateSoundBuffer(b, &d), DS_OK);
    made.push_back(d);
    EXPECT_EQ(Status(b), 0u);
    b->Play(0, 0, 0);
    EXPECT_EQ(Status(b), DSBSTATUS_PLAYING);
    // Calling Play on a playing buffer with the looping flag turns looping on without a stop in
    // between.
    b->Play(0, 0, DSBPLAY_LOOPING);
    EXPECT_EQ(Status(b), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    b->Stop();
    EXPECT_EQ(Status(b), 0u);
    // A loud fill, 0xF0 or 28672 in the mix, so that the silence heard after Restore proves the
    // old contents are gone.
    Fill(b, std::vector<uint8_t>(400, 0xF0));
    // The duplicate is playing when the memory is lost; its status must then show only the lost
    // bit, without the playing bit.
    d->Play(0, 0, 0);

    // Losing the memory loses it for every buffer that shares it.
    LoseBufferForTest(b);
    EXPECT_EQ(Status(b), DSBSTATUS_BUFFERLOST);
    EXPECT_EQ(Status(d), DSBSTATUS_BUFFERLOST);
    EXPECT_EQ(b->Play(0, 0, 0), DSERR_BUFFERLOST);
    void *p1, *p2;
    DWORD n1, n2;
    EXPECT_EQ(b->Lock(0, 4, &p1, &n1, &p2, &n2, 0), DSERR_BUFFERLOST);
    // Restore brings the memory back but does not resume play: the status is 0 until Play is
    // called again.
    EXPECT_EQ(b->Restore(), DS_OK);
    EXPECT_EQ(Status(b), 0u);
    // Restored, it plays what was lost: silence, until written anew.
    b->Play(0, 0, 0);
    EXPECT_EQ(Mix(2), (std::vector<int16_t>{0, 0, 0, 0}));
    EXPECT_EQ(b->GetStatus(nullptr), DSERR_INVALIDPARAM);
}

TEST_F(DSoundTest, CreateSoundBufferChecksItsArguments) {
    struct Case {
        // The limits the table pins down: a buffer of 4 bytes is accepted and one of 3 is not, and
        // the largest size is DSBSIZE_MAX. Record sizes of 20 and sizeof(DSBUFFERDESC) both pass.
        // Block align and byte rate must agree with the other fields: 16-bit stereo needs an align
        // of 4, so 2 is refused.
        const char* what;
        WAVEFORMATEX w;
        DWORD dwSize, flags, cb;
        HRESULT hr;
    } cases[] = {
        {"the game's own request", Pcm(8, 1, 11025), 20, 0xE2, 13230, DS_OK},
        {"16-bit stereo", Pcm(16, 2, 44100), sizeof(DSBUFFERDESC), 0, 4, DS_OK},
        {"not PCM", [] { auto w = Pcm(16, 1, 22050); w.wFormatTag = 2; return w; }(), 20, 0, 100,
         DSERR_BADFORMAT},
        {"24-bit", Pcm(24, 1, 22050), 20, 0, 100, DSERR_BADFORMAT},
        {"three channels", Pcm(16, 3, 22050), 20, 0, 100, DSERR_BADFORMAT},
        {"rate too low", Pcm(16, 1, 50), 20, 0, 100, DSERR_BADFORMAT},
        {"block align wrong", [] { auto w = Pcm(16, 2, 22050); w.nBlockAlign = 2; return w; }(), 20, 0, 100,
         DSERR_BADFORMAT},
        {"byte rate too high",
         [] { auto w = Pcm(16, 1, 22050); w.nAvgBytesPerSec = 13900000; return w; }(), 20, 0, 100,
         DSERR_BADFORMAT},
        {"byte rate too low", [] { auto w = Pcm(8, 1, 11025); w.nAvgBytesPerSec = 4; return w; }(), 20, 0,
         100, DSERR_BADFORMAT},
        {"too small", Pcm(8, 1, 11025), 20, 0, 3, DSERR_INVALIDPARAM},
        {"too big", Pcm(8, 1, 11025), 20, 0, DSBSIZE_MAX + 1, DSERR_INVALIDPARAM},
        {"record size unknown", Pcm(8, 1, 11025), 0, 0, 100, DSERR_INVALIDPARAM},
        {"a primary buffer", Pcm(8, 1, 11025), 20, DSBCAPS_PRIMARYBUFFER, 100, DSERR_UNSUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DSBUFFERDESC d = {c.dwSize, c.flags, c.cb, 0, &c.w};
        // A non-null start value that is not a buffer: a refused request must overwrite it with
        // null. It is compared but not used as a buffer.
        LPDIRECTSOUNDBUFFER b = reinterpret_cast<LPDIRECTSOUNDBUFFER>(&d);
        EXPECT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), c.hr);
        if (c.hr != DS_OK) {
            EXPECT_EQ(b, nullptr);
            continue;
        }
        ASSERT_TRUE(b);
        EXPECT_EQ(b->GetSize(), c.cb);
        WAVEFORMATEX got;
        EXPECT_EQ(b->GetFormat(&got), DS_OK);
        // The first 16 bytes are the fields up to the sample width; the extra-size field after
        // them is left out of the comparison.
        EXPECT_EQ(std::memcmp(&got, &c.w, 16), 0);
        // A new buffer holds silence of its own sample width.
        void *p1, *p2;
        DWORD n1, n2;
        ASSERT_EQ(b->Lock(0, c.cb, &p1, &n1, &p2, &n2, 0), DS_OK);
        // Unsigned 8-bit sound is silent at 0x80, 16-bit sound at 0. The last byte is checked to
        // show that the fill reaches the end.
        EXPECT_EQ(static_cast<uint8_t*>(p1)[c.cb - 1], c.w.wBitsPerSample == 8 ? 0x80 : 0x00);
        b->Unlock(p1, n1, p2, n2);
        // Released here because it was created directly, without Make, and TearDown does not know
        // of it.
        b->Release();
    }
    EXPECT_EQ(ds->CreateSoundBuffer(nullptr, nullptr, nullptr), DSERR_INVALIDPARAM);
    EXPECT_EQ(ds->SetCooperativeLevel(nullptr, DSSCL_NORMAL), DSERR_INVALIDPARAM);
}

struct Tone {
    // A constant level for each channel, with a record of how often the renderer was called and at
    // what rate.
    int16_t l, r;
    int nCalls = 0, nRate = 0;
};
// A music source for the mixer: pUser must point to a Tone that lives as long as the source is
// set. It overwrites all nFrames frames, left then right; adding them to the buffers is the
// mixer's part.
void RenderTone(int16_t* p, int nFrames, int nRate, void* pUser) {
    auto* t = static_cast<Tone*>(pUser);
    ++t->nCalls;
    t->nRate = nRate;
    for (int i = 0; i < nFrames; ++i) {
        p[2 * i] = t->l;
        p[2 * i + 1] = t->r;
    }
}

TEST_F(DSoundTest, TheMusicSourceIsAddedToTheMix) {
    LPDIRECTSOUNDBUFFER b = Make(16, 1, 44100, 4);
    ASSERT_TRUE(b);
    Fill(b, Le16({1000, 1000}));
    b->Play(0, 0, DSBPLAY_LOOPING);
    Tone t{100, 32000};
    SetMusicSource(RenderTone, &t);
    // Left is 1000 + 100; right is 1000 + 32000, which saturates at 32767, so the music goes
    // through the same limit as the buffers.
    EXPECT_EQ(Mix(2), (std::vector<int16_t>{1100, 32767, 1100, 32767}));
    EXPECT_EQ(t.nRate, MIX_RATE);
    // Longer requests are rendered in pieces, every frame filled.
    std::vector<int16_t> out = Mix(3000);
    // The count includes the one call or more made for the two-frame mix before. Index 2 * 2999 is
    // the left sample of the last frame.
    EXPECT_GE(t.nCalls, 3);
    EXPECT_EQ(out[2 * 2999], 1100);
    SetMusicSource(nullptr, nullptr);
    int nCalls = t.nCalls;
    EXPECT_EQ(Mix(1), (std::vector<int16_t>{1000, 1000}));
    // An unchanged count shows that a removed source is no longer called, which matters because
    // its Tone may be gone.
    EXPECT_EQ(t.nCalls, nCalls);
    // The music alone, then nothing at all: every frame written.
    b->Stop();
    SetMusicSource(RenderTone, &t);
    out = Mix(1500);
    // Counting 1500 of each level in 1500 frames proves that no frame was skipped where the pieces
    // meet.
    EXPECT_EQ(std::count(out.begin(), out.end(), int16_t(100)), 1500);
    EXPECT_EQ(std::count(out.begin(), out.end(), int16_t(32000)), 1500);
    SetMusicSource(nullptr, nullptr);
    out = Mix(1500);
    EXPECT_EQ(std::count(out.begin(), out.end(), int16_t(0)), 3000);
}

// Each group's gain scales its buffers and the music; the duck scales the
// interface sounds and the music only while a speech buffer plays.
TEST_F(DSoundTest, GroupGainsAndTheDuckScaleTheirOwnSoundsOnly) {
    // Gain and duck multiply. In "duck and a gain" the sound is 4000 * 0.5 * 0.5 = 1000 and the
    // music 1000 * 0.5 = 500, while the speech gets its own gain only, 1000, and the wave stays at
    // 8000. Gains are limited to 0 to 1: 2.0 acts as 1 and -1.0 as 0.
    struct Case {
        const char* szWhat;
        float gains[MIXGROUP_COUNT];  // sound, wave, music, speech
        float fDuck;
        bool bSpeech;                       // the speech buffer plays
        int nSound, nWave, nMusic, nSpeech;  // each source's part of the mix
    } cases[] = {
        {"unity", {1, 1, 1, 1}, 1, true, 4000, 8000, 1000, 2000},
        {"half the waves", {1, 0.5f, 1, 1}, 1, false, 4000, 4000, 1000, 0},
        {"music a quarter", {1, 1, 0.25f, 1}, 1, false, 4000, 8000, 250, 0},
        {"interface silent", {0, 1, 1, 1}, 1, false, 0, 8000, 1000, 0},
        {"duck without speech", {1, 1, 1, 1}, 0.5f, false, 4000, 8000, 1000, 0},
        {"duck while speech plays", {1, 1, 1, 1}, 0.5f, true, 2000, 8000, 500, 2000},
        {"duck and a gain", {0.5f, 1, 1, 0.5f}, 0.5f, true, 1000, 8000, 500, 1000},
        {"out of range clamps", {2.0f, -1.0f, 1, 1}, 1, false, 4000, 0, 1000, 0},
    };
    LPDIRECTSOUNDBUFFER sound = Make(16, 1, 44100, 4), wave = Make(16, 1, 44100, 4), speech = Make(16, 1, 44100, 4);
    ASSERT_TRUE(sound && wave && speech);
    EXPECT_EQ(GetBufferGroup(sound), MIXGROUP_SOUND);  // a new buffer's group
    SetBufferGroup(wave, MIXGROUP_WAVE);
    SetBufferGroup(speech, MIXGROUP_SPEECH);
    SetBufferGroup(speech, 7);  // no such group: nothing changes
    EXPECT_EQ(GetBufferGroup(speech), MIXGROUP_SPEECH);
    Fill(sound, Le16({4000, 4000}));
    Fill(wave, Le16({8000, 8000}));
    Fill(speech, Le16({2000, 2000}));
    Tone t{1000, 1000};
    SetMusicSource(RenderTone, &t);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        for (int g = 0; g < MIXGROUP_COUNT; ++g) SetGroupGain(g, c.gains[g]);
        SetDuck(c.fDuck);
        sound->Play(0, 0, DSBPLAY_LOOPING);
        wave->Play(0, 0, DSBPLAY_LOOPING);
        if (c.bSpeech) speech->Play(0, 0, DSBPLAY_LOOPING);
        // The largest sum in the table is 15000, well below saturation, so a wrong gain cannot
        // hide behind the limit.
        const int16_t v = int16_t(c.nSound + c.nWave + c.nMusic + c.nSpeech);
        EXPECT_EQ(Mix(2), (std::vector<int16_t>{v, v, v, v}));
        // Only the speech buffer is stopped between cases, because whether it plays decides if the
        // duck applies; the other two keep looping.
        speech->Stop();
    }
    // The music alone (no buffer plays) is scaled as well.
    sound->Stop();
    wave->Stop();
    SetGroupGain(MIXGROUP_MUSIC, 0.5f);
    EXPECT_EQ(Mix(1), (std::vector<int16_t>{500, 500}));
}

TEST_F(DSoundTest, ABufferAtGainZeroKeepsItsTimeAndStopGroupStopsItsGroup) {
    LPDIRECTSOUNDBUFFER a = Make(16, 1, 44100, 400), b = Make(16, 1, 44100, 400);
    ASSERT_TRUE(a && b);
    SetBufferGroup(a, MIXGROUP_WAVE);
    LPDIRECTSOUNDBUFFER d = nullptr;
    ASSERT_EQ(ds->DuplicateSoundBuffer(a, &d), DS_OK);
    made.push_back(d);
    EXPECT_EQ(GetBufferGroup(d), MIXGROUP_WAVE);  // a duplicate joins its original's group
    // Only the first frame is non-zero, so the first mixed frame tells whether the gain was
    // applied: 300 at unity, 0 here.
    Fill(a, Le16({300}));
    SetGroupGain(MIXGROUP_WAVE, 0.0f);
    EXPECT_FLOAT_EQ(GetGroupGain(MIXGROUP_WAVE), 0.0f);
    a->Play(0, 0, DSBPLAY_LOOPING);
    EXPECT_EQ(Mix(1), (std::vector<int16_t>{0, 0}));
    Mix(9);
    // One frame and then nine were mixed, 2 bytes each.
    EXPECT_EQ(Cursor(a), 20u);  // silent, yet ten frames on
    d->Play(0, 0, DSBPLAY_LOOPING);
    b->Play(0, 0, DSBPLAY_LOOPING);
    StopGroup(MIXGROUP_WAVE);
    EXPECT_EQ(Status(a), 0u);
    EXPECT_EQ(Status(d), 0u);
    EXPECT_NE(Status(b) & DSBSTATUS_PLAYING, 0u);  // another group plays on
    // Stopping by group keeps the position, as Stop does.
    EXPECT_EQ(Cursor(a), 20u);
}

// The streaming pattern of the scene waves, single-threaded: a 1.2-second
// looping buffer, refilled every 50 ms of mixed sound with the bytes played
// since the last refill, plays the written stream without a seam through
// every wrap, also when the ring is no whole number of frames.
uint8_t StreamByte(uint64_t k) { return uint8_t(k * 7 + k / 251); }

TEST_F(DSoundTest, ARefilledLoopPlaysTheStreamWithoutASeam) {
    struct Case {
        int nBits, nChannels;
        DWORD nRate, cb;  // cb 0: 1.2 seconds
    } cases[] = {{16, 1, 22050, 0}, {8, 1, 11025, 0}, {16, 1, 11025, 0}, {8, 2, 22050, 0},
                 {16, 2, 44100, 0}, {16, 2, 44100, 52921}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nBits << "-bit " << c.nChannels << " ch " << c.nRate << " Hz");
        const DWORD nAlign = DWORD(c.nBits / 8 * c.nChannels);
        // Without a size of its own a case gets 1.2 seconds: 22050 * 2 * 120 / 100 = 52920 bytes.
        // The size 52921 is no multiple of the 4-byte frame, so its wraps fall inside a frame.
        const DWORD cb = c.cb ? c.cb : c.nRate * nAlign * 120 / 100;
        LPDIRECTSOUNDBUFFER b = Make(c.nBits, c.nChannels, c.nRate, cb);
        ASSERT_TRUE(b);
        uint64_t nWritten = 0;
        // Appends the next n stream bytes at ring offset at. nWritten runs on over both pieces and
        // all calls, so the stream continues across the wrap; without a wrap the second length is
        // 0 and its loop does nothing.
        auto write = [&](DWORD at, DWORD n) {
            void* p[2];
            DWORD np[2];
            ASSERT_EQ(b->Lock(at, n, &p[0], &np[0], &p[1], &np[1], 0), DS_OK);
            for (int k = 0; k < 2; ++k)
                for (DWORD i = 0; i < np[k]; ++i) static_cast<uint8_t*>(p[k])[i] = StreamByte(nWritten++);
            b->Unlock(p[0], np[0], p[1], np[1]);
        };
        // The whole ring is filled before play starts, so from then on only bytes already played
        // need replacing.
        write(0, cb);
        b->Play(0, 0, DSBPLAY_LOOPING);
        DWORD dwNextWrite = 0;
        std::vector<int16_t> out;
        for (int tick = 0; tick < 100; ++tick) {  // 5 seconds
            std::vector<int16_t> piece = Mix(2205);
            out.insert(out.end(), piece.begin(), piece.end());
            DWORD play = Cursor(b);
            // The bytes played since the last refill, counted round the ring. At 22050 Hz, 16-bit,
            // the 24th tick brings the cursor from 50714 to 0: 0 + 52920 - 50714 = 2206 bytes.
            DWORD delta = play >= dwNextWrite ? play - dwNextWrite : play + cb - dwNextWrite;
            // Skipped when nothing was played, since a lock of zero bytes is refused.
            if (delta) write(dwNextWrite, delta);
            dwNextWrite = play;
        }
        // Every source frame is heard exactly at its own output frame.
        const size_t nRatio = size_t(MIX_RATE) / c.nRate;
        // Recomputes a sample from its place in the endless stream, with no reference to the ring,
        // so a seam, a repeat or a lost byte shows as a difference.
        auto sample = [&](uint64_t frame, int ch) -> int16_t {
            uint64_t k = frame * nAlign + uint64_t(ch) * (c.nBits / 8);
            if (c.nBits == 8) return int16_t((int(StreamByte(k)) - 128) * 256);
            return int16_t(uint16_t(StreamByte(k) | StreamByte(k + 1) << 8));
        };
        size_t nBad = 0, nFirstBad = 0;
        for (size_t j = 0; j * nRatio < out.size() / 2; ++j)
            for (int ch = 0; ch < 2; ++ch)
                if (out[2 * j * nRatio + ch] != sample(j, c.nChannels == 2 ? ch : 0) && nBad++ == 0)
                    nFirstBad = j;
        EXPECT_EQ(nBad, 0u) << "first wrong frame " << nFirstBad;
        b->Stop();
    }
}

// The streaming pattern of the scene waves, with real threads: an audio
// thread pulls the mix while a periodic timer refills, behind the play
// cursor, what has been played, and the window thread starts and stops
// another buffer. The cursor stays exactly where the frames pulled put it,
// and every sample heard is one that was written.
struct Stream {
    LPDIRECTSOUNDBUFFER b;
    DWORD dwNextWrite = 0;
    // Samples count from 1 to 30000 and start again at 1; 0 is left out so that silence can be
    // told from written sound.
    int16_t next = 1;
    // Atomic because the timer callback counts up while the test thread may read it. The other
    // fields are set up before the timer starts and belong to the callback afterwards.
    std::atomic<int> nRefills{0};
};
void Refill(UINT, UINT, mm::DWORD_PTR user, mm::DWORD_PTR, mm::DWORD_PTR) {
    auto* st = reinterpret_cast<Stream*>(user);
    DWORD play = 0;
    st->b->GetCurrentPosition(&play, nullptr);
    // Equal offsets are taken as nothing played. A full lap would look the same, so the callback
    // has to run at least once in the time the ring lasts.
    if (play == st->dwNextWrite) return;
    // With play at 200, the last refill at 8700 and a ring of 8820 bytes, this is 200 + 8820 -
    // 8700 = 320.
    DWORD cb = play > st->dwNextWrite ? play - st->dwNextWrite : play + st->b->GetSize() - st->dwNextWrite;
    void* p[2];
    DWORD n[2];
    // On failure dwNextWrite stays put, so the next tick covers this range as well.
    if (st->b->Lock(st->dwNextWrite, cb, &p[0], &n[0], &p[1], &n[1], 0) != DS_OK) return;
    for (int k = 0; k < 2; ++k)
        for (DWORD i = 0; i < n[k] / 2; ++i) {
            static_cast<int16_t*>(p[k])[i] = st->next;
            st->next = int16_t(st->next % 30000 + 1);
        }
    st->b->Unlock(p[0], n[0], p[1], n[1]);
    // Moves to the cursor as read at the start, not to where it is now: what was played meanwhile
    // is left for the next tick.
    st->dwNextWrite = play;
    ++st->nRefills;
}

TEST_F(DSoundTest, RefillsBehindTheCursorWhileTheAudioThreadPulls) {
    Stream st;
    st.b = Make(16, 1, 44100, 2 * 4410);  // 100 ms
    LPDIRECTSOUNDBUFFER other = Make(8, 1, 11025, 1000);
    ASSERT_TRUE(st.b && other);
    std::vector<uint8_t> first;
    // Fills the ring with 1 to 4410 and leaves st.next at 4411, where the first refill goes on.
    for (int i = 0; i < 4410; ++i) {
        first.push_back(uint8_t(st.next & 0xFF));
        first.push_back(uint8_t(st.next >> 8));
        st.next = int16_t(st.next % 30000 + 1);
    }
    Fill(st.b, first);
    st.b->Play(0, 0, DSBPLAY_LOOPING);
    // Started last, every 2 ms, when the ring is full and playing, so the callback finds st
    // complete.
    UINT id = mm::timeSetEvent(2, 1, Refill, reinterpret_cast<mm::DWORD_PTR>(&st), mm::TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    std::atomic<bool> bBad{false};
    uint64_t nPulled = 0;
    std::thread audio([&] {
        int16_t out[2 * 64];
        // Pulls no faster than the timer refills: 64 frames (1.5 ms) a turn.
        for (int turn = 0; turn < 400; ++turn) {
            MixAudio(out, 64);
            nPulled += 64;
            for (int i = 0; i < 128; ++i)
                if (out[i] < 1 || out[i] > 30000 + 512) bBad = true;  // + the other buffer
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    for (int i = 0; i < 200; ++i) {
        // Written only while stopped: the mixer is not reading it then.
        other->Stop();
        Fill(other, std::vector<uint8_t>(1000, uint8_t(0x81 + i % 2)));  // just above silence
        other->SetCurrentPosition(DWORD(i));
        // Every third round plays once and the rest loop, so the audio thread meets both kinds of
        // play, and one-shots that may end by themselves.
        other->Play(0, 0, i % 3 ? DSBPLAY_LOOPING : 0);
        DWORD s = 0;
        other->GetStatus(&s);
        std::this_thread::yield();
    }
    // After the join nPulled can be read without a lock or an atomic.
    audio.join();
    // The callback holds a pointer to the local st, so the timer has to be ended before the test
    // returns.
    ASSERT_EQ(mm::timeKillEvent(id), mm::TIMERR_NOERROR);
    other->Stop();
    EXPECT_FALSE(bBad.load());
    EXPECT_GT(st.nRefills.load(), 0);
    // 400 turns of 64 frames are 25600 frames or 51200 bytes; less five laps of 8820 that leaves
    // 7100. Refilling must not have moved the cursor.
    EXPECT_EQ(Cursor(st.b), DWORD(nPulled * 2 % (2 * 4410)));
}

// Records what the sound layer asks of the device.
class AudioDevice : public dev::Device {
public:
    // The flag decides what StartAudio answers, so one class serves as a device with sound and as
    // one without.
    explicit AudioDevice(bool bHasAudio) : bHasAudio(bHasAudio) {}
    void Present(const uint16_t*, int) override {}
    uint32_t Now() override { return 0; }
    dev::Event WaitEvent(uint32_t) override { return {dev::Event::CLOSE, 0}; }
    void BeginMessageBox(const std::string&, const std::string&) override {}
    // Keeps the pull function and its argument and starts no thread, so the test can call the
    // mixer by hand as a device would.
    bool StartAudio(int nRate, AudioPullFn pfn, void* pUser) override {
        ++nStarts;
        rate = nRate;
        pull = pfn;
        user = pUser;
        return bHasAudio;
    }
    void StopAudio() override { ++nStops; }
    bool bHasAudio;
    int nStarts = 0, nStops = 0, rate = 0;
    AudioPullFn pull = nullptr;
    void* user = nullptr;
};

TEST(DSoundDevice, TheFirstObjectStartsTheAudioAndTheLastStopsIt) {
    AudioDevice d(true);
    dev::SetDevice(&d);
    LPDIRECTSOUND a = nullptr, b = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &a, nullptr), DS_OK);
    ASSERT_EQ(DirectSoundCreate(nullptr, &b, nullptr), DS_OK);
    // The second object shares the running audio and does not start it again.
    EXPECT_EQ(d.nStarts, 1);
    EXPECT_EQ(d.rate, MIX_RATE);
    // The pull function is the mixer.
    WAVEFORMATEX w = Pcm(16, 1, 44100);
    DSBUFFERDESC desc = {20, 0xE2, 4, 0, &w};
    LPDIRECTSOUNDBUFFER buf = nullptr;
    ASSERT_EQ(a->CreateSoundBuffer(&desc, &buf, nullptr), DS_OK);
    void *p1, *p2;
    DWORD n1, n2;
    ASSERT_EQ(buf->Lock(0, 4, &p1, &n1, &p2, &n2, 0), DS_OK);
    // Equal bytes make every 16-bit sample 0x1111, whatever frame or channel is read.
    std::memset(p1, 0x11, 4);
    buf->Unlock(p1, n1, p2, n2);
    buf->Play(0, 0, DSBPLAY_LOOPING);
    int16_t out[2] = {};
    d.pull(out, 1, d.user);
    EXPECT_EQ(out[0], 0x1111);
    buf->Release();
    a->Release();
    // One object is still alive, so the audio must go on; it stops with the last release.
    EXPECT_EQ(d.nStops, 0);
    b->Release();
    EXPECT_EQ(d.nStops, 1);

    AudioDevice mute(false);
    dev::SetDevice(&mute);
    // Starts as non-null, so the failed call passes only if it sets the pointer to null.
    LPDIRECTSOUND c = reinterpret_cast<LPDIRECTSOUND>(&mute);
    EXPECT_EQ(DirectSoundCreate(nullptr, &c, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(c, nullptr);
    // The audio did not start, so there is nothing to stop.
    EXPECT_EQ(mute.nStops, 0);
    // Both devices are locals of this test, so the global pointer is cleared before they go.
    dev::SetDevice(nullptr);
}

}  // namespace
