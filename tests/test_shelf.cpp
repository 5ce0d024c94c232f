// The story shelf: where it looks, what it finds, and the program started
// without a story, driven headless (the shelf's keys, playing a story and
// coming back, drops), beside a run with a story, which stays as it was.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/Shelf.h"
#include "platform/gdi.h"
#include "env_fixture.h"
#include "run_binary.h"
#include "story_fixture.h"

using namespace story;
namespace fs = std::filesystem;

namespace {

// A story of two entries that ends the game, whose document says szWord.
void PlayableStory(StoryDir& d, const std::string& sWord) {
    d.Put("G_m_info.st", Lines({"1,s1.st,", "end."}));
    d.Put("s1.st", Lines(Join({Entry(1, 0, 2, "t.st", ".\\SprInfo\\pics.st"), Entry(2, 0, -3), {"end."}})));
    d.Put("Choice/m1.st", Lines({"end."}));
    d.Put("t.st", Lines({sWord + "#"}));
}

// Copies a story folder to dest.
void CopyStory(const StoryDir& d, const std::string& dest) {
    fs::create_directories(dest);
    fs::copy(d.Root(), dest, fs::copy_options::recursive);
}

// Packs a folder into a zip.
void ZipFolder(const std::string& folder, const std::string& zipPath) {
    int err = 0;
    zip_t* z = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_TRUE(z);
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        const std::string rel = fs::relative(e.path(), folder).string();
        zip_source_t* src = zip_source_file(z, e.path().c_str(), 0, -1);
        ASSERT_GE(zip_file_add(z, rel.c_str(), src, 0), 0);
    }
    ASSERT_EQ(zip_close(z), 0);
}

// Runs the program in szFolder with XDG_DATA_HOME set; stdout, stderr, status.
RunResult RunIn(const std::string& folder, const std::string& dataHome, const std::string& args) {
    const std::string out = folder + "/.out", err = folder + "/.err";
    const std::string cmd = "cd '" + folder + "' && XDG_DATA_HOME='" + dataHome + "' timeout 60 " MORIVEL_BINARY " " +
                            args + " >'" + out + "' 2>'" + err + "'";
    const int st = std::system(cmd.c_str());
    RunResult r{WIFEXITED(st) ? WEXITSTATUS(st) : -1, ReadFile(out), ReadFile(err)};
    fs::remove(out);
    fs::remove(err);
    return r;
}

std::vector<std::string> LinesOf(const std::string& s) {
    std::vector<std::string> v;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

}  // namespace

TEST(Shelf, PlacesAreTheUsersTheInstalledAndTheStartFolder) {
    struct Case {
        const char* szWhat;
        const char* szDataHome;
        const char* szHome;
        std::string program;
        std::vector<std::string> want;
    } cases[] = {
        {"XDG_DATA_HOME", "/data", "/home/p", "/usr/games/morivel",
         {"/data/morivel/stories", "/usr/share/games/morivel/stories", "/start"}},
        {"the default under HOME", nullptr, "/home/p", "/opt/m/bin/morivel",
         {"/home/p/.local/share/morivel/stories", "/opt/m/share/games/morivel/stories", "/start"}},
        {"a relative XDG_DATA_HOME is not used", "rel", "/home/p", "/usr/games/morivel",
         {"/home/p/.local/share/morivel/stories", "/usr/share/games/morivel/stories", "/start"}},
        {"no home at all", nullptr, nullptr, "/usr/games/morivel", {"/usr/share/games/morivel/stories", "/start"}},
    };
    for (const Case& c : cases) {
        Env a("XDG_DATA_HOME", c.szDataHome), b("HOME", c.szHome);
        EXPECT_EQ(ShelfPlaces(c.program, "/start"), c.want) << c.szWhat;
    }
}

