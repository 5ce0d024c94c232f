// Stories packed as zips: unpacked into a private folder, names kept inside
// it, every limit and every kind of damage refused with the zip's name and
// nothing left behind. The zips are made here with libzip.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/storyzip.h"

namespace fs = std::filesystem;

namespace {

// Packs lists of named byte strings into zips, unpacks them with storyzip::Unpacked and compares
// the files on disk, or the error text, with what went in. Each test works in a root folder of its
// own, and TMPDIR points to its tmp subfolder, so counting the entries there shows whether an
// unpacked folder remains. The Unpacked object owns its folder: files must be read while it is in
// scope, and the folder must be gone afterwards. Damaged zips are made by changing or cutting the
// bytes of a finished one.
struct File {
    std::string name, data;
    bool bStore = false;    // no compression (so the test can spoil its bytes)
    bool bEncrypt = false;  // locked with a password
};

// Writes a zip of the files; returns its path.
std::string MakeZip(const std::string& path, const std::vector<File>& files) {
    int err = 0;
    // ZIP_TRUNCATE starts an existing archive afresh, so a loop can reuse one path.
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    EXPECT_TRUE(z) << err;
    if (!z) return path;
    for (const File& f : files) {
        // The last argument 0 leaves the bytes with the caller; libzip reads them as late as
        // zip_close, so files must stay alive and unchanged until then.
        zip_source_t* src = zip_source_buffer(z, f.data.data(), f.data.size(), 0);
        const zip_int64_t i = zip_file_add(z, f.name.c_str(), src, ZIP_FL_ENC_RAW);
        EXPECT_GE(i, 0) << zip_strerror(z);
        if (f.bStore) zip_set_file_compression(z, zip_uint64_t(i), ZIP_CM_STORE, 0);
        if (f.bEncrypt) {
            EXPECT_EQ(zip_file_set_encryption(z, zip_uint64_t(i), ZIP_EM_AES_256, "secret"), 0);
        }
    }
    EXPECT_EQ(zip_close(z), 0);
    return path;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class StoryZip : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/morivel-ziptest-XXXXXX";
        root_ = mkdtemp(tmpl);
        fs::create_directories(root_ + "/tmp");
        // Saved before it is changed; the flag keeps an unset TMPDIR apart from an empty one, so
        // TearDown can restore either.
        if (const char* sz = std::getenv("TMPDIR")) oldTmp_ = sz, bHadTmp_ = true;
        setenv("TMPDIR", (root_ + "/tmp").c_str(), 1);  // where the unpacked folders go
    }
    void TearDown() override {
        if (bHadTmp_) setenv("TMPDIR", oldTmp_.c_str(), 1);
        else unsetenv("TMPDIR");
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // The unpacked folders still there.
    size_t Left() const { return size_t(std::distance(fs::directory_iterator(root_ + "/tmp"), {})); }

    std::string root_, oldTmp_;
    bool bHadTmp_ = false;
};

}  // namespace

