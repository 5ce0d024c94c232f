// PNG output of 16-bit frames (screenshots of the headless device) and of
// RGBA images (the icon files).
#pragma once
#include <cstdint>

// Writes w x h RGB565 pixels (rows pitchPixels apart) as an 8-bit RGB PNG,
// each channel widened exactly by repeating its top bits. False on failure.
bool WritePng565(const char* szPath, const uint16_t* px, int w, int h, int pitchPixels);
// Writes w x h pixels of 4 bytes (red, green, blue, alpha), rows packed.
bool WritePngRgba(const char* szPath, const uint8_t* rgba, int w, int h);
