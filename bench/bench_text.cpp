// Text output as the game drives it: every line of the text box, every frame,
// creates a font, selects it, draws the line and deletes the font again.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/gdifont.h"

using namespace gdi;

namespace {

LOGFONT TextFont() {
    LOGFONT lf{};
    lf.lfHeight = -15;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = HANGEUL_CHARSET;
    lf.lfOutPrecision = OUT_STROKE_PRECIS;
    lf.lfClipPrecision = CLIP_STROKE_PRECIS;
    lf.lfQuality = DRAFT_QUALITY;
    lf.lfPitchAndFamily = FF_MODERN | VARIABLE_PITCH;
    std::strcpy(lf.lfFaceName, "\xB5\xB8\xBF\xF2");  // "돋움"
    return lf;
}

// n different Hangul syllables in code page 949, starting at the nth one.
std::string KoreanLine(int n, int first) {
    std::string s;
    for (int i = first; i < first + n; ++i) {
        s += char(0xB0 + (i / 94) % 25);
        s += char(0xA1 + i % 94);
    }
    return s;
}

// The back buffer: 640 x 480 RGB565.
struct BackBuffer {
    std::vector<uint16_t> pixels = std::vector<uint16_t>(640 * 480, 0xFFFF);
    DC dc;
    BackBuffer() {
        dc.pBits16 = pixels.data();
        dc.nWidth = 640;
        dc.nHeight = 480;
        dc.nPitch = 640;
    }
};

// One line the way the text box draws it: a context lent for the call (a copy
// of the back buffer's), a font created, selected, used and deleted.
void DrawLine(const BackBuffer& b, const LOGFONT& lf, const std::string& line, int nLine) {
    DC dc = b.dc;
    HFONT f = CreateFontIndirect(&lf);
    HGDIOBJ old = SelectObject(&dc, f);
    RECT rc{21, 26 + nLine * 15, 630, 26 + (nLine + 1) * 15};
    DrawText(&dc, line.c_str(), int(line.size()), &rc, DT_SINGLELINE);
    if (old) SelectObject(&dc, old);
    DeleteObject(f);
}

void BM_CreateSelectDeleteFont(benchmark::State& state) {
    BackBuffer b;
    const LOGFONT lf = TextFont();
    for (auto _ : state) {
        DC dc = b.dc;
        HFONT f = CreateFontIndirect(&lf);
        SelectObject(&dc, f);
        DeleteObject(f);
        benchmark::DoNotOptimize(f);
    }
}
BENCHMARK(BM_CreateSelectDeleteFont);

void BM_TextLinePerCall(benchmark::State& state) {
    BackBuffer b;
    const LOGFONT lf = TextFont();
    const std::string line = KoreanLine(int(state.range(0)), 0);
    DrawLine(b, lf, line, 0);  // glyphs rendered once, outside the timing
    for (auto _ : state) {
        DrawLine(b, lf, line, 0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TextLinePerCall)->Arg(1)->Arg(44);

// A full text box: 6 lines of 44 different Korean characters each.
void BM_TextBoxFrame(benchmark::State& state) {
    BackBuffer b;
    const LOGFONT lf = TextFont();
    std::vector<std::string> lines;
    for (int i = 0; i < 6; ++i) lines.push_back(KoreanLine(44, i * 44));
    for (int i = 0; i < 6; ++i) DrawLine(b, lf, lines[i], i);
    for (auto _ : state) {
        for (int i = 0; i < 6; ++i) DrawLine(b, lf, lines[i], i);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 6 * 44);
}
BENCHMARK(BM_TextBoxFrame);

// A choice option: one TextOut per character, as the choice list draws it.
void BM_ChoiceItemPerChar(benchmark::State& state) {
    BackBuffer b;
    const LOGFONT lf = TextFont();
    const std::string line = KoreanLine(20, 300);
    for (auto _ : state) {
        DC dc = b.dc;
        HFONT f = CreateFontIndirect(&lf);
        SelectObject(&dc, f);
        SetBkMode(&dc, TRANSPARENT);
        for (size_t i = 0; i + 1 < line.size(); i += 2)
            TextOut(&dc, 100 + int(i / 2) * 15, 300, &line[i], 2);
        DeleteObject(f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 20);
}
BENCHMARK(BM_ChoiceItemPerChar);

}  // namespace
