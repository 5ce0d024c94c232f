// SDL2 device: a real window drawn in software (no GL context), the
// keyboard, gamepad and mouse, the wall clock, the sound card, message boxes
// drawn over the last frame, F12 screenshots. Without a sound card the mix
// is pulled and dropped at the wall clock's pace. Limitations: one window.
// Depends on: SDL2; the font layer for message box text; the PNG writer; the
// audio clock for the silent pacing.
#include "platform/sdl/sdldevice.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/audioclock.h"
#include "platform/msgbox.h"
#include "platform/resource.h"
#include "platform/sdl/screenshot.h"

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
        case SDLK_LCTRL:
        case SDLK_RCTRL: return 0x11;
        case SDLK_PAGEUP: return 0x21;
        case SDLK_PAGEDOWN: return 0x22;
        case SDLK_DELETE: return 0x2E;
        default: break;
    }
    // F11 and F12 are the window's own (full screen, screenshot).
    if (k >= SDLK_F1 && k <= SDLK_F10) return uint32_t(0x70 + (k - SDLK_F1));
    if (k >= SDLK_a && k <= SDLK_z) return uint32_t('A' + (k - SDLK_a));
    if (k >= SDLK_0 && k <= SDLK_9) return uint32_t('0' + (k - SDLK_0));
    return 0;
}

Placement PlaceFrame(int w, int h, bool bSmooth) {
    const int fw = dev::SCREEN_WIDTH, fh = dev::SCREEN_HEIGHT;
    Placement p;
    if (w <= 0 || h <= 0) return p;
    const int k = std::min(w / fw, h / fh);
    if (!bSmooth && k >= 1) {
        p.w = fw * k;
        p.h = fh * k;
        p.nFactor = k;
    } else if (int64_t(w) * fh <= int64_t(h) * fw) {
        p.w = w;
        p.h = std::max(1, int(int64_t(w) * fh / fw));
    } else {
        p.h = h;
        p.w = std::max(1, int(int64_t(h) * fw / fh));
    }
    if (p.nFactor == 0 && p.w % fw == 0 && p.w / fw * fh == p.h) p.nFactor = p.w / fw;
    p.x = (w - p.w) / 2;
    p.y = (h - p.h) / 2;
    return p;
}

std::unique_ptr<SdlDevice> SdlDevice::Open(const SdlOptions& o, std::string& szError) {
    // The frame is scaled in software onto the window's own surface: no GL
    // context, whose driver on many machines is a software rasteriser with
    // a thread per core and a hundred megabytes of its own. The variable
    // SDL_FRAMEBUFFER_ACCELERATION still chooses otherwise. A video driver
    // that has no surface of its own (Wayland's) gets SDL's accelerated one.
    bool bNoSurface = false;
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    std::unique_ptr<SdlDevice> d = OpenWith(o, szError, bNoSurface);
    if (d || !bNoSurface) return d;
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "1");
    return OpenWith(o, szError, bNoSurface);
}

