// libFuzzer entry: arbitrary bytes as a scene entry's text, loaded as a text
// document and drawn into the text box of a real back buffer with the real
// face, piece by piece as Space shows it. The first byte picks the text box
// geometry: the measured one, or a cell too narrow for the line buffer (a
// line of more characters than it holds). Nothing may be drawn outside the
// box, and nothing outside the buffers may be touched.
#include <vector>

#include "fuzzing.h"
#include "game/Gameproc.h"
#include "graphics/Draw.h"
#include "platform/headless/headless.h"
#include "platform/win.h"
#include "scenario/Textread.h"

using namespace fuzzing;

namespace {

const uint16_t kUntouched = 0x1234;

// The display and the measured text cell: set up once per process.
struct Screen {
    headless::HeadlessDevice device{nullptr, [] { return std::string(); }};
    int nMeasuredWidth = 0;
    Screen() {
        dev::SetDevice(&device);
        win::ResetWindowManager();
        win::WNDCLASS wc = {};
        wc.lpfnWndProc = win::DefWindowProc;
        wc.lpszClassName = "fuzz";
        Expect(win::RegisterClass(&wc) != 0, "RegisterClass");
        win::HWND hWnd = win::CreateWindowEx(0, "fuzz", "fuzz", win::WS_POPUP, 0, 0, 0, 0, nullptr,
                                             nullptr, nullptr, nullptr);
        Expect(hWnd != nullptr, "CreateWindowEx");
        win::SetActiveWindow(hWnd);
        Expect(InitDirectDraw(hWnd) == TRUE, "InitDirectDraw");
        MeasureTextFont(hWnd);
        Expect(nCharWidth > 0 && nCharHeight > 0, "a text face without a cell");
        nMeasuredWidth = nCharWidth;
        rcText = {21, 26, 630, 130};
    }
};

Screen& TheScreen() {
    static Screen s;
    return s;
}

// Rows are set and compared whole (memcpy, memcmp): a per-pixel loop here
// would cost more than the drawing it checks.
const std::vector<uint16_t> kUntouchedRow(640, kUntouched);

template <typename Fn>
void ForEachRow(Fn fn) {
    ddraw::DDSURFACEDESC ddsd{};
    ddsd.dwSize = sizeof ddsd;
    Expect(lpDDSBack->Lock(nullptr, &ddsd, 0, nullptr) == ddraw::DD_OK, "Lock");
    Expect(ddsd.dwWidth == 640 && ddsd.dwHeight == 480, "a back buffer of another size");
    for (int y = 0; y < 480; ++y)
        fn(y, reinterpret_cast<uint16_t*>(static_cast<BYTE*>(ddsd.lpSurface) + y * ddsd.lPitch));
    lpDDSBack->Unlock(ddsd.lpSurface);
}

void MarkUntouched() {
    ForEachRow([](int, uint16_t* row) { std::memcpy(row, kUntouchedRow.data(), 640 * 2); });
}

void ExpectOnlyTheBoxDrawn() {
    ForEachRow([](int y, const uint16_t* row) {
        const uint16_t* u = kUntouchedRow.data();
        bool bOk = y < rcText.top || y >= rcText.bottom
                       ? std::memcmp(row, u, 640 * 2) == 0
                       : std::memcmp(row, u, size_t(rcText.left) * 2) == 0 &&
                             std::memcmp(row + rcText.right, u, size_t(640 - rcText.right) * 2) == 0;
        Expect(bOk, "text drawn outside the text box");
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cb) {
    if (cb < 1) return 0;
    Screen& screen = TheScreen();
    nCharWidth = pData[0] & 0x80 ? 1 + (pData[0] & 7) : screen.nMeasuredWidth;
    nCharsPerLine = (rcText.right - rcText.left) / nCharWidth;
    nLinesPerBox = (rcText.bottom - rcText.top) / nCharHeight;

    const std::string sPath = PutFile("text.st", pData + 1, cb - 1);
    Reset(sPath, pData + 1, cb - 1);
    BOOL bLoaded = LoadDoc(sPath.c_str());
    ExpectResultMatchesReports(bLoaded);
    StSetSink(nullptr);
    if (!bLoaded) return 0;

    uCntGameStatus = GS_PLAYING;
    bIsText = TRUE;
    MarkUntouched();
    nTextPos = 0;
    SetTextStop(FALSE);
    SetTextEnd(FALSE);
    // Every piece up to the end mark, and at most a few hundred.
    for (int n = 0; n < 256 && !GetTextEnd(); ++n) {
        NextTextStop();
        DrawDocText();
        SetTextStop(FALSE);
    }
    ExpectOnlyTheBoxDrawn();
    FreeDocs();
    SetTextStop(FALSE);
    SetTextEnd(FALSE);
    return 0;
}
