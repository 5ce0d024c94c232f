// The real binary, run headless on small stories: the command line, the
// script lines, the state line, the trace, screenshots and exit statuses.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_binary.h"
#include "story_fixture.h"

using namespace story;

namespace {

// Lays down the small story that most tests run: G_m_info.st names two scene files, the scenes'
// text entries share t.st, and Choice/m1.st offers options a and b. The key counts in the scripts
// below fit exactly these entries, so adding a piece of text or an entry here shifts where every
// later "state" lands.
void WriteStory(StoryDir& d) {
    d.Put("G_m_info.st", Lines({"1,s1.st,", "2,s2.st,", "end."}));
    d.Put("s1.st", Lines(Join({Entry(1, 0, 2, "t.st", ".\\SprInfo\\pics.st"), Entry(2, 1, 0, "t.st"),
                               Entry(3, 0, 4, "t.st"), Entry(4, 0, -2), {"end."}})));
    d.Put("s2.st", Lines(Join({Entry(1, 0, 2, "t.st"), Entry(2, 0, -3), {"end."}})));
    d.Put("Choice/m1.st", Lines({"2;2;", "a;3;", "b;3;", "end."}));
    d.Put("Choice/m2.st", Lines({"end."}));
    d.Put("t.st", Lines({"hello@world#"}));
}

}  // namespace

// Walks one script through title, play, choice, second scene file and back to the title, then
// checks the printed states and the trace separately. States show where the game stood at each
// "state" line; the trace shows the order of events between them.
TEST(E2E, ScriptPlaysStoryAndPrintsStateAndTrace) {
    StoryDir d;
    WriteStory(d);
    d.Put("play.txt",
          "# from the title into the story and back\n"
          "tick 7\n"
          "state\n"
          "key RETURN\n"
          "state\n"
          "key SPACE 4\n"
          "\n"
          "state\n"
          "key DOWN\n"
          "key RETURN\n"
          "key SPACE 2\n"
          "state\n"
          "key SPACE 2\n"
          "state\n"
          "key BACK\n"
          "state\n");
    std::string trace = d.Root() + "/t.jsonl";
    RunResult r = Morivel("--headless --script " + d.Root() + "/play.txt --trace " + trace + " --data " + d.Root());
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::vector<std::string> states;
    for (std::string l; std::getline(lines, l);) states.push_back(l);
    // The script holds six "state" lines but only five may print: BACK on the title ends the game,
    // so the sixth is never reached. The assertion also guards the indexing below.
    ASSERT_EQ(states.size(), 5u) << r.out;  // lines after the quit are ignored
    EXPECT_NE(states[0].find("\"uKeyStatus\":\"KS_MENU\""), std::string::npos) << states[0];
    EXPECT_NE(states[0].find("\"nMenuXPos\":100"), std::string::npos);
    // Game time comes from the tick count and not from the wall clock: 7 ticks of 41 ms give 287.
    // That is what makes exact comparison possible here.
    EXPECT_NE(states[0].find("\"time_ms\":287"), std::string::npos) << states[0];
    EXPECT_NE(states[1].find("\"uCntGameStatus\":\"GS_PLAYING\""), std::string::npos);
    EXPECT_NE(states[1].find("\"nCurSin\":1"), std::string::npos);
    EXPECT_NE(states[1].find("\"bTextStop\":1"), std::string::npos);
    EXPECT_NE(states[2].find("\"uCntGameStatus\":\"GS_CHOICE\""), std::string::npos) << states[2];
    EXPECT_NE(states[2].find("\"pCurChoice\":2"), std::string::npos);
    EXPECT_NE(states[3].find("\"nMadangIndex\":2"), std::string::npos) << states[3];
    EXPECT_NE(states[4].find("\"uCntGameStatus\":\"GS_TITLE\""), std::string::npos) << states[4];
    std::string t = ReadFile(trace);
    // Searching with rfind from position 0 can match only at the very start, so this is a prefix
    // test: nothing may be traced before the title event. The searches below accept a match
    // anywhere.
    EXPECT_EQ(t.rfind("{\"event\":\"GE_TITLE\",\"lParam\":0}\n{\"event\":\"GE_TITLE_MENU\",\"lParam\":0}\n"
                      "{\"event\":\"GE_MENU_OPEN\",\"lParam\":0}\n{\"sound\":\"hsoMenuMove\",\"played\":true}\n",
                      0),
              0u)
        << t;
    // The four lines are matched as one string, which fixes their order with nothing in between:
    // the key first, then the sound, the selection and the closing of the menu it causes.
    EXPECT_NE(t.find("{\"key\":\"VK_RETURN\"}\n{\"sound\":\"hsoMenuSelected\",\"played\":true}\n"
                     "{\"event\":\"GE_MENU_SELECT\",\"lParam\":0}\n{\"event\":\"GE_MENU_CLOSE\",\"lParam\":0}\n"),
              std::string::npos);
    // Options count from 0, so one DOWN followed by RETURN takes the second option and reports
    // lParam 1.
    EXPECT_NE(t.find("{\"event\":\"GE_CHOICE_DONE\",\"lParam\":1}"), std::string::npos);
    EXPECT_NE(t.find("{\"key\":\"VK_BACK\"}\n{\"event\":\"GE_QUIT\",\"lParam\":0}"), std::string::npos);
}