std::unique_ptr<SdlDevice> SdlDevice::OpenWith(const SdlOptions& o, std::string& szError, bool& bNoSurface) {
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
    d->m_bSmooth = o.bSmooth;
    d->m_bKeyboardOnly = o.bKeyboardOnly;
    d->m_pfnConfirmKey = o.pfnConfirmKey;
    int nScale = std::max(1, o.nScale);
    SDL_Rect usable = {0, 0, 0, 0}, bounds = {0, 0, dev::SCREEN_WIDTH, dev::SCREEN_HEIGHT};
    SDL_GetDisplayBounds(0, &bounds);
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        const int nFits = std::max(1, std::min(usable.w / dev::SCREEN_WIDTH, usable.h / dev::SCREEN_HEIGHT));
        if (nScale > nFits) {
            std::fprintf(stderr, "morivel: --scale %d does not fit the desktop (%dx%d usable); using %d\n",
                         nScale, usable.w, usable.h, nFits);
            nScale = nFits;
        }
    }
    d->m_nWindowW = dev::SCREEN_WIDTH * nScale;
    d->m_nWindowH = dev::SCREEN_HEIGHT * nScale;
    const Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    // Full screen starts as a window that already covers the display, so
    // that without a window manager (who would otherwise do the resizing)
    // the whole picture still shows.
    if (o.bWindow)
        d->m_pWindow = SDL_CreateWindow("Morivel", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        d->m_nWindowW, d->m_nWindowH, flags);
    else
        d->m_pWindow = SDL_CreateWindow("Morivel", bounds.x, bounds.y, bounds.w, bounds.h,
                                        flags | SDL_WINDOW_FULLSCREEN_DESKTOP);
    if (!d->m_pWindow) {
        szError = SDL_GetError();
        return nullptr;
    }
    d->m_bFullScreen = !o.bWindow;
    // On a high-density display the window's size is counted in points:
    // ask for the size that makes the frame's pixels real pixels.
    if (o.bWindow) {
        int ww = 0, wh = 0, pw = 0, ph = 0;
        SDL_GetWindowSize(d->m_pWindow, &ww, &wh);
        SDL_GetWindowSizeInPixels(d->m_pWindow, &pw, &ph);
        if (ww > 0 && pw > ww) {
            d->m_nWindowW = (d->m_nWindowW * ww + pw - 1) / pw;
            d->m_nWindowH = (d->m_nWindowH * wh + ph - 1) / ph;
            SDL_SetWindowSize(d->m_pWindow, d->m_nWindowW, d->m_nWindowH);
        }
    }
    if (!o.bKeyboardOnly) SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);  // no gamepad: keys and mouse
    d->m_bNoSound = o.bNoSound;
    d->m_start = SDL_GetTicks();
    SDL_ShowCursor(SDL_ENABLE);
    d->Show();
    if (!d->m_pSurface) {
        szError = SDL_GetError();
        bNoSurface = true;
        return nullptr;
    }
    return d;
}

SdlDevice::~SdlDevice() {
    StopAudio();
    for (SDL_GameController* c : m_controllers) SDL_GameControllerClose(c);
    if (!m_bKeyboardOnly) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    if (m_pStage) SDL_FreeSurface(m_pStage);
    if (m_pWindow) SDL_DestroyWindow(m_pWindow);  // frees the window's surface
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

uint32_t SdlDevice::Now() { return SDL_GetTicks() - m_start; }

// A frame equal to the one on screen is not drawn again; one that changed
// in a corner (the wait cursor) is drawn only there.
void SdlDevice::Present(const uint16_t* pPixels, int nPitch) {
    RECT rc;
    if (!m_frame.Take(pPixels, nPitch, &rc)) {
        if (m_bSurfaceStale) Show();
        return;
    }
    const int r[4] = {int(rc.left), int(rc.top), int(rc.right - rc.left), int(rc.bottom - rc.top)};
    Show(m_bBox ? nullptr : r);
}

// Scales the rectangle r (x, y, w, h) of the frame by the whole factor k
// from the staging surface onto the window's surface at the placement.
static void ScaleOnto(SDL_Surface* pStage, SDL_Surface* pOut, const Placement& p, const int* r) {
    const int k = p.nFactor;
    const size_t cbRow = size_t(r[2]) * k * 4;
    for (int y = r[1]; y < r[1] + r[3]; ++y) {
        const uint32_t* src = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(pStage->pixels) +
                                                                size_t(y) * pStage->pitch) + r[0];
        uint8_t* row0 = static_cast<uint8_t*>(pOut->pixels) + size_t(p.y + y * k) * pOut->pitch;
        uint32_t* dst = reinterpret_cast<uint32_t*>(row0) + p.x + r[0] * k;
        for (int x = 0; x < r[2]; ++x)
            for (int j = 0; j < k; ++j) *dst++ = src[x];
        for (int j = 1; j < k; ++j)
            std::memcpy(row0 + size_t(j) * pOut->pitch + size_t(p.x + r[0] * k) * 4,
                        row0 + size_t(p.x + r[0] * k) * 4, cbRow);
    }
}