TEST(Shelf, FindsStoryFoldersAndZipsWithTheirTitlePictures) {
    StoryDir places;  // its own story files are not in the places looked at
    const std::string mine = places.Root() + "/mine", here = places.Root() + "/here";
    StoryDir a, b;
    PlayableStory(a, "a");
    PlayableStory(b, "b");
    CopyStory(a, mine + "/b-story");
    CopyStory(b, mine + "/a-story");
    // The title set names a picture that is missing: the global title picture is the cover.
    CopyStory(b, here + "/fallback");
    std::ofstream(here + "/fallback/SprInfo/Title.st", std::ios::binary) << Lines({"0,0,.\\Bmp\\gone.bmp,1,0,", "end."});
    // Neither the global sprites nor a title: listed without a cover.
    CopyStory(b, here + "/bare");
    fs::remove(here + "/bare/SprInfo/Title.st");
    fs::remove(here + "/bare/SprInfo/global.st");
    fs::create_directories(here + "/not a story/Bmp");
    CopyStory(a, here + "/.hidden");
    ZipFolder(a.Root(), here + "/packed.zip");
    std::ofstream(here + "/notes.txt") << "x";
    fs::create_directory_symlink(mine + "/a-story", here + "/same");  // found twice, shown once
    const std::string before = fs::current_path();
    const std::vector<ShelfStory> got = FindShelfStories({mine, places.Root() + "/missing", here});
    EXPECT_EQ(fs::current_path(), before);
    struct Want {
        std::string name;
        bool bCover;
    } want[] = {{"a-story", true}, {"b-story", true}, {"bare", false}, {"fallback", true}, {"packed.zip", false}};
    ASSERT_EQ(got.size(), std::size(want));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].sName, want[i].name);
        EXPECT_EQ(!got[i].cover.empty(), want[i].bCover) << want[i].name;
        EXPECT_EQ(got[i].sPath[0], '/') << got[i].sPath;
    }
    EXPECT_EQ(got[0].sPlace.find("내 이야기"), 0u) << got[0].sPlace;
    // The cover is the title picture shrunk: the fixture's title set shows
    // the teal picture; the fallback's global title picture is red.
    ASSERT_EQ(got[0].cover.size(), size_t(SHELF_COVER_W) * SHELF_COVER_H);
    EXPECT_EQ(got[0].cover[0], gdi::ColorTo565(RGB(kPicture.r, kPicture.g, kPicture.b)));
    EXPECT_EQ(got[3].cover[0], gdi::ColorTo565(RGB(kTitle.r, kTitle.g, kTitle.b)));
}

// Started where there is no story, with two stories on the shelf: the keys
// move and pick, quitting the story brings the shelf back, a zip dropped on
// the shelf plays, Escape leaves.
TEST(Shelf, WithoutAStoryTheShelfPicksAndComesBack) {
    StoryDir home, first, second;
    PlayableStory(first, "first");
    PlayableStory(second, "second");
    const std::string stories = home.Root() + "/data/morivel/stories";
    CopyStory(first, stories + "/1 first");
    CopyStory(second, stories + "/2 second");
    const std::string nowhere = home.Root() + "/nowhere";
    fs::create_directories(nowhere);
    ZipFolder(second.Root(), nowhere + "/dropped.zip");
    std::ofstream(nowhere + "/play.txt") << "tick 2\nstate\nshot shelf.png\n"
                                            "key DOWN\nstate\nkey RETURN\ntick 8\nstate\n"
                                            "key BACK\ntick 2\nstate\n"
                                            "drop dropped.zip\ntick 8\nstate\nkey BACK\ntick 2\n"
                                            "drop .\ntick 2\nstate\n"
                                            "key ESCAPE\nstate\n";
    RunResult r = RunIn(nowhere, home.Root() + "/data", "--headless --script play.txt --trace t.jsonl");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> states = LinesOf(r.out);
    ASSERT_EQ(states.size(), 6u) << r.out;  // the last line is past the quit
    EXPECT_NE(states[0].find("\"shelf\":{\"selected\":0,\"stories\":[{\"name\":\"1 first\""), std::string::npos)
        << states[0];
    EXPECT_NE(states[0].find("{\"name\":\"2 second\""), std::string::npos) << states[0];
    EXPECT_NE(states[1].find("\"shelf\":{\"selected\":1"), std::string::npos) << states[1];
    EXPECT_NE(states[2].find("\"uCntGameStatus\":\"GS_TITLE\""), std::string::npos) << states[2];
    EXPECT_NE(states[2].find("\"shelf\":null"), std::string::npos) << states[2];
    EXPECT_NE(states[3].find("\"shelf\":{\"selected\":1"), std::string::npos) << "back on the shelf: " << states[3];
    EXPECT_NE(states[4].find("\"shelf\":null"), std::string::npos) << "the dropped zip plays: " << states[4];
    // A folder that holds no story, dropped on the shelf: the shelf stays and says why.
    EXPECT_NE(states[5].find("\"shelf\":{\"selected\":1,\"note\":\"no story in the folder \\\"" + nowhere + "\\\""),
              std::string::npos)
        << states[5];
    const std::string t = ReadFile(nowhere + "/t.jsonl");
    // The zip in the start folder is on the shelf as well, after the user's stories.
    EXPECT_NE(states[0].find("{\"name\":\"dropped.zip\",\"path\":\"" + nowhere + "/dropped.zip\",\"cover\":0}]"),
              std::string::npos)
        << states[0];
    const std::string want[] = {"{\"shelf\":\"show\",\"stories\":3}",
                                "{\"shelf\":\"play\",\"story\":\"" + stories + "/2 second\"}",
                                "{\"shelf\":\"show\",\"stories\":3}",
                                "{\"shelf\":\"drop\",\"story\":\"" + nowhere + "/dropped.zip\"}",
                                "{\"shelf\":\"show\",\"stories\":3}",
                                "{\"shelf\":\"drop\",\"story\":\"" + nowhere + "/.\"}",
                                "{\"shelf\":\"show\",\"stories\":3}", "{\"shelf\":\"quit\"}"};
    size_t at = 0;
    for (const std::string& w : want) {
        size_t n = t.find(w, at);
        EXPECT_NE(n, std::string::npos) << w << " after byte " << at << " of\n" << t;
        if (n != std::string::npos) at = n + w.size();
    }
    EXPECT_TRUE(fs::exists(nowhere + "/shelf.png"));
    EXPECT_NE(r.err.find("not played: no story in the folder"), std::string::npos) << r.err;
}

