// Self-voicing, through the real program: a player who only hears the game
// (the trace's spoken lines) plays every branch of a story to its end, and
// the speech is in the captured sound, ducking the music while it plays.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/cp949.h"
#include "run_binary.h"
#include "story_fixture.h"

using namespace story;

namespace {

struct Utterance {
    std::string text, what;
};

// The value of "key":"..." in one JSON line, unescaped; false when absent.
bool JsonString(const std::string& line, const std::string& key, std::string& out) {
    const std::string tag = "\"" + key + "\":\"";
    size_t at = line.find(tag);
    if (at == std::string::npos) return false;
    out.clear();
    for (size_t i = at + tag.size(); i < line.size(); ++i) {
        if (line[i] == '"') return true;
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        out += line[i];
    }
    return false;
}

// The program played from a pipe, its trace read from a FIFO as it is
// written: the test says what to do and hears what the game says back.
class LiveGame {
public:
    explicit LiveGame(const std::vector<std::string>& args) {
        char tmpl[] = "/tmp/morivel-live-XXXXXX";
        dir_ = mkdtemp(tmpl);
        const std::string fifo = dir_ + "/trace";
        mkfifo(fifo.c_str(), 0600);
        // Read and write: the open does not wait for the program.
        traceFd_ = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 2);  // an expected error box is said, not printed
            for (int fd : {in[0], in[1], out[0], out[1], devnull}) close(fd);
            std::vector<std::string> all = {MORIVEL_BINARY, "--headless", "--script", "-", "--trace", fifo};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (auto& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        toGame_ = fdopen(in[1], "w");
        outFd_ = out[0];
    }
    ~LiveGame() {
        if (toGame_) std::fclose(toGame_);  // the end of the script closes the window
        if (pid_ > 0 && !exited_) {
            for (int i = 0; i < 200 && waitpid(pid_, &status_, WNOHANG) == 0; ++i) usleep(50000);
            if (waitpid(pid_, &status_, WNOHANG) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status_, 0);
            }
        }
        for (int fd : {traceFd_, outFd_})
            if (fd >= 0) close(fd);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    bool Ok() const { return traceFd_ >= 0 && outFd_ >= 0 && toGame_ && pid_ > 0; }

