// Glyph lookup for the syllables the default face draws itself and for
// those it has no shape for, which are borrowed from the next Korean face:
// the first drawing of each (rendered and cached), and a line drawn again
// (cached). Each cold case uses a size of its own so that no other case has
// warmed its glyphs.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/cp949.h"
#include "platform/gdi.h"
#include "platform/gdifont.h"

using namespace gdi;

namespace {

LOGFONT DotumFont(LONG lfHeight) {
    LOGFONT lf{};
    lf.lfHeight = lfHeight;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = HANGEUL_CHARSET;
    lf.lfQuality = DRAFT_QUALITY;
    std::strcpy(lf.lfFaceName, "\xB5\xB8\xBF\xF2");  // "돋움"
    return lf;
}

// The code page's Hangul syllables: the common set (rows 0xB0..0xC8) or
// the extended ones, each as its two bytes.
std::vector<std::string> Syllables(bool bCommon) {
    std::vector<std::string> out;
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int trail = 0x41; trail <= 0xFE; ++trail) {
            const std::string b{char(lead), char(trail)};
            const std::u32string u = Cp949ToUtf32(b);
            if (u.size() != 1 || u[0] < 0xAC00 || u[0] > 0xD7A3) continue;
            if ((lead >= 0xB0 && lead <= 0xC8 && trail >= 0xA1) == bCommon) out.push_back(b);
        }
    return out;
}

struct Canvas {
    Bitmap bmp;
    DC dc;
    Canvas() {
        bmp.nWidth = 640;
        bmp.nHeight = 20;
        bmp.pixels.assign(640 * 20, 0xFFFFFF);
        dc.hBitmap = &bmp;
        dc.nBkMode = TRANSPARENT;
    }
    // A case that drew nothing measured nothing.
    void CheckInked(benchmark::State& state) const {
        for (uint32_t p : bmp.pixels)
            if (p != 0xFFFFFF) return;
        state.SkipWithError("nothing was drawn");
    }
};

// Each iteration draws a syllable never drawn before at this size.
void BM_FirstDrawOfSyllable(benchmark::State& state) {
    const bool bCommon = state.range(0) == 1;
    const std::vector<std::string> chars = Syllables(bCommon);
    const LOGFONT lf = DotumFont(bCommon ? -17 : -18);
    HFONT f = CreateFontIndirect(&lf);
    Canvas c;
    SelectObject(&c.dc, f);
    size_t i = 0;
    for (auto _ : state) {
        if (i == chars.size()) {
            state.SkipWithError("ran out of syllables not yet drawn");
            break;
        }
        TextOut(&c.dc, 0, 0, chars[i++].c_str(), 2);
        benchmark::ClobberMemory();
    }
    c.CheckInked(state);
    state.SetLabel(bCommon ? "the face's own" : "borrowed");
    DeleteObject(f);
}
BENCHMARK(BM_FirstDrawOfSyllable)->Arg(1)->Iterations(2000);
BENCHMARK(BM_FirstDrawOfSyllable)->Arg(0)->Iterations(2000);

// A line of 40 syllables whose glyphs are all cached.
void BM_CachedLine(benchmark::State& state) {
    const bool bCommon = state.range(0) == 1;
    const std::vector<std::string> chars = Syllables(bCommon);
    std::string line;
    for (size_t i = 0; i < 40; ++i) line += chars[i * 37 % chars.size()];
    const LOGFONT lf = DotumFont(-15);
    HFONT f = CreateFontIndirect(&lf);
    Canvas c;
    SelectObject(&c.dc, f);
    TextOut(&c.dc, 0, 0, line.c_str(), int(line.size()));
    for (auto _ : state) {
        TextOut(&c.dc, 0, 0, line.c_str(), int(line.size()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 40);
    c.CheckInked(state);
    state.SetLabel(bCommon ? "the face's own" : "borrowed");
    DeleteObject(f);
}
BENCHMARK(BM_CachedLine)->Arg(1)->Arg(0);

}  // namespace