// With a story given, the state line and the trace are what they were (no
// shelf field), and a story dropped on the window replaces the one playing;
// what is no story is refused and the game plays on.
TEST(Shelf, AStoryDroppedDuringAGamePlaysNext) {
    StoryDir d, other, scripts;
    PlayableStory(d, "one");
    PlayableStory(other, "two");
    // The second story's first entry starts a piece: the state line names it.
    other.Put("s1.st", Lines(Join({Entry(1, 0, 2, "t.st", ".\\SprInfo\\pics.st", "NULL", "two.mid"), Entry(2, 0, -3),
                                   {"end."}})));
    other.Put("two.mid", std::string("MThd\0\0\0\x06\0\0\0\x01\0\x60MTrk\0\0\0\x0C"
                                     "\0\x90\x3C\x64\x60\x80\x3C\0\0\xFF\x2F\0", 34));
    fs::create_directories(scripts.Root() + "/empty");
    scripts.Put("s.txt", "tick 8\nstate\ndrop " + scripts.Root() + "/empty\ntick 2\nstate\n"
                         "drop " + other.Root() + "\ntick 8\nstate\nkey RETURN\ntick 2\nstate\n");
    RunResult r = Morivel("--headless --script " + scripts.Root() + "/s.txt --data " + d.Root());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> states = LinesOf(r.out);
    ASSERT_EQ(states.size(), 4u) << r.out;
    for (const std::string& s : states) EXPECT_EQ(s.find("shelf"), std::string::npos) << s;
    EXPECT_NE(r.err.find("not played: no story in the folder \"" + scripts.Root() + "/empty\""), std::string::npos)
        << r.err;
    // The refused drop leaves the game as it was; the story dropped starts
    // afresh on its title, then plays.
    EXPECT_NE(states[1].find("\"uKeyStatus\":\"KS_MENU\""), std::string::npos) << states[1];
    EXPECT_NE(states[2].find("\"uCntGameStatus\":\"GS_TITLE\""), std::string::npos) << states[2];
    EXPECT_NE(states[3].find("\"uCntGameStatus\":\"GS_PLAYING\""), std::string::npos) << states[3];
    EXPECT_NE(states[3].find("\"music\":\"two.mid\""), std::string::npos) << states[3];
}

// A zip named on the command line plays (and checks) as its folder would,
// and its unpacked folder is gone when the program ends.
TEST(Shelf, AZipOnTheCommandLinePlaysAndLeavesNothingBehind) {
    StoryDir d, work;
    PlayableStory(d, "zipped");
    ZipFolder(d.Root(), work.Root() + "/story.zip");
    fs::create_directories(work.Root() + "/tmp");
    work.Put("s.txt", "tick 8\nstate\n");
    const std::string env = "TMPDIR=" + work.Root() + "/tmp ";
    RunResult r = Morivel("--headless --script " + work.Root() + "/s.txt " + work.Root() + "/story.zip");
    RunResult want = Morivel("--headless --script " + work.Root() + "/s.txt --data " + d.Root());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, want.out);
    const int st = std::system(("cd / && " + env + MORIVEL_BINARY " --check " + work.Root() + "/story.zip >/dev/null").c_str());
    EXPECT_EQ(WEXITSTATUS(st), 0);
    const int played = std::system(("cd / && " + env + MORIVEL_BINARY " --headless --script " + work.Root() +
                                    "/s.txt --data " + work.Root() + "/story.zip >/dev/null")
                                       .c_str());
    EXPECT_EQ(WEXITSTATUS(played), 0);
    EXPECT_TRUE(fs::is_empty(work.Root() + "/tmp")) << "the unpacked story is removed";
    std::ofstream(work.Root() + "/bad.zip") << "PK\3\4 not really";
    RunResult bad = Morivel("--headless --script " + work.Root() + "/s.txt " + work.Root() + "/bad.zip");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("bad.zip: this zip is damaged"), std::string::npos) << bad.err;
}
