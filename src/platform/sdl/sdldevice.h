// SDL2 device: a real window (full-screen or windowed, nearest-pixel scaling
// of the 640x480 frame), the keyboard, the wall clock, the sound card (the
// mix pulled by SDL's audio thread), and message boxes drawn over the last
// frame. Without sound (--no-sound, or no sound device) a thread of its own
// pulls the mix at the wall clock's pace and drops it, so buffers still play
// out. Limitations: one window. Depends on: SDL2; the font layer.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/device.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace sdl {

struct SdlOptions {
    bool bWindow = false;  // windowed instead of full-screen
    int nScale = 1;
    bool bNoSound = false;  // never open the sound card
};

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
    // Where the window's client area stands on the screen.
    void WindowPosition(int* px, int* py);

private:
    SdlDevice() = default;
    void Show();
    SDL_Window* m_pWindow = nullptr;
    SDL_Renderer* m_pRenderer = nullptr;
    SDL_Texture* m_pTexture = nullptr;
    uint32_t m_start = 0;
    std::vector<uint16_t> m_frame;  // last frame handed over
    bool m_bBox = false;
    std::string m_boxCaption, m_boxText;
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