TEST(E2E, ShotWritesTheScreenAsPng) {
    StoryDir d;
    WriteStory(d);
    // The first shot comes before any tick and the second after one, so a picture must be
    // available even when the game has not advanced yet.
    d.Put("s.txt", "shot " + d.Root() + "/a.png\ntick\nshot " + d.Root() + "/b.png\n");
    RunResult r = Morivel("--headless --script " + d.Root() + "/s.txt --data " + d.Root());
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* f : {"a.png", "b.png"}) {
        std::string png = ReadFile(d.Root() + "/" + f);
        // Must stay an assertion: substr(1, 3) throws on an empty string. Eight bytes is the
        // length of the PNG signature, whose letters start at offset 1 after a non-text byte.
        ASSERT_GT(png.size(), 8u) << f;
        EXPECT_EQ(png.substr(1, 3), "PNG");
    }
}

TEST(E2E, RelativeShotsGoWhereTheProgramStarted) {
    StoryDir d;
    WriteStory(d);
    // A second folder serves as the working directory, kept apart from the story folder so that
    // the test can tell which of the two a relative name is resolved against.
    StoryDir out;
    out.Put("s.txt", "tick\nshot here.png\n");
    // The command is built by hand because the working directory has to change first. The cd
    // happens inside the shell that system() starts, so the test process stays where it was and
    // later tests are not affected.
    std::string cmd = "cd " + out.Root() + " && timeout 60 " + std::string(MORIVEL_BINARY) +
                      " --headless --script s.txt --data " + d.Root() + " 2>/dev/null";
    int st = system(cmd.c_str());
    // A shell that did not exit normally becomes -1, which can't be mistaken for an exit status.
    // If the run hangs, timeout ends it after 60 seconds and returns 124, which fails here too.
    EXPECT_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : -1, 0);
    EXPECT_GT(ReadFile(out.Root() + "/here.png").size(), 8u);
    // The picture must not land in the story folder as well, which would happen if the program
    // moved there before resolving the name.
    EXPECT_EQ(ReadFile(d.Root() + "/here.png"), "");
}

TEST(E2E, ScriptErrorsStopWithTheLineAndStatusTwo) {
    const struct {
        const char* szScript;
        // Only a fragment of stderr. The number after "script:" counts lines from 1, so the bad
        // line after a good "tick" is reported as 2.
        const char* szExpect;
    } cases[] = {{"tick\njump 3\n", "script:2: "},
                 {"key SPAC\n", "script:1: unknown key"},
                 {"tick x\n", "script:1: "},
                 {"wait\n", "script:1: "},
                 {"state extra\n", "script:1: "}};
    for (const auto& c : cases) {
        StoryDir d;
        WriteStory(d);
        d.Put("s.txt", c.szScript);
        RunResult r = Morivel("--headless --script " + d.Root() + "/s.txt --data " + d.Root());
        // Status 2 marks a mistake in what the user wrote, on the command line or in the script;
        // status 1, in the tests below, marks a run that failed for another reason.
        EXPECT_EQ(r.status, 2) << c.szScript;
        EXPECT_NE(r.err.find(c.szExpect), std::string::npos) << c.szScript << r.err;
    }
}

