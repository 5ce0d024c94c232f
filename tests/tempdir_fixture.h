// A fresh folder under /tmp for one test, removed with everything in it.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

// Ties a folder's life to one object: mkdtemp makes it, the destructor deletes it, and copying is
// barred so that no two objects own one path.
class TempDir {
public:
    explicit TempDir(const char* szWhat = "test") {
        std::string tmpl = std::string("/tmp/morivel-") + szWhat + "-XXXXXX";
        if (mkdtemp(tmpl.data())) path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        // path_ stays empty if mkdtemp failed; the error code keeps filesystem errors from
        // throwing here.
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string operator/(const std::string& rel) const { return (path_ / rel).string(); }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};
