// Sound objects: wave images parsed in memory, the program's six sounds,
// and which buffer a repeated request plays. No device is set, so the test
// pulls the mix itself and the play cursors move exactly as far as it says.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/resource.h"
#include "sound/Ds.h"
#include "sound/SoundObj.h"
#include "platform/dsound.h"

using namespace dsound;

namespace {

// Little-endian, as RIFF stores its sizes: U32(4) gives the bytes 4, 0, 0, 0. The brace list keeps
// the zero bytes in the string.
std::string U32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
// The size field counts the body alone, while an odd body is followed by one pad byte: "abc"
// states 3 but takes 8 + 3 + 1 = 12 bytes.
std::string Chunk(const std::string& id, const std::string& body) {
    return id + U32(uint32_t(body.size())) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}
// The explicit length is needed because the literal holds zero bytes, at which the string would
// otherwise end.
const std::string kFmt = std::string("\x01\x00\x01\x00\x11\x2B\x00\x00\x11\x2B\x00\x00\x01\x00\x08\x00", 16);
// The stated size covers "WAVE" and the chunks but not the 8 bytes before them. The first chunk
// therefore starts at offset 12 and its body at 20.
std::string Riff(const std::string& chunks) { return "RIFF" + U32(uint32_t(4 + chunks.size())) + "WAVE" + chunks; }

// Offsets instead of pointers let the cases state their results as plain numbers.
struct Parsed {
    BOOL bOk;
    ptrdiff_t nFormat = -1, nData = -1;  // offsets into the image, -1: none
    DWORD cbData = 0;
};
// Passes null for whatever is not wanted. The pointers start out null, so an offset of -1 means
// the parser never set that one; a failed parse may still report a format it found.
Parsed Parse(const std::string& image, bool bFormat = true, bool bData = true) {
    const BYTE* p = reinterpret_cast<const BYTE*>(image.data());
    const WAVEFORMATEX* pFormat = nullptr;
    const BYTE* pData = nullptr;
    DWORD cb = 0;
    Parsed r;
    r.bOk = ParseWaveImage(p, image.size(), bFormat ? &pFormat : nullptr, bData ? &pData : nullptr, bData ? &cb : nullptr);
    if (pFormat) r.nFormat = reinterpret_cast<const BYTE*>(pFormat) - p;
    if (pData) r.nData = pData - p;
    r.cbData = cb;
    return r;
}

TEST(SoundObj, ParsesWaveImages) {
    const std::string fmt = Chunk("fmt ", kFmt);
    // The offsets follow from the chunk sizes. In the plain case the format body is at 12 + 8 = 20
    // and ends at 36, so the data body is at 44. An odd "junk" of one byte takes 10 with its pad,
    // which moves the format to 12 + 10 + 8 = 30. The image cut to 40 bytes ends inside the data
    // chunk's 8-byte header at 36, so only the format is found.
    struct Case {
        const char* szWhat;
        std::string image;
        BOOL bOk;
        ptrdiff_t nFormat, nData;
        DWORD cbData;
    } cases[] = {
        {"plain", Riff(fmt + Chunk("data", "abcd")), TRUE, 20, 44, 4},
        {"fact and LIST first", Riff(Chunk("LIST", "INFOab") + Chunk("fact", U32(4)) + fmt + Chunk("data", "abcd")),
         TRUE, 46, 70, 4},
        {"data before fmt", Riff(Chunk("data", "abc") + fmt), TRUE, 32, 20, 3},
        {"odd chunk skips its pad", Riff(Chunk("junk", "x") + fmt + Chunk("data", "ab")), TRUE, 30, 54, 2},
        {"fmt of 13 bytes", Riff(Chunk("fmt ", kFmt.substr(0, 13)) + Chunk("data", "ab")), FALSE, -1, -1, 0},
        {"fmt of 14 bytes", Riff(Chunk("fmt ", kFmt.substr(0, 14)) + Chunk("data", "ab")), TRUE, 20, 42, 2},
        {"no data", Riff(fmt), FALSE, 20, -1, 0},
        {"not RIFF", "RIFX" + Riff(fmt).substr(4), FALSE, -1, -1, 0},
        {"not WAVE", Riff(fmt).replace(8, 4, "AVI "), FALSE, -1, -1, 0},
        {"shorter than a header", "RIFF", FALSE, -1, -1, 0},
        // The RIFF length claims more than the image holds.
        {"cut inside a chunk header", Riff(fmt + Chunk("data", "abcd")).substr(0, 40), FALSE, 20, -1, 0},
        {"data larger than the image", Riff(fmt + "data" + U32(1000) + "abcd"), FALSE, 20, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        Parsed r = Parse(c.image);
        EXPECT_EQ(r.bOk, c.bOk);
        EXPECT_EQ(r.nFormat, c.nFormat);
        EXPECT_EQ(r.nData, c.nData);
        EXPECT_EQ(r.cbData, c.cbData);
    }
    // Only what is wanted is looked for: a bad format after the data does
    // not matter when the format is not asked for.
    std::string dataFirst = Riff(Chunk("data", "ab") + Chunk("fmt ", "short"));
    EXPECT_EQ(Parse(dataFirst, false, true).bOk, TRUE);
    EXPECT_EQ(Parse(dataFirst, true, true).bOk, FALSE);
    // The same image fails in the "no data" case above, where the data is wanted too.
    EXPECT_EQ(Parse(Riff(fmt), true, false).bOk, TRUE);
}

TEST(SoundObj, TheProgramsSoundsAreShortPcm) {
    struct Case {
        const char* szName;
        DWORD nRate;
    } cases[] = {{"MENUMOVE", 11025}, {"MENUSELECTED", 11025}, {"SELECTORMOVE", 11025},
                 {"MENUOUT", 11025},  {"NEXTTEXT", 11025},     {"FORGETIT", 22050}};
    int nOdd = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        const WAVEFORMATEX* pFormat = nullptr;
        const BYTE* pData = nullptr;
        DWORD cbData = 0;
        // Must stop the test on failure, since the format pointer is read right after.
        ASSERT_EQ(FindWaveResource(nullptr, c.szName, &pFormat, &pData, &cbData), TRUE);
        EXPECT_EQ(pFormat->wFormatTag, 1);
        EXPECT_EQ(pFormat->nChannels, 1);
        EXPECT_EQ(pFormat->wBitsPerSample, 8);
        EXPECT_EQ(pFormat->nSamplesPerSec, c.nRate);
        // With one channel of 8 bits a frame is one byte, so bytes divided by the rate give
        // seconds.
        double seconds = double(cbData) / c.nRate;
        EXPECT_GE(seconds, 0.255);
        EXPECT_LE(seconds, 1.145);
        nOdd += cbData % 2;
    }
    // At least one sound has an odd byte count, so the length must come back without its pad byte.
    EXPECT_GE(nOdd, 1);
    EXPECT_EQ(FindWaveResource(nullptr, "NOSUCH", nullptr, nullptr, nullptr), FALSE);
    EXPECT_EQ(FindWaveResource(nullptr, "IDI_MV", nullptr, nullptr, nullptr), FALSE);  // an icon
}

// Each test gets its own DirectSound object and destroys its sound objects before TearDown
// releases it. Play cursors move only through Mix, so positions read with no Mix between them can
// be compared exactly.
class SoundObjTest : public ::testing::Test {
protected:
    LPDIRECTSOUND lpDirectSound = nullptr;
    void SetUp() override { ASSERT_EQ(DirectSoundCreate(nullptr, &lpDirectSound, nullptr), DS_OK); }
    void TearDown() override { lpDirectSound->Release(); }
    // A frame is two 16-bit samples, left and right. The mixed sound is thrown away; only the
    // moved cursors matter.
    static void Mix(int nFrames) {
        std::vector<int16_t> buf(size_t(nFrames) * 2);
        MixAudio(buf.data(), nFrames);
    }
    static DWORD Status(LPDIRECTSOUNDBUFFER p) {
        DWORD dw = 0;
        p->GetStatus(&dw);
        return dw;
    }
    static DWORD Position(LPDIRECTSOUNDBUFFER p) {
        DWORD dw = 0;
        p->GetCurrentPosition(&dw, nullptr);
        return dw;
    }
    // Locking the whole buffer from offset 0 cannot wrap around its end, so the first region holds
    // everything. The second is kept only because Unlock takes both.
    static std::string Contents(LPDIRECTSOUNDBUFFER p) {
        void *p1, *p2;
        DWORD cb1, cb2;
        EXPECT_EQ(p->Lock(0, p->GetSize(), &p1, &cb1, &p2, &cb2, 0), DS_OK);
        std::string s(static_cast<char*>(p1), cb1);
        p->Unlock(p1, cb1, p2, cb2);
        return s;
    }
};

TEST_F(SoundObjTest, BuffersHoldTheResourceSamples) {
    HSNDOBJ hso = CreateSoundObject(lpDirectSound, "NEXTTEXT", 2);
    ASSERT_NE(hso, nullptr);
    EXPECT_EQ(hso->nBuffers, 2);
    // Built with a length, since the samples are raw bytes and may contain zeros.
    std::string samples(reinterpret_cast<const char*>(hso->pData), hso->cbData);
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(hso->apBuffer[i], nullptr);
        EXPECT_EQ(hso->apBuffer[i]->GetSize(), hso->cbData);
        EXPECT_EQ(Contents(hso->apBuffer[i]), samples);
    }
    DestroySoundObject(hso);
    // A null handle is accepted and ignored.
    DestroySoundObject(nullptr);
    HSNDOBJ hsoOne = CreateSoundObject(lpDirectSound, "MENUOUT", 0);  // below 1 counts as 1
    ASSERT_NE(hsoOne, nullptr);
    EXPECT_EQ(hsoOne->nBuffers, 1);
    DestroySoundObject(hsoOne);
    EXPECT_EQ(CreateSoundObject(lpDirectSound, "NOSUCH", 1), nullptr);
}

