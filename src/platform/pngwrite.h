// PNG output of 16-bit frames (screenshots) and of RGBA images (the icon
// files). A file appears only once all of it is written (see outfile.h);
// what stood at the path before is untouched by a failure. Each returns
// false on failure, with "FILE: reason" in *pError when given.
#pragma once
#include <cstdint>
#include <string>

// Writes w x h RGB565 pixels (rows pitchPixels apart) as an 8-bit RGB PNG,
// each channel widened exactly by repeating its top bits.
bool WritePng565(const char* szPath, const uint16_t* px, int w, int h, int pitchPixels,
                 std::string* pError = nullptr);
// The same image as the bytes of a PNG file in memory (report thumbnails);
// false on failure, out then empty.
bool EncodePng565(const uint16_t* px, int w, int h, int pitchPixels, std::string& out);
// Writes w x h pixels of 4 bytes (red, green, blue, alpha), rows packed.
bool WritePngRgba(const char* szPath, const uint8_t* rgba, int w, int h, std::string* pError = nullptr);