void SdlDevice::Show(const int* pRect) {
    bool bFull = pRect == nullptr;
    // SDL makes a new surface when the window's size has changed, whether or
    // not its event has been seen yet; a new one is drawn whole.
    SDL_Surface* pSurface = SDL_GetWindowSurface(m_pWindow);
    if (!pSurface) {
        m_pSurface = nullptr;
        return;
    }
    if (pSurface != m_pSurface || pSurface->w != m_nSurfaceW || pSurface->h != m_nSurfaceH)
        m_bSurfaceStale = true;
    if (m_bSurfaceStale) {
        m_pSurface = pSurface;
        m_nSurfaceW = pSurface->w;
        m_nSurfaceH = pSurface->h;
        if (m_pStage && m_pStage->format->format != m_pSurface->format->format) {
            SDL_FreeSurface(m_pStage);
            m_pStage = nullptr;
        }
        if (!m_pStage)
            m_pStage = SDL_CreateRGBSurfaceWithFormat(0, dev::SCREEN_WIDTH, dev::SCREEN_HEIGHT,
                                                      m_pSurface->format->BitsPerPixel,
                                                      m_pSurface->format->format);
        if (!m_pStage) return;
        m_bSurfaceStale = false;
        bFull = true;
    }
    std::vector<uint16_t> boxed;
    const uint16_t* p = FrameToShow(m_frame.Pixels(), m_bBox, m_boxCaption, m_boxText, boxed);
    const int full[4] = {0, 0, dev::SCREEN_WIDTH, dev::SCREEN_HEIGHT};
    const int* r = bFull ? full : pRect;
    const int cbPixel = m_pStage->format->BytesPerPixel;
    SDL_ConvertPixels(r[2], r[3], SDL_PIXELFORMAT_RGB565, p + size_t(r[1]) * dev::SCREEN_WIDTH + r[0],
                      dev::SCREEN_WIDTH * 2, m_pStage->format->format,
                      static_cast<uint8_t*>(m_pStage->pixels) + size_t(r[1]) * m_pStage->pitch +
                          size_t(r[0]) * cbPixel,
                      m_pStage->pitch);
    const Placement pl = PlaceFrame(m_pSurface->w, m_pSurface->h, m_bSmooth);
    if (pl.w <= 0) return;
    SDL_Rect out = {pl.x, pl.y, pl.w, pl.h};
    if (bFull) SDL_FillRect(m_pSurface, nullptr, 0);
    if (pl.nFactor > 0 && cbPixel == 4) {
        out = {pl.x + r[0] * pl.nFactor, pl.y + r[1] * pl.nFactor, r[2] * pl.nFactor, r[3] * pl.nFactor};
        if (SDL_MUSTLOCK(m_pSurface)) SDL_LockSurface(m_pSurface);
        ScaleOnto(m_pStage, m_pSurface, pl, r);
        if (SDL_MUSTLOCK(m_pSurface)) SDL_UnlockSurface(m_pSurface);
    } else if (!m_bSmooth || cbPixel != 4 || SDL_SoftStretchLinear(m_pStage, nullptr, m_pSurface, &out) != 0) {
        // Not a whole factor: the whole frame, filtered when asked for.
        SDL_BlitScaled(m_pStage, nullptr, m_pSurface, &out);
    }
    if (bFull) SDL_UpdateWindowSurface(m_pWindow);
    else SDL_UpdateWindowSurfaceRects(m_pWindow, &out, 1);
    ++m_nShown;
    if (!bFull) ++m_nPartial;
}

Placement SdlDevice::FramePlacement() const {
    return m_pSurface ? PlaceFrame(m_pSurface->w, m_pSurface->h, m_bSmooth) : Placement();
}

void SdlDevice::ToggleFullScreen() {
    if (m_bFullScreen) {
        SDL_SetWindowFullscreen(m_pWindow, 0);
        SDL_SetWindowSize(m_pWindow, m_nWindowW, m_nWindowH);
        SDL_SetWindowPosition(m_pWindow, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    } else {
        SDL_GetWindowSize(m_pWindow, &m_nWindowW, &m_nWindowH);
        // Cover the display first: without a window manager nobody else
        // would make the window as large as the screen.
        SDL_Rect b;
        if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(m_pWindow)), &b) == 0) {
            SDL_SetWindowPosition(m_pWindow, b.x, b.y);
            SDL_SetWindowSize(m_pWindow, b.w, b.h);
        }
        SDL_SetWindowFullscreen(m_pWindow, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    m_bFullScreen = !m_bFullScreen;
    m_bSurfaceStale = true;
    Show();
}