TEST(E2E, CommandLine) {
    RunResult help = Morivel("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--headless"), std::string::npos);
    RunResult ver = Morivel("--version");
    EXPECT_EQ(ver.status, 0);
    EXPECT_EQ(ver.out.rfind("morivel ", 0), 0u);
    // Each string is a whole command line of its own. "--headless" is refused when it stands
    // alone, and "--data" because its value is missing.
    for (const char* bad : {"--bogus", "--headless", "--scale 0", "--data", "--script x"}) {
        RunResult r = Morivel(bad);
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("usage:"), std::string::npos) << bad;
    }
    RunResult dirScript = Morivel("--headless --script /tmp");
    EXPECT_EQ(dirScript.status, 2);
    EXPECT_NE(dirScript.err.find("is a directory"), std::string::npos);
    // /dev/null reads as an empty script, which leaves the story folder as the thing that fails.
    // Hence status 1 here, against 2 for the directory given as a script above.
    RunResult noDir = Morivel("--headless --script /dev/null --data /nonexistent/story");
    EXPECT_EQ(noDir.status, 1);
    EXPECT_NE(noDir.err.find("/nonexistent/story"), std::string::npos);
}

TEST(E2E, NoDisplayExplainsHowToPlay) {
    StoryDir d;
    WriteStory(d);
    // With a display present the program could open its window instead of printing the advice, so
    // the check makes sense only where neither X11 nor Wayland is announced.
    if (getenv("DISPLAY") || getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "a display is present";
    RunResult r = Morivel("--data " + d.Root() + " </dev/null");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("xvfb-run"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--headless"), std::string::npos);
}

TEST(E2E, FatalErrorAtStartPrintsAndExitsOne) {
    StoryDir d;
    WriteStory(d);
    // The story fixture supplies this file by itself, since WriteStory does not write it. Taking
    // it away after the story is laid down makes loading the title fail.
    d.Remove("SprInfo/Title.st");
    d.Put("s.txt", "tick 3\nstate\n");
    std::string trace = d.Root() + "/t.jsonl";
    RunResult r = Morivel("--headless --script " + d.Root() + "/s.txt --trace " + trace + " --data " + d.Root());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Title.st"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");  // the game ended before the script ran
    std::string t = ReadFile(trace);
    // Headless runs have no window for the error box, so its caption is looked for in the trace,
    // while the file name is looked for on stderr.
    EXPECT_NE(t.find("{\"messagebox\":{\"caption\":\"에러 발생\""), std::string::npos) << t;
}

TEST(E2E, StoryFolderAsAnArgumentPlaysLikeData) {
    StoryDir d;
    WriteStory(d);
    StoryDir scripts;
    scripts.Put("s.txt", "tick 7\nkey RETURN\nstate\n");
    // The trailing space matters, as folders and further options are appended directly to this
    // string.
    const std::string script = "--headless --script " + scripts.Root() + "/s.txt ";
    RunResult want = Morivel(script + "--data " + d.Root());
    ASSERT_EQ(want.status, 0) << want.err;
    // Proves that the reference run really got into the story. Without it, the comparisons below
    // could pass on outputs that are equal but show nothing.
    ASSERT_NE(want.out.find("\"uCntGameStatus\":\"GS_PLAYING\""), std::string::npos) << want.out;
    // The last folder given is played, whichever way it was given.
    for (const std::string& args : {d.Root() + " " + script, script + "-- " + d.Root(),
                                    script + "--data /nonexistent " + d.Root()}) {
        // The three forms put the folder before the options, after "--", and after a --data naming
        // a folder that does not exist. The last passes only if the earlier value is dropped
        // without being opened.
        RunResult r = Morivel(args);
        EXPECT_EQ(r.status, 0) << args << "\n" << r.err;
        EXPECT_EQ(r.out, want.out) << args;
    }
    RunResult check = Morivel("--check " + d.Root());
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    // Two bare folders are an error even when they are the same one, unlike --data followed by a
    // bare folder, which is accepted above.
    RunResult two = Morivel(script + d.Root() + " " + d.Root());
    EXPECT_EQ(two.status, 2);
    EXPECT_NE(two.err.find("one story folder only"), std::string::npos) << two.err;
    RunResult missing = Morivel(script + "/nonexistent/story");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("/nonexistent/story"), std::string::npos) << missing.err;
}

