// SDL2 device: a real window (full-screen or windowed, nearest-pixel scaling
// of the 640x480 frame), the keyboard, the wall clock, and message boxes
// drawn over the last frame. Limitations: no sound output yet.
// Depends on: SDL2; the font layer for message box text.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/device.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace sdl {

struct SdlOptions {
    bool bWindow = false;  // windowed instead of full-screen
    int nScale = 1;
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
};

// Maps an SDL key to the virtual-key code the game reads; 0 for none.
uint32_t VirtualKeyFromSdl(int sdlKey);

}  // namespace sdl
