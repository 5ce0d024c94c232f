// Where F12 screenshots go and how they are named.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/sdl/screenshot.h"
#include "env_fixture.h"

namespace {

// ASSERT_TRUE returns from the function it stands in, so this has to be void; a failed open marks
// the test as failed, but the caller carries on.
void Write(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs(text.c_str(), f);
    std::fclose(f);
}

}  // namespace

// The table pins the order of choice: the variable wins over the user-dirs file (/abs over
// $HOME/Bilder in the first case), then comes HOME itself, then the start folder when HOME is
// unset or does not exist. Relative or missing folders are passed over.
TEST(Screenshot, PicturesFolderFollowsTheDesktopsSettings) {
    // mkdtemp writes the unique name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/morivel-shots-XXXXXX";
    const std::string root = mkdtemp(tmpl);
    const std::string home = root + "/home", config = root + "/config", pics = home + "/Bilder";
    const std::string start = root + "/start";
    // mkdir makes one level at a time, so home has to come before pics inside it.
    for (const std::string& d : {home, config, pics, root + "/abs", start}) mkdir(d.c_str(), 0755);
    // The game runs in its story folder: a relative answer would land there.
    const std::string story = root + "/story";
    mkdir(story.c_str(), 0755);
    // The current folder belongs to the whole process; it is put back before root is deleted, or
    // later tests would run in a removed folder.
    const std::string before = std::filesystem::current_path();
    std::filesystem::current_path(story);
    // With this folder present, a relative "Bilder" does exist from here, so an existence check
    // alone would wrongly accept it.
    mkdir((story + "/Bilder").c_str(), 0755);
    struct Case {
        const char* szWhat;
        std::string envDir;    // XDG_PICTURES_DIR, or "" for none
        std::string userDirs;  // the user-dirs.dirs file, or "" for none
        const char* szHome;    // HOME, or null for none
        std::string want;
    } cases[] = {
        {"the variable", root + "/abs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", home.c_str(), root + "/abs"},
        {"the variable, relative", "Bilder", "", home.c_str(), home},
        {"the file, under $HOME", "", "# comment\nXDG_MUSIC_DIR=\"$HOME/x\"\n  XDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
         home.c_str(), pics},
        {"the file, absolute", "", "XDG_PICTURES_DIR=\"" + root + "/abs\"\n", home.c_str(), root + "/abs"},
        {"a folder that does not exist", "", "XDG_PICTURES_DIR=\"$HOME/Missing\"\n", home.c_str(), home},
        {"a relative path", "", "XDG_PICTURES_DIR=\"Bilder\"\n", home.c_str(), home},
        {"no file", "", "", home.c_str(), home},
        {"no home", "", "", nullptr, start},
        {"a home that is gone", "", "", "/nonexistent/home", start},
    };
    Env c("XDG_CONFIG_HOME", config.c_str());
    for (const Case& k : cases) {
        Env h("HOME", k.szHome);
        Env v("XDG_PICTURES_DIR", k.envDir.empty() ? nullptr : k.envDir.c_str());
        // Each case starts without the file; otherwise "no file" would still read the line left by
        // the case before it.
        unlink((config + "/user-dirs.dirs").c_str());
        if (!k.userDirs.empty()) Write(config + "/user-dirs.dirs", k.userDirs);
        // EXPECT, not ASSERT: a failed case must not skip the remaining ones or the restoring of
        // the current folder below.
        EXPECT_EQ(sdl::PicturesFolder(start), k.want) << k.szWhat;
    }
    std::filesystem::current_path(before);
    std::system(("rm -rf " + root).c_str());
}

TEST(Screenshot, TwoShotsInOneSecondKeepBoth) {
    char tmpl[] = "/tmp/morivel-shots-XXXXXX";
    const std::string root = mkdtemp(tmpl);
    Env v("XDG_PICTURES_DIR", root.c_str());
    std::vector<uint16_t> frame(640 * 480, 0xF800);
    std::string a, b;
    ASSERT_TRUE(sdl::SaveScreenshot(frame.data(), "", a)) << a;
    ASSERT_TRUE(sdl::SaveScreenshot(frame.data(), "", b)) << b;
    EXPECT_NE(a, b);
    for (const std::string& p : {a, b}) {
        // "/morivel-" is 9 characters, so this compares exactly the folder and the fixed start of
        // the name.
        EXPECT_EQ(p.compare(0, root.size() + 9, root + "/morivel-"), 0) << p;
        FILE* f = std::fopen(p.c_str(), "rb");
        ASSERT_TRUE(f) << p;
        unsigned char sig[8] = {};
        EXPECT_EQ(std::fread(sig, 1, 8, f), 8u);
        std::fclose(f);
        // A PNG signature has the letters PNG from its second byte on.
        EXPECT_EQ(sig[1], 'P');
    }
    // A folder that cannot be written (not even by root) is reported, not
    // taken for success.
    Env p("XDG_PICTURES_DIR", "/proc");
    std::string c;
    EXPECT_FALSE(sdl::SaveScreenshot(frame.data(), "", c));
    // On failure the string holds the message, which must name the path that was tried.
    EXPECT_NE(c.find("/proc/morivel-"), std::string::npos) << c;
    // Neither a pictures folder nor a home nor a start folder: said, and
    // nothing written into the current folder.
    Env n("XDG_PICTURES_DIR", nullptr), h("HOME", nullptr), x("XDG_CONFIG_HOME", root.c_str());
    std::string d;
    EXPECT_FALSE(sdl::SaveScreenshot(frame.data(), "", d));
    EXPECT_NE(d.find("no pictures folder"), std::string::npos) << d;
    std::system(("rm -rf " + root).c_str());
}
