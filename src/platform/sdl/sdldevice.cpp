// SDL2 device: a real window (full-screen or windowed, nearest-pixel scaling
// of the 640x480 frame), the keyboard, the wall clock, the sound card, and
// message boxes drawn over the last frame. Without a sound card the mix is
// pulled and dropped at the wall clock's pace. Limitations: one window.
// Depends on: SDL2; the font layer for message box text.
#include "platform/sdl/sdldevice.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "platform/msgbox.h"
#include "platform/resource.h"

namespace sdl {

uint32_t VirtualKeyFromSdl(int k) {
    switch (k) {
        case SDLK_SPACE: return 0x20;
        case SDLK_ESCAPE: return 0x1B;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return 0x0D;
        case SDLK_UP: return 0x26;
        case SDLK_DOWN: return 0x28;
        case SDLK_LEFT: return 0x25;
        case SDLK_RIGHT: return 0x27;
        case SDLK_BACKSPACE: return 0x08;
        case SDLK_TAB: return 0x09;
        default: break;
    }
    if (k >= SDLK_a && k <= SDLK_z) return uint32_t('A' + (k - SDLK_a));
    if (k >= SDLK_0 && k <= SDLK_9) return uint32_t('0' + (k - SDLK_0));
    return 0;
}

std::unique_ptr<SdlDevice> SdlDevice::Open(const SdlOptions& o, std::string& szError) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        szError = SDL_GetError();
        return nullptr;
    }
    // Without a display SDL falls back to drivers that show nothing; a player
    // would face a game running invisibly. Only an explicit request gets them.
    const char* szDriver = SDL_GetCurrentVideoDriver();
    if (szDriver && !SDL_getenv("SDL_VIDEODRIVER") &&
        (SDL_strcmp(szDriver, "offscreen") == 0 || SDL_strcmp(szDriver, "dummy") == 0)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        szError = "no display found (DISPLAY and WAYLAND_DISPLAY are not set)";
        return nullptr;
    }
    std::unique_ptr<SdlDevice> d(new SdlDevice());
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // crisp pixels
    Uint32 flags = o.bWindow ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP;
    d->m_pWindow = SDL_CreateWindow("Morivel", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    dev::SCREEN_WIDTH * o.nScale, dev::SCREEN_HEIGHT * o.nScale, flags);
    if (d->m_pWindow) d->m_pRenderer = SDL_CreateRenderer(d->m_pWindow, -1, SDL_RENDERER_PRESENTVSYNC);
    if (d->m_pWindow && !d->m_pRenderer) d->m_pRenderer = SDL_CreateRenderer(d->m_pWindow, -1, 0);
    if (d->m_pRenderer) {
        SDL_RenderSetLogicalSize(d->m_pRenderer, dev::SCREEN_WIDTH, dev::SCREEN_HEIGHT);
        SDL_RenderSetIntegerScale(d->m_pRenderer, SDL_TRUE);
        d->m_pTexture = SDL_CreateTexture(d->m_pRenderer, SDL_PIXELFORMAT_RGB565,
                                          SDL_TEXTUREACCESS_STREAMING, dev::SCREEN_WIDTH,
                                          dev::SCREEN_HEIGHT);
    }
    if (!d->m_pTexture) {
        szError = SDL_GetError();
        return nullptr;
    }
    d->m_bNoSound = o.bNoSound;
    d->m_frame.assign(size_t(dev::SCREEN_WIDTH) * dev::SCREEN_HEIGHT, 0);
    d->m_start = SDL_GetTicks();
    SDL_ShowCursor(SDL_ENABLE);
    d->Show();
    return d;
}

