// morivel --new DIR: the story it writes checks clean, is in the files' own
// encoding, plays from the title through every piece and the choice to its
// end; and it never writes over anything, nor leaves half a story behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/Newstory.h"
#include "platform/cp949.h"
#include "run_binary.h"
#include "tempdir_fixture.h"

namespace fs = std::filesystem;

namespace {

// Every path below dir (links not followed), relative to it.
std::set<std::string> Listing(const fs::path& dir) {
    std::set<std::string> s;
    std::error_code ec;
    // The error_code forms keep this from throwing on a missing or unreadable directory: the loop
    // ends and the set holds what was found so far, so a missing dir gives an empty set. Folders
    // are entries too, so they count in comparisons and sizes.
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it); it.increment(ec))
        s.insert(fs::relative(it->path(), dir).string());
    return s;
}

// Only text ended by a newline becomes an entry: "a\nb\n" gives two, and a last piece without its
// newline is dropped. Empty lines are kept.
std::vector<std::string> StateLines(const std::string& out) {
    std::vector<std::string> v;
    size_t b = 0;
    for (size_t e; (e = out.find('\n', b)) != std::string::npos; b = e + 1) v.push_back(out.substr(b, e - b));
    return v;
}

bool Has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

}  // namespace

TEST(NewStory, WritesACheckCleanStoryInCp949WithCrLf) {
    TempDir tmp("new");
    const std::string dir = tmp / "stories/mine";  // the parent is made too
    RunResult r = Morivel("--new " + dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(Has(r.out, "Sin/s1.st")) << r.out;
    EXPECT_TRUE(Has(r.out, "morivel --check --data " + dir)) << r.out;

    RunResult check = Morivel("--check --data " + dir);
    EXPECT_EQ(check.status, 0) << check.out;
    // The whole output is compared, so a single warning fails the test even if the exit status
    // stays 0.
    EXPECT_EQ(check.out, "0 errors, 0 warnings\n");

    int nScenarioFiles = 0;
    for (const std::string& rel : Listing(dir)) {
        if (fs::path(rel).extension() != ".st") continue;
        ++nScenarioFiles;
        const std::string bytes = ReadFile(dir + "/" + rel);
        SCOPED_TRACE(rel);
        // Stops before the substr below: with fewer than two bytes, size() - 2 would wrap around
        // as an unsigned number and substr would throw.
        ASSERT_GE(bytes.size(), 2u);
        EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
        EXPECT_NE(bytes.substr(0, 3), "\xEF\xBB\xBF");
        // Both directions are checked, so a lone LF, a lone CR and a doubled CR before an LF each
        // fail, with the byte offset in the message.
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\n') {
                EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare LF at byte " << i;
            }
            if (bytes[i] == '\r') {
                EXPECT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << "bare CR at byte " << i;
            }
        }
        const std::string utf8 = Cp949ToUtf8(bytes);
        EXPECT_FALSE(Has(utf8, "\xEF\xBF\xBD")) << "not CP949";  // U+FFFD
        // Encoding the decoded text again must give the same bytes, which shows that decoding lost
        // or changed nothing.
        std::string back;
        ASSERT_TRUE(Utf8ToCp949(utf8, back));
        EXPECT_EQ(back, bytes);
    }
    // Counts the .st files in all folders together. It also keeps the loop above from passing
    // without having looked at a file, as it would on an empty listing.
    EXPECT_EQ(nScenarioFiles, 18);
    // The Korean texts arrive as CP949, not as UTF-8 bytes.
    EXPECT_TRUE(Has(Cp949ToUtf8(ReadFile(dir + "/Choice/m1.st")), "왼쪽 길로 간다;3;\r\n"));
}

TEST(NewStory, PlaysFromTheTitleThroughBothOptionsToTheEnd) {
    TempDir tmp("new");
    const std::string dir = tmp / "story";
    ASSERT_EQ(Morivel("--new " + dir).status, 0);
    // The story is written once and played twice, once for each option; script and trace are
    // overwritten in the second round.
    for (int nOption : {0, 1}) {
        SCOPED_TRACE(nOption);
        const std::string script = tmp / "play.txt", trace = tmp / "trace.jsonl";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the game is started on it.
        std::ofstream(script) << "tick 7\n"
                                 "key RETURN\n"    // start
                                 "key SPACE 3\n"   // the three pieces of entry 1
                                 "key SPACE 2\n"   // entry 2, then its choice
                                 "state\n"
                              << (nOption ? "key DOWN\n" : "")
                              << "key RETURN\n"
                                 "state\n"
                                 "key SPACE 2\n"   // entry 3 or 4, then the second scene file
                                 "state\n"
                                 "key SPACE 2\n"   // its entry 1, then the end of the game
                                 "tick 8\n"
                                 "state\n";
        RunResult r = Morivel("--headless --script " + script + " --trace " + trace + " --data " + dir);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::vector<std::string> states = StateLines(r.out);
        // One line for each "state" command in the script: at the choice, after choosing, in the
        // second scene file, and after the end. An ASSERT, since the lines below index all four.
        ASSERT_EQ(states.size(), 4u) << r.out;
        EXPECT_TRUE(Has(states[0], "\"uCntGameStatus\":\"GS_CHOICE\"")) << states[0];
        EXPECT_TRUE(Has(states[0], "\"pCurChoice\":2"));
        // Option 0 leads to entry 3 and option 1, reached with the extra DOWN, to entry 4.
        EXPECT_TRUE(Has(states[1], "\"nCurSin\":" + std::to_string(3 + nOption))) << states[1];
        EXPECT_TRUE(Has(states[1], "\"bTextStop\":1"));
        EXPECT_TRUE(Has(states[2], "\"nMadangIndex\":2")) << states[2];
        EXPECT_TRUE(Has(states[2], "\"nCurSin\":1"));
        EXPECT_TRUE(Has(states[3], "\"uCntGameStatus\":\"GS_TITLE\"")) << states[3];
        EXPECT_TRUE(Has(states[3], "\"uKeyStatus\":\"KS_MENU\""));
        EXPECT_TRUE(Has(states[3], "\"bGameOn\":0"));

        const std::string t = ReadFile(trace);
        EXPECT_FALSE(Has(t, "messagebox")) << t;
        // The trace is JSON, so each backslash of the path is doubled there, and doubled again in
        // this literal: the file meant is .\Music\theme.mid.
        EXPECT_TRUE(Has(t, "{\"music\":\"play\",\"file\":\".\\\\Music\\\\theme.mid\"}")) << t;
        EXPECT_TRUE(Has(t, "{\"wave\":\"play\",\"n\":0}"));
        EXPECT_TRUE(Has(t, "{\"event\":\"GE_CHOICE_DONE\",\"lParam\":" + std::to_string(nOption) + "}"));
        // The game ends at the title, reached from the second scene file.
        const size_t nTitle = t.rfind("{\"event\":\"GE_TITLE\"");
        ASSERT_NE(nTitle, std::string::npos);
        // If the event is missing, rfind gives npos, the largest size_t, so the comparison fails
        // as it should. The same holds for find in the next check.
        EXPECT_LT(t.rfind("{\"event\":\"GE_NEXT_MADANG\""), nTitle);
        EXPECT_GT(nTitle, t.find("{\"event\":\"GE_CHOICE_DONE\""));
    }
}