void SdlDevice::SetFullScreen(bool bFullScreen) {
    if (bFullScreen != m_bFullScreen) ToggleFullScreen();
}

void SdlDevice::SetWindowScale(int nScale) {
    nScale = std::clamp(nScale, 1, 8);
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(std::max(0, SDL_GetWindowDisplayIndex(m_pWindow)), &usable) == 0 && usable.w > 0)
        nScale = std::min(nScale, std::max(1, std::min(usable.w / dev::SCREEN_WIDTH, usable.h / dev::SCREEN_HEIGHT)));
    m_nWindowW = dev::SCREEN_WIDTH * nScale;
    m_nWindowH = dev::SCREEN_HEIGHT * nScale;
    if (m_bFullScreen) return;  // the size is taken when the window comes back
    SDL_SetWindowSize(m_pWindow, m_nWindowW, m_nWindowH);
    SDL_SetWindowPosition(m_pWindow, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    m_bSurfaceStale = true;
    Show();
}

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
        std::string szWhy;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
            SDL_AudioSpec want = {}, have = {};
            want.freq = nRate;
            want.format = AUDIO_S16SYS;
            want.channels = 2;
            want.samples = 512;  // about 12 ms a period: a key's sound starts at once
            want.callback = AudioCallback;
            want.userdata = this;
            // No changes allowed: SDL converts to what the card takes.
            m_audioDev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
            if (m_audioDev) {
                SDL_PauseAudioDevice(m_audioDev, 0);
                return true;
            }
            szWhy = SDL_GetError();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        } else {
            szWhy = SDL_GetError();
        }
        // A machine without a working sound device still plays the game:
        // silently, the mix pulled at the clock's pace as with --no-sound.
        std::fprintf(stderr, "morivel: no sound device (%s); playing without sound (--no-sound skips this)\n",
                     szWhy.c_str());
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

