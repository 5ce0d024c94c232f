// Redraw: how a frame reaches the screen without sending again what is
// already there. The game composes every frame whole (a busy frame costs a
// fraction of SDL2's blitters, bench/run); a device that shows frames keeps
// the one it showed last and sends only the changed rectangle, and nothing
// for a frame that equals it. This is the program's one way of knowing what
// changed on screen.
//   shown frame: the device's copy of the frame it showed last;
//   changed rectangle: the smallest rectangle outside which a new frame
//     equals the shown frame.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/types.h"

namespace dev {

class ShownFrame {
public:
    ShownFrame();  // black, as a new screen is
    // Takes a 640x480 frame (nPitch pixels a row) as the shown one: false
    // when it equals the shown frame, else true with the changed rectangle.
    bool Take(const uint16_t* pPixels, int nPitch, RECT* prcChanged);
    const std::vector<uint16_t>& Pixels() const { return m_pixels; }  // 640 a row

private:
    std::vector<uint16_t> m_pixels;
};

}  // namespace dev