    // Runs the script lines and returns what they made the game say. A
    // `state` line after them is the barrier: the runner reads it only once
    // everything before it has been handled, and its output (thrown away
    // unread) says that this point has come. bMayEnd: the lines may end the
    // game (then what it said before it ended).
    std::vector<Utterance> Act(const std::string& lines, bool bMayEnd = false) {
        std::fputs((lines + "state\n").c_str(), toGame_);
        std::fflush(toGame_);
        const bool bBarrier = Pump();
        if (!bBarrier && !(bMayEnd && exited_)) {
            ADD_FAILURE() << "the game stopped answering";
            broken_ = true;
        }
        std::vector<Utterance> heard;
        for (size_t nl; (nl = trace_.find('\n')) != std::string::npos;) {
            const std::string line = trace_.substr(0, nl);
            trace_.erase(0, nl + 1);
            Utterance u;
            if (JsonString(line, "speak", u.text) && JsonString(line, "for", u.what)) heard.push_back(u);
            // A copy to the clipboard, which a headless run only traces.
            std::string act;
            if (JsonString(line, "player", act) && act == "copy" && JsonString(line, "text", u.text))
                heard.push_back({u.text, "copy"});
        }
        return heard;
    }
    bool Broken() const { return broken_; }

private:
    // Reads the trace until the barrier's line comes out (true), the program
    // ends or 20 s pass; then whatever the trace still holds.
    bool Pump() {
        char buf[4096];
        bool bBarrier = false;
        for (int nWaited = 0; !bBarrier && nWaited < 20000;) {
            pollfd p[2] = {{traceFd_, POLLIN, 0}, {outFd_, POLLIN, 0}};
            if (poll(p, 2, 100) == 0) {
                nWaited += 100;
                if (!exited_ && waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
                if (exited_) break;
                continue;
            }
            if (p[0].revents & POLLIN) {
                ssize_t n = read(traceFd_, buf, sizeof buf);
                if (n > 0) trace_.append(buf, size_t(n));
            }
            if (p[1].revents & (POLLIN | POLLHUP)) {
                ssize_t n = read(outFd_, buf, sizeof buf);
                if (n <= 0) {  // the program closed its output: it is ending
                    exited_ = waitpid(pid_, &status_, 0) == pid_;
                    break;
                }
                out_.append(buf, size_t(n));
                if (size_t nl = out_.find('\n'); nl != std::string::npos) {
                    out_.erase(0, nl + 1);
                    bBarrier = true;
                }
            }
        }
        // What was written before the barrier's line is in the FIFO by now.
        for (ssize_t n; (n = read(traceFd_, buf, sizeof buf)) > 0;) trace_.append(buf, size_t(n));
        return bBarrier;
    }

    std::string dir_;
    int traceFd_ = -1, outFd_ = -1;
    FILE* toGame_ = nullptr;
    pid_t pid_ = -1;
    int status_ = 0;
    std::string trace_, out_;
    bool broken_ = false;
    bool exited_ = false;
};

bool Said(const std::vector<Utterance>& heard, const std::string& what) {
    for (auto& u : heard)
        if (u.what == what) return true;
    return false;
}

struct Exploration {
    int nGames = 0;
    std::set<std::string> endings;  // the last thing said before the title came back
    std::set<std::string> pieces;
    std::set<std::string> options;
};

// Plays every branch of the story in the folder, one game after another,
// by ear alone: it starts a game when it hears the menu's 시작, presses
// Space until it hears a choice list ("선택 N개"), takes the options in turn
// (hearing each as it moves), and knows the game has ended when it hears
// the title again.
Exploration Explore(const std::string& root) {
    Exploration ex;
    LiveGame g({"--data", root, "--self-voicing"});
    if (!g.Ok()) {
        ADD_FAILURE() << "cannot start the program";
        return ex;
    }
    std::vector<Utterance> heard = g.Act("tick 12\n");
    EXPECT_TRUE(Said(heard, "title"));
    std::vector<int> path, widths;  // the option taken at each choice, and how many there were
    for (int nGame = 0; nGame < 64 && !g.Broken(); ++nGame) {
        // At the menu: down until 시작 is heard, then Enter.
        bool bStart = false;
        for (int i = 0; i < 8 && !bStart; ++i) {
            for (auto& u : heard)
                if (u.what == "menu") bStart = u.text == "시작";
            if (!bStart) heard = g.Act("key DOWN\n");
        }
        EXPECT_TRUE(bStart) << "the menu never said 시작";
        heard = g.Act("key RETURN\ntick 3\n");
        size_t nDepth = 0;
        std::string sLast;
        bool bEnded = false;
        for (int nStep = 0; nStep < 400 && !bEnded && !g.Broken(); ++nStep) {
            int nOptions = 0;
            for (auto& u : heard) {
                if (u.what == "title") bEnded = true;
                if (u.what == "piece") ex.pieces.insert(u.text);
                if (u.what == "choice" && u.text.rfind("선택 ", 0) == 0) nOptions = std::atoi(u.text.c_str() + 7);
                if (u.what == "choice" && u.text.rfind("선택 ", 0) != 0) ex.options.insert(u.text);
                if (u.what == "piece" || u.what == "choice") sLast = u.text;
            }
            if (bEnded) break;
            if (nOptions > 0) {
                if (nDepth == path.size()) {
                    path.push_back(0);
                    widths.push_back(nOptions);
                }
                EXPECT_EQ(widths[nDepth], nOptions) << "the same choice sounded different";
                for (int k = 0; k < path[nDepth]; ++k) {
                    heard = g.Act("key DOWN\n");
                    const std::string want = std::to_string(k + 2) + "/" + std::to_string(nOptions) + ": ";
                    EXPECT_TRUE(!heard.empty() && heard.back().text.rfind(want, 0) == 0)
                        << "Down did not say option " << want;
                    if (!heard.empty()) ex.options.insert(heard.back().text);
                }
                heard = g.Act("key RETURN\ntick 3\n");
                ++nDepth;
                continue;
            }
            heard = g.Act("key SPACE\ntick 3\n");
        }
        EXPECT_TRUE(bEnded) << "game " << nGame << " never came back to the title";
        if (!bEnded) break;
        ++ex.nGames;
        ex.endings.insert(sLast);
        // The next branch: the last choice that has an option not yet taken.
        while (!path.empty() && path.back() + 1 >= widths.back()) {
            path.pop_back();
            widths.pop_back();
        }
        if (path.empty()) break;
        ++path.back();
        heard = g.Act("tick 12\n");  // the menu slides in over the title
    }
    return ex;
}

std::string K(const std::string& utf8) {
    std::string out;
    Utf8ToCp949(utf8, out);
    return out;
}

}  // namespace

// Three endings behind two choices, the second with three options of which
// two lead to the same ending: four games, three endings, every option heard.
TEST(Voice, APlayerWhoOnlyHearsReachesEveryEnding) {
    StoryDir d;
    d.Put("G_m_info.st", Lines({"1,s1.st,", "end."}));
    // The first entry of a scene file is never a choice; an entry that ends
    // the game is never shown.
    d.Put("s1.st", Lines(Join({Entry(1, 0, 2, "a.st"), Entry(2, 1, 0, "q.st"), Entry(3, 0, 9, "b.st"),
                               Entry(4, 1, 0, "c.st"), Entry(5, 0, 9, "d.st"), Entry(6, 0, 9, "e.st"),
                               Entry(9, 0, -3), {"end."}})));
    d.Put("Choice/m1.st", Lines({"2;2;", K("왼쪽;3;"), K("오른쪽;4;"), "4;3;", K("숲;5;"), K("강;6;"),
                                 K("산;5;"), "end."}));
    d.Put("a.st", Lines({K("갈림길이다.#")}));
    d.Put("q.st", Lines({K("어디로 갈까?#")}));
    d.Put("b.st", Lines({K("왼쪽 끝.#")}));
    d.Put("c.st", Lines({K("다시 갈림길.@또 골라야 한다.#")}));
    d.Put("d.st", Lines({K("숲의 끝.#")}));
    d.Put("e.st", Lines({K("강의 끝.#")}));
    Exploration ex = Explore(d.Root());
    EXPECT_EQ(ex.nGames, 4);
    EXPECT_EQ(ex.endings, (std::set<std::string>{"왼쪽 끝.", "숲의 끝.", "강의 끝."}));
    EXPECT_EQ(ex.options, (std::set<std::string>{"1/2: 왼쪽", "2/2: 오른쪽", "1/3: 숲", "2/3: 강", "3/3: 산"}));
    EXPECT_TRUE(ex.pieces.count("다시 갈림길.") && ex.pieces.count("또 골라야 한다."));
}

// The bundled demo, whatever it is now: every branch ends at the title.
TEST(Voice, TheDemoIsPlayableByEar) {
    Exploration ex = Explore(std::string(MORIVEL_SOURCE_DIR) + "/stories/demo");
    EXPECT_GE(ex.nGames, 1);
    EXPECT_FALSE(ex.endings.empty());
    EXPECT_FALSE(ex.pieces.empty());
}

namespace {

// The samples of a 16-bit stereo capture, as mono (the mean of the two sides).
std::vector<double> ReadCapture(const std::string& path) {
    std::string b = ReadFile(path);
    std::vector<double> out;
    for (size_t i = 44; i + 4 <= b.size(); i += 4) {
        auto s = [&](size_t at) { return double(int16_t(uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8))); };
        out.push_back((s(i) + s(i + 2)) / 2);
    }
    return out;
}

}  // namespace

