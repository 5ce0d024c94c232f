// Screenshots of the window's frame: where they go (the desktop's pictures
// folder, else the home folder, else where the program started: never the
// story folder the game runs in) and how they are named (by date and time,
// never over another).
#pragma once
#include <cstdint>
#include <string>

namespace sdl {

// $XDG_PICTURES_DIR, else XDG_PICTURES_DIR in the user-dirs.dirs file of
// $XDG_CONFIG_HOME (or ~/.config), else $HOME, else szStartFolder (the
// absolute folder the program was started from; "" when unknown). Only an
// absolute path of a folder that exists counts.
std::string PicturesFolder(const std::string& szStartFolder);

// Writes the 640x480 RGB565 frame as "morivel-YYYYMMDD-HHMMSS.png" (a number
// added when that name is taken) into PicturesFolder(szStartFolder). The
// absolute path written, or the reason it failed, comes back in szWhere.
bool SaveScreenshot(const uint16_t* pFrame, const std::string& szStartFolder, std::string& szWhere);

}  // namespace sdl
