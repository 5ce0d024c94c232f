// The story shelf: what the program shows when it is started without a
// story. It lists the stories found in its places, each with its title
// picture, and hands back the one the player picks (Up/Down, the wheel or
// the pad's d-pad move; Enter, Space, a click or the pad's A plays; Escape
// or Backspace leaves). A folder or .zip dropped on the window is picked too.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace dev {
class Device;
}

struct ShelfStory {
    std::string sPath;   // the story folder or .zip, absolute
    std::string sName;   // what the shelf calls it (UTF-8)
    std::string sPlace;  // the place it was found in, for the player (UTF-8)
    std::vector<uint16_t> cover;  // SHELF_COVER_W x SHELF_COVER_H RGB565; empty: none
};
inline constexpr int SHELF_COVER_W = 160, SHELF_COVER_H = 120;

// The places stories are looked for in, in order: $XDG_DATA_HOME/morivel/
// stories (~/.local/share by default), the installed stories
// (share/games/morivel/stories beside the folder of szProgram, the program's
// own path) and szStartFolder. Each is absolute.
std::vector<std::string> ShelfPlaces(const std::string& szProgram, const std::string& szStartFolder);
// The stories in the places: every folder in them that holds a story, and
// every .zip, each place's sorted by name; a folder found twice counts once.
// The current folder is the same afterwards.
std::vector<ShelfStory> FindShelfStories(const std::vector<std::string>& places);

enum ShelfChoice { SHELF_PLAY, SHELF_QUIT };
// Shows the shelf on the device until the player picks a story (SHELF_PLAY,
// sChosen its path: a folder, or a .zip to unpack) or leaves (SHELF_QUIT).
// sNote, when not empty, is shown as a line under the list (why the last
// story could not be played).
ShelfChoice RunShelf(dev::Device* pDevice, const std::vector<ShelfStory>& stories, const std::string& sNote,
                     std::string& sChosen);
// The "shelf" field of the headless state line: the stories, the one
// selected and the note while the shelf shows, null while a story plays.
std::string ShelfStateJson();
