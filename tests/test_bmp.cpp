// The BMP decoder: every header, depth and compression it reads, made here
// byte by byte, with the colours checked exactly; and the files it refuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, uint32_t v) {
    // Bits above the low 16 are dropped, which lets Put32 pass its upper half after a plain shift.
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3;

// What a test file holds; Build lays it out as a writer would.
struct Bmp {
    // The header size selects the layout in Build: 12 is the short core header, 40 the plain one,
    // and larger ones carry the colour masks inside.
    uint32_t hdr = 40;
    // A negative height marks a file whose rows are stored top first; Build writes the sign as it
    // is, and the pixels must be laid out to match.
    int32_t w = 3, h = 2;
    uint16_t bits = 24;
    uint32_t comp = BI_RGB;
    // 0 declares a full table, 256 entries at 8 bits, however many the palette really holds.
    uint32_t clrUsed = 0;
    std::vector<uint32_t> palette;  // 0x00RRGGBB
    // Red, green, blue, alpha; the alpha mask is written only for headers longer than 52 bytes.
    uint32_t masks[4] = {0, 0, 0, 0};
    Bytes pixels;
    int64_t offsetDelta = 0;  // added to the true pixel offset
};

// Assembles the info header, masks and colour table first, because the pixel offset in the file
// header depends on their length. Fields are not checked against each other, so BadCases can
// describe contradictory files.
Bytes Build(const Bmp& m) {
    Bytes h;
    Put32(h, m.hdr);
    // The core header has 16-bit sizes and no fields for compression or colour count.
    if (m.hdr == 12) {
        Put16(h, uint32_t(m.w));
        Put16(h, uint32_t(m.h));
        Put16(h, 1);
        Put16(h, m.bits);
    } else {
        Put32(h, uint32_t(m.w));
        Put32(h, uint32_t(m.h));
        Put16(h, 1);
        Put16(h, m.bits);
        Put32(h, m.comp);
        Put32(h, uint32_t(m.pixels.size()));
        Put32(h, 2835);
        Put32(h, 2835);
        Put32(h, m.clrUsed);
        Put32(h, 0);
        if (m.hdr > 40) {
            for (int i = 0; i < 3; ++i) Put32(h, m.masks[i]);
            if (m.hdr > 52) Put32(h, m.masks[3]);
            // Fills the header up to its declared size with zeros: a 124-byte header has 56 bytes
            // written by now and gets 68 more.
            h.resize(m.hdr, 0);
        } else if (m.comp == BI_BITFIELDS) {
            // With a 40-byte header the masks follow it as 12 extra bytes. They count in h.size(),
            // so the pixel offset moves from 54 to 66.
            for (int i = 0; i < 3; ++i) Put32(h, m.masks[i]);
        }
    }
    for (uint32_t c : m.palette) {
        h.push_back(uint8_t(c));
        h.push_back(uint8_t(c >> 8));
        h.push_back(uint8_t(c >> 16));
        // Colour table entries are 3 bytes long after a core header and 4 after the others.
        if (m.hdr != 12) h.push_back(0);
    }
    // The delta shifts only the offset field, not the pixels: -30 on a plain 24-bit file declares
    // 24 while the pixels still start at 54.
    const uint32_t off = uint32_t(14 + h.size() + m.offsetDelta);
    Bytes f{'B', 'M'};
    Put32(f, uint32_t(14 + h.size() + m.pixels.size()));
    Put32(f, 0);
    Put32(f, off);
    f.insert(f.end(), h.begin(), h.end());
    f.insert(f.end(), m.pixels.begin(), m.pixels.end());
    return f;
}

// The reference picture, top row first: red green blue / white black grey.
constexpr uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, W = 0xFFFFFF, K = 0, Gy = 0x808080;
const std::vector<uint32_t> kRef{R, G, B, W, K, Gy};
const std::vector<uint32_t> kPal{R, G, B, W, K, Gy};  // index i is kRef[i]
const std::vector<uint32_t> kIdx{0, 1, 2, 3, 4, 5};

