// Drawing the player's screens and marks: see Overlay.h. The screens dim
// the frame below them and write in the game's face through gdi, so the
// story's own Korean text looks as it does in its text box.
#include "player/Overlay.h"

#include <algorithm>
#include <cstring>

#include "common/Global.h"
#include "platform/cp949.h"
#include "platform/ddraw.h"
#include "platform/device.h"
#include "platform/gdi.h"
#include "player/History.h"
#include "player/Saves.h"

namespace {

constexpr int W = dev::SCREEN_WIDTH, H = dev::SCREEN_HEIGHT;

// The copy the overlays are drawn on: made at the first present that needs
// it, kept for the process (a device may hold the pixels it was shown).
std::vector<uint16_t> g_canvas;
// The layer's callbacks: from BeginOverlay to EndOverlay.
bool (*g_pfnShowing)() = nullptr;
void (*g_pfnPaint)(uint16_t*) = nullptr;

const COLORREF WHITE = RGB(255, 255, 255), GREY = RGB(170, 170, 170), YELLOW = RGB(255, 220, 90),
               DARK = RGB(20, 24, 40), SELECT = RGB(50, 70, 130), BLACK = RGB(0, 0, 0);

// Runs as the present hook. With nothing to show it hands back the caller's frame and leaves the
// pitch alone; otherwise it paints on a copy, so the overlay never ends up in the game's own
// picture.
const uint16_t* Present(const uint16_t* pPixels, int nPitch, int* pnPitch) {
    if (!g_pfnShowing || !g_pfnShowing()) return pPixels;
    g_canvas.resize(size_t(W) * H);
    // The source pitch counts pixels, not bytes, and may be wider than the screen; the copy is
    // packed to W pixels a row.
    for (int y = 0; y < H; ++y)
        std::memcpy(g_canvas.data() + size_t(y) * W, pPixels + size_t(y) * size_t(nPitch), size_t(W) * 2);
    g_pfnPaint(g_canvas.data());
    *pnPitch = W;
    return g_canvas.data();
}

RECT Clip(RECT r) {
    return RECT{std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0), std::min<LONG>(r.right, W),
                std::min<LONG>(r.bottom, H)};
}

// Darkens a box, keeping nKeep/256 of each channel.
void Shade(uint16_t* p, RECT rc, int nKeep) {
    rc = Clip(rc);
    for (LONG y = rc.top; y < rc.bottom; ++y)
        for (LONG x = rc.left; x < rc.right; ++x) {
            uint16_t& v = p[size_t(y) * W + size_t(x)];
            // The channels have 5, 6 and 5 bits and are scaled separately, so none spills into its
            // neighbour. With nKeep at 36, a full red of 31 becomes 31 * 36 / 256 = 4.
            const int r = ((v >> 11) * nKeep) >> 8, g = (((v >> 5) & 0x3F) * nKeep) >> 8, b = ((v & 0x1F) * nKeep) >> 8;
            v = uint16_t(r << 11 | g << 5 | b);
        }
}

void Fill(uint16_t* p, RECT rc, COLORREF c) {
    rc = Clip(rc);
    const uint16_t v = gdi::ColorTo565(c);
    for (LONG y = rc.top; y < rc.bottom; ++y)
        std::fill(p + size_t(y) * W + size_t(rc.left), p + size_t(y) * W + size_t(rc.right), v);
}

// The lower limits here and in CellWidth keep rows apart and the column divisions away from zero,
// even if the game's character size is 0.
int LineHeight() { return std::max(nCharHeight, 12); }
int CellWidth() { return std::max(nCharWidth, 6); }

// Story text (CP949) with its cell's top-left at (x, y), clipped to rc.
void Text949(uint16_t* p, int x, int y, const std::string& s, COLORREF c, RECT rc = {0, 0, W, H}) {
    if (s.empty()) return;
    // The drawing context works directly on the canvas pixels, so nothing has to be copied back.
    // The font selected into it is restored before it goes out of scope.
    gdi::DC dc;
    dc.pBits16 = p;
    dc.nWidth = W;
    dc.nHeight = H;
    dc.nPitch = W;
    SelectTextFont(&dc);
    gdi::SetBkMode(&dc, gdi::TRANSPARENT);
    gdi::SetTextColor(&dc, c);
    gdi::ExtTextOut(&dc, x, y, gdi::ETO_CLIPPED, &rc, s.data(), int(s.size()));
    RestoreTextFont(&dc);
}