// The reference story (a frozen demo): its first entry starts music and its
// first piece together. The capture with self-voicing on, less the one with
// it off, is the speech, and in it the music is at the duck factor (half): the
// capture projected onto the plain one gives that factor wherever the plain
// one is loud. After the speech the two captures are the same, sample for sample.
TEST(Voice, SpeechIsInTheCaptureAndDucksTheMusic) {
    StoryDir d;
    d.Put("play.txt", "tick 10\nkey RETURN\nwait 4000\n");
    const std::string story = std::string(MORIVEL_SOURCE_DIR) + "/tests/reference/story";
    const std::string common = "--headless --script " + d.Root() + "/play.txt --data " + story;
    RunResult on = Morivel(common + " --audio-out " + d.Root() + "/on.wav --self-voicing");
    RunResult off = Morivel(common + " --audio-out " + d.Root() + "/off.wav");
    ASSERT_EQ(on.status, 0) << on.err;
    ASSERT_EQ(off.status, 0) << off.err;
    std::vector<double> a = ReadCapture(d.Root() + "/on.wav"), b = ReadCapture(d.Root() + "/off.wav");
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GT(a.size(), 44100u * 3);

    const size_t kBlock = 4410;  // 100 ms
    size_t nSpeechBlocks = 0, nLastSpeech = 0, nLoudBlocks = 0;
    double fDot = 0, fPlain = 0;
    for (size_t at = 0; at + kBlock <= a.size(); at += kBlock) {
        double fDiff = 0, fOff = 0, fDotBlock = 0;
        for (size_t i = at; i < at + kBlock; ++i) {
            fDiff += (a[i] - b[i]) * (a[i] - b[i]);
            fOff += b[i] * b[i];
            fDotBlock += a[i] * b[i];
        }
        if (std::sqrt(fDiff / kBlock) > 300) {
            ++nSpeechBlocks;
            nLastSpeech = at / kBlock;
            if (std::sqrt(fOff / kBlock) > 1000) {
                ++nLoudBlocks;
                fDot += fDotBlock;
                fPlain += fOff;
            }
        }
    }
    EXPECT_GE(nSpeechBlocks, 10u) << "under a second of speech";
    ASSERT_GE(nLoudBlocks, 3u) << "the music and the speech did not meet";
    EXPECT_NEAR(fDot / fPlain, 0.5, 0.12) << "the music was not ducked to half";
    // Once the speech is over, nothing of it is left and the music is whole.
    size_t nFirstAfter = (nLastSpeech + 2) * kBlock;
    ASSERT_LT(nFirstAfter, a.size());
    size_t nDiffering = 0;
    for (size_t i = nFirstAfter; i < a.size(); ++i) nDiffering += a[i] != b[i];
    EXPECT_EQ(nDiffering, 0u);
}