SdlDevice::~SdlDevice() {
    StopAudio();
    if (m_pTexture) SDL_DestroyTexture(m_pTexture);
    if (m_pRenderer) SDL_DestroyRenderer(m_pRenderer);
    if (m_pWindow) SDL_DestroyWindow(m_pWindow);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

uint32_t SdlDevice::Now() { return SDL_GetTicks() - m_start; }

void SdlDevice::Present(const uint16_t* pPixels, int nPitch) {
    for (int y = 0; y < dev::SCREEN_HEIGHT; ++y)
        std::copy(pPixels + size_t(y) * nPitch, pPixels + size_t(y) * nPitch + dev::SCREEN_WIDTH,
                  m_frame.begin() + size_t(y) * dev::SCREEN_WIDTH);
    Show();
}

void SdlDevice::Show() {
    const uint16_t* p = m_frame.data();
    std::vector<uint16_t> boxed;
    if (m_bBox) {
        boxed = m_frame;
        DrawMessageBox(boxed, m_boxCaption, m_boxText);
        p = boxed.data();
    }
    SDL_UpdateTexture(m_pTexture, nullptr, p, dev::SCREEN_WIDTH * 2);
    SDL_SetRenderDrawColor(m_pRenderer, 0, 0, 0, 255);
    SDL_RenderClear(m_pRenderer);
    SDL_RenderCopy(m_pRenderer, m_pTexture, nullptr, nullptr);
    SDL_RenderPresent(m_pRenderer);
}

void SdlDevice::WindowPosition(int* px, int* py) { SDL_GetWindowPosition(m_pWindow, px, py); }

void SdlDevice::BeginMessageBox(const std::string& caption, const std::string& text) {
    m_bBox = true;
    m_boxCaption = caption;
    m_boxText = text;
    Show();
}

void SdlDevice::EndMessageBox() {
    m_bBox = false;
    Show();
}

void SdlDevice::SetIcon(const char* szName) {
    int n = 0;
    std::vector<uint32_t> px;
    if (!win::LoadIconImage(szName, 32, &n, px)) return;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(px.data(), n, n, 32, n * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!s) return;
    SDL_SetWindowIcon(m_pWindow, s);
    SDL_FreeSurface(s);
}

void SdlDevice::AudioCallback(void* pUser, uint8_t* pStream, int cbLen) {
    auto* d = static_cast<SdlDevice*>(pUser);
    d->m_pfnPull(reinterpret_cast<int16_t*>(pStream), cbLen / 4, d->m_pPullUser);
}

bool SdlDevice::StartAudio(int nRate, AudioPullFn pfnPull, void* pUser) {
    if (nRate <= 0 || !pfnPull) return false;
    StopAudio();
    m_pfnPull = pfnPull;
    m_pPullUser = pUser;
    if (!m_bNoSound) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
            SDL_AudioSpec want = {}, have = {};
            want.freq = nRate;
            want.format = AUDIO_S16SYS;
            want.channels = 2;
            want.samples = 512;  // about 12 ms: interface sounds start at once
            want.callback = AudioCallback;
            want.userdata = this;
            // No changes allowed: SDL converts to what the card takes.
            m_audioDev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
            if (m_audioDev) {
                SDL_PauseAudioDevice(m_audioDev, 0);
                return true;
            }
            std::fprintf(stderr, "morivel: no sound device (%s); --no-sound plays without one\n",
                         SDL_GetError());
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        } else {
            std::fprintf(stderr, "morivel: no sound (%s); --no-sound plays without a sound device\n",
                         SDL_GetError());
        }
        // No usable sound device is the game's own fatal set-up error.
        m_pfnPull = nullptr;
        return false;
    }
    m_bSilentStop = false;
    try {
        m_silent = std::thread(&SdlDevice::RunSilent, this, nRate);
    } catch (const std::system_error&) {
        m_pfnPull = nullptr;
        return false;
    }
    return true;
}

// The silent device: every 10 ms, pulls the frames the wall clock says have
// been played since the start, and drops them. After a stall it catches up
// at most one second, so the sound does not race.
void SdlDevice::RunSilent(int nRate) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    uint64_t nPulled = 0;
    int16_t buf[2 * 512];
    std::unique_lock lk(m_silentLock);
    while (!m_silentWake.wait_for(lk, std::chrono::milliseconds(10), [&] { return m_bSilentStop; })) {
        lk.unlock();
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        const uint64_t nDue = uint64_t(us) * uint64_t(nRate) / 1000000;
        if (nDue > nPulled + uint64_t(nRate)) nPulled = nDue - uint64_t(nRate);
        while (nPulled < nDue) {
            const int n = int(std::min<uint64_t>(nDue - nPulled, 512));
            m_pfnPull(buf, n, m_pPullUser);
            nPulled += uint64_t(n);
        }
        lk.lock();
    }
}

void SdlDevice::StopAudio() {
    if (m_audioDev) {
        SDL_CloseAudioDevice(m_audioDev);  // waits for a callback under way
        m_audioDev = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    if (m_silent.joinable()) {
        {
            std::lock_guard lk(m_silentLock);
            m_bSilentStop = true;
        }
        m_silentWake.notify_all();
        m_silent.join();
    }
    m_pfnPull = nullptr;
    m_pPullUser = nullptr;
}

void SdlDevice::ShowCursor(bool bShow) { SDL_ShowCursor(bShow ? SDL_ENABLE : SDL_DISABLE); }

dev::Event SdlDevice::WaitEvent(uint32_t dwDeadline) {
    for (;;) {
        uint32_t now = Now();
        int timeout = -1;
        if (dwDeadline != UINT32_MAX) {
            if (int32_t(dwDeadline - now) <= 0) return {dev::Event::NONE, 0};
            timeout = int(dwDeadline - now);
        }
        SDL_Event e;
        if (!SDL_WaitEventTimeout(&e, timeout < 0 ? 1000 : timeout)) {
            if (timeout >= 0) return {dev::Event::NONE, 0};
            continue;
        }
        switch (e.type) {
            case SDL_QUIT: return {dev::Event::CLOSE, 0};
            case SDL_KEYDOWN: {
                if (e.key.keysym.sym == SDLK_F4 && (e.key.keysym.mod & KMOD_ALT))
                    return {dev::Event::CLOSE, 0};
                uint32_t vk = VirtualKeyFromSdl(e.key.keysym.sym);
                if (m_bBox) {
                    if (vk == 0x0D || vk == 0x20 || vk == 0x1B) return {dev::Event::DISMISS, 0};
                    break;
                }
                if (vk) return {dev::Event::KEYDOWN, vk};
                break;
            }
            case SDL_MOUSEMOTION: return {dev::Event::MOUSEMOVE, 0};
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_EXPOSED) Show();
                break;
            default: break;
        }
    }
}

}  // namespace sdl