// Rows of packed values (bits each), bottom row first unless top-down, each
// padded to 32 bits.
Bytes Rows(const std::vector<uint32_t>& v, int w, int h, int bits, bool bTopDown = false) {
    Bytes out;
    for (int r = 0; r < h; ++r) {
        // v is given top row first, so for the usual bottom-up file the rows are taken from the
        // end.
        const int y = bTopDown ? r : h - 1 - r;
        Bytes row;
        uint32_t acc = 0;
        int n = 0;
        for (int x = 0; x < w; ++x) {
            const uint32_t p = v[size_t(y * w + x)];
            if (bits >= 8) {
                for (int i = 0; i < bits / 8; ++i) row.push_back(uint8_t(p >> (8 * i)));
            } else {
                // The leftmost pixel ends up in the highest bits: 4-bit indices 0, 1, 2 become the
                // bytes 0x01 and 0x20. The test for exactly 8 bits works because the depths used
                // here, 1 and 4, divide 8.
                acc = (acc << bits) | p;
                n += bits;
                if (n == 8) row.push_back(uint8_t(acc)), acc = 0, n = 0;
            }
        }
        // A last byte that is not full keeps its pixels in the high bits, with zeros below.
        if (n) row.push_back(uint8_t(acc << (8 - n)));
        while (row.size() % 4) row.push_back(0);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// 24-bit and 32-bit pixels are 0x00RRGGBB stored little-endian (blue
// first); x fills the fourth byte.
std::vector<uint32_t> Bgr(const std::vector<uint32_t>& v, uint32_t x = 0) {
    std::vector<uint32_t> o;
    // The fill byte matters only at 32 bits, since Rows stores just the low three bytes at 24.
    for (uint32_t c : v) o.push_back(c | (x << 24));
    return o;
}

// bm is null when the decoder refused the file, and err then holds the reason.
struct Decoded {
    std::unique_ptr<gdi::Bitmap> bm;
    std::string err;
};

std::vector<uint32_t> Pixels(const gdi::Bitmap& bm) { return {bm.pixels.begin(), bm.pixels.end()}; }

Decoded Decode(const Bytes& f) {
    Decoded d;
    d.bm.reset(gdi::DecodeBitmap(f.data(), f.size(), d.err));
    return d;
}

struct GoodCase {
    const char* name;
    Bmp bmp;
    std::vector<uint32_t> expect;  // top row first
};

// Lists the accepted variants. The variable b is reused, so a case that does not start with a
// fresh Bmp{} inherits the fields of the one before it.
std::vector<GoodCase> GoodCases() {
    std::vector<GoodCase> v;
    // The Bmp is taken by value, so later changes to b do not reach cases already added.
    auto add = [&](const char* name, Bmp b, std::vector<uint32_t> e = kRef) { v.push_back({name, b, e}); };
    Bmp b;

    b = Bmp{};
    b.pixels = Rows(Bgr(kRef), 3, 2, 24);
    add("24-bit", b);
    // The same picture with its rows stored top first must decode to the same pixels.
    b.h = -2;
    b.pixels = Rows(Bgr(kRef), 3, 2, 24, true);
    add("24-bit top-down", b);
    b = Bmp{};
    b.hdr = 124;
    b.pixels = Rows(Bgr(kRef), 3, 2, 24);
    add("24-bit V5 header", b);
    b = Bmp{};
    b.hdr = 12;
    b.pixels = Rows(Bgr(kRef), 3, 2, 24);
    add("24-bit core header", b);

    b = Bmp{};
    b.bits = 32;
    // The fourth byte is set to 0xAA so that a decoder letting it through would not match the
    // expected colours.
    b.pixels = Rows(Bgr(kRef, 0xAA), 3, 2, 32);
    add("32-bit, fourth byte ignored", b);
    b.comp = BI_BITFIELDS;
    b.masks[0] = 0x000000FF, b.masks[1] = 0x0000FF00, b.masks[2] = 0x00FF0000;
    b.pixels = Rows(kRef, 3, 2, 32);
    // kRef is laid out blue first; swapping bytes 0 and 2 of each pixel puts red in the low byte,
    // as the masks above say.
    for (size_t i = 0; i < b.pixels.size(); i += 4) std::swap(b.pixels[i], b.pixels[i + 2]);
    add("32-bit bit fields, red in the low byte", b);
    b = Bmp{};
    b.hdr = 56;
    b.bits = 32;
    b.comp = BI_BITFIELDS;
    // The pixels carry alpha 0x7F, but the expected colours have a zero top byte: alpha is read
    // past, not kept.
    b.masks[0] = 0xFF0000, b.masks[1] = 0xFF00, b.masks[2] = 0xFF, b.masks[3] = 0xFF000000;
    b.pixels = Rows(Bgr(kRef, 0x7F), 3, 2, 32);
    add("32-bit, 56-byte header with alpha mask", b);

    const std::vector<uint32_t> k555{0x7C00, 0x03E0, 0x001F, 0x7FFF, 0, 0x4210};
    // Five-bit grey 16 widens to 132, which is 0x84, rather than to 0x80; 31 still reaches 255.
    const std::vector<uint32_t> kExp555{R, G, B, W, K, 0x848484};
    b = Bmp{};
    b.bits = 16;
    b.pixels = Rows(k555, 3, 2, 16);
    add("16-bit 5-5-5", b, kExp555);
    // The pixels stay as they are; the masks now sit inside the header instead of being implied by
    // the depth.
    b.hdr = 52;
    b.comp = BI_BITFIELDS;
    b.masks[0] = 0x7C00, b.masks[1] = 0x03E0, b.masks[2] = 0x001F;
    add("16-bit bit fields in a 52-byte header", b, kExp555);

    const std::vector<uint32_t> k565{0xF800, 0x07E0, 0x001F, 0xFFFF, 0, 0x8410};
    // Green has six bits here, so 32 of 63 widens to 130 (0x82), while red and blue give 0x84.
    const std::vector<uint32_t> kExp565{R, G, B, W, K, 0x848284};
    b = Bmp{};
    b.bits = 16;
    b.comp = BI_BITFIELDS;
    b.masks[0] = 0xF800, b.masks[1] = 0x07E0, b.masks[2] = 0x001F;
    b.pixels = Rows(k565, 3, 2, 16);
    add("16-bit 5-6-5 bit fields after the header", b, kExp565);
    b.hdr = 108;
    add("16-bit 5-6-5 bit fields in a V4 header", b, kExp565);

    b = Bmp{};
    b.bits = 8;
    b.clrUsed = 6;
    b.palette = kPal;
    b.pixels = Rows(kIdx, 3, 2, 8);
    add("8-bit, short colour table", b);
    b.h = -2;
    b.pixels = Rows(kIdx, 3, 2, 8, true);
    add("8-bit top-down", b);
    b = Bmp{};
    b.hdr = 64;
    b.bits = 8;
    b.clrUsed = 6;
    b.palette = kPal;
    b.pixels = Rows(kIdx, 3, 2, 8);
    add("8-bit OS/2 2.x header", b);
    b = Bmp{};
    // Without a count field the table length follows from the pixel offset: 44 - 14 - 12 leaves 18
    // bytes, six entries of 3.
    b.hdr = 12;
    b.bits = 8;
    b.palette = kPal;
    b.pixels = Rows(kIdx, 3, 2, 8);
    add("8-bit core header, table as long as the offset allows", b);
    b = Bmp{};
    b.w = 2, b.h = 1;
    b.bits = 8;
    b.clrUsed = 2;
    b.palette = {R, G};
    // Index 1 is green; index 200 is beyond the two entries and must give black instead of a read
    // past the table.
    b.pixels = Rows({1, 200}, 2, 1, 8);
    add("8-bit index past the table is black", b, {G, K});

    b = Bmp{};
    b.bits = 4;
    b.clrUsed = 6;
    b.palette = kPal;
    b.pixels = Rows(kIdx, 3, 2, 4);
    add("4-bit", b);
    b = Bmp{};
    b.w = 9, b.h = 1;
    b.bits = 1;
    b.palette = {K, W};
    // The first eight pixels pack into 0xB2; the ninth needs a second byte, 0x80.
    b.pixels = Rows({1, 0, 1, 1, 0, 0, 1, 0, 1}, 9, 1, 1);
    add("1-bit across a byte boundary", b, {W, K, W, W, K, K, W, K, W});

    // Run-length data, bottom row first.
    b = Bmp{};
    b.bits = 8;
    b.comp = BI_RLE8;
    b.clrUsed = 6;
    b.palette = kPal;
    // The literal run of 3 is followed by a padding byte to reach an even length. It fills the
    // bottom row with indices 3, 4, 5; three runs of one pixel then fill the top row.
    b.pixels = {0, 3, 3, 4, 5, 0, /*EOL*/ 0, 0, 1, 0, 1, 1, 1, 2, /*EOB*/ 0, 1};
    add("RLE8 literal and repeated runs", b);
    // The step moves one right and one up, so a single blue pixel lands in the middle of the top
    // row and the other five stay red, index 0.
    b.pixels = {0, 2, 1, 1, /*at x 1 of the top row*/ 1, 2, 0, 1};
    add("RLE8 position step; pixels not written keep index 0", b, {R, B, R, R, R, R});
    // The run of 255 keeps 3 pixels and the literal run of 5 keeps its first 3. Further line ends
    // move above the picture, where the last run has nothing to write to.
    b.pixels = {255, 1, 0, 0, 0, 5, 3, 4, 5, 3, 4, 0, 0, 0, 0, 0, 0, 0, 1, 2};
    add("RLE8 runs past the row and rows past the top are dropped", b, {W, K, Gy, G, G, G});
    b.pixels = {2, 3, 1, 5, 0, 0};
    add("RLE8 data ending between steps without an end mark", b, {R, R, R, W, W, Gy});
    b = Bmp{};
    b.bits = 4;
    b.comp = BI_RLE4;
    b.clrUsed = 6;
    b.palette = kPal;
    b.pixels = {0, 3, 0x34, 0x50, 0, 0, 0, 3, 0x01, 0x20, 0, 1};
    add("RLE4 literal runs", b);
    // The nibbles take turns starting with the high one: 3, 4, 3 gives white, black, white.
    b.pixels = {3, 0x34, 0, 0, 0, 3, 0x01, 0x20, 0, 1};
    add("RLE4 repeated run alternates two indices", b, {R, G, B, W, K, W});
    return v;
}

TEST(Bmp, DecodesEveryVariantInItsTrueColours) {
    for (const GoodCase& c : GoodCases()) {
        SCOPED_TRACE(c.name);
        Decoded d = Decode(Build(c.bmp));
        ASSERT_NE(d.bm, nullptr) << d.err;
        EXPECT_EQ(d.err, "");
        EXPECT_EQ(d.bm->nWidth, c.bmp.w);
        // A top-down file reports a positive height once decoded.
        EXPECT_EQ(d.bm->nHeight, std::abs(c.bmp.h));
        EXPECT_EQ(Pixels(*d.bm), c.expect);
    }
}

TEST(Bmp, EveryTruncationIsRefusedOrDecodedSafely) {
    // Cut at every length: never a crash or a read past the data (the
    // sanitizer builds check that); a file cut inside its pixel rows or
    // headers is refused with a reason.
    for (const GoodCase& c : GoodCases()) {
        SCOPED_TRACE(c.name);
        const Bytes f = Build(c.bmp);
        for (size_t n = 0; n < f.size(); ++n) {
            // Each cut is copied into a vector of its own, so a read past the cut leaves that
            // allocation and the sanitizer can see it.
            Bytes cut(f.begin(), f.begin() + long(n));
            Decoded d = Decode(cut);
            if (!d.bm) {
                EXPECT_NE(d.err, "") << n;
            }
            // Cuts inside the pixel data may go either way: missing row padding, or run-length
            // data that stops between two steps, still decodes.
            if (n < f.size() - c.bmp.pixels.size()) {
                EXPECT_EQ(d.bm, nullptr) << "cut before the pixel data at " << n;
            }
        }
    }
}

TEST(Bmp, LastRowMayLackItsPadding) {
    Bmp b;
    b.pixels = Rows(Bgr(kRef), 3, 2, 24);
    Bytes f = Build(b);
    f.resize(f.size() - 3);  // the top row's 3 padding bytes
    Decoded d = Decode(f);
    ASSERT_NE(d.bm, nullptr) << d.err;
    EXPECT_EQ(Pixels(*d.bm), kRef);
    // One byte less cuts into the last pixel itself, and that must be refused.
    f.pop_back();
    d = Decode(f);
    EXPECT_EQ(d.bm, nullptr);
    EXPECT_NE(d.err.find("pixel data truncated"), std::string::npos) << d.err;
}

// Rows are read word by word where the file goes on past a pixel: a file
// that ends with the last pixel's last byte, held in a buffer of exactly its
// size, is read to that byte and no further (the address sanitizer build
// would see a byte more).
TEST(Bmp, RowsAreReadUpToTheFilesLastByte) {
    for (int bits : {24, 32})
        for (int w = 1; w <= 9; ++w) {
            SCOPED_TRACE(testing::Message() << bits << " bits, width " << w);
            std::vector<uint32_t> want;
            // The multiplier changes all three colour bytes from pixel to pixel, so a pixel read
            // at the wrong position does not match.
            for (int i = 0; i < w * 3; ++i) want.push_back(uint32_t(i * 0x0B1D37 + 0x102030) & 0xFFFFFF);
            Bmp b;
            b.w = w, b.h = 3, b.bits = uint16_t(bits);
            b.pixels = Rows(want, w, 3, bits);
            Bytes f = Build(b);
            // Width 1 at 24 bits has 3 bytes and 1 of padding; the outer % 4 turns 4 into 0 for
            // rows that need none, as at width 4.
            f.resize(f.size() - size_t((4 - w * bits / 8 % 4) % 4));  // the top row's padding
            std::unique_ptr<uint8_t[]> exact(new uint8_t[f.size()]);
            std::memcpy(exact.get(), f.data(), f.size());
            std::string err;
            std::unique_ptr<gdi::Bitmap> bm(gdi::DecodeBitmap(exact.get(), f.size(), err));
            ASSERT_NE(bm, nullptr) << err;
            EXPECT_EQ(Pixels(*bm), want);
        }
}

// Run-length decoding as plainly as it can be written: every pixel index 0
// first, then each step writes what it says. Null when the data ends inside
// a step.
std::unique_ptr<std::vector<uint32_t>> PlainRle(const Bytes& d, int w, int h, bool b4,
                                                const std::vector<uint32_t>& pal) {
    auto px = std::make_unique<std::vector<uint32_t>>(size_t(w) * size_t(h), pal[0]);
    auto put = [&](int64_t x, int64_t y, unsigned idx) {
        // y counts from the bottom row, as the data does, while the result is stored top row
        // first. Writes outside the picture are dropped.
        if (x < w && y < h) (*px)[size_t(h - 1 - y) * size_t(w) + size_t(x)] = pal[idx];
    };
    size_t i = 0;
    int64_t x = 0, y = 0;
    // One leftover byte is no step and ends the loop quietly. Once y is above the top row the rest
    // is not looked at, so a cut step there is no error.
    while (i + 2 <= d.size() && y < h) {
        const unsigned n = d[i], v = d[i + 1];
        i += 2;
        if (n > 0) {
            // x moves on even when put drops the pixel, so later steps on this line start where
            // the data says.
            for (unsigned k = 0; k < n; ++k, ++x) put(x, y, b4 ? ((k & 1) ? v & 0x0F : v >> 4) : v);
        } else if (v == 0) {
            x = 0, ++y;
        } else if (v == 1) {
            break;
        } else if (v == 2) {
            if (i + 2 > d.size()) return nullptr;
            x += d[i], y += d[i + 1];
            i += 2;
        } else {
            // Five 4-bit indices take 3 bytes and are stored as 4, because literal data is padded
            // to an even length.
            const size_t nBytes = b4 ? (v + 1) / 2 : v;
            // The padding byte must be present too; BadCases expects the same refusal from the
            // decoder.
            if (i + ((nBytes + 1) & ~size_t(1)) > d.size()) return nullptr;
            for (unsigned k = 0; k < v; ++k, ++x)
                put(x, y, b4 ? ((k & 1) ? d[i + k / 2] & 0x0F : d[i + k / 2] >> 4) : d[i + k]);
            i += (nBytes + 1) & ~size_t(1);
        }
    }
    return px;
}

// Random run-length pictures full of gaps (position steps, early ends of line
// and of the picture, data that just stops) decode exactly as the plain
// decoder does: every pixel a step skips has colour index 0, which is not
// black here, and no pixel is left as the memory came.
TEST(Bmp, RunLengthPicturesWithGapsDecodeAsThePlainRule) {
    // The fixed seed repeats the same pictures on each run, so a case number in a failure can be
    // found again.
    uint32_t seed = 2024;
    auto next = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        // The lowest bits of such a generator repeat after very few steps, so they are shifted
        // out.
        return (seed >> 8) % n;
    };
    for (bool b4 : {false, true})
        for (int nCase = 0; nCase < 400; ++nCase) {
            const int w = 1 + int(next(24)), h = 1 + int(next(6));
            Bmp b;
            b.w = w, b.h = h;
            b.bits = b4 ? 4 : 8;
            b.comp = b4 ? BI_RLE4 : BI_RLE8;
            // The table is full because clrUsed stays 0. Entry 0 is 0x414345, so a skipped pixel
            // differs from zeroed memory.
            for (uint32_t i = 0; i < (b4 ? 16u : 256u); ++i) b.palette.push_back((0x10305 * (i + 1) + 0x404040) & 0xFFFFFF);
            const int nSteps = int(next(12));
            for (int k = 0; k < nSteps; ++k) {
                switch (next(6)) {
                case 0:
                case 1:  // a run of one index, now and then past the row's end
                    b.pixels.push_back(uint8_t(1 + next(uint32_t(w) + 4)));
                    b.pixels.push_back(uint8_t(next(256)));
                    break;
                case 2: {  // a literal run of 3 or more, odd lengths too
                    // Lengths 0, 1 and 2 after a zero byte mean end of line, end of picture and
                    // position step, so a literal run starts at 3.
                    const unsigned v = 3 + next(uint32_t(w) + 2);
                    b.pixels.push_back(0);
                    b.pixels.push_back(uint8_t(v));
                    const unsigned nBytes = b4 ? (v + 1) / 2 : v;
                    for (unsigned j = 0; j < ((nBytes + 1) & ~1u); ++j) b.pixels.push_back(uint8_t(next(256)));
                    break;
                }
                case 3:  // end of line
                    b.pixels.push_back(0);
                    b.pixels.push_back(0);
                    break;
                case 4:  // a position step, sometimes off the picture
                    b.pixels.push_back(0);
                    b.pixels.push_back(2);
                    b.pixels.push_back(uint8_t(next(uint32_t(w) + 3)));
                    b.pixels.push_back(uint8_t(next(3)));
                    break;
                default:
                    // Kept rare, since the steps that follow an end mark are not decoded.
                    if (next(4) == 0) {  // end of the picture
                        b.pixels.push_back(0);
                        b.pixels.push_back(1);
                    }
                }
            }
            // One picture in eight loses 1 to 3 bytes at its end, which may fall inside a step;
            // the minimum keeps an empty one empty.
            if (next(8) == 0) b.pixels.resize(b.pixels.size() - std::min<size_t>(b.pixels.size(), 1 + next(3)));
            SCOPED_TRACE(testing::Message() << (b4 ? "RLE4" : "RLE8") << " case " << nCase << ", " << w << " x "
                                            << h << ", " << b.pixels.size() << " bytes of data");
            const auto want = PlainRle(b.pixels, w, h, b4, b.palette);
            Decoded d = Decode(Build(b));
            // The plain decoder decides whether a cut matters: where it gives up, the real one has
            // to refuse with the matching message.
            if (!want) {
                EXPECT_EQ(d.bm, nullptr);
                EXPECT_NE(d.err.find("run-length data ends inside"), std::string::npos) << d.err;
                continue;
            }
            ASSERT_NE(d.bm, nullptr) << d.err;
            EXPECT_EQ(Pixels(*d.bm), *want);
        }
}

struct BadCase {
    const char* name;
    Bytes file;
    const char* why;  // part of the message
};

std::vector<BadCase> BadCases() {
    std::vector<BadCase> v;
    // Each case starts from a valid file and spoils one thing, so the message can be tied to that
    // fault.
    auto base24 = [] {
        Bmp b;
        b.pixels = Rows(Bgr(kRef), 3, 2, 24);
        return b;
    };
    auto add = [&](const char* name, Bmp b, const char* why) { v.push_back({name, Build(b), why}); };
    Bmp b = base24();

    Bytes f = Build(b);
    f[1] = 'X';
    v.push_back({"no signature", f, "no \"BM\""});
    // f still has the spoiled signature here, so this also shows that the length is checked before
    // the signature.
    v.push_back({"too short", Bytes(f.begin(), f.begin() + 10), "too short"});
    f = Build(b);
    // 30 bytes are the file header and 16 bytes of the 40-byte header.
    v.push_back({"header cut", Bytes(f.begin(), f.begin() + 30), "ends inside its 40-byte"});
    f = Build(b);
    // Byte 14 is the low byte of the header size, right behind the file header.
    f[14] = 20;
    v.push_back({"header size 20", f, "unknown bitmap header size 20"});

    b = base24(), b.bits = 2;
    add("2 bits per pixel", b, "unsupported bit count 2");
    b = base24(), b.w = 0;
    add("width 0", b, "width 0 is not positive");
    b = base24(), b.w = -3;
    add("negative width", b, "width -3");
    b = base24(), b.h = 0;
    add("height 0", b, "height 0");
    // INT32_MIN has no positive counterpart in 32 bits, so it must be refused before the sign is
    // taken off.
    b = base24(), b.h = INT32_MIN;
    add("height INT_MIN", b, "height -2147483648");
    b = base24(), b.w = INT32_MAX, b.h = INT32_MAX;
    add("absurd size", b, "larger than allowed");
    // 4097 x 4097 is 16,785,409 pixels, just above 4096 x 4096; the negative height shows that
    // top-down files are measured the same way.
    b = base24(), b.w = 4097, b.h = -4097;
    add("too many pixels", b, "larger than allowed");
    b = base24(), b.w = 16385, b.h = 1;
    add("too wide", b, "larger than allowed");
    // 16,777,216 pixels at width 16384 pass the size check, so the refusal comes from the missing
    // data. With the two cases above this brackets both limits.
    b = base24(), b.w = 16384, b.h = 1024;
    add("large but truncated", b, "pixel data truncated");

    // 54 - 30 = 24 points into the 40-byte info header.
    b = base24(), b.offsetDelta = -30;
    add("offset inside the headers", b, "lies inside the headers");
    b = base24(), b.offsetDelta = 1000;
    add("offset past the end", b, "past the end of the file");

    Bmp p;
    p.bits = 8, p.palette = kPal, p.pixels = Rows(kIdx, 3, 2, 8);
    b = p, b.clrUsed = 300;
    add("colour table longer than 256", b, "longer than 256");
    b = p, b.clrUsed = 0;  // 256 entries declared, 6 present
    add("colour table past the offset", b, "runs past the pixel data offset");
    // The offset is 14 + 12 = 26, directly behind the header, which leaves room for no entries.
    b = p, b.hdr = 12, b.palette = {};
    add("core header without a table", b, "no colour table");

    Bmp m;
    m.bits = 16, m.comp = BI_BITFIELDS, m.pixels = Rows({1, 2, 3, 4, 5, 6}, 3, 2, 16);
    // Each row has one fault. 0xF800 and 0x0FE0 share bit 11; with 0xF00F blue is reduced to
    // 0x0010 so that the gap is not joined by an overlap.
    const uint32_t masks[][3] = {{0, 0x07E0, 0x001F}, {0xF800, 0x0FE0, 0x001F},
                                 {0xF00F, 0x07E0, 0x0010}, {0x1F0000, 0x07E0, 0x001F}};
    const char* whys[] = {"one non-empty run", "overlap", "one non-empty run", "reach past 16 bits"};
    const char* names[] = {"zero mask", "overlapping masks", "mask with a gap", "mask past 16 bits"};
    for (int i = 0; i < 4; ++i) {
        b = m;
        std::copy(masks[i], masks[i] + 3, b.masks);
        add(names[i], b, whys[i]);
    }
    b = m, b.masks[0] = 0xF800, b.masks[1] = 0x7E0, b.masks[2] = 0x1F;
    f = Build(b);
    // 60 bytes end 6 bytes into the 12 bytes of masks that start at 54.
    v.push_back({"masks cut", Bytes(f.begin(), f.begin() + 60), "ends inside its colour masks"});
    b = base24(), b.comp = BI_BITFIELDS;
    add("bit fields at 24 bits", b, "bit fields with 24 bits");

    Bmp r;
    r.bits = 8, r.comp = BI_RLE8, r.clrUsed = 6, r.palette = kPal;
    // The run announces five indices and the data holds two.
    b = r, b.pixels = {0, 5, 1, 2};
    add("RLE literal run cut", b, "inside a literal run");
    b = r, b.pixels = {0, 5, 1, 2, 3, 4, 5};  // the padding byte is missing
    add("RLE literal run without its padding", b, "inside a literal run");
    // A position step needs two bytes, one for x and one for y, and only the first is there.
    b = r, b.pixels = {0, 2, 1};
    add("RLE position step cut", b, "inside a position step");
    b = r, b.h = -2, b.pixels = {0, 1};
    add("RLE top-down", b, "top-down");
    b = r, b.bits = 4, b.pixels = {0, 1};
    add("RLE8 at 4 bits", b, "RLE8 compression with 4 bits");
    b = base24(), b.comp = 4;
    add("JPEG", b, "JPEG");
    // In the 64-byte OS/2 header the value 3 means Huffman, while other headers use it for bit
    // fields.
    b = base24(), b.hdr = 64, b.comp = 3;
    add("OS/2 Huffman", b, "Huffman");
    b = base24(), b.comp = 9;
    add("unknown compression", b, "unknown compression 9");
    return v;
}

TEST(Bmp, RefusesMalformedFilesWithAReason) {
    for (const BadCase& c : BadCases()) {
        SCOPED_TRACE(c.name);
        Decoded d = Decode(c.file);
        EXPECT_EQ(d.bm, nullptr);
        // Matching a part of the message shows that the file was refused for the intended reason
        // and not for another fault.
        EXPECT_NE(d.err.find(c.why), std::string::npos) << d.err;
    }
}

TEST(Bmp, LoadBitmapFile) {
    char szDir[] = "/tmp/morivel-bmp-XXXXXX";
    ASSERT_NE(mkdtemp(szDir), nullptr);
    const std::string sPath = std::string(szDir) + "/a.bmp";
    Bmp b;
    b.pixels = Rows(Bgr(kRef), 3, 2, 24);
    const Bytes f = Build(b);
    FILE* fp = std::fopen(sPath.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    std::fwrite(f.data(), 1, f.size(), fp);
    std::fclose(fp);

    std::string err;
    std::unique_ptr<gdi::Bitmap> bm(gdi::LoadBitmapFile(sPath.c_str(), err));
    ASSERT_NE(bm, nullptr) << err;
    EXPECT_EQ(Pixels(*bm), kRef);
    // reset frees the first picture and takes the null result of the failed load.
    bm.reset(gdi::LoadBitmapFile((std::string(szDir) + "/missing.bmp").c_str(), err));
    EXPECT_EQ(bm, nullptr);
    EXPECT_NE(err.find("cannot open"), std::string::npos) << err;
    // The file goes first, because rmdir removes only an empty directory.
    std::remove(sPath.c_str());
    rmdir(szDir);
}

}  // namespace
