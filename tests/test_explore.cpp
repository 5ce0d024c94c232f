// morivel --explore on small stories, each with one fault: the finding the
// report must name, and the script that must show it when run headless.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "common/Global.h"
#include "platform/cp949.h"
#include "run_binary.h"
#include "story_fixture.h"

namespace {

using story::Entry;
using story::Join;
using story::Lines;

std::string Cp(const std::string& sUtf8) {
    std::string s;
    EXPECT_TRUE(Utf8ToCp949(sUtf8, s));
    return s;
}

// n Korean characters.
std::string Ga(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "가";
    return s;
}

void Story(story::StoryDir& d, const std::vector<std::string>& scene, const std::vector<std::string>& choices) {
    d.Put("G_m_info.st", Lines({"1,s1.st,", "end."}));
    d.Put("s1.st", Lines(Join({scene, {"end."}})));
    d.Put("Choice/m1.st", Lines(choices));
    d.Put("t.st", Lines({Cp("해가 진다@바람이 분다#")}));
}

// The script of the first finding of a kind that the explorer wrote into shots/.
std::string FindingScript(const std::string& sShots, const std::string& sKind) {
    std::string kind = sKind;
    for (char& c : kind)
        if (c == ' ') c = '-';
    if (!std::filesystem::exists(sShots)) return "";
    for (const auto& e : std::filesystem::directory_iterator(sShots)) {
        const std::string n = e.path().filename().string();
        if (n.rfind("finding-", 0) == 0 && n.find("-" + kind + ".txt") != std::string::npos) return e.path().string();
    }
    return "";
}

std::vector<std::string> StateLines(const std::string& out) {
    std::vector<std::string> a;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
        if (l.rfind("{\"uKeyStatus\"", 0) == 0) a.push_back(l);
    return a;
}

std::string Field(const std::string& state, const std::string& name) {
    std::smatch m;
    std::regex re("\"" + name + "\":(\"[^\"]*\"|-?[0-9]+|null)");
    return std::regex_search(state, m, re) ? m[1].str() : "";
}

class Explore : public StoryTest {};

struct Case {
    const char* szWhat;
    std::function<void(story::StoryDir&)> build;
    const char* szKind;     // the finding the report names
    const char* szText;     // words of its line in the summary
    int nStatus, nWerror;   // exit status without and with --werror
    // What the finding's script shows when run: its standard output and trace.
    std::function<void(const RunResult&, const std::string&)> shows;
};

TEST_F(Explore, EachFaultIsFoundAndItsScriptShowsIt) {
    const Case cases[] = {
        {"an ending behind an option that leads back",
         [](story::StoryDir& d) {
             Story(d, Join({Entry(1, 0, 2, "t.st"), Entry(2, 1, 0, "t.st"), Entry(3, 0, 4, "t.st"), Entry(4, 0, -3)}),
                   {"2;2;", Cp("앞으로;1;"), Cp("뒤로;1;"), "end."});
         },
         "stuck", "every option leads back to it", 1, 1,
         [](const RunResult& r, const std::string&) {
             // The state at the choice, then again after one round of it.
             std::vector<std::string> st = StateLines(r.out);
             ASSERT_EQ(st.size(), 2u) << r.out;
             for (const std::string& s : st) {
                 EXPECT_EQ(Field(s, "uCntGameStatus"), "\"GS_CHOICE\"");
                 EXPECT_EQ(Field(s, "nCurSin"), "2");
             }
         }},
        {"a ring of entries without a choice",
         [](story::StoryDir& d) {
             Story(d, Join({Entry(1, 0, 2, "t.st"), Entry(2, 0, 1, "t.st"), Entry(3, 0, 4, "t.st"), Entry(4, 0, -3)}),
                   {"end."});
         },
         "stuck", "entries 1, 2 follow each other in a ring", 1, 1,
         [](const RunResult& r, const std::string&) {
             std::vector<std::string> st = StateLines(r.out);
             ASSERT_EQ(st.size(), 2u) << r.out;
             for (const char* f : {"uCntGameStatus", "nCurSin", "nTextPos"}) EXPECT_EQ(Field(st[0], f), Field(st[1], f)) << f;
             EXPECT_EQ(Field(st[0], "uCntGameStatus"), "\"GS_PLAYING\"");
         }},
        {"a wave missing on one branch",
         [](story::StoryDir& d) {
             Story(d,
                   Join({Entry(1, 0, 2, "t.st"), Entry(2, 1, 0, "t.st"), Entry(3, 0, 5, "t.st", "NULL", "ok.st"),
                         Entry(4, 0, 5, "t.st", "NULL", "lost.st"), Entry(5, 0, 6, "t.st"), Entry(6, 0, -3)}),
                   {"2;2;", Cp("왼쪽;3;"), Cp("오른쪽;4;"), "end."});
             d.Put("ok.st", Lines({"0,a.wav,", "0,a.wav,", "end."}));
             d.Put("lost.st", Lines({"0,a.wav,", "0,nowave.wav,", "end."}));
             d.Put("a.wav", story::Wav());
         },
         "missing wave", "nowave.wav", 1, 1,
         [](const RunResult&, const std::string& trace) {
             EXPECT_NE(trace.find("\"messagebox\""), std::string::npos) << trace;
             EXPECT_NE(trace.find("nowave.wav"), std::string::npos) << trace;
         }},
        {"an entry nothing leads to",
         [](story::StoryDir& d) {
             Story(d, Join({Entry(1, 0, 3, "t.st"), Entry(2, 0, 3, "t.st"), Entry(3, 0, 4, "t.st"), Entry(4, 0, -3)}),
                   {"end."});
         },
         "unreached entry", "s1.st entry 2 is never reached", 0, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        story::StoryDir d;
        c.build(d);
        const std::string shots = d.Root() + "/shots";
        RunResult r = Morivel("--explore --shots " + shots + " " + d.Root());
        EXPECT_EQ(r.status, c.nStatus) << r.out << r.err;
        EXPECT_NE(r.out.find(std::string(c.szKind) + ": "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.szText), std::string::npos) << r.out;
        EXPECT_EQ(Morivel("--explore --werror " + d.Root()).status, c.nWerror);
        if (!c.shows) continue;
        const std::string script = FindingScript(shots, c.szKind);
        ASSERT_FALSE(script.empty()) << "no script for the finding";
        RunResult played = Morivel("--headless --script " + script + " --trace " + d.Root() + "/trace " + d.Root());
        EXPECT_EQ(played.status, 0) << played.err;
        c.shows(played, ReadFile(d.Root() + "/trace"));
    }
}

// Text that fills the box inside one piece is wiped before the piece stops:
// the frame at the stop is the frame of the same text with a stop after the
// full page, at its second piece, where the first page was read and cleared.
TEST_F(Explore, UnseenTextIsWipedInTheFrameTheScriptShoots) {
    SetTextBoxGeometry(nullptr);
    const int nPage = (nCharsPerLine + 1) * nLinesPerBox;
    ASSERT_GT(nPage, 0);
    story::StoryDir d, tail;
    const std::string sHead = Ga(nPage), sTail = "나다라마바";
    Story(d, Join({Entry(1, 0, 2, "long.st"), Entry(2, 0, -3)}), {"end."});
    d.Put("long.st", Lines({Cp(sHead + sTail + "#")}));
    Story(tail, Join({Entry(1, 0, 2, "long.st"), Entry(2, 0, -3)}), {"end."});
    tail.Put("long.st", Lines({Cp(sHead + "@" + sTail + "#")}));

    RunResult r = Morivel("--explore --shots shots " + d.Root());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("warning: unseen text: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::to_string(nPage) + " characters are never shown"), std::string::npos) << r.out;
    EXPECT_EQ(Morivel("--explore --werror " + d.Root()).status, 1);
    const std::string script = FindingScript("shots", "unseen text");
    ASSERT_FALSE(script.empty());
    ASSERT_EQ(Morivel("--headless --script " + script + " " + d.Root()).status, 0);
    d.Put("tail.txt", "tick 7\nkey RETURN\nkey SPACE\ntick\nshot tail.png\n");
    ASSERT_EQ(Morivel("--headless --script " + d.Root() + "/tail.txt " + tail.Root()).status, 0);
    const std::string shot = ReadFile("s1-e1-unseen.png"), want = ReadFile("tail.png");
    ASSERT_GT(shot.size(), 8u);
    EXPECT_TRUE(shot == want) << "the frame shows more than the last page";
}

// Reading time: characters at the reading speed, or the wave when it is longer.
TEST_F(Explore, ReadingTimesOfTheShortestAndLongestWays) {
    story::StoryDir d;
    Story(d,
          Join({Entry(1, 0, 2, "a.st"), Entry(2, 1, 0, "NULL", ".\\SprInfo\\pics.st"), Entry(3, 0, 5, "a.st"),
                Entry(4, 0, 5, "NULL", ".\\SprInfo\\pics.st"), Entry(5, 0, 6, "short.st", "NULL", "w.st"),
                Entry(6, 0, -3)}),
          {"2;2;", Cp("길게;3;"), Cp("짧게;4;"), "end."});
    // 250 characters in five pieces: half a minute at 500 a minute.
    d.Put("a.st", Lines({Cp(Ga(50) + "@" + Ga(50) + "@" + Ga(50) + "@" + Ga(50) + "@" + Ga(50) + "#")}));
    // Ten characters with a wave of 6 s, which takes longer to hear than to read.
    d.Put("short.st", Lines({Cp(Ga(10) + "#")}));
    d.Put("w.st", Lines({"0,six.wav,", "end."}));
    d.Put("six.wav", story::Wav(6 * 11025));
    const std::string json = d.Root() + "/r.json";
    RunResult r = Morivel("--explore --reading-speed 500 --report " + json + " " + d.Root());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string s = ReadFile(json);
    EXPECT_NE(s.find("\"minutes_shortest\":0.6,\"minutes_longest\":1.1"), std::string::npos) << s;
    EXPECT_NE(r.out.find("0.6 to 1.1 min"), std::string::npos) << r.out;
    // Twice as fast a reader: the text halves, the wave stays.
    r = Morivel("--explore --reading-speed 1000 --report " + json + " " + d.Root());
    EXPECT_NE(ReadFile(json).find("\"minutes_shortest\":0.3,\"minutes_longest\":0.6"), std::string::npos);
}

// Any clean story explores clean: the bundled demo, with both reports.
TEST_F(Explore, DemoIsCleanAndTheReportsAreWhole) {
    const std::string demo = std::string(MORIVEL_SOURCE_DIR) + "/stories/demo";
    RunResult r = Morivel("--explore --report r.json " + demo);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\n0 errors, 0 warnings\n"), std::string::npos) << r.out;
    EXPECT_EQ(std::system("python3 -m json.tool r.json >/dev/null"), 0);
    const std::string json = ReadFile("r.json");
    EXPECT_NE(json.find("\"errors\":0,\"warnings\":0"), std::string::npos);
    EXPECT_NE(json.find("\"findings\":[]"), std::string::npos);

    r = Morivel("--explore --report r.html " + demo);
    EXPECT_EQ(r.status, 0);
    const std::string html = ReadFile("r.html");
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_NE(html.find("<svg"), std::string::npos);
    // Every picture is inline; nothing is fetched.
    EXPECT_NE(html.find("xlink:href=\"data:image/png;base64,"), std::string::npos);
    EXPECT_EQ(std::regex_search(html, std::regex(R"((href|src)="(?!data:)[^"#])")), false);
    EXPECT_EQ(html.find("<link"), std::string::npos);
}

TEST_F(Explore, BadUsage) {
    for (const char* args : {"--explore --report r.txt", "--explore -o m.svg", "--report r.json",
                             "--explore --reading-speed 0", "--explore --check", "--graph --explore"})
        EXPECT_EQ(Morivel(args).status, 2) << args;
    // No story where it runs: said, and status 1.
    RunResult r = Morivel("--explore");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("G_m_info.st"), std::string::npos) << r.err;
}

}  // namespace
