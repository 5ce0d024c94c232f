// Screenshots of the window's frame: where they go (the desktop's pictures
// folder) and how they are named (by date and time, never over another).
#pragma once
#include <cstdint>
#include <string>

namespace sdl {

// $XDG_PICTURES_DIR, else XDG_PICTURES_DIR in the user-dirs.dirs file of
// $XDG_CONFIG_HOME (or ~/.config), else the current folder; only a folder
// that exists counts.
std::string PicturesFolder();

// Writes the 640x480 RGB565 frame as "morivel-YYYYMMDD-HHMMSS.png" (a number
// added when that name is taken) into the pictures folder. The path written,
// or the reason it failed, comes back in szWhere.
bool SaveScreenshot(const uint16_t* pFrame, std::string& szWhere);

}  // namespace sdl