// The layer's own words (UTF-8).
void Text(uint16_t* p, int x, int y, const std::string& sUtf8, COLORREF c, RECT rc = {0, 0, W, H}) {
    std::string s;
    // The whole string is tried first; only if that fails is it converted one character at a time,
    // with the length of each read from its first byte.
    if (!Utf8ToCp949(sUtf8, s)) {
        // A character the code page lacks: the rest is shown without it.
        s.clear();
        std::string one;
        for (size_t i = 0; i < sUtf8.size();) {
            size_t n = 1;
            const unsigned char b = static_cast<unsigned char>(sUtf8[i]);
            if (b >= 0xF0) n = 4;
            else if (b >= 0xE0) n = 3;
            else if (b >= 0xC0) n = 2;
            if (Utf8ToCp949(sUtf8.substr(i, n), one)) s += one;
            i += n;
        }
    }
    Text949(p, x, y, s, c, rc);
}

// Text with a dark shadow, readable over any picture.
void MarkText(uint16_t* p, int x, int y, const std::string& sUtf8, COLORREF c) {
    // The shadow goes first, one pixel right and down, so that the text covers it.
    Text(p, x + 1, y + 1, sUtf8, BLACK);
    Text(p, x, y, sUtf8, c);
}

// Counts characters by skipping UTF-8 continuation bytes (10xxxxxx): a Korean syllable of three
// bytes counts as one.
int Chars(const std::string& sUtf8) {
    int n = 0;
    for (unsigned char b : sUtf8)
        if ((b & 0xC0) != 0x80) ++n;
    return n;
}

// Lines of at most nColumns characters of UTF-8 text.
std::vector<std::string> WrapUtf8(const std::string& s, int nColumns, size_t nMaxLines) {
    std::vector<std::string> out(1);
    int n = 0;
    // Runs until one line too many has been started, which the resize below cuts off again. Text
    // past nMaxLines is lost without a sign, and empty text gives one empty line.
    for (size_t i = 0; i < s.size() && out.size() <= nMaxLines;) {
        size_t cb = 1;
        const unsigned char b = static_cast<unsigned char>(s[i]);
        if (b >= 0xF0) cb = 4;
        else if (b >= 0xE0) cb = 3;
        else if (b >= 0xC0) cb = 2;
        if (n == nColumns) {
            out.emplace_back();
            n = 0;
        }
        out.back().append(s, i, cb);
        ++n;
        i += cb;
    }
    if (out.size() > nMaxLines) out.resize(nMaxLines);
    return out;
}

// A screen's ground: the frame dimmed far down, a band for its title and
// one for its keys (or, while one shows, the layer's passing note).
void Screen(uint16_t* p, const char* szTitle, const char* szHelp, const std::string& sMessage) {
    Shade(p, {0, 0, W, H}, 36);
    Fill(p, {0, 0, W, 22 + LineHeight()}, DARK);
    Fill(p, {0, 22 + LineHeight(), W, 23 + LineHeight()}, GREY);
    Text(p, 24, 12, szTitle, YELLOW);
    Fill(p, {0, H - LineHeight() - 20, W, H}, DARK);
    Text(p, 24, H - LineHeight() - 11, sMessage.empty() ? std::string(szHelp) : sMessage, sMessage.empty() ? GREY : WHITE);
}

}  // namespace

void BeginOverlay(bool (*pfnShowing)(), void (*pfnPaint)(uint16_t* pCanvas)) {
    g_pfnShowing = pfnShowing;
    g_pfnPaint = pfnPaint;
    // The hook is set only when both callbacks are there, which is why Present calls g_pfnPaint
    // without checking it.
    ddraw::SetPresentHook(pfnShowing && pfnPaint ? Present : nullptr);
}

void EndOverlay() {
    // The hook goes first, so that no later present can hand out the canvas again.
    ddraw::SetPresentHook(nullptr);
    // A device still holding the canvas takes its copy now.
    if (dev::Device* d = dev::GetDevice(); d && !g_canvas.empty()) d->FrameGone(g_canvas.data());
    g_pfnShowing = nullptr;
    g_pfnPaint = nullptr;
}