TEST(E2E, ShortOptionsAndTheManualPageMatchHelp) {
    RunResult help = Morivel("--help");
    ASSERT_EQ(help.status, 0);
    RunResult h = Morivel("-h");
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.out, help.out);
    RunResult v = Morivel("-V");
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, Morivel("--version").out);

    // Every option the help names, and only those, has its place in the
    // manual page (where a '-' is written "\-").
    auto options = [](const std::string& text) {
        std::set<std::string> out;
        for (size_t i = 0; i < text.size(); ++i) {
            // A dash after a letter, digit or another dash lies inside a word, so the hyphen in
            // "well-known" starts nothing. The cast is needed because isalnum is undefined for
            // negative char values, which bytes of UTF-8 text can be.
            if (text[i] != '-' || (i > 0 && (std::isalnum(uint8_t(text[i - 1])) || text[i - 1] == '-')))
                continue;
            size_t j = i;
            while (j < text.size() && text[j] == '-') ++j;
            // Drops what only looks like an option: three or more dashes, a dash at the end of the
            // text, and a dash before anything but a letter, such as "-1".
            if (j - i > 2 || j >= text.size() || !std::isalpha(uint8_t(text[j]))) continue;
            size_t k = j;
            while (k < text.size() && (std::isalnum(uint8_t(text[k])) || text[k] == '-')) ++k;
            out.insert(text.substr(i, k - i));
            // Position k holds a character that can't begin an option, or is the end of the text,
            // so the loop's own ++i skips nothing of use.
            i = k;
        }
        return out;
    };
    std::string man = ReadFile(MORIVEL_SOURCE_DIR "/dist/morivel.6.in");
    // The second search starts one past the first, or it would find the same heading again. If
    // OPTIONS is the last section, "to" is npos and the substr below runs to the end of the page.
    const size_t from = man.find(".SH OPTIONS"), to = man.find(".SH", from + 1);
    ASSERT_NE(from, std::string::npos);
    man = man.substr(from, to - from);
    // Removes just the backslash of each pair, so "\-\-data" becomes "--data" and can be compared
    // with the help text.
    for (size_t p; (p = man.find("\\-")) != std::string::npos;) man.erase(p, 1);
    std::string helpList;  // the option lines of the help
    std::istringstream lines(help.out);
    for (std::string l; std::getline(lines, l);)
        if (l.rfind("  -", 0) == 0) helpList += l + "\n";
    const std::set<std::string> inHelp = options(helpList), inMan = options(man);
    // Two empty sets would be equal, so a few known options are required first to show that the
    // extraction found something.
    EXPECT_TRUE(inHelp.count("--data") && inHelp.count("-h") && inHelp.count("-V"));
    EXPECT_EQ(inHelp, inMan);
}