namespace {

struct Step {
    const char* szScript;
    std::vector<Utterance> said;  // in order; what is "piece", "menu", ...
};

}  // namespace

// What is said, step by step: the menu wraps and is said as it moves, a
// piece whose voice wave plays is not spoken but R says it, Shift+C copies
// the piece, a choice list is
// counted and its highlight said on every Up and Down (at its ends too), V
// silences everything and, turned on again, says where the player is, and a
// message box is read out.
TEST(Voice, WhatIsSaidAtEachStep) {
    StoryDir d;
    d.Put("G_m_info.st", Lines({"1,s1.st,", "end."}));
    d.Put("s1.st", Lines(Join({Entry(1, 0, 2, "a.st"), Entry(2, 1, 0, "b.st", "NULL", "w.st"), Entry(3, 0, 9, "a.st"),
                               Entry(4, 0, 9, "missing.st"), Entry(9, 0, -3), {"end."}})));
    d.Put("Choice/m1.st", Lines({"2;3;", K("가;3;"), K("나;3;"), K("다;4;"), "end."}));
    d.Put("a.st", Lines({K("첫째.@둘째.#")}));
    d.Put("b.st", Lines({K("소리 있는 말.@소리 없는 말.#")}));
    d.Put("w.st", Lines({"0,voice.wav,", "end."}));  // a wave for the first piece only
    d.Put("voice.wav", Wav(20000));
    const std::vector<Step> steps = {
        {"tick 12\n", {{"제목 화면", "title"}, {"메뉴", "menu"}, {"시작", "menu"}}},
        {"key UP\n", {{"끝내기", "menu"}}},
        {"key DOWN\n", {{"시작", "menu"}}},
        {"key RETURN\ntick 3\n", {{"첫째.", "piece"}}},
        {"key SPACE\ntick 3\n", {{"둘째.", "piece"}}},
        {"key SPACE\ntick 3\n", {}},  // the wave speaks this piece
        {"key 0x52\n", {{"소리 있는 말.", "repeat"}}},
        {"key SPACE\ntick 3\n", {{"소리 없는 말.", "piece"}}},
        {"key 0x43\n", {}},  // C alone is the game's
        {"keydown 0x10\nkey 0x43\nkeyup 0x10\n", {{"소리 없는 말.", "copy"}}},
        {"key SPACE\ntick 3\n", {{"선택 3개", "choice"}, {"1/3: 가", "choice"}}},
        {"key UP\n", {{"1/3: 가", "choice"}}},
        {"key DOWN\nkey DOWN\nkey DOWN\n", {{"2/3: 나", "choice"}, {"3/3: 다", "choice"}, {"3/3: 다", "choice"}}},
        {"key 0x56\n", {{"음성 안내 끔", "settings"}}},
        {"key UP\nkey 0x52\ntick 3\n", {}},
        {"key 0x56\n", {{"음성 안내 켬", "settings"}, {"선택 3개", "choice"}, {"2/3: 나", "choice"}}},
        {"key ESCAPE\ntick 10\n", {{"메뉴", "menu"}, {"시작", "menu"}}},
        {"key ESCAPE\ntick 10\nkey DOWN\n", {{"3/3: 다", "choice"}}},
    };
    LiveGame g({"--data", d.Root(), "--self-voicing"});
    ASSERT_TRUE(g.Ok());
    for (const Step& step : steps) {
        SCOPED_TRACE(step.szScript);
        std::vector<Utterance> heard = g.Act(step.szScript);
        ASSERT_EQ(heard.size(), step.said.size());
        for (size_t i = 0; i < heard.size(); ++i) {
            EXPECT_EQ(heard[i].text, step.said[i].text);
            EXPECT_EQ(heard[i].what, step.said[i].what);
        }
    }
    // The last option leads to an entry whose text file is missing.
    std::vector<Utterance> heard = g.Act("key RETURN\ntick 3\n", true);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard[0].what, "messagebox");
    EXPECT_EQ(heard[0].text.rfind("에러 발생: ", 0), 0u) << heard[0].text;
    EXPECT_NE(heard[0].text.find("missing.st"), std::string::npos) << heard[0].text;
}

