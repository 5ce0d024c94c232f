// Browser device: the frame drawn into the page's canvas, keys, wheel and
// full screen from the page, the browser's clock, audio handed to the page's Web Audio graph, and
// message boxes drawn over the last frame as on the desktop. There are no
// threads: waits sleep through Asyncify (the browser runs between ticks), and
// the device runs the multimedia timers and pulls the mix itself as the
// clock moves. Limitations: until the page's audio runs (browsers start it on
// a key) the mix is pulled at the clock's pace and dropped, never more than
// the last second of it after a stall.
// Depends on: emscripten; the page's Module.present/takeEvent/audio* hooks;
// the audio clock.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audioclock.h"
#include "platform/device.h"
#include "platform/redraw.h"

namespace web {

class WebDevice : public dev::Device {
public:
    WebDevice();
    void Present(const uint16_t* pPixels, int nPitch) override;
    uint32_t Now() override;
    dev::Event WaitEvent(uint32_t dwDeadline) override;
    void BeginMessageBox(const std::string& caption, const std::string& text) override;
    void EndMessageBox() override;
    bool StartAudio(int nRate, AudioPullFn pfnPull, void* pUser) override;
    void StopAudio() override;
    bool HasVirtualClock() const override { return true; }
    bool IsKeyDown(uint32_t vk) const override;
    void SetClipboardText(const std::string& text) override;
    // The page in full screen (the browser allows it shortly after a key).
    void SetFullScreen(bool bFullScreen) override;
    bool IsFullScreen() const override;

private:
    void RunDue();
    void PullAudio(uint32_t dwNow);
    void Show(int y0, int y1);
    double m_start = 0;
    dev::ShownFrame m_frame;       // what the canvas shows, once m_bShown
    std::vector<uint32_t> m_rgba;  // what the canvas receives
    bool m_bShown = false;
    bool m_bBox = false;
    std::string m_boxCaption, m_boxText;
    // Audio: from StartAudio to StopAudio. While the page's audio is not
    // running, the frames dropped are counted from its last hand-over.
    dev::AudioClock m_audio;
};

}  // namespace web
