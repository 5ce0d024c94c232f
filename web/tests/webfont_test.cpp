// The browser build's font layer, run under Node: a glyph file written here
// is read and drawn from, and damaged ones are refused with the file and
// the byte where they break, never read past their end.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdifont.h"
#include "platform/glyphfile.h"
#include "platform/web/webfont.h"

namespace {

int g_nFailed = 0;
void Check(bool bOk, const std::string& what) {
    std::printf("%s - %s\n", bOk ? "ok" : "FAIL", what.c_str());
    if (!bOk) ++g_nFailed;
}

void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += char(v >> (8 * i));
}
void Put16(std::string& s, uint16_t v) {
    s += char(v);
    s += char(v >> 8);
}

// One draft font of height -15 with 'A' (a 2x3 one-bit glyph) and U+FFFD
// (empty), ascent 12 of a 15-pixel cell.
std::string SmallFile() {
    std::string s(gdi::GLYPH_FILE_MAGIC, sizeof gdi::GLYPH_FILE_MAGIC);
    Put32(s, 1);
    Put32(s, uint32_t(-15));
    Put32(s, 400);
    s += char(0);
    s += char(gdi::DRAFT_QUALITY);
    s += std::string(32, '\0');
    for (int v : {15, 12, 3, 0, 0, 7, 15, 400}) Put32(s, uint32_t(v));
    Put32(s, 2);
    Put32(s, 'A');
    Put16(s, 1);   // left
    Put16(s, 10);  // top
    Put16(s, 2);
    Put16(s, 3);
    Put16(s, 8);  // advance
    s += char(1);
    s += char(0b10011100);  // rows: 10, 01, 11
    Put32(s, 0xFFFD);
    for (int i = 0; i < 5; ++i) Put16(s, 0);
    s += char(1);
    return s;
}

bool Write(const char* szPath, const std::string& data) {
    FILE* fp = std::fopen(szPath, "wb");
    if (!fp) return false;
    bool bOk = std::fwrite(data.data(), 1, data.size(), fp) == data.size();
    return std::fclose(fp) == 0 && bOk;
}

void Reads(const std::string& data, const std::string& what, const char* szExpect) {
    Write("/g.bin", data);
    std::string err;
    const bool bOk = gdi::LoadGlyphFile("/g.bin", err);
    Check(!bOk && err.rfind("/g.bin:", 0) == 0 && err.find(szExpect) != std::string::npos,
          what + " is refused (" + err + ")");
}

}  // namespace

int main() {
    const std::string good = SmallFile();
    Write("/g.bin", good);
    std::string err;
    Check(gdi::LoadGlyphFile("/g.bin", err), "a good file is read " + err);

    // Drawing: the glyph at pen + left, baseline - top; OPAQUE fills the cell.
    gdi::LOGFONT lf{};
    lf.lfHeight = -15;
    lf.lfQuality = gdi::DRAFT_QUALITY;
    gdi::HFONT hFont = gdi::CreateFontIndirect(&lf);
    std::vector<uint16_t> px(40 * 20, 0);
    gdi::DC dc;
    dc.pBits16 = px.data();
    dc.nWidth = 40;
    dc.nHeight = 20;
    dc.nPitch = 40;
    gdi::SelectObject(&dc, hFont);
    gdi::SetTextColor(&dc, RGB(255, 255, 255));
    gdi::SetBkColor(&dc, RGB(0, 0, 255));
    gdi::TextOut(&dc, 3, 2, "A", 1);
    auto at = [&](int x, int y) { return px[size_t(y) * 40 + x]; };
    const uint16_t white = 0xFFFF, blue = gdi::ColorTo565(RGB(0, 0, 255));
    // baseline 2 + 12 = 14, glyph top 14 - 10 = 4, left 3 + 1 = 4
    Check(at(4, 4) == white && at(5, 4) == blue && at(5, 5) == white && at(4, 6) == white && at(5, 6) == white,
          "the glyph's pixels are placed from the pen on the baseline");
    Check(at(3, 2) == blue && at(10, 16) == blue && at(11, 2) == 0 && at(3, 17) == 0,
          "the cell (advance 8 by height 15) is filled in OPAQUE mode");
    gdi::TEXTMETRIC tm{};
    Check(gdi::GetTextMetrics(&dc, &tm) && tm.tmHeight == 15 && tm.tmAscent == 12, "the metrics are the file's");
    gdi::SelectObject(&dc, nullptr);
    gdi::DeleteObject(hFont);

    // Damaged files: cut anywhere, or with a field out of range.
    for (size_t n : {size_t(9), size_t(20), size_t(60), size_t(100), good.size() - 1})
        Reads(good.substr(0, n), "a file cut at byte " + std::to_string(n),
              (":" + std::to_string(n) + ": the file ends early").c_str());
    for (size_t n : {size_t(0), size_t(5)}) Reads(good.substr(0, n), "a file of " + std::to_string(n) + " bytes", ":0: not a glyph file");
    std::string bad = good;
    bad[0] = 'X';
    Reads(bad, "a wrong magic", ":0: not a glyph file");
    bad = good;
    bad[8] = 65;
    Reads(bad, "65 fonts", "bad font count");
    bad = good;
    bad[8 + 4 + 4 + 4 + 2 + 32 + 32] = char(0xFF);  // glyph count low byte ...
    bad[8 + 4 + 4 + 4 + 2 + 32 + 32 + 2] = char(0xFF);  // ... and its third byte: far past the limit
    Reads(bad, "a glyph count past the limit", "bad glyph count");
    const size_t glyph = 8 + 4 + 4 + 4 + 2 + 32 + 32 + 4;
    bad = good;
    bad[glyph + 8] = char(0xFF);  // width 0x0FF + ... -> 2047 > 1024
    bad[glyph + 9] = char(0x07);
    Reads(bad, "a glyph 2047 pixels wide", "bad glyph");
    bad = good;
    bad[glyph + 14] = 3;
    Reads(bad, "a depth of 3 bits", "bad glyph");
    Reads(good + "x", "a byte after the last font", "bytes after the last font");
    Check(!gdi::LoadGlyphFile("/missing.bin", err) && err.find("/missing.bin") != std::string::npos,
          "a missing file is named (" + err + ")");

    std::printf(g_nFailed ? "%d failed\n" : "web font tests passed\n", g_nFailed);
    return g_nFailed ? 1 : 0;
}
