// The story-format guide cannot drift from the readers: its fenced examples,
// tagged with a file name, are turned into CP949 with CR LF as an author
// would, and must be the files that --new writes (which check clean and
// play); each example of a mistake, put into the template, must be reported
// in its file, and --check must print exactly the output the guide shows
// after it; its headless script must play the template to its end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp949.h"
#include "run_binary.h"

namespace fs = std::filesystem;

namespace {

struct Block {
    std::string sKind;  // "st", "st-wrong", "st-wrong-lf", "check" or "script"
    std::string sName;  // the file it stands for, '/' separated ("" for "check")
    std::string sText;  // UTF-8, each line ended by LF
    int nLine;          // where it starts in the guide
};

// Every fenced block whose info string is a kind and a name, or "check" (the
// output of --check for the mistake before it).
std::vector<Block> GuideBlocks() {
    std::ifstream in(std::string(MORIVEL_SOURCE_DIR) + "/docs/story-format.md");
    std::vector<Block> blocks;
    std::string line;
    Block* pOpen = nullptr;
    bool bInFence = false;
    for (int n = 1; std::getline(in, line); ++n) {
        if (line.rfind("```", 0) == 0) {
            if (bInFence) {
                bInFence = false;
                pOpen = nullptr;
                continue;
            }
            bInFence = true;
            std::istringstream info(line.substr(3));
            Block b{"", "", "", n};
            if (info >> b.sKind && (b.sKind == "check" || info >> b.sName)) {
                blocks.push_back(b);
                pOpen = &blocks.back();
            }
            continue;
        }
        if (pOpen) pOpen->sText += line + "\n";
    }
    return blocks;
}

// The bytes an author writes after converting: CP949, and CR LF unless the
// example is of LF line ends.
std::string AsStored(const Block& b) {
    std::string sCrLf;
    for (char c : b.sText) sCrLf += c == '\n' && b.sKind != "st-wrong-lf" ? std::string("\r\n") : std::string(1, c);
    std::string out;
    EXPECT_TRUE(Utf8ToCp949(sCrLf, out)) << "guide line " << b.nLine;
    return out;
}

class TemplateStory {
public:
    TemplateStory() {
        char tmpl[] = "/tmp/morivel-guide-XXXXXX";
        root_ = mkdtemp(tmpl);
        RunResult r = Morivel("--new " + Dir());
        EXPECT_EQ(r.status, 0) << r.err;
    }
    ~TemplateStory() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string Dir() const { return root_ + "/story"; }
    std::string Root() const { return root_; }

private:
    std::string root_;
};

}  // namespace

TEST(Guide, ExamplesAreTheTemplatesFilesOfEveryKind) {
    TemplateStory story;
    std::set<std::string> kinds;
    for (const Block& b : GuideBlocks()) {
        if (b.sKind != "st") continue;
        SCOPED_TRACE("guide line " + std::to_string(b.nLine) + ": " + b.sName);
        const std::string path = story.Dir() + "/" + b.sName;
        ASSERT_TRUE(fs::is_regular_file(path)) << "the template has no such file";
        EXPECT_EQ(AsStored(b), ReadFile(path));
        const size_t nSlash = b.sName.find('/');
        kinds.insert(nSlash == std::string::npos || b.sName.rfind("SprInfo/", 0) == 0 ? b.sName
                                                                                        : b.sName.substr(0, nSlash));
    }
    // A scene list, scene file, choice file, text, the global and title sets,
    // a scene's picture list and a wave list: every kind has its example.
    for (const char* szKind : {"G_m_info.st", "Sin", "Choice", "Text", "SprInfo/global.st", "SprInfo/Title.st",
                               "SprInfo/e1.st", "Wave"})
        EXPECT_EQ(kinds.count(szKind), 1u) << szKind;
}

TEST(Guide, MistakesGiveTheCheckOutputShown) {
    const std::vector<Block> blocks = GuideBlocks();
    int nMistakes = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const Block& b = blocks[i];
        if (b.sKind == "check") {
            EXPECT_TRUE(i > 0 && blocks[i - 1].sKind.rfind("st-wrong", 0) == 0)
                << "guide line " << b.nLine << ": --check output that follows no mistake";
            continue;
        }
        if (b.sKind.rfind("st-wrong", 0) != 0) continue;
        ++nMistakes;
        SCOPED_TRACE("guide line " + std::to_string(b.nLine) + ": " + b.sName);
        TemplateStory story;
        const std::string path = story.Dir() + "/" + b.sName;
        ASSERT_TRUE(fs::is_regular_file(path)) << "the template has no such file";
        std::ofstream(path, std::ios::binary) << AsStored(b);
        RunResult r = Morivel("--check --data " + story.Dir());
        ASSERT_TRUE(i + 1 < blocks.size() && blocks[i + 1].sKind == "check")
            << "the mistake is not followed by what --check prints for it:\n" << r.out;
        EXPECT_EQ(r.out, blocks[i + 1].sText);
        // The status follows the summary, the last line: 1 when it counts errors.
        const size_t nSummary = r.out.rfind('\n', r.out.size() > 1 ? r.out.size() - 2 : 0);
        const std::string sSummary = nSummary == std::string::npos ? r.out : r.out.substr(nSummary + 1);
        EXPECT_EQ(r.status, sSummary.rfind("0 errors, ", 0) == 0 ? 0 : 1) << sSummary;
        // Reported in its own file, named as the story names it: .\Sin\s2.st
        std::string sStoryName = ".\\" + b.sName;
        for (char& c : sStoryName)
            if (c == '/') c = '\\';
        bool bFound = false;
        std::istringstream lines(r.out);
        for (std::string l; std::getline(lines, l);) bFound |= l.rfind(sStoryName + ":", 0) == 0;
        EXPECT_TRUE(bFound) << r.out;
    }
    EXPECT_GT(nMistakes, 0);
}

TEST(Guide, ScriptPlaysTheTemplateToTheTitle) {
    std::vector<Block> scripts;
    for (const Block& b : GuideBlocks())
        if (b.sKind == "script") scripts.push_back(b);
    ASSERT_EQ(scripts.size(), 1u);
    TemplateStory story;
    const std::string script = story.Root() + "/" + scripts[0].sName, trace = story.Root() + "/trace.jsonl";
    std::ofstream(script) << scripts[0].sText;
    RunResult r = Morivel("--headless --script " + script + " --trace " + trace + " --data " + story.Dir());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const size_t nLast = r.out.rfind('{');
    ASSERT_NE(nLast, std::string::npos) << r.out;
    const std::string last = r.out.substr(nLast);
    EXPECT_NE(last.find("\"uCntGameStatus\":\"GS_TITLE\""), std::string::npos) << last;
    EXPECT_NE(last.find("\"uKeyStatus\":\"KS_MENU\""), std::string::npos) << last;
    const std::string t = ReadFile(trace);
    EXPECT_EQ(t.find("messagebox"), std::string::npos) << t;
    EXPECT_NE(t.find("{\"event\":\"GE_CHOICE_DONE\",\"lParam\":0}"), std::string::npos) << t;
}
