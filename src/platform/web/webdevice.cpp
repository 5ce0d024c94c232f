// Browser device: see webdevice.h.
#include "platform/web/webdevice.h"

#include <emscripten.h>

#include <algorithm>

#include "platform/mmtimer.h"
#include "platform/msgbox.h"

namespace web {

namespace {

// The page's side of the device, on this module's object.
// The 640x480 RGBA pixels are lent, not copied: the page draws rows y0 to
// y1 of them before it returns.
EM_JS(void, PagePresent, (const uint8_t* pRgba, int y0, int y1), {
    Module.present(new Uint8ClampedArray(HEAPU8.buffer, pRgba, 640 * 480 * 4), y0, y1);
});
// Next key (its virtual-key code; 0x10000 added for a key let go), -1 for
// closing the page's game, 0 for none.
EM_JS(int, PageTakeEvent, (), { return Module.takeEvent(); });
// Frames the page's audio wants now to keep its queue full; -1 while it is
// not running.
EM_JS(int, PageAudioWanted, (int nRate), { return Module.audioWanted(nRate); });
EM_JS(void, PageAudioPush, (const int16_t* p, int nFrames), {
    Module.audioPush(HEAP16.subarray(p >> 1, (p >> 1) + 2 * nFrames));
});

// A message box opens or closes: the page may show its text as well.
EM_JS(void, PageMessageBox, (const char* szCaption, const char* szText), {
    if (Module.messageBox) Module.messageBox(szCaption ? UTF8ToString(szCaption) : null, szText ? UTF8ToString(szText) : null);
});

// The smallest chunk handed to the page's audio (about 12 ms at 44.1 kHz):
// each hand-over costs a message to the audio thread.
constexpr int MIN_PUSH_FRAMES = 512;
// The largest: what the page asks for more is handed over in several.
constexpr int MAX_PUSH_FRAMES = 4096;
// The longest sleep: audio is topped up at least this often, well within
// the page's short queue, and a key waits no longer than this.
constexpr uint32_t MAX_SLEEP_MS = 10;

}  // namespace

WebDevice::WebDevice()
    : m_start(emscripten_get_now()),
      m_rgba(size_t(dev::SCREEN_WIDTH) * dev::SCREEN_HEIGHT, 0) {}

uint32_t WebDevice::Now() { return uint32_t(emscripten_get_now() - m_start); }

// Only the rows that changed are converted and drawn again: at rest no row
// does, while text is typed only a few. Under an open box a change redraws
// the whole frame, box included.
void WebDevice::Present(const uint16_t* pPixels, int nPitch) {
    RECT rc;
    const bool bChanged = m_frame.Take(pPixels, nPitch, &rc);
    if (!m_bShown || (bChanged && m_bBox))
        Show(0, dev::SCREEN_HEIGHT);
    else if (bChanged)
        Show(int(rc.top), int(rc.bottom));
}

// Converts rows y0 to y1 (exclusive) to RGBA as the screenshots expand
// RGB565 (the top bits repeated into the low ones) and draws them.
void WebDevice::Show(int y0, int y1) {
    std::vector<uint16_t> boxed;
    const uint16_t* p = FrameToShow(m_frame.Pixels(), m_bBox, m_boxCaption, m_boxText, boxed);
    uint32_t* out = m_rgba.data();  // R, G, B, A bytes in memory order
    // A COLORREF holds red, green, blue from the low byte up: RGBA with alpha added.
    for (size_t i = size_t(y0) * dev::SCREEN_WIDTH, n = size_t(y1) * dev::SCREEN_WIDTH; i < n; ++i)
        out[i] = gdi::ColorFrom565(p[i]) | 0xFF000000u;
    PagePresent(reinterpret_cast<const uint8_t*>(m_rgba.data()), y0, y1);
    m_bShown = true;
}

void WebDevice::BeginMessageBox(const std::string& caption, const std::string& text) {
    m_bBox = true;
    m_boxCaption = caption;
    m_boxText = text;
    PageMessageBox(caption.c_str(), text.c_str());
    Show(0, dev::SCREEN_HEIGHT);
}

void WebDevice::EndMessageBox() {
    m_bBox = false;
    PageMessageBox(nullptr, nullptr);
    Show(0, dev::SCREEN_HEIGHT);
}

bool WebDevice::StartAudio(int nRate, AudioPullFn pfnPull, void* pUser) {
    return m_audio.Start(nRate, Now(), dev::AudioClock::Kind::REAL, pfnPull, pUser, MAX_PUSH_FRAMES);
}

void WebDevice::StopAudio() { m_audio.Stop(); }

// Pulls what the page's audio asks for; while it is not running, what the
// clock says has played (at most the last second of it), dropped.
void WebDevice::PullAudio(uint32_t dwNow) {
    if (!m_audio.Running()) return;
    const int nWanted = PageAudioWanted(m_audio.Rate());
    if (nWanted < 0) {
        m_audio.PullDue(dwNow);
        return;
    }
    if (nWanted < MIN_PUSH_FRAMES) return;  // a few larger chunks cost less than many small
    m_audio.PullFrames(uint64_t(nWanted), [](int16_t* p, int n, void*) { PageAudioPush(p, n); });
    m_audio.Restart(dwNow);  // the clock count starts again should the audio stop
}

// Runs the multimedia timers that are due, in order, and tops up the audio.
void WebDevice::RunDue() {
    const uint32_t now = Now();
    mm::RunTimersDue(now);
    PullAudio(now);
}

dev::Event WebDevice::WaitEvent(uint32_t dwDeadline) {
    for (;;) {
        RunDue();
        const int ev = PageTakeEvent();
        if (ev < 0) return {dev::Event::CLOSE, 0};
        if (ev >= 0x10000) {
            if (!m_bBox) return {dev::Event::KEYUP, uint32_t(ev - 0x10000)};
            continue;
        }
        if (ev > 0) {
            const uint32_t vk = uint32_t(ev);
            if (!m_bBox) return {dev::Event::KEYDOWN, vk};
            if (vk == 0x0D || vk == 0x20 || vk == 0x1B) return {dev::Event::DISMISS, 0};
            continue;
        }
        const uint32_t now = Now();
        if (dwDeadline != UINT32_MAX && int32_t(now - dwDeadline) >= 0) return {dev::Event::NONE, 0};
        uint32_t wake = now + MAX_SLEEP_MS;
        uint32_t due = 0;
        if (mm::NextTimerDue(&due) && int32_t(due - wake) < 0) wake = due;
        if (dwDeadline != UINT32_MAX && int32_t(dwDeadline - wake) < 0) wake = dwDeadline;
        // Yields to the browser (keys, drawing, audio) until then.
        emscripten_sleep(std::max<int32_t>(0, int32_t(wake - now)));
    }
}

}  // namespace web