TEST(NewStory, RefusesAFolderThatHoldsAnythingOrIsNoFolder) {
    const struct {
        const char* szCase;
        // The lambdas capture nothing, so they convert to this plain function pointer; each one
        // sets up dir in a state that must be refused.
        void (*pfnMake)(const std::string& dir);
        const char* szReason;
    } cases[] = {
        {"a file inside",
         [](const std::string& d) {
             fs::create_directory(d);
             std::ofstream(d + "/notes.txt") << "mine";
         },
         "is not empty"},
        {"an empty folder inside", [](const std::string& d) { fs::create_directories(d + "/Bmp"); }, "is not empty"},
        {"a dangling link inside",
         [](const std::string& d) {
             // The link is an entry of the folder though its target does not exist, so a check
             // that follows links would see nothing there.
             fs::create_directory(d);
             fs::create_symlink("/nonexistent", d + "/G_m_info.st");
         },
         "is not empty"},
        {"a file in its place", [](const std::string& d) { std::ofstream(d) << "mine"; }, "is not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szCase);
        TempDir tmp("new");
        const std::string dir = tmp / "story";
        c.pfnMake(dir);
        // Lists the parent of dir, so something newly made beside dir would show up as well.
        const std::set<std::string> before = Listing(tmp.Path());
        // A listing holds names only; when a file stands in place of the folder, its content is
        // compared separately.
        const std::string sBefore = fs::is_regular_file(dir) ? ReadFile(dir) : "";
        RunResult r = Morivel("--new " + dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Has(r.err, dir) && Has(r.err, c.szReason)) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(Listing(tmp.Path()), before);
        if (fs::is_regular_file(dir)) {
            EXPECT_EQ(ReadFile(dir), sBefore);
        }
    }
    // Wrong usage ends with status 2, unlike the refusals above with 1: no folder given, or --new
    // combined with another option.
    for (const char* szArgs : {"--new", "--new a --check", "--data b --new a"}) {
        RunResult r = Morivel(szArgs);
        EXPECT_EQ(r.status, 2) << szArgs;
        EXPECT_TRUE(Has(r.err, "usage:")) << szArgs;
    }
}

TEST(NewStory, AFailedWriteLeavesOnlyWhatWasThere) {
    TempDir tmp("new");
    // A failure at the first file, and one halfway; into a folder that is
    // missing with its parent, and into one that exists and is empty.
    for (int nFailAfter : {0, 10}) {
        for (bool bExists : {false, true}) {
            SCOPED_TRACE(std::to_string(nFailAfter) + (bExists ? " existing" : " missing"));
            const std::string dir = tmp / (bExists ? "empty" : "parent/story");
            if (bExists) fs::create_directory(dir);
            // The setting lives in this process, so RunNewStory is called directly here instead of
            // through the binary.
            SetNewStoryFailAfterForTest(nFailAfter);
            const int status = RunNewStory(dir.c_str());
            // Reset before the checks, so that the call at the end of the test runs without a
            // forced failure.
            SetNewStoryFailAfterForTest(-1);
            EXPECT_EQ(status, 1);
            // In the missing case the parent made on the way must be gone too; in the existing
            // case the empty folder itself must stay.
            EXPECT_EQ(Listing(tmp.Path()), bExists ? std::set<std::string>{"empty"} : std::set<std::string>{});
            // Clears the way for the next round, which expects nothing at all in tmp when its
            // folder starts out missing.
            if (bExists) fs::remove(dir);
        }
    }
    // Without a failure the same call writes the whole story.
    ASSERT_EQ(RunNewStory((tmp / "ok").c_str()), 0);
    EXPECT_EQ(Listing(tmp / "ok").size(), 7u + 32u);  // seven folders, 32 files
}
