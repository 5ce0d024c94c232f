// Wave files opened, validated and read in pieces, from small files written
// by the tests: every result code, chunks in unusual places, truncation.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Global.h"
#include "sound/WaveFile.h"
#include "story_fixture.h"

namespace {

// Low byte first, as RIFF files store numbers: 20001 (0x4E21) becomes 21 4E 00 00. The braced list
// keeps zero bytes, which a C string would end at.
std::string U32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string U16(uint16_t v) { return {char(v), char(v >> 8)}; }

// A chunk with its pad byte when the body is odd.
std::string Chunk(const std::string& id, const std::string& body) {
    // The size field leaves the pad byte out: the body "odd" states 3 but takes 4, so the whole
    // chunk is 12 bytes.
    return id + U32(uint32_t(body.size())) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}
// Always 16 bytes, without the extra-size word; callers append that themselves. At 4 bits mono the
// integer division makes align, and with it the byte rate, 0.
std::string Fmt(uint16_t tag, uint16_t ch, uint32_t rate, uint16_t bits) {
    uint16_t align = uint16_t(ch * bits / 8);
    return U16(tag) + U16(ch) + U32(rate) + U32(rate * align) + U16(align) + U16(bits);
}
std::string Riff(const std::string& chunks, const std::string& form = "WAVE") {
    // The stated size covers the form type and the chunks, not the 8 bytes of "RIFF" and the size
    // itself.
    return "RIFF" + U32(uint32_t(4 + chunks.size())) + form + chunks;
}
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    // i * 7 alone repeats every 256 bytes; the i / 251 term shifts it, so byte 0 is 0 but byte 256
    // is 1, and a block read from the wrong offset shows.
    for (size_t i = 0; i < n; ++i) s[i] = char(i * 7 + i / 251);
    return s;
}

