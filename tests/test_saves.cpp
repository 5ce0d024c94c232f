// Saved games: the save file's text both ways and what it refuses, a write
// that fails leaving no partial file, thumbnails, the seen record, the
// story's identity, and where a save's place stands in a story as it is now.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/Sthooks.h"
#include "player/Saves.h"
#include "run_binary.h"
#include "scenario/Madang.h"
#include "story_fixture.h"

namespace {

// A record with nearly every field set to a telling value. The tests below depend on them: they
// replace exact pieces of its text, such as "piece=3" and "menu_item=1027", and expect errors at
// the line numbers this record gives.
SaveRecord ARecord() {
    SaveRecord r;
    r.sStory = "00112233445566ff";
    r.sScene = ".\\Sin\\\xC0\xE5\xB8\xE9.st";  // .\Sin\장면.st in CP949
    r.place.nMadang = 2;
    r.place.nSin = -7;
    r.place.nPieces = 3;
    r.place.bChoice = TRUE;
    r.place.bIsJump = TRUE;
    r.place.uMenuItem = MI_ITEM3;
    r.place.bMusicOn = TRUE;
    r.place.nChoiceSin = 12;
    r.place.nChoiceSelect = 1;
    r.place.nChoiceCount = 4;
    r.place.bLastWaveStopped = TRUE;
    std::snprintf(r.place.szMusic, sizeof r.place.szMusic, "%s", ".\\Music\\a.mid");
    // The line break is there on purpose: the file holds the text on one line, with a blank in its
    // place. What is read back therefore differs from this string, and the tests compare whole
    // records by their text.
    r.sText = "첫 마디\n다음 줄";
    r.nSaved = 1714567890;
    return r;
}

// Changes the first match only. If nothing matches, the text comes back whole; a damage case would
// then be read as a good save and fail, so a stale pattern does not pass unnoticed.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
    const size_t at = s.find(from);
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

}  // namespace

TEST(Saves, ASaveReadsBackAsItWasWritten) {
    const SaveRecord r = ARecord();
    const std::string sText = SaveToText(r);
    EXPECT_EQ(sText.rfind("morivel save 1\n", 0), 0u);
    EXPECT_NE(sText.find("scene=.\\Sin\\장면.st\n"), std::string::npos) << "names are UTF-8: " << sText;
    EXPECT_NE(sText.find("text=첫 마디 다음 줄\n"), std::string::npos) << "the text is one line";
    SaveRecord q;
    std::string sWhy;
    ASSERT_TRUE(SaveFromText(sText, &q, &sWhy)) << sWhy;
    EXPECT_EQ(SaveToText(q), sText);
    // The file holds the name in UTF-8; reading must turn it back into the CP949 bytes the story
    // uses.
    EXPECT_EQ(q.sScene, r.sScene);
    EXPECT_EQ(q.place.nSin, -7);
    EXPECT_EQ(q.place.uMenuItem, MI_ITEM3);
    EXPECT_STREQ(q.place.szMusic, ".\\Music\\a.mid");
    // CR LF line ends, blank lines and keys this version does not know are taken.
    std::string sCrLf;
    for (char c : sText) sCrLf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    ASSERT_TRUE(SaveFromText(sCrLf + "\r\nfuture_key=3\r\n", &q, &sWhy)) << sWhy;
    // The unknown key is dropped, not carried along, so the text equals the first one again.
    EXPECT_EQ(SaveToText(q), sText);
}

