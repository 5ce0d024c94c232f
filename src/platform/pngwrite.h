// PNG output of 16-bit frames (screenshots of the headless device).
#pragma once
#include <cstdint>
#include <string>

// Writes w x h RGB565 pixels (rows pitchPixels apart) as an 8-bit RGB PNG,
// each channel widened exactly by repeating its top bits. The file appears
// only once all of it is written (see outfile.h); what stood at the path
// before is untouched by a failure. False on failure, with "FILE: reason"
// in *pError when given.
bool WritePng565(const char* szPath, const uint16_t* px, int w, int h, int pitchPixels,
                 std::string* pError = nullptr);