namespace {

// Runs the binary with its files limited to cbLimit bytes (a disk that fills
// there: writes past it fail with EFBIG); stdout goes to szStdout.
RunResult MorivelLimited(const std::string& args, long cbLimit, const std::string& szStdout = "/dev/null") {
    char errPath[] = "/tmp/morivel-err-XXXXXX";
    // mkstemp is used for a unique name and leaves the file in place. Its descriptor is closed
    // because the shell opens the path again for the redirection.
    close(mkstemp(errPath));
    std::string cmd = "timeout 60 " + std::string(MORIVEL_BINARY) + " " + args + " >" + szStdout + " 2>" + errPath;
    RunResult r{};
    pid_t pid = fork();
    if (pid == 0) {
        // The limit is set in the child after the fork, so the test process can still write its
        // own files. It passes through exec to the shell, timeout and the binary, and applies to
        // each file separately, not to their sum. Zero means no limit.
        if (cbLimit > 0) {
            // By default SIGXFSZ kills a process that writes past the limit. An ignored signal
            // stays ignored across exec, so the binary gets EFBIG from the write and has the
            // chance to report it.
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl = {rlim_t(cbLimit), rlim_t(cbLimit)};
            setrlimit(RLIMIT_FSIZE, &rl);
        }
        execl("/bin/sh", "sh", "-c", cmd.c_str(), (char*)nullptr);
        // Reached only if exec fails. _exit leaves without running the parent's exit handlers or
        // flushing its copied stdio buffers a second time.
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    // The result carries the status and stderr only; "out" stays empty, as stdout went to
    // szStdout.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.err = ReadFile(errPath);
    std::remove(errPath);
    return r;
}

bool IsCharDevice(const char* sz) {
    // stat follows links, so a link to a device counts as one. A path that does not exist gives
    // false.
    struct stat st;
    return stat(sz, &st) == 0 && S_ISCHR(st.st_mode);
}

}  // namespace

// A disk that fills during the run: status 1, the file named on stderr, and
// the file that stood at the path before is still there, whole.
TEST(E2E, FullDiskFailsTheRunAndLeavesTheOldFile) {
    const struct {
        const char* szWhat;
        const char* szArgs;    // %D: the story folder
        const char* szScript;
        // Has to be smaller than what the case writes in full, or the limit would never be met;
        // the unlimited run below checks this.
        long cbLimit;
    } cases[] = {
        {"trace", "--trace %D/out", "tick 7\nkey RETURN\nkey SPACE 4\nkey DOWN\nkey RETURN\nkey SPACE 8\n", 1024},
        {"audio", "--audio-out %D/out", "tick 7\nwait 3000\n", 65536},
        {"shot", "", "tick 7\nshot %D/out\nstate\n", 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        StoryDir d;
        WriteStory(d);
        auto subst = [&](std::string s) {
            // Each pass searches from the start again and ends when no %D is left, which relies on
            // the folder's own path not containing %D.
            for (size_t at; (at = s.find("%D")) != std::string::npos;) s.replace(at, 2, d.Root());
            return s;
        };
        d.Put("old/s.txt", subst(c.szScript));
        d.Put("out", "the file from before");
        const std::string args =
            "--headless --script " + d.Root() + "/old/s.txt --data " + d.Root() + " " + subst(c.szArgs);
        // Without a limit the run passes: the limit alone makes it fail.
        RunResult ok = MorivelLimited(args, 0);
        ASSERT_EQ(ok.status, 0) << ok.err;
        ASSERT_GT(ReadFile(d.Root() + "/out").size(), size_t(c.cbLimit));
        // The unlimited run has just replaced the file, so the old content is put back before the
        // run that must preserve it.
        d.Put("out", "the file from before");
        RunResult r = MorivelLimited(args, c.cbLimit);
        EXPECT_EQ(r.status, 1) << r.err;
        // "File too large" is the system's text for EFBIG, so the message must carry the real
        // cause along with the full path.
        EXPECT_NE(r.err.find(d.Root() + "/out: File too large"), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile(d.Root() + "/out"), "the file from before");
        size_t nEntries = 0;
        // Adds one for each name that begins with ".out", where find returns 0. The target "out"
        // has no leading dot and is not counted.
        for (auto& e : std::filesystem::directory_iterator(d.Root()))
            nEntries += e.path().filename().string().find(".out") == 0;
        EXPECT_EQ(nEntries, 0u) << "a temporary was left";
    }
}

// Devices at the path are written in place: /dev/full fails the run with a
// message and is still the device afterwards; /dev/null takes it all.
TEST(E2E, OutputsToDevicesAreCheckedAndTheDevicesKept) {
    ASSERT_TRUE(IsCharDevice("/dev/full"));
    const struct {
        const char* szArgs;
        const char* szScript;
        const char* szStdout;
        int nStatus;
        // A shot or state fails at a script line and its message carries the line number; trace
        // and audio failures belong to no line and have none. "No space" begins the system's text
        // for ENOSPC, which /dev/full gives on every write.
        const char* szMessage;
    } cases[] = {
        {"", "tick\nshot /dev/full\nstate\n", "/dev/null", 1, "script:2: cannot write shot /dev/full: No space"},
        {"", "tick\nshot /dev/null\n", "/dev/null", 0, ""},
        {"", "tick\nstate\n", "/dev/full", 1, "script:2: cannot write state to standard output: No space"},
        {"--trace /dev/full", "tick 3\n", "/dev/null", 1, "cannot write trace /dev/full: No space"},
        {"--trace /dev/null --audio-out /dev/null", "wait 500\n", "/dev/null", 0, ""},
        {"--audio-out /dev/full", "wait 500\n", "/dev/null", 1, "cannot write audio /dev/full: No space"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.szArgs) + " | " + c.szScript);
        StoryDir d;
        WriteStory(d);
        d.Put("s.txt", c.szScript);
        RunResult r = MorivelLimited(
            "--headless --script " + d.Root() + "/s.txt --data " + d.Root() + " " + c.szArgs, 0, c.szStdout);
        EXPECT_EQ(r.status, c.nStatus) << r.err;
        EXPECT_NE(r.err.find(c.szMessage), std::string::npos) << r.err;
        // A run that passes must also be silent, so a warning about a device that took its output
        // would fail the case.
        if (c.nStatus == 0) {
            EXPECT_EQ(r.err, "");
        }
        // Checked after every run, because a program allowed to write in /dev could rename a
        // finished temporary over the device and leave a plain file there. The assertion stops at
        // the first such loss, before later cases use the path.
        ASSERT_TRUE(IsCharDevice("/dev/full"));
        ASSERT_TRUE(IsCharDevice("/dev/null"));
    }
}

TEST(E2E, ShotNameIsTheRestOfTheLine) {
    StoryDir d;
    WriteStory(d);
    // Blanks before the name and the spaces and tab after it are dropped, while the spaces inside
    // "my first shot.png" are kept without quoting.
    d.Put("s.txt", "tick\nshot   " + d.Root() + "/my first shot.png  \t\nstate\n");
    RunResult r = Morivel("--headless --script " + d.Root() + "/s.txt --data " + d.Root());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(d.Root() + "/my first shot.png").substr(1, 3), "PNG");
    EXPECT_NE(r.out.find("\"time_ms\":41"), std::string::npos) << r.out;  // the line after it ran
    // With nothing but blanks after the command, trimming leaves no name, which must be reported
    // as a script error and not tried as a path.
    d.Put("e.txt", "shot   \n");
    RunResult e = Morivel("--headless --script " + d.Root() + "/e.txt --data " + d.Root());
    EXPECT_EQ(e.status, 2);
    EXPECT_NE(e.err.find("script:1: shot needs a file name"), std::string::npos) << e.err;
}