// Without the synthesiser's data the game says so once and plays on, and
// self-voicing still says (in the trace) what it would have spoken.
TEST(Voice, MissingSynthesiserDataIsOneLineAndTheGamePlaysOn) {
    StoryDir d;
    std::filesystem::create_directories(d.Root() + "/empty/espeak-ng-data");
    d.Put("play.txt", "tick 10\nkey RETURN\ntick 3\nkey SPACE\ntick 3\n");
    setenv("ESPEAK_DATA_PATH", (d.Root() + "/empty").c_str(), 1);
    const std::string trace = d.Root() + "/t.jsonl";
    RunResult r = Morivel("--headless --script " + d.Root() + "/play.txt --trace " + trace + " --self-voicing " +
                          std::string(MORIVEL_SOURCE_DIR) + "/tests/reference/story");
    unsetenv("ESPEAK_DATA_PATH");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("morivel: self-voicing is silent: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("phontab"), std::string::npos) << r.err;
    std::string t = ReadFile(trace);
    EXPECT_NE(t.find("{\"speak\":\"제목 화면\",\"for\":\"title\"}"), std::string::npos);
    EXPECT_NE(t.find("\"for\":\"piece\"}"), std::string::npos);
}

// The player layer's settings screen is said as it opens and moves; its
// self-voicing item turns the voice off (which says so last), and V turns
// it on again there, saying where the player is.
TEST(Voice, TheSettingsScreenIsSaidAndTurnsItOff) {
    LiveGame g({"--data", std::string(MORIVEL_SOURCE_DIR) + "/tests/reference/story", "--self-voicing"});
    ASSERT_TRUE(g.Ok());
    const std::vector<Step> steps = {
        {"tick 12\n", {{"제목 화면", "title"}, {"메뉴", "menu"}, {"시작", "menu"}}},
        {"key F1\n", {{"설정", "settings"}, {"전체 음량, 100%", "settings"}}},
        {"key UP 6\n",
         {{"저장·불러오기 화면, Enter", "settings"}, {"읽는 동안 배경 소리, 50%", "settings"},
          {"음성 위에도 읽기, 꺼짐", "settings"}, {"음성 안내 음량, 100%", "settings"},
          {"말 빠르기, 175 단어/분", "settings"}, {"음성 안내 (V), 켜짐", "settings"}}},
        {"key RETURN\n", {{"음성 안내 끔", "settings"}}},
        {"key DOWN\nkey UP\n", {}},
        {"key V\n", {{"음성 안내 켬", "settings"}, {"설정", "settings"}}},
        {"key RETURN\n", {{"음성 안내 끔", "settings"}}},
        {"key RETURN\n", {{"음성 안내 켬", "settings"}, {"설정", "settings"}, {"음성 안내 (V), 켜짐", "settings"}}},
        {"key ESCAPE\nkey DOWN\n", {{"항목 2", "menu"}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.szScript);
        std::vector<Utterance> heard = g.Act(step.szScript);
        ASSERT_EQ(heard.size(), step.said.size()) << (heard.empty() ? "" : heard.back().text);
        for (size_t i = 0; i < heard.size(); ++i) {
            EXPECT_EQ(heard[i].text, step.said[i].text);
            EXPECT_EQ(heard[i].what, step.said[i].what);
        }
    }
}

// Space cuts the speech off: on to a piece whose voice wave speaks it (so
// nothing new is said), the capture is the plain game's again from the next
// block of the mix on, while just before the Space it was not.
TEST(Voice, SpaceCutsTheSpeechOff) {
    StoryDir d;
    // Three pieces of the first entry, each cut short, then the entry whose
    // first piece has its wave.
    d.Put("play.txt", "tick 10\nkey RETURN\nwait 300\nkey SPACE\nwait 300\nkey SPACE\nwait 300\nkey SPACE\nwait 2000\n");
    const std::string story = std::string(MORIVEL_SOURCE_DIR) + "/tests/reference/story";
    const std::string common = "--headless --script " + d.Root() + "/play.txt --data " + story;
    RunResult on = Morivel(common + " --audio-out " + d.Root() + "/on.wav --self-voicing --trace " + d.Root() + "/t");
    RunResult off = Morivel(common + " --audio-out " + d.Root() + "/off.wav");
    ASSERT_EQ(on.status, 0) << on.err;
    ASSERT_EQ(off.status, 0) << off.err;
    EXPECT_NE(ReadFile(d.Root() + "/t").find("{\"wave\":\"play\",\"n\":0}"), std::string::npos);
    std::vector<double> a = ReadCapture(d.Root() + "/on.wav"), b = ReadCapture(d.Root() + "/off.wav");
    ASSERT_EQ(a.size(), b.size());
    const size_t nSpace = size_t(10 * 41 + 900) * 44100 / 1000;  // the last Space, in frames
    ASSERT_GT(a.size(), nSpace + 44100);
    size_t nBefore = 0, nAfter = 0;
    for (size_t i = nSpace - 4410; i < nSpace; ++i) nBefore += a[i] != b[i];
    for (size_t i = nSpace + 1024; i < a.size(); ++i) nAfter += a[i] != b[i];
    EXPECT_GT(nBefore, 1000u) << "nothing was being said before the Space";
    EXPECT_EQ(nAfter, 0u) << "the speech went on after the Space";
}