// The iterator's own descriptor is counted too, so only the difference between two calls means
// anything.
size_t OpenFds() {
    size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

class WaveFileTest : public StoryTest {
protected:
    HMMIO h = nullptr;
    dsound::WAVEFORMATEX* pwfx = nullptr;
    // OpenWaveFile fills ckRiff, which bounds SeekWaveData's search; that fills ckData, whose
    // cksize ReadWaveData then counts down.
    MMCKINFO ckRiff{}, ckData{};
    void TearDown() override {
        // Also closes what a test left open when an ASSERT ended it early; null pointers are
        // accepted.
        CloseWaveFile(&h, &pwfx);
        StoryTest::TearDown();
    }
};

TEST_F(WaveFileTest, OpenFailuresReturnTheirCodeAndLeaveNothingOpen) {
    const std::string pcm = Chunk("fmt ", Fmt(1, 1, 11025, 8));
    const std::string data = Chunk("data", "abcd");
    struct Case {
        const char* szWhat;
        std::string bytes;  // empty: no file at all
        LONG lResult;
        // -1 lets every allocation succeed; 0 makes the first one fail.
        int nAllocOk = -1;
    } cases[] = {
        {"missing file", "", WAVERR_CANNOTOPEN},
        {"only the word RIFF", "RIFF", WAVERR_CHUNKNOTFOUND},
        {"first chunk not RIFF", Chunk("LIST", "WAVE" + pcm + data), WAVERR_NOTWAVE},
        {"form type not WAVE", Riff(pcm + data, "AVI "), WAVERR_NOTWAVE},
        {"no fmt chunk", Riff(data), WAVERR_CHUNKNOTFOUND},
        {"fmt of 14 bytes", Riff(Chunk("fmt ", Fmt(1, 1, 11025, 8).substr(0, 14)) + data), WAVERR_NOTWAVE},
        {"file ends inside fmt", Riff(pcm).substr(0, 12 + 8 + 10), WAVERR_NOFORMAT},
        {"non-PCM without extra size", Riff(Chunk("fmt ", Fmt(2, 1, 11025, 4)) + data), WAVERR_NOFORMAT},
        {"extra bytes beyond fmt", Riff(Chunk("fmt ", Fmt(2, 1, 11025, 4) + U16(6) + "ab") + data),
         WAVERR_NOTWAVE},
        {"no memory for the format", Riff(pcm + data), WAVERR_NOMEMORY, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        // Otherwise a file from an earlier run or case would answer for the missing one.
        std::filesystem::remove("w.wav");
        if (!c.bytes.empty()) Write("w.wav", c.bytes);
        size_t nFds = OpenFds();
        SetAllocFailAfter(c.nAllocOk);
        // Non-null values on entry, so the null checks below prove that a failed open clears both.
        h = reinterpret_cast<HMMIO>(1);
        pwfx = reinterpret_cast<dsound::WAVEFORMATEX*>(1);
        EXPECT_EQ(OpenWaveFile("w.wav", &h, &pwfx, &ckRiff), c.lResult);
        SetAllocFailAfter(-1);
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(pwfx, nullptr);
        EXPECT_EQ(OpenFds(), nFds);
    }
}

TEST_F(WaveFileTest, ExtraFormatBytesFollowTheFormatBlock) {
    Write("w.wav", Riff(Chunk("fmt ", Fmt(2, 1, 22050, 4) + U16(4) + "\x01\x02\x03\x04") + Chunk("data", "x")));
    ASSERT_EQ(OpenWaveFile("w.wav", &h, &pwfx, &ckRiff), 0);
    EXPECT_EQ(pwfx->wFormatTag, 2);
    EXPECT_EQ(pwfx->nSamplesPerSec, 22050u);
    EXPECT_EQ(pwfx->cbSize, 4);
    // The extra bytes start at 18: 16 bytes of format, then the 2 of cbSize.
    EXPECT_EQ(std::memcmp(reinterpret_cast<BYTE*>(pwfx) + 18, "\x01\x02\x03\x04", 4), 0);
}

// Where the data chunk stands and what lies around it does not matter: the
// samples read back are the chunk's body, in pieces of any size, across the
// reader's buffer boundary, and never more than the chunk holds.
TEST_F(WaveFileTest, ReadsTheDataChunkWhereverItStands) {
    // Odd, so a pad byte follows that must not be read as a sample. In reads of 3000 it takes six
    // full ones, one of 2001 and one of 0.
    const std::string samples = Pattern(20001);
    const std::string fmt = Chunk("fmt ", Fmt(1, 1, 11025, 8));
    const std::string data = Chunk("data", samples);
    struct Case {
        const char* szWhat;
        std::string bytes;
    } cases[] = {
        {"plain", Riff(fmt + data)},
        {"LIST and fact chunks", Riff(Chunk("LIST", "INFOINAM") + fmt + Chunk("fact", U32(20001)) + data)},
        {"data before fmt", Riff(data + fmt)},
        {"odd chunk padded", Riff(fmt + Chunk("junk", "odd") + data)},
        {"fmt longer than 16 bytes", Riff(Chunk("fmt ", Fmt(1, 1, 11025, 8) + U16(0) + "zz") + data)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        Write("w.wav", c.bytes);
        ASSERT_EQ(OpenWaveFile("w.wav", &h, &pwfx, &ckRiff), 0);
        EXPECT_EQ(pwfx->nAvgBytesPerSec, 11025u);
        EXPECT_EQ(pwfx->wBitsPerSample, 8);
        ASSERT_EQ(SeekWaveData(&h, &ckData, &ckRiff), 0);
        EXPECT_EQ(ckData.cksize, 20001u);
        std::string got;
        std::vector<BYTE> buf(3000);
        // Any non-zero value, just to enter the loop.
        UINT cbRead = 1;
        while (cbRead != 0) {
            ASSERT_EQ(ReadWaveData(h, 3000, buf.data(), &ckData, &cbRead), 0);
            got.append(reinterpret_cast<char*>(buf.data()), cbRead);
        }
        EXPECT_EQ(got, samples);
        EXPECT_EQ(ckData.cksize, 0u);
        // Once used up, reads deliver nothing without failing.
        EXPECT_EQ(ReadWaveData(h, 10, buf.data(), &ckData, &cbRead), 0);
        EXPECT_EQ(cbRead, 0u);
        CloseWaveFile(&h, &pwfx);
    }
}

TEST_F(WaveFileTest, MissingDataChunkIsNotFound) {
    Write("w.wav", Riff(Chunk("fmt ", Fmt(1, 1, 11025, 8)) + Chunk("LIST", "INFO")));
    ASSERT_EQ(OpenWaveFile("w.wav", &h, &pwfx, &ckRiff), 0);
    EXPECT_EQ(SeekWaveData(&h, &ckData, &ckRiff), WAVERR_CHUNKNOTFOUND);
}

// A data chunk beyond the RIFF chunk's stated end is not part of the file.
TEST_F(WaveFileTest, SearchStopsAtTheRiffChunksEnd) {
    std::string fmt = Chunk("fmt ", Fmt(1, 1, 11025, 8));
    // The stated size is 4 + 24 = 28, so the RIFF chunk ends at offset 36, exactly where the data
    // chunk begins.
    Write("w.wav", "RIFF" + U32(4 + uint32_t(fmt.size())) + "WAVE" + fmt + Chunk("data", "abcd"));
    ASSERT_EQ(OpenWaveFile("w.wav", &h, &pwfx, &ckRiff), 0);
    EXPECT_EQ(SeekWaveData(&h, &ckData, &ckRiff), WAVERR_CHUNKNOTFOUND);
}

TEST_F(WaveFileTest, TruncatedDataFailsAtTheFilesEnd) {
    // The data chunk claims 100 bytes; the file holds 40 of them.
    std::string fmt = Chunk("fmt ", Fmt(1, 1, 11025, 8));
    // 108 is the data chunk's 8-byte header and its claimed 100 bytes, so the headers agree and
    // only the file is short.
    Write("w.wav", "RIFF" + U32(4 + uint32_t(fmt.size()) + 108) + "WAVE" + fmt + "data" + U32(100) + Pattern(40));
    ASSERT_EQ(OpenWaveFile("w.wav", &h, &pwfx, &ckRiff), 0);
    ASSERT_EQ(SeekWaveData(&h, &ckData, &ckRiff), 0);
    BYTE buf[64];
    UINT cbRead = 0;
    EXPECT_EQ(ReadWaveData(h, 30, buf, &ckData, &cbRead), 0);
    EXPECT_EQ(cbRead, 30u);
    // Only 10 bytes are left in the file; they are not delivered as a short read, the whole
    // request fails.
    EXPECT_EQ(ReadWaveData(h, 30, buf, &ckData, &cbRead), WAVERR_TRUNCATED);
    EXPECT_EQ(cbRead, 0u);
    EXPECT_EQ(ckData.cksize, 40u);  // lowered by what the failed read wanted
}

TEST_F(WaveFileTest, CloseTwiceDoesNothing) {
    Write("w.wav", Riff(Chunk("fmt ", Fmt(1, 1, 11025, 8)) + Chunk("data", "ab")));
    size_t nFds = OpenFds();
    ASSERT_EQ(OpenWaveFile("w.wav", &h, &pwfx, &ckRiff), 0);
    EXPECT_EQ(CloseWaveFile(&h, &pwfx), 0);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(pwfx, nullptr);
    // Both pointers are null by now, and that counts as success.
    EXPECT_EQ(CloseWaveFile(&h, &pwfx), 0);
    EXPECT_EQ(OpenFds(), nFds);
}

}  // namespace
