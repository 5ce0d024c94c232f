// The seam between the portable platform layer and the machine: present a
// 640x480 RGB565 frame, deliver key and quit events, tell the time, play out
// mixed audio, show a message box. Three devices exist: a real window
// (SDL2), a headless one (virtual clock, scripted keys) and the browser's
// (canvas, Web Audio). Everything above this line is shared.
#pragma once
#include <cstdint>
#include <string>

namespace dev {

inline constexpr int SCREEN_WIDTH = 640;
inline constexpr int SCREEN_HEIGHT = 480;

struct Event {
    enum Kind { NONE, KEYDOWN, CLOSE, MOUSEMOVE, DISMISS, KEYUP, WHEEL } kind = NONE;
    uint32_t vk = 0;  // virtual-key code for KEYDOWN and KEYUP
    int nWheel = 0;   // WHEEL: notches, above 0 away from the player (up)
};

class Device {
public:
    virtual ~Device() = default;
    // Shows a finished frame; pixels are RGB565, nPitch counts pixels. The
    // pixels stay valid and unchanged until the next Present or FrameGone.
    // A device that shows frames sends only what changed (redraw.h).
    virtual void Present(const uint16_t* pPixels, int nPitch) = 0;
    // The pixels last presented are about to be freed: a device that keeps
    // them by reference takes its copy now.
    virtual void FrameGone(const uint16_t* /*pPixels*/) {}
    // Milliseconds since the device was opened.
    virtual uint32_t Now() = 0;
    // Waits for the next event, or until the clock reaches dwDeadline
    // (returns an event of kind NONE then). dwDeadline UINT32_MAX: no timer.
    virtual Event WaitEvent(uint32_t dwDeadline) = 0;
    // A modal box begins; WaitEvent reports DISMISS when the player closes it.
    virtual void BeginMessageBox(const std::string& caption, const std::string& text) = 0;
    virtual void EndMessageBox() {}
    virtual void ShowCursor(bool) {}
    // The window's icon, by the resource name of its class.
    virtual void SetIcon(const char*) {}
    // Called after every dispatched message, so a device may act between messages.
    virtual void AfterDispatch() {}
    // The window: full screen or a window of nScale times the frame. A
    // device without a window of its own does nothing.
    virtual void SetFullScreen(bool) {}
    virtual bool IsFullScreen() const { return false; }
    virtual void SetWindowScale(int) {}

    // Audio: from StartAudio on, the device pulls nRate-Hz 16-bit stereo
    // frames (interleaved L, R) from pfnPull as it plays them, on a thread of
    // its own or in step with its clock. False: the device has no sound.
    // After StopAudio returns, pfnPull is not running and is not called again.
    using AudioPullFn = void (*)(int16_t* pStereo, int nFrames, void* pUser);
    virtual bool StartAudio(int /*nRate*/, AudioPullFn /*pfnPull*/, void* /*pUser*/) { return false; }
    virtual void StopAudio() {}
    // False when the pulled frames go nowhere (no sound card, no file): what
    // nobody hears need not be synthesised, only kept in time.
    virtual bool AudioHeard() const { return true; }
    // True when the device itself runs the multimedia timers (mm::RunTimersDue)
    // and pulls audio as it moves its clock on: a virtual clock (headless), or
    // a machine without threads (the browser).
    virtual bool HasVirtualClock() const { return false; }
};

// The device in use; set once by the program's entry before the window exists.
Device* GetDevice();
void SetDevice(Device* pDevice);

}  // namespace dev
