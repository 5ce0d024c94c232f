// Message boxes drawn into a 640x480 RGB565 frame, the same on every device.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi.h"

// The font the box text is drawn in.
gdi::LOGFONT MessageBoxFont();
// Draws the box over px (640x480, pitch 640); caption and text are UTF-8.
void DrawMessageBox(std::vector<uint16_t>& px, const std::string& caption, const std::string& text);
// The pixels a device shows: the frame itself, or (while a box is open) a
// copy of it in scratch with the box drawn over it.
const uint16_t* FrameToShow(const std::vector<uint16_t>& frame, bool bBox, const std::string& caption,
                            const std::string& text, std::vector<uint16_t>& scratch);