TEST(Saves, DamagedAndForeignTextIsRefusedWithItsPlace) {
    const std::string sGood = SaveToText(ARecord());
    const struct {
        const char* szWhat;
        std::string sText;
        const char* szWhy;
    } cases[] = {
        {"empty", "", "1: not a morivel save"},
        {"a picture", "\x89PNG\r\n\x1a\n", "1: not a morivel save"},
        {"another version", Replace(sGood, "save 1", "save 2"), "1: a save of another version (morivel save 2)"},
        {"a key twice", sGood + "entry=3\n", "18: 'entry' given twice"},
        {"no value sign", Replace(sGood, "piece=3", "piece 3"), "6: expected key=value"},
        {"a key missing", Replace(sGood, "choice_count=4\n", ""), "16: no 'choice_count' line"},
        {"not a number", Replace(sGood, "piece=3", "piece=three"), "6: piece takes a whole number from 0 to 1000000, not 'three'"},
        {"a number too large", Replace(sGood, "entry=-7", "entry=99999999999"), "5: entry takes a whole number"},
        {"a flag that is not 0 or 1", Replace(sGood, "choice=1", "choice=2"), "7: choice takes a whole number from 0 to 1"},
        {"no menu item", Replace(sGood, "menu_item=1027", "menu_item=7"), "9: menu_item takes a whole number from 1025"},
        {"a bad identity", Replace(sGood, "00112233445566ff", "not-an-id"), "2: story is no story identity"},
        {"an empty scene", Replace(sGood, "scene=.\\Sin\\장면.st", "scene="), "3: scene is no file name a story can hold"},
        {"a scene the code page lacks", Replace(sGood, "장면", "😀"), "3: scene is no file name a story can hold"},
        {"a scene too long", Replace(sGood, "장면", std::string(300, 'x')), "3: scene is no file name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        SaveRecord r;
        std::string sWhy;
        EXPECT_FALSE(SaveFromText(c.sText, &r, &sWhy));
        EXPECT_EQ(sWhy.rfind(c.szWhy, 0), 0u) << sWhy;
    }
}

// Adds nothing to StoryTest; it gives the tests that need a folder on disk their own group, with
// dir_ and Write from the base.
class SaveFiles : public StoryTest {};

TEST_F(SaveFiles, WrittenAndReadWithTheirThumbnailAndRemoved) {
    std::vector<uint16_t> frame(640 * 480);
    // Each 4x4 block has a single colour, so taking its mean loses nothing, and a block differs
    // from the one beside it by 37, so shifted pixels would show.
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) frame[size_t(y) * 640 + size_t(x)] = uint16_t((x / 4 + y / 4) * 37);
    const std::vector<uint16_t> thumb = MakeThumbnail(frame.data(), 640);
    const std::string sFolder = (dir_ / "data/stories/00112233445566ff").string();
    std::string sError;
    ASSERT_TRUE(WriteSave(SlotFile(sFolder, 4), ARecord(), &thumb, &sError)) << sError;
    SaveRecord r;
    std::string sWhy;
    ASSERT_TRUE(ReadSave(SlotFile(sFolder, 4), &r, &sWhy)) << sWhy;
    EXPECT_EQ(SaveToText(r), SaveToText(ARecord()));
    std::vector<uint16_t> back;
    ASSERT_TRUE(ThumbnailFromBmp(ReadFile(ThumbFile(sFolder, 4)), &back));
    // Compared inside EXPECT_TRUE, so a failure does not print thousands of pixels.
    EXPECT_TRUE(back == thumb);
    EXPECT_TRUE(DeleteSave(SlotFile(sFolder, 4), ThumbFile(sFolder, 4)));
    EXPECT_FALSE(ReadSave(SlotFile(sFolder, 4), &r, &sWhy));
    EXPECT_EQ(sWhy, SlotFile(sFolder, 4) + ": No such file or directory");
    // A folder in a slot's place, and a file too large to be a save.
    std::filesystem::create_directories(SlotFile(sFolder, 5));
    EXPECT_FALSE(ReadSave(SlotFile(sFolder, 5), &r, &sWhy));
    EXPECT_EQ(sWhy, SlotFile(sFolder, 5) + ": is a folder");
    // The unnamed stream closes at the end of the statement, so the file is complete before it is
    // read. Its text is no save either, but the size is what must be reported.
    std::ofstream(SlotFile(sFolder, 6)) << std::string(100000, 'x');
    EXPECT_FALSE(ReadSave(SlotFile(sFolder, 6), &r, &sWhy));
    EXPECT_EQ(sWhy, SlotFile(sFolder, 6) + ": is too large");
}

