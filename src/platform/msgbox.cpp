// Message boxes as the devices draw them: a bordered panel over the frame,
// the caption on a title bar, the text in lines below, an OK hint.
#include "platform/msgbox.h"

#include "platform/cp949.h"
#include "platform/device.h"
#include "platform/gdi.h"

gdi::LOGFONT MessageBoxFont() {
    gdi::LOGFONT lf = {};
    lf.lfHeight = -14;
    lf.lfWeight = 400;
    lf.lfCharSet = 129;
    return lf;
}

void DrawMessageBox(std::vector<uint16_t>& px, const std::string& caption, const std::string& text) {
    const int w = dev::SCREEN_WIDTH, h = dev::SCREEN_HEIGHT;
    const int bw = 520, bh = 130, bx = (w - bw) / 2, by = (h - bh) / 2;
    auto fill = [&](int x0, int y0, int x1, int y1, uint16_t c) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) px[size_t(y) * w + x] = c;
    };
    fill(bx - 2, by - 2, bx + bw + 2, by + bh + 2, gdi::ColorTo565(RGB(0, 0, 0)));
    fill(bx, by, bx + bw, by + bh, gdi::ColorTo565(RGB(236, 233, 216)));
    fill(bx, by, bx + bw, by + 24, gdi::ColorTo565(RGB(10, 36, 106)));
    gdi::DC dc;
    dc.pBits16 = px.data();
    dc.nWidth = w;
    dc.nHeight = h;
    dc.nPitch = w;
    const gdi::LOGFONT lf = MessageBoxFont();
    gdi::HFONT hFont = gdi::CreateFontIndirect(&lf);
    if (!hFont) return;
    gdi::HGDIOBJ hOld = gdi::SelectObject(&dc, reinterpret_cast<gdi::HGDIOBJ>(hFont));
    gdi::SetBkMode(&dc, gdi::TRANSPARENT);
    std::string cap, body, okLabel = "[ OK: Enter ]";
    // The font layer takes code page 949; the texts are UTF-8.
    Utf8ToCp949(caption, cap);
    gdi::SetTextColor(&dc, RGB(255, 255, 255));
    RECT rcCap = {bx + 8, by + 4, bx + bw - 8, by + 22};
    gdi::DrawText(&dc, cap.c_str(), -1, &rcCap, gdi::DT_SINGLELINE);
    gdi::SetTextColor(&dc, RGB(0, 0, 0));
    // The text may be long: break it into lines that fit, at a blank where
    // there is one.
    Utf8ToCp949(text, body);
    const size_t nPerLine = 60;
    int y = by + 34;
    for (size_t i = 0; i < body.size() && y < by + bh - 36;) {
        size_t n = 0, nChars = 0, nAtBlank = 0;
        while (i + n < body.size() && nChars < nPerLine) {
            if (body[i + n] == ' ') nAtBlank = n + 1;
            n += (unsigned char)body[i + n] >= 0x80 && i + n + 1 < body.size() ? 2 : 1;
            ++nChars;
        }
        if (i + n < body.size() && nAtBlank > 0) n = nAtBlank;
        RECT rc = {bx + 12, y, bx + bw - 12, y + 18};
        gdi::DrawText(&dc, body.c_str() + i, int(n), &rc, gdi::DT_SINGLELINE);
        i += n;
        y += 18;
    }
    RECT rcOk = {bx + bw / 2 - 50, by + bh - 26, bx + bw / 2 + 60, by + bh - 8};
    gdi::DrawText(&dc, okLabel.c_str(), -1, &rcOk, gdi::DT_SINGLELINE);
    gdi::SelectObject(&dc, hOld);
    gdi::DeleteObject(reinterpret_cast<gdi::HGDIOBJ>(hFont));
}

const uint16_t* FrameToShow(const std::vector<uint16_t>& frame, bool bBox, const std::string& caption,
                            const std::string& text, std::vector<uint16_t>& scratch) {
    if (!bBox) return frame.data();
    scratch = frame;
    DrawMessageBox(scratch, caption, text);
    return scratch.data();
}
