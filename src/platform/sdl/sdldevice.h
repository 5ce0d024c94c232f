// SDL2 device: a real window (full-screen or a resizable window; the 640x480
// frame drawn in software onto the window's own surface, scaled by the
// largest whole factor that fits and centred on black), the keyboard, a
// gamepad and the mouse mapped onto the game's keys, the wall clock, the
// sound card (the mix pulled by SDL's audio thread), message boxes drawn over
// the last frame, and F12 screenshots. Without sound (--no-sound, or no sound
// device) a thread of its own pulls the mix at the wall clock's pace and
// drops it, so buffers still play out.
// Limitations: one window. Depends on: SDL2; the font layer; the PNG writer.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/device.h"
#include "platform/redraw.h"

struct SDL_Window;
struct SDL_Surface;
struct _SDL_GameController;
typedef struct _SDL_GameController SDL_GameController;
union SDL_Event;

namespace sdl {

struct SdlOptions {
    bool bWindow = false;  // windowed instead of full-screen
    int nScale = 1;        // window size in frames; clamped to the usable desktop
    bool bNoSound = false;  // never open the sound card
    bool bSmooth = false;   // fill the window keeping the aspect, not by whole factors
    bool bKeyboardOnly = false;  // no gamepad, no mouse
    // The key that the gamepad's A button and a left click stand for in the
    // game's present situation (Space while text plays, Enter in a list).
    // Null: Space.
    uint32_t (*pfnConfirmKey)() = nullptr;
};

// Where the frame goes in an output of w x h pixels: the largest whole
// factor that fits (at least 1 is not promised: an output smaller than the
// frame gets the frame shrunk to fit), or with bSmooth the largest
// aspect-correct size; centred.
struct Placement {
    int x = 0, y = 0, w = 0, h = 0;
    int nFactor = 0;  // whole factor; 0 when the size is not a whole multiple
};
Placement PlaceFrame(int w, int h, bool bSmooth);


class SdlDevice : public dev::Device {
public:
    static std::unique_ptr<SdlDevice> Open(const SdlOptions& o, std::string& szError);
    ~SdlDevice() override;
    void Present(const uint16_t* pPixels, int nPitch) override;
    uint32_t Now() override;
    dev::Event WaitEvent(uint32_t dwDeadline) override;
    void BeginMessageBox(const std::string& caption, const std::string& text) override;
    void EndMessageBox() override;
    void ShowCursor(bool bShow) override;
    void SetIcon(const char* szName) override;
    bool StartAudio(int nRate, AudioPullFn pfnPull, void* pUser) override;
    void StopAudio() override;
    bool AudioHeard() const override { return m_audioDev != 0; }  // the silent thread drops what it pulls
    // Where the frame stands in the window's client area.
    Placement FramePlacement() const;
    void ToggleFullScreen();
    void SetFullScreen(bool bFullScreen) override;
    bool IsFullScreen() const override { return m_bFullScreen; }
    void SetWindowScale(int nScale) override;
    // Frames actually drawn to the window, and how many of them were a part.
    uint64_t FramesShown() const { return m_nShown; }
    uint64_t PartialFramesShown() const { return m_nPartial; }

private:
    SdlDevice() = default;
    static std::unique_ptr<SdlDevice> OpenWith(const SdlOptions& o, std::string& szError, bool& bNoSurface);
    // Draws the frame (or the rectangle of it that changed) onto the window.
    void Show(const int* pRect = nullptr);
    bool TranslateEvent(const SDL_Event& e, dev::Event& out);
    uint32_t ConfirmKey() const;
    void TakeScreenshot();

    SDL_Window* m_pWindow = nullptr;
    // The window's surface: valid until the window's size changes.
    SDL_Surface* m_pSurface = nullptr;
    int m_nSurfaceW = 0, m_nSurfaceH = 0;
    bool m_bSurfaceStale = true;
    SDL_Surface* m_pStage = nullptr;  // the frame in the window's pixel format
    uint32_t m_start = 0;
    dev::ShownFrame m_frame;  // what the window shows
    bool m_bBox = false;
    std::string m_boxCaption, m_boxText;
    bool m_bFullScreen = false;
    int m_nWindowW = 0, m_nWindowH = 0;  // the windowed size to return to
    bool m_bSmooth = false;
    bool m_bKeyboardOnly = false;
    uint32_t (*m_pfnConfirmKey)() = nullptr;
    uint64_t m_nShown = 0, m_nPartial = 0;
    std::vector<SDL_GameController*> m_controllers;  // open gamepads
    // Audio: from StartAudio to StopAudio.
    bool m_bNoSound = false;
    AudioPullFn m_pfnPull = nullptr;
    void* m_pPullUser = nullptr;
    uint32_t m_audioDev = 0;  // SDL_AudioDeviceID; 0: the silent thread pulls
    std::thread m_silent;
    std::mutex m_silentLock;
    std::condition_variable m_silentWake;
    bool m_bSilentStop = false;
    static void AudioCallback(void* pUser, uint8_t* pStream, int cbLen);
    void RunSilent(int nRate);
};

// Maps an SDL key to the virtual-key code the game reads; 0 for none.
uint32_t VirtualKeyFromSdl(int sdlKey);

}  // namespace sdl