TEST_F(SoundObjTest, OneBufferSoundStillPlayingIsNotRestarted) {
    HSNDOBJ hso = CreateSoundObject(lpDirectSound, "FORGETIT", 1);
    ASSERT_NE(hso, nullptr);
    EXPECT_EQ(PlaySoundObject(hso, 0), TRUE);
    // Long enough to move the cursor, short enough to leave the sound playing for the refused
    // request below.
    Mix(4410);
    DWORD dwPos = Position(hso->apBuffer[0]);
    EXPECT_GT(dwPos, 0u);
    EXPECT_EQ(PlaySoundObject(hso, 0), FALSE);
    EXPECT_EQ(Position(hso->apBuffer[0]), dwPos);  // the first play goes on
    // Played to its end, it starts again from the beginning.
    Mix(44100 * 2);
    EXPECT_EQ(Status(hso->apBuffer[0]) & DSBSTATUS_PLAYING, 0u);
    EXPECT_EQ(PlaySoundObject(hso, 0), TRUE);
    // Exactly 0, because nothing has been mixed since the restart.
    EXPECT_EQ(Position(hso->apBuffer[0]), 0u);
    DestroySoundObject(hso);
}

TEST_F(SoundObjTest, TwoBufferSoundThreeTimesRestartsTheFirst) {
    HSNDOBJ hso = CreateSoundObject(lpDirectSound, "SELECTORMOVE", 2);
    ASSERT_NE(hso, nullptr);
    LPDIRECTSOUNDBUFFER b0 = hso->apBuffer[0], b1 = hso->apBuffer[1];
    // The first request takes b0. The second finds it busy and takes b1, and the third finds both
    // busy and comes round to b0 again. The two short mixes keep both buffers playing until then.
    EXPECT_EQ(PlaySoundObject(hso, 0), TRUE);
    Mix(2000);
    EXPECT_EQ(PlaySoundObject(hso, 0), TRUE);
    EXPECT_NE(Status(b1) & DSBSTATUS_PLAYING, 0u);
    Mix(2000);
    DWORD dwPos1 = Position(b1);
    // b0 has been through both mixes and b1 only through the second, so b0 is ahead.
    EXPECT_GT(Position(b0), dwPos1);
    EXPECT_EQ(PlaySoundObject(hso, 0), TRUE);
    EXPECT_EQ(hso->nCurrent, 0);
    EXPECT_EQ(Position(b0), 0u);  // stopped, rewound, playing again
    EXPECT_NE(Status(b0) & DSBSTATUS_PLAYING, 0u);
    EXPECT_EQ(Position(b1), dwPos1);  // the second plays on
    EXPECT_NE(Status(b1) & DSBSTATUS_PLAYING, 0u);
    // A looping request on a sound with two buffers is refused.
    EXPECT_EQ(PlaySoundObject(hso, DSBPLAY_LOOPING), FALSE);
    // A null object is refused, not dereferenced.
    EXPECT_EQ(PlaySoundObject(nullptr, 0), FALSE);
    DestroySoundObject(hso);
}