void PaintSettings(uint16_t* p, const SettingsView& v, const std::string& sMessage) {
    Screen(p, "설정", "↑↓ 고르기   ←→ 바꾸기   Enter 켜기·끄기   Esc 닫기", sMessage);
    const int h = LineHeight() + 6;
    int y = 52;
    for (size_t i = 0; i < v.rows.size(); ++i, y += h) {
        if (int(i) == v.nSelected) {
            // The bar starts 3 pixels above the text and is exactly one row step high, so the bars
            // of neighbouring rows meet without overlapping.
            Fill(p, {20, y - 3, 330, y + h - 3}, SELECT);
            Text(p, 24, y, "▶", YELLOW);
        }
        Text(p, 44, y, v.rows[i].sLabel, WHITE);
        Text(p, 214, y, v.rows[i].sValue, int(i) == v.nSelected ? YELLOW : GREY);
    }
    y = 52;
    Text(p, 350, y, "키", YELLOW);
    y += h;
    for (const OverlayRow& k : v.keys) {
        // Keys past this point, close to the bottom band, are left out. At a line height of 16 the
        // limit is 480 - 32 - 16 = 432.
        if (y > H - 2 * LineHeight() - 16) break;
        Text(p, 350, y, k.sLabel, WHITE);
        Text(p, 468, y, k.sValue, GREY);
        y += LineHeight() + 3;
    }
}

void PaintSaves(uint16_t* p, const SavesView& v, const std::string& sMessage) {
    Screen(p, v.bSaving ? "저장하기" : "불러오기",
           "↑↓ 고르기   ←→ 저장·불러오기   Enter 하기   Delete 지우기   Esc 닫기", sMessage);
    // The two modes, the one in force marked.
    const char* aszModes[] = {"저장", "불러오기"};
    for (int m = 0; m < 2; ++m) {
        // True for the first mode while saving and for the second while loading, so exactly one is
        // marked.
        const bool bOn = (m == 0) == v.bSaving;
        const int x = 460 + m * 70;
        if (bOn) Fill(p, {x - 4, 8, x + 64, 16 + LineHeight()}, SELECT);
        // The save mode is drawn in a darker grey when saving is not possible and it is not the
        // one in force.
        Text(p, x, 12, aszModes[m], bOn ? YELLOW : (m == 0 && !v.bCanSave ? RGB(90, 90, 90) : GREY));
    }
    const int h = 2 * LineHeight() + 4;
    int y = 50;
    for (size_t i = 0; i < v.slots.size(); ++i, y += h) {
        const SlotView& s = v.slots[i];
        const bool bSel = int(i) == v.nSelected;
        if (bSel) Fill(p, {20, y - 2, 340, y + h - 3}, SELECT);
        // Slot 0 is the quick save; the others show their index as their number.
        const std::string sName = i == 0 ? "빠른 저장" : std::to_string(i) + "번";
        Text(p, 28, y, sName, bSel ? YELLOW : WHITE);
        // Clipped at 338 so that a long place name stays inside the selection bar, which ends at
        // 340, and off the details on the right.
        Text(p, 120, y, s.bUsed ? s.sPlace : "(비어 있음)", s.bUsed ? WHITE : GREY, {0, 0, 338, H});
        if (s.bUsed) Text(p, 120, y + LineHeight() + 1, s.sDate, GREY, {0, 0, 338, H});
    }
    // The chosen slot: its frame, its first words and its date.
    if (v.nSelected < 0 || v.nSelected >= int(v.slots.size())) return;
    const SlotView& s = v.slots[size_t(v.nSelected)];
    // The thumbnail is shown at one and a half times its size.
    const RECT rcThumb = {360, 52, 360 + THUMB_WIDTH * 3 / 2, 52 + THUMB_HEIGHT * 3 / 2};
    Fill(p, {rcThumb.left - 2, rcThumb.top - 2, rcThumb.right + 2, rcThumb.bottom + 2}, GREY);
    Fill(p, rcThumb, DARK);
    // A picture of any other size, or none, leaves the dark box; the check also keeps the lookups
    // below within the data. Multiplying by 2/3 maps screen columns 0, 1, 2, 3 to picture columns
    // 0, 0, 1, 2, so two source pixels cover three on screen.
    if (s.thumb.size() == size_t(THUMB_WIDTH) * THUMB_HEIGHT)
        for (LONG y2 = rcThumb.top; y2 < rcThumb.bottom; ++y2)
            for (LONG x2 = rcThumb.left; x2 < rcThumb.right; ++x2)
                p[size_t(y2) * W + size_t(x2)] =
                    s.thumb[size_t((y2 - rcThumb.top) * 2 / 3) * THUMB_WIDTH + size_t((x2 - rcThumb.left) * 2 / 3)];
    int ty = int(rcThumb.bottom) + 10;
    if (!s.bUsed) {
        Text(p, 360, ty, "(비어 있음)", GREY);
        return;
    }
    Text(p, 360, ty, s.sPlace, WHITE, {0, 0, W - 16, H});
    ty += LineHeight() + 2;
    Text(p, 360, ty, s.sDate, GREY);
    ty += LineHeight() + 8;
    // The text column runs from 360 to 16 pixels before the right edge: with cells 8 wide that is
    // 264 / 8 = 33 characters a line, for at most five lines.
    for (const std::string& sLine : WrapUtf8(s.sText, (W - 16 - 360) / CellWidth(), 5)) {
        Text(p, 360, ty, sLine, WHITE);
        ty += LineHeight() + 2;
    }
}