// When one folder holds everything, StoryFolder() points into it; with two top folders, or with
// files at the top, it is the unpacked folder itself. The Korean name must come out with its bytes
// unchanged.
TEST_F(StoryZip, UnpacksIntoAPrivateFolderAndPlaysFromItsOneTopFolder) {
    const std::string g = "1,s1.st,\r\nend.\r\n";
    const std::string korean = "\xC0\xCC\xBE\xDF\xB1\xE2";  // "이야기" in code page 949
    struct Case {
        const char* szWhat;
        std::vector<File> files;
        std::string storyIn;  // the folder played, under the unpacked one
    } cases[] = {
        {"files at the top", {{"G_m_info.st", g}, {"Bmp/a.bmp", "BM"}}, ""},
        {"one folder with everything", {{"story/G_m_info.st", g}, {"story/Bmp/a.bmp", "BM"}}, "/story"},
        {"a Korean folder name, as CP949 bytes", {{korean + "/G_m_info.st", g}, {korean + "/x.st", "x"}},
         "/" + korean},
        {"two top folders", {{"a/G_m_info.st", g}, {"b/x.st", "x"}}, ""},
        {"backslashes and dots", {{"story\\.\\G_m_info.st", g}, {"story\\Bmp\\a.bmp", "BM"}}, "/story"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        const std::string zip = MakeZip(root_ + "/s.zip", c.files);
        std::string sError;
        {
            storyzip::Unpacked u;
            ASSERT_TRUE(u.Unpack(zip, sError)) << sError;
            const std::string top = fs::path(u.StoryFolder()).parent_path().string();
            EXPECT_EQ(u.StoryFolder().substr(0, (root_ + "/tmp/").size()), root_ + "/tmp/");
            // The unpacked folder itself: StoryFolder() when nothing is expected below it, else
            // its parent, since storyIn is one level deep.
            const std::string base = c.storyIn.empty() ? u.StoryFolder() : top;
            EXPECT_EQ(u.StoryFolder(), base + c.storyIn);
            struct stat st;
            ASSERT_EQ(stat(base.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u) << "the unpacked story is the player's alone";
            for (const File& f : c.files) {
                std::string rel = f.name;
                for (char& ch : rel)
                    if (ch == '\\') ch = '/';
                // Backslashes are turned and dots folded to find the file: "story\.\G_m_info.st"
                // is expected at "story/G_m_info.st".
                EXPECT_EQ(Read(base + "/" + fs::path(rel).lexically_normal().string()), f.data) << f.name;
            }
        }
        EXPECT_EQ(Left(), 0u) << "the folder goes with the Unpacked";
    }
}

TEST_F(StoryZip, NamesOutsideTheFolderAreSkipped) {
    const std::string zip = MakeZip(root_ + "/s.zip", {{"G_m_info.st", "g"},
                                                       {"../escaped.st", "x"},
                                                       {"a/../../escaped2.st", "x"},
                                                       {"/abs.st", "x"},
                                                       {"ok/../inside.st", "y"}});
    storyzip::Unpacked u;
    std::string sError;
    // Names that lead outside do not make Unpack fail; they are skipped and named on stderr, so
    // the messages have to be caught there.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(u.Unpack(zip, sError)) << sError;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("skipped \"../escaped.st\": outside the story folder"), std::string::npos) << err;
    EXPECT_NE(err.find("skipped \"/abs.st\""), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(root_ + "/escaped.st"));
    // Unpacked folders lie in root_/tmp, so "../escaped.st" taken from one of them would land
    // here.
    EXPECT_FALSE(fs::exists(root_ + "/tmp/escaped.st"));
    EXPECT_FALSE(fs::exists(root_ + "/escaped2.st"));
    EXPECT_FALSE(fs::exists("/abs.st"));
    EXPECT_EQ(Read(u.StoryFolder() + "/G_m_info.st"), "g");
    // "ok/../inside.st" is dropped too: a ".." anywhere is refused, as the
    // browser's reader refuses it.
    EXPECT_FALSE(fs::exists(u.StoryFolder() + "/inside.st"));
}

TEST_F(StoryZip, RefusesWhatIsNoStoryAndLeavesNothing) {
    // Limits low enough for tiny zips to pass them: six entries against 5, 7000 bytes against
    // 6000, and three files of 5000 against 10000 in all.
    storyzip::Limits small;
    small.cbTotal = 10000;
    small.cbFile = 6000;
    small.nEntries = 5;
    small.nRatio = 10;
    small.cbRatioFrom = 2000;
    // 5000 zero bytes stay below cbFile but above cbRatioFrom and deflate to far less than 500
    // bytes, so one such file exceeds the ratio of 10.
    const std::string zeros(5000, '\0');
    // Stored without compression, so the run of 200 letters can be found as plain bytes in the
    // zip.
    std::string spoiled = Read(MakeZip(root_ + "/crc.zip", {{"G_m_info.st", std::string(200, 'a'), true}}));
    spoiled[spoiled.find(std::string(200, 'a')) + 10] = 'b';  // the stored bytes no longer match their checksum
    std::ofstream(root_ + "/crc.zip", std::ios::binary) << spoiled;
    std::ofstream(root_ + "/junk.zip", std::ios::binary) << std::string(1000, '\7');
    // The directory of a zip stands at its end, so the first half alone has lost it.
    const std::string whole = Read(MakeZip(root_ + "/cut.zip", {{"G_m_info.st", std::string(3000, 'x')}}));
    std::ofstream(root_ + "/cut.zip", std::ios::binary) << whole.substr(0, whole.size() / 2);
    struct Case {
        const char* szWhat;
        std::function<std::string()> fnZip;
        std::string want;
    } cases[] = {
        {"too many entries", [&] {
             std::vector<File> f;
             for (int i = 0; i < 6; ++i) f.push_back({"f" + std::to_string(i), "x"});
             return MakeZip(root_ + "/many.zip", f);
         }, "too large to be a story (6 entries, at most 5)"},
        {"a file too large", [&] { return MakeZip(root_ + "/big.zip", {{"a", std::string(7000, 'x')}}); },
         "\"a\" unpacks to 7000 bytes, at most 6000"},
        {"too much in all", [&] {
             return MakeZip(root_ + "/all.zip", {{"a", zeros}, {"b", zeros}, {"c", zeros}});
         }, "its files unpack to more than 10000 bytes"},
        {"packed too tightly", [&] { return MakeZip(root_ + "/bomb.zip", {{"a", zeros}}); }, "more than 10 times"},
        {"a password", [&] { return MakeZip(root_ + "/locked.zip", {{"a", "x", false, true}}); },
         "locked with a password"},
        {"a spoiled checksum", [&] { return root_ + "/crc.zip"; }, "this zip is damaged"},
        {"not a zip at all", [&] { return root_ + "/junk.zip"; }, "this zip is damaged"},
        {"cut short", [&] { return root_ + "/cut.zip"; }, "this zip is damaged"},
        {"a file where a folder must be", [&] {
             // Bmp comes first as a file, so no folder of that name can be made for the second
             // entry.
             return MakeZip(root_ + "/clash.zip", {{"Bmp", "x"}, {"Bmp/a.bmp", "y"}});
         }, "this zip is damaged"},
        {"missing", [&] { return root_ + "/none.zip"; }, "none.zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        const std::string zip = c.fnZip();
        storyzip::Unpacked u;
        std::string sError;
        EXPECT_FALSE(u.Unpack(zip, sError, small));
        EXPECT_EQ(sError.rfind(zip, 0), 0u) << "the message starts with the zip's name: " << sError;
        EXPECT_NE(sError.find(c.want), std::string::npos) << sError;
        EXPECT_TRUE(u.StoryFolder().empty());
        EXPECT_EQ(Left(), 0u) << "nothing left behind";
    }
}

// The name does not count: b.zip has the ending but not the bytes. A missing path and a folder
// give false too.
TEST_F(StoryZip, TellsAZipByItsFirstBytes) {
    MakeZip(root_ + "/a.zip", {{"a", "x"}});
    std::ofstream(root_ + "/b.zip", std::ios::binary) << "not a zip";
    EXPECT_TRUE(storyzip::LooksLikeZip(root_ + "/a.zip"));
    EXPECT_FALSE(storyzip::LooksLikeZip(root_ + "/b.zip"));
    EXPECT_FALSE(storyzip::LooksLikeZip(root_ + "/none.zip"));
    EXPECT_FALSE(storyzip::LooksLikeZip(root_));
}