// The bundled demo played through both of its ways, as a player would: every
// piece, the two choices, the music of each scene, the voices, and the two
// kinds of ending (the game ends after the second scene file; the last scene
// file ends and the title comes back).
TEST(E2E, BundledDemoPlaysBothEndings) {
    const std::string demo = std::string(MORIVEL_SOURCE_DIR) + "/stories/demo";
    // Pieces of each entry on the way (a picture-only entry takes one
    // Space), and the option taken at each choice (0 or 1).
    struct Way {
        const char* szName;
        // One number per entry: {1, 3, 4, 4} means four entries and 12 Spaces. "after" must not be
        // empty, since its last element is handled on its own below.
        std::vector<int> before, between, after;  // Spaces per entry around the choices
        int nFirst, nSecond;                       // option taken at each choice
        std::vector<std::string> music;            // pieces started, in order
        int nWaves;                                // waves started
        std::string lastMadang;                    // nMadangIndex in the last state before the title
    } ways[] = {
        {"the reply", {1, 3, 4, 4}, {4, 1, 3, 3, 3, 3}, {2, 3, 3, 2, 3, 2}, 0, 0,
         {"sea", "memory", "letter", "dawn"}, 10, "3"},
        {"the first boat", {1, 3, 4, 4}, {3, 3, 3, 3, 3}, {4}, 1, 1, {"sea", "memory", "letter", "memory"}, 7,
         "2"},
    };
    for (const Way& w : ways) {
        SCOPED_TRACE(w.szName);
        StoryDir d;
        std::string s = "tick 8\nkey RETURN\ntick 8\n";
        // The helpers append to s by reference, so the order of the calls below is the order of
        // the script. The two ticks after each Space let the game move on before the next key.
        auto spaces = [&](const std::vector<int>& entries) {
            for (int n : entries)
                for (int i = 0; i < n; ++i) s += "key SPACE\ntick 2\n";
        };
        auto choose = [&](int n) {
            // Each DOWN moves one option on from the first, so 0 means RETURN at once and 1 means
            // a single DOWN before it.
            s += "tick 2\n";
            for (int i = 0; i < n; ++i) s += "key DOWN\ntick 1\n";
            s += "key RETURN\ntick 2\n";
        };
        spaces(w.before);
        choose(w.nFirst);
        spaces(w.between);
        choose(w.nSecond);
        // Leaves out the last entry, which the next line plays with one Space too few. With {4},
        // nothing is added here and three Spaces follow.
        spaces({w.after.begin(), w.after.end() - 1});
        for (int i = 0; i + 1 < w.after.back(); ++i) s += "key SPACE\ntick 2\n";
        // The first state is taken while the last piece is still showing, and the Space held back
        // until now ends the story. The 12 ticks give the title time to return before the second
        // state.
        s += "state\nkey SPACE\ntick 12\nstate\n";
        d.Put("play.txt", s);
        const std::string trace = d.Root() + "/t.jsonl";
        // The demo is only read: the script and the trace go to a temporary folder, so the source
        // tree is not written to by this command line.
        RunResult r = Morivel("--headless --script " + d.Root() + "/play.txt --trace " + trace + " --data " + demo);
        ASSERT_EQ(r.status, 0) << r.err;
        std::istringstream lines(r.out);
        std::vector<std::string> states;
        for (std::string l; std::getline(lines, l);) states.push_back(l);
        ASSERT_EQ(states.size(), 2u) << r.out;
        EXPECT_NE(states[0].find("\"uCntGameStatus\":\"GS_PLAYING\""), std::string::npos) << states[0];
        EXPECT_NE(states[0].find("\"nMadangIndex\":" + w.lastMadang), std::string::npos) << states[0];
        EXPECT_NE(states[1].find("\"uCntGameStatus\":\"GS_TITLE\""), std::string::npos) << states[1];
        const std::string t = ReadFile(trace);
        // Errors shown to the player are traced as message boxes, so their absence means that the
        // whole way played without one.
        EXPECT_EQ(t.find("messagebox"), std::string::npos) << t;
        std::vector<std::string> music;
        for (size_t at = 0; (at = t.find("{\"music\":\"play\",\"file\":\".\\\\Music\\\\", at)) != std::string::npos;) {
            // 34 is the length of the text searched for, counting the doubled backslashes that
            // JSON writes, and must change with it. What follows up to ".mid" is the piece, so
            // "sea.mid" gives "sea".
            at += 34;
            music.push_back(t.substr(at, t.find(".mid", at) - at));
        }
        // Compares the whole list, so an extra start, a missing one or a changed order fails, not
        // just a wrong name.
        EXPECT_EQ(music, w.music) << t;
        int nWaves = 0;
        // Stepping one character past each match is enough to keep the search from finding the
        // same one for ever.
        for (size_t at = 0; (at = t.find("{\"wave\":\"play\"", at)) != std::string::npos; ++at) ++nWaves;
        EXPECT_EQ(nWaves, w.nWaves);
        EXPECT_NE(t.find("GE_CHOICE_DONE\",\"lParam\":" + std::to_string(w.nSecond)), std::string::npos);
    }
}
