#include "platform/sdl/screenshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include "platform/device.h"
#include "platform/pngwrite.h"

namespace sdl {

static bool IsFolder(const std::string& s) {
    struct stat st;
    return !s.empty() && stat(s.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The value of XDG_PICTURES_DIR in a user-dirs.dirs file: a quoted path that
// is absolute or starts with $HOME.
static std::string FromUserDirs(const std::string& szFile, const std::string& szHome) {
    std::ifstream in(szFile);
    std::string line;
    const std::string key = "XDG_PICTURES_DIR=\"";
    while (std::getline(in, line)) {
        size_t at = line.find_first_not_of(" \t");
        // The key must open the line after any blanks, so lines commented out with # are passed
        // over.
        if (at == std::string::npos || line.compare(at, key.size(), key) != 0) continue;
        size_t begin = at + key.size(), end = line.find('"', begin);
        if (end == std::string::npos) continue;
        std::string v = line.substr(begin, end - begin);
        // With a home of /home/u, "$HOME/Pictures" gives /home/u/Pictures. Relative values are
        // skipped and the search goes on.
        if (v.compare(0, 5, "$HOME") == 0) return szHome + v.substr(5);
        if (!v.empty() && v[0] == '/') return v;
    }
    return "";
}

std::string PicturesFolder(const std::string& szStartFolder) {
    if (const char* sz = std::getenv("XDG_PICTURES_DIR"); sz && sz[0] == '/' && IsFolder(sz)) return sz;
    const char* szHome = std::getenv("HOME");
    std::string home = szHome ? szHome : "";
    std::string config;
    if (const char* sz = std::getenv("XDG_CONFIG_HOME"); sz && *sz) config = sz;
    else if (!home.empty()) config = home + "/.config";
    if (!config.empty()) {
        std::string dir = FromUserDirs(config + "/user-dirs.dirs", home);
        if (IsFolder(dir)) return dir;
    }
    // Never the current folder: that is the story's, perhaps installed and
    // read-only, and no place a player looks for pictures.
    if (!home.empty() && home[0] == '/' && IsFolder(home)) return home;
    return szStartFolder;
}

bool SaveScreenshot(const uint16_t* pFrame, const std::string& szStartFolder, std::string& szWhere) {
    std::string folder = PicturesFolder(szStartFolder);
    if (folder.empty()) {
        szWhere = "no pictures folder, home folder or start folder to write to";
        return false;
    }
    std::time_t t = std::time(nullptr);
    std::tm tm = {};
    localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    for (int n = 1; n < 100; ++n) {
        // Appended piece by piece: GCC 12 at -O3 warns falsely about a literal
        // put in front of a temporary string.
        std::string path = folder + "/morivel-" + stamp;
        if (n > 1) path.append("-").append(std::to_string(n));
        path += ".png";
        // Claim the name first, so that a second shot in the same second
        // never overwrites the first.
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            szWhere = path + ": " + std::strerror(errno);
            return false;
        }
        close(fd);
        std::string szWhy;
        if (!WritePng565(path.c_str(), pFrame, dev::SCREEN_WIDTH, dev::SCREEN_HEIGHT, dev::SCREEN_WIDTH,
                         &szWhy)) {
            unlink(path.c_str());
            szWhere = szWhy.empty() ? path + ": cannot be written" : szWhy;
            return false;
        }
        szWhere = path;
        return true;
    }
    szWhere = folder + ": too many screenshots in one second";
    return false;
}

}  // namespace sdl
