// The browser build's font layer and text encoding, run under Node: a
// glyph file written here is read and drawn from, and damaged ones are
// refused with the file and the byte where they break, never read past
// their end; text is encoded to code page 949 as the desktop's iconv does,
// though the browser's C library has no encoder for it.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cp949.h"
#include "platform/gdifont.h"
#include "glyph_fixture.h"
#include "platform/glyphfile.h"
#include "platform/web/webfont.h"

namespace {

int g_nFailed = 0;
void Check(bool bOk, const std::string& what) {
    std::printf("%s - %s\n", bOk ? "ok" : "FAIL", what.c_str());
    if (!bOk) ++g_nFailed;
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
    const std::string good = glyphs::SmallFile();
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

    // A damaged file (the reader's own tests have every kind) is named with
    // the byte where it breaks, and the fonts read before stay.
    Reads(good.substr(0, 60), "a file cut at byte 60", ":60: the file ends early");
    Reads(good + "x", "a byte after the last font", (":" + std::to_string(good.size()) + ": bytes after the last font").c_str());
    hFont = gdi::CreateFontIndirect(&lf);
    gdi::SelectObject(&dc, hFont);
    Check(gdi::GetTextMetrics(&dc, &tm) && tm.tmHeight == 15, "the fonts read before a damaged file stay");
    gdi::SelectObject(&dc, nullptr);
    gdi::DeleteObject(hFont);
    Check(!gdi::LoadGlyphFile("/missing.bin", err) && err.find("/missing.bin") != std::string::npos,
          "a missing file is named (" + err + ")");

    // UTF-8 to code page 949: the bytes the desktop's iconv gives (Hangul of
    // the old standard and of the extension, ASCII), '?' and false for what
    // has no form or is no UTF-8.
    struct Encoded {
        const char* szWhat;
        const char* szUtf8;
        const char* szCp949;
        bool bOk;
    };
    const Encoded encoded[] = {
        {"a Korean file name", "장면.bmp", "\xc0\xe5\xb8\xe9.bmp", true},
        {"a box's caption", "에러 발생", "\xbf\xa1\xb7\xaf \xb9\xdf\xbb\xfd", true},
        {"the first and last Hangul, and one of the extension", "가힣똠", "\xb0\xa1\xc6\x52\x8c\x63", true},
        {"nothing", "", "", true},
        {"a character without a form", "a😀b", "a?b", false},
        {"a byte that is no UTF-8", "a\xff" "b", "a?b", false},
    };
    for (const Encoded& e : encoded) {
        std::string out;
        const bool bOk = Utf8ToCp949(e.szUtf8, out);
        Check(bOk == e.bOk && out == e.szCp949, std::string(e.szWhat) + " is encoded to code page 949");
    }

    std::printf(g_nFailed ? "%d failed\n" : "web font tests passed\n", g_nFailed);
    return g_nFailed ? 1 : 0;
}