TEST_F(SoundObjTest, LostBufferIsRestoredAndRefilledBeforeItPlays) {
    HSNDOBJ hso = CreateSoundObject(lpDirectSound, "MENUMOVE", 1);
    ASSERT_NE(hso, nullptr);
    std::string samples(reinterpret_cast<const char*>(hso->pData), hso->cbData);
    // Restoring a lost DirectSound buffer brings back its memory but not its samples, so
    // GetFreeBuffer has to copy them in again from pData before handing the buffer out.
    LoseBufferForTest(hso->apBuffer[0]);
    EXPECT_NE(Status(hso->apBuffer[0]) & DSBSTATUS_BUFFERLOST, 0u);
    EXPECT_EQ(GetFreeBuffer(hso), hso->apBuffer[0]);
    EXPECT_EQ(Status(hso->apBuffer[0]) & DSBSTATUS_BUFFERLOST, 0u);
    EXPECT_EQ(Contents(hso->apBuffer[0]), samples);
    // A null source or a length of 0 is refused, even though the buffer itself is usable.
    EXPECT_EQ(CopyToSoundBuffer(hso->apBuffer[0], nullptr, 4), FALSE);
    EXPECT_EQ(CopyToSoundBuffer(hso->apBuffer[0], hso->pData, 0), FALSE);
    DestroySoundObject(hso);
}

}  // namespace