// The rows that fit between the title and the bottom band. At a line height of 16 this is (480 -
// 48 - 32 - 16) / 20 = 19.
int HistoryRows() { return (H - 48 - 2 * LineHeight() - 16) / (LineHeight() + 4); }
// Leaves 32 pixels free on each side; cells 8 wide give 576 / 8 = 72 columns. Lines laid out for
// more would run past the margin.
int HistoryColumns() { return (W - 64) / CellWidth(); }

void PaintHistory(uint16_t* p, const std::vector<HistoryLine>& lines, int nFirst, const std::string& sMessage) {
    Screen(p, "지난 이야기", "↑↓ 넘기기   PgUp 앞으로   PgDn·Esc 닫기", sMessage);
    const int nRows = HistoryRows();
    int y = 48;
    if (lines.empty()) Text(p, 32, y, "(아직 없음)", GREY);
    // nFirst counts laid-out lines, not history items. It must not be negative, as it is used
    // directly as an index; a value past the end draws no lines.
    for (int i = nFirst; i < int(lines.size()) && i < nFirst + nRows; ++i, y += LineHeight() + 4) {
        const HistoryLine& l = lines[size_t(i)];
        switch (l.kind) {
            case HistoryLine::TEXT: Text949(p, 32, y, l.sText, WHITE); break;
            case HistoryLine::OPTION: Text949(p, 32 + 2 * CellWidth(), y, l.sText, GREY); break;
            case HistoryLine::CHOSEN:
                Text(p, 32, y, "▶", YELLOW);
                Text949(p, 32 + 2 * CellWidth(), y, l.sText, YELLOW);
                break;
            // Draws nothing, but the row is still used up, which makes the space between items.
            case HistoryLine::GAP: break;
        }
    }
    if (nFirst > 0) Text(p, W - 40, 48, "▲", YELLOW);
    // Sits on the last visible row, and only while lines remain below it.
    if (nFirst + nRows < int(lines.size())) Text(p, W - 40, 48 + (nRows - 1) * (LineHeight() + 4), "▼", YELLOW);
}

void PaintMarks(uint16_t* p, const char* szMark, const char* szNote, const std::string& sMessage) {
    if (szMark) {
        // The width is estimated from the number of characters, not measured: four characters with
        // cells 8 wide give 21 + 16 = 37 pixels.
        const int w = Chars(szMark) * CellWidth() * 2 / 3 + 16;
        Fill(p, {W - w - 12, 8, W - 12, 14 + LineHeight()}, DARK);
        Text(p, W - w - 4, 11, szMark, YELLOW);
    }
    if (szNote) MarkText(p, W - (Chars(szNote) * CellWidth() * 3 / 4) - 24, H - LineHeight() - 16, szNote, WHITE);
    if (!sMessage.empty()) {
        const std::vector<std::string> lines = WrapUtf8(sMessage, (W - 64) / CellWidth(), 3);
        // The box's lower edge stays at H - 150 and it grows upwards: two lines at a line height
        // of 16 make it 46 high, from 284 to 330. The extra 10 is a margin of 5 above and below.
        const int h = int(lines.size()) * (LineHeight() + 2) + 10;
        Fill(p, {16, H - 150 - h, W - 16, H - 150}, DARK);
        int y = H - 150 - h + 5;
        for (const std::string& l : lines) {
            Text(p, 24, y, l, WHITE);
            y += LineHeight() + 2;
        }
    }
}
