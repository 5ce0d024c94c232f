// Idle cost of the SDL device's wait with a gamepad attached: opens the
// window on the display in $DISPLAY (Xvfb will do), attaches SDL's virtual
// gamepad when asked, and waits frame after frame (41 ms deadlines, as the
// game's frame timer sets them) for SECONDS, then prints the process's CPU
// time as a share of one core.
//
//   morivel_padidle [--pad] [SECONDS]
#include <SDL.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/sdl/sdldevice.h"

static double CpuSeconds() {
    rusage ru = {};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

int main(int argc, char** argv) {
    bool bPad = false;
    double secs = 10;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pad") == 0) bPad = true;
        else secs = std::atof(argv[i]);
    }
    sdl::SdlOptions o;
    o.bWindow = true;
    o.bNoSound = true;
    std::string szError;
    std::unique_ptr<sdl::SdlDevice> d = sdl::SdlDevice::Open(o, szError);
    if (!d) {
        std::fprintf(stderr, "morivel_padidle: %s\n", szError.c_str());
        return 1;
    }
    if (bPad && SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0) < 0) {
        std::fprintf(stderr, "morivel_padidle: no virtual gamepad: %s\n", SDL_GetError());
        return 1;
    }
    // Let the pad arrive and be opened, as at the game's start.
    for (uint32_t until = d->Now() + 500; d->Now() < until;) d->WaitEvent(d->Now() + 41);
    const double c0 = CpuSeconds();
    const uint32_t t0 = d->Now();
    uint32_t next = t0;
    while (d->Now() - t0 < uint32_t(secs * 1000)) {
        next += 41;
        while (int32_t(next - d->Now()) > 0) d->WaitEvent(next);
    }
    const double wall = (d->Now() - t0) / 1000.0;
    std::printf("%s: cpu %.2f%% of one core over %.1f s\n", bPad ? "with a gamepad" : "without a gamepad",
                100 * (CpuSeconds() - c0) / wall, wall);
    return 0;
}
