// Error boxes while playing say which file failed, and where it was named.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "story_fixture.h"

using namespace story;

namespace {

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
             d.Put("w.st", Lines({"0,gone.wav,", "end."}));
         },
         {"웨이브 파일 열기 실패", "\"gone.wav\"", "(w.st:1:3)"}},
        {"a wave whose format block is cut short",
         [](StoryDir& d) {
             OneSceneStory(d, Join({Entry(1, 0, 2, "t.st", "NULL", "w.st"), Entry(2, 0, -3), {"end."}}));
             std::string s = Wav();
             s[20] = 2;  // format tag
             d.Put("a.wav", s);
             d.Put("w.st", Lines({"0,a.wav,", "NULL,", "0,a.wav,", "end."}));
         },
         {"웨이브 파일 열기 실패", "\"a.wav\"", "(w.st:1:3)"}},
        {"a document that is missing",
         [](StoryDir& d) { OneSceneStory(d, Join({Entry(1, 0, 2, "gone.st"), Entry(2, 0, -3), {"end."}})); },
         {"gone.st", "cannot open file"}},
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
        Game g(dir);
        if (g.Device().MessageBoxCount() == 0) g.MenuChoose(MI_START);
        ASSERT_GE(g.Device().MessageBoxCount(), 1);
        const std::string& sBox = g.Device().LastMessageBox();
        size_t nAt = 0;
        for (const std::string& sWord : row.asWords) {
            if (sWord.empty()) continue;
            size_t n = sBox.find(sWord, nAt);
            EXPECT_NE(n, std::string::npos) << sWord << " in " << sBox;
            if (n != std::string::npos) nAt = n;
        }
    }
}

}  // namespace
