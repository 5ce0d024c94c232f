// Error boxes while playing say which file failed, and where it was named.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "run_binary.h"
#include "story_fixture.h"

using namespace story;

namespace {

// One case for the box test: fnStory makes a broken story in a new folder, the game is started on
// it, and asWords are looked for in the last box in the order listed, so a row also fixes that the
// message comes before the file name and its place.
struct BoxRow {
    const char* szWhat;
    std::function<void(StoryDir&)> fnStory;
    std::vector<std::string> asWords;  // what the box's text holds, its own message first
};

TEST(PlayErrors, BoxesNameTheFile) {
    const BoxRow rows[] = {
        {"a wave that is missing",
         [](StoryDir& d) {
             OneSceneStory(d, Join({Entry(1, 0, 2, "t.st", "NULL", "w.st"), Entry(2, 0, -3), {"end."}}));
             // The file name follows "0,", so it starts in column 3 and the place is w.st:1:3.
             d.Put("w.st", Lines({"0,gone.wav,", "end."}));
         },
         {"웨이브 파일 열기 실패", "\"gone.wav\"", "(w.st:1:3)"}},
        {"a wave whose format block is cut short",
         [](StoryDir& d) {
             OneSceneStory(d, Join({Entry(1, 0, 2, "t.st", "NULL", "w.st"), Entry(2, 0, -3), {"end."}}));
             std::string s = Wav();
             // With the fmt chunk first, the RIFF header takes 12 bytes and the chunk's id and
             // size 8 more, so its data starts at byte 20. Only the tag changes; the block keeps
             // its length, which is too short for the new tag.
             s[20] = 2;  // format tag
             d.Put("a.wav", s);
             d.Put("w.st", Lines({"0,a.wav,", "NULL,", "0,a.wav,", "end."}));
         },
         {"웨이브 파일 열기 실패", "\"a.wav\"", "(w.st:1:3)"}},
        {"a document that is missing",
         [](StoryDir& d) { OneSceneStory(d, Join({Entry(1, 0, 2, "gone.st"), Entry(2, 0, -3), {"end."}})); },
         {"s1.st:2:1", "\"gone.st\"", "cannot be opened"}},
        {"a folder that holds no story",
         [](StoryDir& d) {
             d.Remove("SprInfo/global.st");
             d.Remove("G_m_info.st");
         },
         {"no story in the folder", "--data DIR"}},
    };
    for (const BoxRow& row : rows) {
        SCOPED_TRACE(row.szWhat);
        StoryDir dir;
        row.fnStory(dir);
        // The folder must be finished before the game is built on it, and dir is declared first so
        // that it outlives g.
        Game g(dir);
        // Start is chosen only while no box has come, so a failure already told while the game was
        // set up is checked as it stands.
        if (g.Device().MessageBoxCount() == 0) g.MenuChoose(MI_START);
        ASSERT_GE(g.Device().MessageBoxCount(), 1);
        const std::string& sBox = g.Device().LastMessageBox();
        size_t nAt = 0;
        for (const std::string& sWord : row.asWords) {
            if (sWord.empty()) continue;
            size_t n = sBox.find(sWord, nAt);
            EXPECT_NE(n, std::string::npos) << sWord << " in " << sBox;
            // The next search starts at this word, not past its end: words may overlap but not
            // come in the wrong order. A word not found leaves nAt alone, so the later ones are
            // still looked for.
            if (n != std::string::npos) nAt = n;
        }
    }
}

// The place a line of the check or a box gives: "FILE:LINE:COLUMN" (file
// names unescaped from JSON), or "" when it has none.
std::string PlaceOf(const std::string& sLine) {
    // The lazy first group ends at the first ":number:number: error: ", so "s1.st:4:5: error: ..."
    // gives s1.st, 4 and 5. Text in another form gives "", which equals no row's place.
    static const std::regex re(R"(^(.*?):(\d+):(\d+): error: )");
    std::smatch m;
    return std::regex_search(sLine, m, re) ? m[1].str() + ":" + m[2].str() + ":" + m[3].str() : "";
}

std::string Unescaped(std::string s) {
    // Of each pair of backslashes one is erased, and ++i steps over the one that stays. Without
    // that step four backslashes would shrink to one instead of two. Other escapes are left as
    // they are.
    for (size_t i = 0; (i = s.find("\\\\", i)) != std::string::npos; ++i) s.erase(i, 1);
    return s;
}

struct PlaceRow {
    const char* szWhat;
    std::function<void(StoryDir&)> fnStory;
    const char* szPlace;  // where both must point
};

// A fault the lenient reader of the game reads past until something fails
// further on: the box names the place of the check's first error, and the
// check's line itself, not where the reading finally stopped.
TEST(PlayErrors, BoxesGiveThePlaceTheCheckGives) {
    const auto twoEntries = [](const std::string& sDoc = "t.st", const std::string& sSpr = "NULL",
                               const std::string& sWave = "NULL") {
        return Join({Entry(1, 0, 2, sDoc, sSpr, sWave), Entry(2, 0, -3), {"end."}});
    };
    const PlaceRow rows[] = {
        {"a name field without its comma",
         [&](StoryDir& d) {
             std::vector<std::string> a = twoEntries();
             a[3] = "NULL";
             OneSceneStory(d, a);
         },
         "s1.st:4:5"},
        {"a scene file with LF line ends",
         [&](StoryDir& d) {
             OneSceneStory(d, twoEntries());
             std::string s;
             // The first line, "1,0,2,", is six characters long, so column 7 is where the CR
             // should stand.
             for (const std::string& l : twoEntries()) s += l + "\n";
             d.Put("s1.st", s);
         },
         "s1.st:1:7"},
        {"a blank before the scene list's end line",
         [&](StoryDir& d) {
             OneSceneStory(d, twoEntries());
             d.Put("G_m_info.st", Lines({"1,s1.st,", " end."}));
         },
         "G_m_info.st:2:1"},
        {"an empty line in the scene list",
         [&](StoryDir& d) {
             OneSceneStory(d, twoEntries());
             d.Put("G_m_info.st", Lines({"1,s1.st,", "", "end."}));
         },
         "G_m_info.st:2:1"},
        {"a choice count larger than its options",
         [&](StoryDir& d) {
             // The count is the 3 in column 3 of "2;3;", while only two options follow. The place
             // is that of the count, not of the end line read as a third option.
             OneSceneStory(d, Join({Entry(1, 0, 2, "t.st"), Entry(2, 1, 0, "t.st"), Entry(3, 0, -3), {"end."}}),
                           {"2;3;", "a;3;", "b;3;", "end."});
         },
         ".\\Choice\\m1.st:1:3"},
        {"a choice file in UTF-8",
         [&](StoryDir& d) {
             OneSceneStory(d, Join({Entry(1, 0, 2, "t.st"), Entry(2, 1, 0, "t.st"), Entry(3, 0, -3), {"end."}}),
                           {"2;2;", "\xEB\x8B\xA4;3;", "b;3;", "end."});
         },
         ".\\Choice\\m1.st:2:1"},
        {"an option without its ';'",
         [&](StoryDir& d) {
             // "a3" is taken as the option's text up to the ';' in column 3, so what should follow
             // is missed at column 4.
             OneSceneStory(d, Join({Entry(1, 0, 2, "t.st"), Entry(2, 1, 0, "t.st"), Entry(3, 0, -3), {"end."}}),
                           {"2;2;", "a3;", "b;3;", "end."});
         },
         ".\\Choice\\m1.st:2:4"},
        {"a sprite info end line in capitals after a blank",
         [&](StoryDir& d) {
             OneSceneStory(d, twoEntries("t.st", "p.st"));
             d.Put("p.st", Lines({"0,0,.\\Bmp\\pic.bmp,1,0,", " END."}));
         },
         "p.st:2:1"},
        {"a wave info end line without its full stop",
         [&](StoryDir& d) {
             OneSceneStory(d, twoEntries("t.st", "NULL", "w.st"));
             d.Put("w.st", Lines({"NULL,", "end"}));
         },
         "w.st:2:4"},
        {"a stray byte after a sprite line's last comma",
         [&](StoryDir& d) {
             OneSceneStory(d, twoEntries("t.st", "p.st"));
             // "0,0," takes 4 columns, the path 13 and ",1,0," 5, which puts the x in column 23.
             d.Put("p.st", Lines({"0,0,.\\Bmp\\pic.bmp,1,0,x", "end."}));
         },
         "p.st:1:23"},
        {"a document that is missing",
         [&](StoryDir& d) { OneSceneStory(d, twoEntries("gone.st")); }, "s1.st:2:1"},
        {"a sprite info file that is missing",
         [&](StoryDir& d) { OneSceneStory(d, twoEntries("t.st", "gone.st")); }, "s1.st:3:1"},
        {"a scene file that is missing",
         [&](StoryDir& d) {
             OneSceneStory(d, Join({Entry(1, 0, 2, "t.st"), Entry(2, 0, -2), {"end."}}));
             d.Put("G_m_info.st", Lines({"1,s1.st,", "2,gone.st,", "end."}));
         },
         "G_m_info.st:2:1"},
        {"the global sprite file with a line too short",
         [&](StoryDir& d) {
             OneSceneStory(d, twoEntries());
             std::string s;
             for (int i = 0; i < 8; ++i) s += i == 3 ? "0,0,.\\Bmp\\pic.bmp,0,\r\n" : "0,0,.\\Bmp\\pic.bmp,0,0,\r\n";
             d.Put("SprInfo/global.st", s + "end.\r\n");
         },
         ".\\SprInfo\\global.st:4:21"},
    };
    for (const PlaceRow& row : rows) {
        SCOPED_TRACE(row.szWhat);
        StoryDir dir;
        row.fnStory(dir);
        dir.Put("play.txt", "tick 7\nkey RETURN\nkey SPACE 4\nkey RETURN\nkey SPACE 4\nkey RETURN\nkey SPACE 4\n");
        const RunResult check = Morivel("--check " + dir.Root());
        std::string sFirst;
        std::istringstream lines(check.out);
        // Only the first error counts. With none, sFirst stays empty and the comparison fails,
        // showing the check's whole output.
        for (std::string l; std::getline(lines, l) && sFirst.empty();)
            if (l.find(": error: ") != std::string::npos) sFirst = l;
        EXPECT_EQ(PlaceOf(sFirst), row.szPlace) << check.out;

        const std::string sTrace = dir.Root() + "/trace.jsonl";
        const RunResult play =
            Morivel("--headless --script " + dir.Root() + "/play.txt --trace " + sTrace + " " + dir.Root());
        EXPECT_EQ(play.status, 1) << play.err;
        const std::string t = ReadFile(sTrace);
        const std::string sKey = "\"text\":\"";
        const size_t nAt = t.find("{\"messagebox\"");
        ASSERT_NE(nAt, std::string::npos) << t;
        // The search starts at the first message box record, so a "text" key in an earlier record
        // is not taken for the box's.
        const size_t nText = t.find(sKey, nAt) + sKey.size();
        // The text ends at a quote followed by two braces, so the escaped quotes around file names
        // inside it do not cut it short. Unescaping brings ".\\Choice" back to the form the check
        // prints.
        const std::string sBox = Unescaped(t.substr(nText, t.find("\"}}", nText) - nText));
        EXPECT_EQ(PlaceOf(sBox), row.szPlace) << sBox;
    }
}

}  // namespace
