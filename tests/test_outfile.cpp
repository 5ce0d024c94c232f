// Output files: the target changes only when the whole file was written; a
// device or FIFO at the path is written in place and never replaced.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/outfile.h"

namespace fs = std::filesystem;

namespace {

// Every test gets a directory of its own, so Entries() can prove that no temporary file stayed
// behind.
class OutFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/morivel-out-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }
    static std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static void Put(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
    // A default-constructed iterator is the end. Hidden files are counted, subfolders are not
    // entered.
    size_t Entries() const { return size_t(std::distance(fs::directory_iterator(dir), {})); }
    static bool IsCharDevice(const char* sz) {
        struct stat st;
        return stat(sz, &st) == 0 && S_ISCHR(st.st_mode);
    }
    // True only means that stdio took the bytes. They may still sit in the buffer, and a device's
    // error can surface as late as the flush.
    static bool Write(outfile::OutFile& f, const std::string& s) {
        return std::fwrite(s.data(), 1, s.size(), f.File()) == s.size();
    }
    fs::path dir;
};

TEST_F(OutFileTest, TargetChangesOnlyAtCommitAndKeepsItsMode) {
    const fs::path target = dir / "out.txt";
    Put(target, "old");
    // 0640 differs from the 0600 that mkstemp gives and from the 0644 usual under umask 022, so a
    // mode that wasn't carried over shows up.
    chmod(target.c_str(), 0640);
    outfile::OutFile f;
    ASSERT_TRUE(f.Open(target.string()));
    ASSERT_TRUE(Write(f, "new contents"));
    // Moves the bytes out of the stdio buffer. Otherwise the file being written could still look
    // empty below.
    std::fflush(f.File());
    EXPECT_EQ(Read(target), "old");  // nothing visible before the commit
    EXPECT_EQ(Read(f.WritingPath()), "new contents");
    ASSERT_TRUE(f.Commit()) << f.Error();
    EXPECT_EQ(Read(target), "new contents");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Entries(), 1u);  // no temporary left beside it
}

TEST_F(OutFileTest, AbortAndDestructionLeaveWhatWasThere) {
    const fs::path target = dir / "out.txt";
    Put(target, "old");
    {
        // The inner block makes the destructor run after Abort() and before the checks, so both
        // together must leave the target alone.
        outfile::OutFile f;
        ASSERT_TRUE(f.Open(target.string()));
        ASSERT_TRUE(Write(f, "half"));
        f.Abort();
    }
    {
        outfile::OutFile f;  // never committed
        ASSERT_TRUE(f.Open((dir / "new.txt").string()));
        ASSERT_TRUE(Write(f, "half"));
    }
    EXPECT_EQ(Read(target), "old");
    // Only out.txt is left: new.txt never came to exist, and neither temporary remains.
    EXPECT_EQ(Entries(), 1u);
}

// With a stream buffer of its own every byte reaches the file, also after
// the file was reopened with another buffer; one never committed leaves
// nothing behind.
TEST_F(OutFileTest, AStreamBufferOfItsOwnHoldsEveryByte) {
    std::string s;
    // The pattern repeats every 23 bytes, which divides neither the 7000-byte writes nor the
    // buffer sizes. A lost 4096-byte block would shift the letters by 2, so the comparison sees
    // it.
    for (int i = 0; i < 300000; ++i) s += char('a' + i % 23);
    outfile::OutFile f;
    ASSERT_TRUE(f.Open((dir / "first.bin").string(), 4096));
    ASSERT_TRUE(Write(f, "abandoned"));
    // Opening again drops first.bin uncommitted, with its text possibly still in the old buffer.
    // The final count of one entry shows that it left no file.
    ASSERT_TRUE(f.Open((dir / "out.bin").string(), 64 * 1024));
    // This makes 43 writes, the last of 6000 bytes. 65536 is no multiple of 7000, so some writes
    // straddle the end of the buffer.
    for (size_t at = 0; at < s.size(); at += 7000) ASSERT_TRUE(Write(f, s.substr(at, 7000)));
    ASSERT_TRUE(f.Commit()) << f.Error();
    EXPECT_EQ(Read(dir / "out.bin"), s);
    {
        outfile::OutFile g;
        ASSERT_TRUE(g.Open((dir / "never.bin").string(), 1024));
        // Far more than the 1024-byte buffer holds, so there is data on disk for the destructor to
        // clear away.
        ASSERT_TRUE(Write(g, s));
    }
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(OutFileTest, RelativeNameIsTakenWhenOpened) {
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    outfile::OutFile f;
    ASSERT_TRUE(f.Open("rel.txt"));
    fs::current_path(old);  // the program changes to the story folder after opening
    ASSERT_TRUE(Write(f, "x"));
    ASSERT_TRUE(f.Commit()) << f.Error();
    EXPECT_EQ(Read(dir / "rel.txt"), "x");
}

TEST_F(OutFileTest, SymlinkStaysALinkToTheNewContents) {
    Put(dir / "real.txt", "old");
    fs::create_symlink(dir / "real.txt", dir / "link.txt");
    outfile::OutFile f;
    ASSERT_TRUE(f.Open((dir / "link.txt").string()));
    ASSERT_TRUE(Write(f, "new"));
    ASSERT_TRUE(f.Commit()) << f.Error();
    // Renaming a new file over the link would turn it into a regular file and leave real.txt with
    // the old text.
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(Read(dir / "real.txt"), "new");
}

TEST_F(OutFileTest, DevicesAreWrittenInPlaceAndFailuresNamed) {
    ASSERT_TRUE(IsCharDevice("/dev/null") && IsCharDevice("/dev/full"));
    {
        outfile::OutFile f;
        ASSERT_TRUE(f.Open("/dev/null"));
        EXPECT_EQ(f.WritingPath(), "/dev/null");
        ASSERT_TRUE(Write(f, "x"));
        EXPECT_TRUE(f.Commit()) << f.Error();
    }
    {
        outfile::OutFile f;
        ASSERT_TRUE(f.Open("/dev/full"));
        // /dev/full opens normally and refuses every write with ENOSPC. A short fwrite is passed
        // on by SetFailed(); an error that comes only at the flush is left for Commit() to find.
        if (!Write(f, std::string(100000, 'x'))) f.SetFailed();  // fails now or at the flush
        EXPECT_FALSE(f.Commit());
        EXPECT_NE(f.Error().find("/dev/full: No space left on device"), std::string::npos) << f.Error();
    }
    EXPECT_TRUE(IsCharDevice("/dev/null"));
    EXPECT_TRUE(IsCharDevice("/dev/full"));
}

TEST_F(OutFileTest, UnopenableTargetsAreNamed) {
    // The first path is a directory, the second lies in a folder that doesn't exist.
    for (const fs::path& p : {dir, dir / "no" / "such.txt"}) {
        outfile::OutFile f;
        EXPECT_FALSE(f.Open(p.string())) << p;
        // rfind with position 0 can match only at the start, so this tests for the prefix.
        EXPECT_EQ(f.Error().rfind(p.string() + ": ", 0), 0u) << f.Error();
        EXPECT_FALSE(f.Commit());  // the failure stays reported
    }
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_EQ(Entries(), 0u);
}

}  // namespace