TEST_F(SaveFiles, AFailedWriteLeavesTheSlotAsItWas) {
    const std::string sFile = (dir_ / "slot1.sav").string();
    ASSERT_TRUE(WriteSave(sFile, ARecord(), nullptr, nullptr));
    const std::string sBefore = ReadFile(sFile);
    // In a child whose files may not grow past 64 bytes the new save is cut short.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl = {64, 64};
        setrlimit(RLIMIT_FSIZE, &rl);
        SaveRecord r = ARecord();
        // The new save differs from the old one, so the comparison below would notice if the slot
        // had been replaced.
        r.place.nSin = 99;
        std::string sError;
        const BOOL bWritten = WriteSave(sFile, r, nullptr, &sError);
        // The parent tells the outcomes apart by these codes: 0 written, 3 refused with the slot's
        // file named, 4 refused without it. A child killed by a signal counts as -1.
        _exit(bWritten ? 0 : sError.find("slot1.sav") != std::string::npos ? 3 : 4);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : -1, 3);
    EXPECT_EQ(ReadFile(sFile), sBefore);
    // The folder may hold nothing but slot1.sav.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1) << "a temporary was left";
}

TEST(Saves, ThumbnailsAreMeansOfTheFrameAndOnlyTheirSizeIsTaken) {
    // A 4x4 block of two colours makes their mean, channel by channel.
    std::vector<uint16_t> frame(640 * 480, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) frame[size_t(y) * 640 + size_t(x)] = (x + y) % 2 ? 0xFFFF : uint16_t(0x0841);
    const std::vector<uint16_t> t = MakeThumbnail(frame.data(), 640);
    ASSERT_EQ(t.size(), size_t(THUMB_WIDTH) * THUMB_HEIGHT);
    EXPECT_EQ(t[0], uint16_t(16 << 11 | 33 << 5 | 16));  // (31 + 1) / 2, (63 + 2) / 2 rounded, (31 + 1) / 2
    // The next block is black; a value here would mean that pixels of the first had been counted
    // in it.
    EXPECT_EQ(t[1], 0u);
    std::vector<uint16_t> back;
    EXPECT_FALSE(ThumbnailFromBmp(story::Bmp(16, 12, 1, 2, 3), &back));  // a picture of another size
    EXPECT_TRUE(back.empty());
    // The right two letters but cut off inside the header: this must be refused without reading
    // past the end.
    EXPECT_FALSE(ThumbnailFromBmp("BM\x10", &back));
    EXPECT_TRUE(ThumbnailFromBmp(story::Bmp(THUMB_WIDTH, THUMB_HEIGHT, 255, 0, 0), &back));
    // Full red fills the top five bits, 31 << 11, which is 0xF800.
    EXPECT_EQ(back[0], 0xF800u);
}

TEST(Saves, TheSeenRecordCountsPiecesFromTheFirst) {
    SeenRecord seen;
    EXPECT_FALSE(SeenBefore(seen, "s.st", 1, 0));
    MarkSeen(&seen, "s.st", 1, 0);
    // Marked out of order: piece 2 raises the count to 3, and marking piece 1 afterwards must not
    // lower it. Pieces 0 to 2 are then seen and 3 is not, and the record's line reads 3, entry 1,
    // s.st.
    MarkSeen(&seen, "s.st", 1, 2);
    MarkSeen(&seen, "s.st", 1, 1);
    EXPECT_TRUE(seen.bChanged);
    EXPECT_TRUE(SeenBefore(seen, "s.st", 1, 2));
    EXPECT_FALSE(SeenBefore(seen, "s.st", 1, 3));
    EXPECT_FALSE(SeenBefore(seen, "s.st", 2, 0));
    EXPECT_FALSE(SeenBefore(seen, "t.st", 1, 0));
    MarkSeen(&seen, "\xC0\xE5.st", -4, 0);
    const std::string sText = SeenToText(seen);
    EXPECT_NE(sText.find("3\t1\ts.st\n"), std::string::npos) << sText;
    EXPECT_NE(sText.find("1\t-4\t장.st\n"), std::string::npos) << sText;
    // The added lines each break one rule: a count that is no number, no tabs, a count of zero,
    // and an empty scene name.
    const SeenRecord back = SeenFromText(sText + "x\t1\ta\nno tabs\n0\t1\tzero pieces\n2\t1\t\n");
    EXPECT_EQ(SeenToText(back), sText) << "unreadable lines are left out";
}