// The silent device: every 25 ms (nobody hears it, so it wakes seldom),
// pulls the frames the wall clock says have been played since the start,
// and drops them. The clock is real: after a stall it falls at most one
// second behind, so the sound does not race.
void SdlDevice::RunSilent(int nRate) {
    dev::AudioClock clock;  // this thread's alone
    if (!clock.Start(nRate, Now(), dev::AudioClock::Kind::REAL, m_pfnPull, m_pPullUser, 512)) return;
    std::unique_lock lk(m_silentLock);
    while (!m_silentWake.wait_for(lk, std::chrono::milliseconds(25), [&] { return m_bSilentStop; })) {
        lk.unlock();
        clock.PullDue(Now());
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

uint32_t SdlDevice::ConfirmKey() const { return m_pfnConfirmKey ? m_pfnConfirmKey() : 0x20; }

void SdlDevice::TakeScreenshot() {
    std::string szWhere;
    if (SaveScreenshot(m_frame.Pixels().data(), szWhere)) std::fprintf(stderr, "morivel: screenshot %s\n", szWhere.c_str());
    else std::fprintf(stderr, "morivel: cannot save a screenshot: %s\n", szWhere.c_str());
}

// Turns one SDL event into what the game sees; false for an event that the
// device handles itself or that means nothing to the game.
bool SdlDevice::TranslateEvent(const SDL_Event& e, dev::Event& out) {
    uint32_t vk = 0;
    switch (e.type) {
        case SDL_QUIT: out = {dev::Event::CLOSE, 0}; return true;
        case SDL_KEYDOWN: {
            const SDL_Keycode k = e.key.keysym.sym;
            const bool bAlt = (e.key.keysym.mod & KMOD_ALT) != 0;

            if (k == SDLK_F4 && bAlt) {
                out = {dev::Event::CLOSE, 0};
                return true;
            }
            // The device's own keys never reach the game (the Enter of
            // Alt+Enter least of all: it would choose a menu item).
            if (((k == SDLK_RETURN || k == SDLK_KP_ENTER) && bAlt) || k == SDLK_F11) {
                if (!e.key.repeat) ToggleFullScreen();
                return false;
            }
            if (k == SDLK_F12) {
                if (!e.key.repeat) TakeScreenshot();
                return false;
            }
            vk = VirtualKeyFromSdl(k);
            break;
        }
        case SDL_KEYUP:
            // Releases matter to keys that are held (Ctrl skips while it is down).
            vk = VirtualKeyFromSdl(e.key.keysym.sym);
            if (!vk || m_bBox) return false;
            out = {dev::Event::KEYUP, vk};
            return true;
        case SDL_MOUSEBUTTONDOWN:
            if (m_bKeyboardOnly) return false;
            // Left: what A stands for; right: the text history (and back
            // out of the player's screens); middle: the settings screen.
            if (e.button.button == SDL_BUTTON_LEFT) vk = ConfirmKey();
            else if (e.button.button == SDL_BUTTON_RIGHT) vk = 0x02;
            else if (e.button.button == SDL_BUTTON_MIDDLE) vk = 0x04;
            else return false;
            break;
        case SDL_MOUSEWHEEL: {
            if (m_bKeyboardOnly || e.wheel.y == 0 || m_bBox) return false;
            const int y = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            // Up and Down for the game unless the player's layer takes it (the window procedure decides).
            out = {dev::Event::WHEEL, 0, y > 0 ? 1 : -1};
            return true;
        }
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            if (m_bKeyboardOnly) return false;
            const bool bDown = e.type == SDL_CONTROLLERBUTTONDOWN;
            switch (e.cbutton.button) {
                case SDL_CONTROLLER_BUTTON_A: vk = ConfirmKey(); break;
                case SDL_CONTROLLER_BUTTON_B: vk = 0x1B; break;
                case SDL_CONTROLLER_BUTTON_DPAD_UP: vk = 0x26; break;
                case SDL_CONTROLLER_BUTTON_DPAD_DOWN: vk = 0x28; break;
                case SDL_CONTROLLER_BUTTON_DPAD_LEFT: vk = 0x25; break;
                case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: vk = 0x27; break;
                case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: vk = 0x21; break;   // history
                case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: vk = 0x11; break;  // skip while held
                case SDL_CONTROLLER_BUTTON_START: vk = 0x70; break;          // settings
                case SDL_CONTROLLER_BUTTON_BACK: vk = 0x71; break;           // saves
                case SDL_CONTROLLER_BUTTON_Y: vk = 0x41; break;              // auto-advance
                case SDL_CONTROLLER_BUTTON_X: vk = 0x09; break;              // skip on or off
                default: return false;
            }
            if (!bDown) {
                // Only the held button tells its release.
                if (vk != 0x11 || m_bBox) return false;
                out = {dev::Event::KEYUP, vk};
                return true;
            }
            break;
        }
        case SDL_CONTROLLERDEVICEADDED:
            if (!m_bKeyboardOnly)
                if (SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which)) m_controllers.push_back(c);
            return false;
        case SDL_CONTROLLERDEVICEREMOVED:
            for (size_t i = 0; i < m_controllers.size(); ++i)
                if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(m_controllers[i])) == e.cdevice.which) {
                    SDL_GameControllerClose(m_controllers[i]);
                    m_controllers.erase(m_controllers.begin() + long(i));
                    break;
                }
            return false;
        case SDL_MOUSEMOTION: out = {dev::Event::MOUSEMOVE, 0}; return true;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) m_bSurfaceStale = true;
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                Show();
            return false;
        default: return false;
    }
    if (!vk) return false;
    if (m_bBox) {
        // A box is closed by the keys (and buttons) that confirm or cancel.
        if (vk == 0x0D || vk == 0x20 || vk == 0x1B) {
            out = {dev::Event::DISMISS, 0};
            return true;
        }
        return false;
    }
    out = {dev::Event::KEYDOWN, vk};
    return true;
}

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
        dev::Event out;
        if (TranslateEvent(e, out)) return out;
    }
}

}  // namespace sdl