TEST_F(SaveFiles, AStoryIsKnownByItsSceneList) {
    EXPECT_EQ(StoryIdentity(), "") << "no scene list: no identity";
    Write("g_M_INFO.st", story::Lines({"1,s1.st,", "end."}));  // found as the game finds it, whatever the case
    const std::string sId = StoryIdentity();
    // The identity comes from the scene list's content alone, so the spelling of the file's name
    // does not change it, while naming another scene file does.
    EXPECT_EQ(sId, IdentityOfSceneList(story::Lines({"1,s1.st,", "end."})));
    EXPECT_EQ(sId.size(), 16u);
    EXPECT_NE(IdentityOfSceneList(story::Lines({"1,s2.st,", "end."})), sId);
    EXPECT_EQ(StoryFolder("/d", sId), "/d/stories/" + sId);
}

// The place of a save in a story whose files may have changed since.
TEST_F(SaveFiles, ASavesPlaceIsFoundInTheStoryAsItIsNow) {
    // a.st is listed twice, at places 0 and 2 counted from zero. A save from place 2 stays there;
    // one that says place 1, where b.st now stands, goes to the first a.st, place 0.
    Write("G_m_info.st", story::Lines({"1,a.st,", "2,b.st,", "3,a.st,", "end."}));
    // The entries run 1, 5, 3. Entry 3 is in the file but comes after 5, so the game would pass
    // over it and it must be refused just as the absent entry 4 is.
    Write("a.st", story::Lines(story::Join({story::Entry(1, 0, 2, "t.st"), story::Entry(5, 0, 3, "t.st"),
                                            story::Entry(3, 0, -2), {"end."}})));
    Write("b.st", "1,0,2,\r\nbroken");
    const struct {
        const char* szWhat;
        const char* szScene;
        int nMadang, nSin;
        BOOL bIsJump;
        int nFound;           // the place found, -1: refused
        const char* szWhy;
    } cases[] = {
        {"at its place", "a.st", 2, 5, FALSE, 2, ""},
        {"moved in the list: the first place that names it", "a.st", 1, 1, FALSE, 0, ""},
        {"a scene file no longer listed", "c.st", 0, 1, FALSE, -1, "the scene list G_m_info.st no longer names the scene file c.st"},
        {"a scene file that cannot be read", "b.st", 1, 1, FALSE, -1, "the scene file b.st cannot be read: b.st:2:"},
        {"an entry no longer there", "a.st", 0, 4, FALSE, -1, "the scene file a.st has no entry 4"},
        {"an entry the game would pass over (entries out of order)", "a.st", 0, 3, FALSE, -1, "the scene file a.st has no entry 3"},
        {"the first entry reached as a next one", "a.st", 0, 1, TRUE, 0, ""},
    };
    // The game's own lists are left as they are while the files are read.
    ASSERT_TRUE(LoadMadangs(szMadangFile));
    // Kept to compare after each look-up: FindSavePlace reads scene lists of its own and must
    // leave the game's list head where it was.
    Madang* pGame = pMadangsHead;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        SaveRecord r;
        r.sScene = c.szScene;
        r.place.nMadang = c.nMadang;
        r.place.nSin = c.nSin;
        r.place.bIsJump = c.bIsJump;
        std::string sWhy;
        const BOOL bFound = FindSavePlace(&r, &sWhy);
        EXPECT_EQ(bFound, c.nFound >= 0 ? TRUE : FALSE) << sWhy;
        // The place found is written back into the record, replacing the saved one.
        if (bFound) EXPECT_EQ(r.place.nMadang, c.nFound);
        else EXPECT_EQ(sWhy.rfind(c.szWhy, 0), 0u) << sWhy;
        EXPECT_EQ(pMadangsHead, pGame);
        EXPECT_EQ(pOneSinHead, nullptr);
        // The readers report through one shared sink. If the look-up kept its own in place, later
        // faults would no longer reach the fixture's collector.
        EXPECT_EQ(StGetSink(), CollectDiag) << "the readers' sink is given back";
    }
    EXPECT_TRUE(CollectedDiags().empty()) << "the look-up reports nothing of its own";
    // The list loaded above is global and would otherwise stay for the next test.
    FreeMadangs();
}
