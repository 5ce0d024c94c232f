// morivel --check on a small story written by the test: the clean story
// passes, and each break of it gives exactly the lines it should.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>

#include "app/Check.h"
#include "common/Checkreg.h"
#include "common/Global.h"
#include "sound/Midifile.h"
#include "bmp_fixture.h"
#include "story_fixture.h"

namespace {

// Test fixture that writes stories as small text and binary files, runs the check over them and
// captures what it prints. The helpers build file contents as byte strings, and the expected
// messages quote file, line and column. A change to the base story therefore moves the places
// quoted in nearly every table below.
class Check : public StoryTest {
protected:
    // Two scene files. The first: 1 -> 2, 2 ends in a choice (3 or 4),
    // 3 and 4 -> 5, whose next id ends the scene file. The second: 1 -> 2,
    // whose next id ends the game.
    static void WriteCleanStory() {
        // Each number is tied to a choice file as well as to a scene file: 1 goes with
        // Choice/m1.st and 2 with Choice/m2.st. One name is plain and the other has backslashes
        // and a leading dot, so both spellings are exercised, and messages quote a name as the
        // list spells it.
        Write("G_m_info.st", "1,s1.st,\r\n2,.\\Scenes\\s2.st,\r\nend.\r\n");
        Write("s1.st", Entry(1, 0, 2, "d1.st", "NULL", "w1.st", "m.mid") + Entry(2, 1, 0) +
                           Entry(3, 0, 5, "d1.st") + Entry(4, 0, 5) + Entry(5, 0, -2) + "end.\r\n");
        Write("Scenes/s2.st", Entry(1, 0, 2) + Entry(2, 0, -3) + "end.\r\n");
        // The header "2;2;" reads as entry 2 with two options, and each option line gives a text
        // and the entry it leads to. These options are the sole way to entries 3 and 4, and
        // through them to 5, so breaking the block also makes those entries unreached.
        Write("Choice/m1.st", "2;2;\r\nyes;3;\r\nno;4;\r\nend.\r\n");
        Write("Choice/m2.st", "end.\r\n");
        // The first two bytes are one CP949 character. '@' stops a piece and '#' closes the text,
        // which makes two pieces here. The wave list must keep as many lines as there are pieces
        // or the check warns.
        Write("d1.st", "\xC7\xD1@\r\nword#\r\n");
        // One line per piece of d1.st: the first plays a.wav and NULL leaves the second silent.
        // Dropping the NULL line would leave two pieces with one wave, which is reported.
        Write("w1.st", "1,a.wav,\r\nNULL,\r\nend.\r\n");
        Write("a.wav", Wav());
        // The length 18 is given because the bytes hold zeros, at which a plain C string would
        // end. The track sets a tempo of 0x07A120 (500000) microseconds per quarter note, starts
        // note 0x40, then 16 ticks later sends 0x40 0x00 with no status byte. Running status makes
        // that a note-on of velocity 0, which ends the note. The last four bytes are the
        // end-of-track event.
        Write("m.mid", Midi(std::string("\0\xFF\x51\x03\x07\xA1\x20\0\x90\x40\x40\x10\x40\0\0\xFF\x2F\0", 18)));
        WriteFurniture();
        Write("SprInfo/Title.st", "0,0,p.bmp,1,0,\r\nend.\r\n");
        Write("p.bmp", Bmp1x1());
    }
    // The eight global sprites, of the sizes the frame composition expects:
    // the text box over the text, the menu, its selector, the title, the
    // choice box and its highlight, the overlay and the wait cursor's sheet.
    static void WriteFurniture() {
        Write("SprInfo/global.st", "0,0,tb.bmp,0,0,\r\n100,120,menu.bmp,0,0,\r\n108,0,sel.bmp,0,0,\r\n"
                                   "0,0,p.bmp,0,0,\r\n0,0,box.bmp,0,0,\r\n0,0,box.bmp,0,0,\r\n0,0,p.bmp,0,0,\r\n"
                                   "598,108,wait.bmp,0,0,\r\nend.\r\n");
        // Placed at 0, 0, this picture reaches exactly (630, 130), the corner of the text area. A
        // width of 600 already draws a warning.
        Write("tb.bmp", Bmp8(630, 130));
        // At 100, 120 the menu ends at 300, 360, inside the 640 x 480 screen. Its height must be
        // at least 222, because the last item starts 192 below the top and the selector is 30
        // high.
        Write("menu.bmp", Bmp8(200, 240));
        Write("sel.bmp", Bmp8(24, 30));
        Write("box.bmp", Bmp8(420, 25));
        // The sheet holds 26 frames of 25 x 25 in rows of 13: 13 * 25 = 325 wide and 2 * 25 = 50
        // high. One row less loses frames 13 to 25. A sheet 300 wide loses the last frame of both
        // rows, 12 and 25.
        Write("wait.bmp", Bmp8(325, 50));
    }
    static std::string ReadText(const std::string& sName) {
        // Binary mode keeps the CR LF pairs as they are, so text that is read, edited and written
        // back differs only in the edited part. A file that cannot be opened gives an empty
        // string.
        std::ifstream f(sName, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    static std::string Bmp8(int w, int h) {
        // The palette has a single colour and the callback returns index 0 for each pixel, so the
        // picture is one flat colour. Only its width and height matter to the tests.
        return bmpfile::Make(w, h, {0x302010}, [](int, int) { return 0u; });
    }
    // The clean story alone in an emptied folder.
    void WriteFreshCleanStory() {
        // Removing the folder takes away every file an earlier row added, renamed or damaged, so
        // rows cannot influence each other. If the folder was the current directory, the process
        // is then left in a deleted one.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directory(dir_);
        // Needed even though the path is the same as before: the recreated folder is a new
        // directory, and relative names would otherwise still resolve against the deleted one.
        std::filesystem::current_path(dir_);
        WriteCleanStory();
    }
    // A 24-bit bitmap of one pixel.
    static std::string Bmp1x1() { return bmpfile::Solid(1, 1, 0x302010); }
    // Builds the five lines of one entry: id, choice flag and next id on the first, then document,
    // pictures, waves and music. A name left out becomes NULL, so Entry(4, 0, 5) gives "4,0,5,"
    // followed by four NULL lines. No end line is added, which lets callers join entries and
    // finish the file themselves.
    static std::string Entry(int nSin, int bJump, int nNext, const std::string& sDoc = "NULL",
                             const std::string& sSpr = "NULL", const std::string& sWave = "NULL",
                             const std::string& sMusic = "NULL") {
        return std::to_string(nSin) + "," + std::to_string(bJump) + "," + std::to_string(nNext) +
               ",\r\n" + sDoc + ",\r\n" + sSpr + ",\r\n" + sWave + ",\r\n" + sMusic + ",\r\n";
    }
    // Low byte first, as RIFF stores its numbers: 16 becomes 10 00 00 00 in hex. The braces build
    // the string from a list of characters, so zero bytes are kept.
    static std::string U32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
    static std::string U16(uint16_t v) { return std::string{char(v), char(v >> 8)}; }
    // High byte first, the order MIDI uses for chunk lengths. Using U32 there would turn a length
    // of 4 into 0x04000000.
    static std::string U32Be(uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
    // A RIFF WAVE file of a format chunk body and the chunks after it.
    static std::string Riff(const std::string& sFmt, const std::string& sRest) {
        // The RIFF size leaves out its own first 8 bytes. The 12 covers "WAVE", "fmt " and the
        // format length. For Wav() that is 12 + 16 + 24 = 52 in a file of 60 bytes.
        return "RIFF" + U32(uint32_t(12 + sFmt.size() + sRest.size())) + "WAVEfmt " +
               U32((uint32_t)sFmt.size()) + sFmt + sRest;
    }
    static std::string Fmt(uint16_t wTag, uint16_t nBits) {
        // With one channel a block is one sample: 16 bits give 2 bytes and 24 bits give 3. The
        // byte rate follows from it, 22050 * 2 = 44100 for 16 bits.
        const uint16_t nBlock = nBits / 8;
        return U16(wTag) + U16(1) + U32(22050) + U32(22050u * nBlock) + U16(nBlock) + U16(nBits);
    }
    // The stated size always matches the bytes that follow, so a truncated wave is made by cutting
    // the finished string. Keep cb even: RIFF wants a pad byte after an odd chunk, and none is
    // written here.
    static std::string Data(uint32_t cb) { return "data" + U32(cb) + std::string(cb, '\0'); }
    // A valid PCM wave of a few silent samples.
    static std::string Wav() { return Riff(Fmt(1, 16), Data(16)); }
    // A one-track MIDI file of the given track bytes.
    static std::string Midi(const std::string& sTrack) {
        // The 14-byte header announces 6 bytes of data: format 0, one track, 0x60 = 96 ticks per
        // quarter note. With the 8-byte track header after it, track data starts at byte 22
        // counted from 0, which is how an expected position such as byte 23 comes about. The
        // explicit length keeps the zero bytes.
        return std::string("MThd\0\0\0\6\0\0\0\1\0\x60", 14) + "MTrk" + U32Be((uint32_t)sTrack.size()) +
               sTrack;
    }
    static int Run(std::string& sOut) {
        // Standard output is captured around the call so that tests can compare the report text
        // itself. Captures cannot be nested, so a test that starts its own must call RunCheck
        // directly instead of this helper.
        testing::internal::CaptureStdout();
        int nRet = RunCheck();
        sOut = testing::internal::GetCapturedStdout();
        return nRet;
    }
};

TEST_F(Check, CleanStoryPasses) {
    WriteCleanStory();
    std::string sOut;
    EXPECT_EQ(Run(sOut), 0);
    EXPECT_EQ(sOut, "0 errors, 0 warnings\n");
    // The check leaves nothing loaded and the game's fatal path in place.
    EXPECT_FALSE(StIsCheckMode());
}

struct BrokenRow {
    const char* szWhat;
    // Runs on a freshly written base story and changes only what the row is about.
    std::function<void()> fnBreak;
    // 1 as soon as the report has an error, 0 when it has warnings alone.
    int nRet;
    // Text with a line break is the complete report, summary line included. Text without one need
    // only occur somewhere in the report.
    const char* szOut;
};

TEST_F(Check, BrokenStories) {
    using std::filesystem::remove;
    using std::filesystem::rename;
    // The expected texts also fix the order of the lines. They are not sorted by file name: in the
    // row about case, for example, the first choice file comes before the scene file that uses it,
    // and the second choice file comes last.
    const BrokenRow rows[] = {
        {"no scene list", [] { remove("G_m_info.st"); }, 1,
         "G_m_info.st: error: cannot open file (tried \"G_m_info.st\")\n1 error, 0 warnings\n"},
        {"empty scene list", [] { Write("G_m_info.st", "end.\r\n"); }, 1,
         "G_m_info.st: error: the scene list names no scene files\n1 error, 0 warnings\n"},
        {"a next id that names no entry",
         [] {
             Write("s1.st", Entry(1, 0, 2) + Entry(2, 1, 0) + Entry(3, 0, 9) + Entry(4, 0, 5) +
                                Entry(5, 0, -2) + "end.\r\n");
         },
         1,
         "s1.st:11:1: error: entry 3 leads to entry 9, which the scene file does not have\n1 "
         "error, 0 warnings\n"},
        {"a choice target that names no entry",
         [] { Write("Choice/m1.st", "2;2;\r\nyes;3;\r\nno;7;\r\nend.\r\n"); }, 1,
         "s1.st:16:1: warning: entry 4 is never reached\n"
         ".\\Choice\\m1.st:3:1: error: option 2 of the choice of entry 2 leads to entry 7, which "
         "\"s1.st\" does not have\n"
         "1 error, 1 warning\n"},
        // The end codes work only as the next id of an entry looked up.
        {"options that lead to an end code",
         [] { Write("Choice/m1.st", "2;2;\r\nyes;-2;\r\nno;-3;\r\nend.\r\n"); }, 0,
         "s1.st:11:1: warning: entry 3 is never reached\n"
         "s1.st:16:1: warning: entry 4 is never reached\n"
         "s1.st:21:1: warning: entry 5 is never reached\n"
         ".\\Choice\\m1.st:2:1: warning: option 1 of the choice of entry 2 leads to -2, which does not end "
         "the scene file: the game looks up the first entry whose id is at least -2, entry 1, and the scene "
         "file starts again; to end the scene file, lead the option to an entry whose next id is -2 (entry 5 "
         "is one)\n"
         ".\\Choice\\m1.st:3:1: warning: option 2 of the choice of entry 2 leads to -3, which does not end "
         "the game: the game looks up the first entry whose id is at least -3, entry 1, and the scene file "
         "starts again; to end the game, lead the option to an entry whose next id is -3 (such as \"6,0,-3,\" "
         "with four NULL lines)\n"
         "0 errors, 5 warnings\n"},
        {"an entry with a choice whose next id is an end code",
         [] {
             // The end code is acted on when entry 2 is reached, before its choice could be
             // offered, so the options are not followed. Entries 3, 4 and 5 lose their way in,
             // which gives three warnings besides the one about the block.
             Write("s1.st", Entry(1, 0, 2) + Entry(2, 1, -2) + Entry(3, 0, 5) + Entry(4, 0, 5) + Entry(5, 0, -2) +
                                "end.\r\n");
         },
         0,
         "s1.st:11:1: warning: entry 3 is never reached\n"
         "s1.st:16:1: warning: entry 4 is never reached\n"
         "s1.st:21:1: warning: entry 5 is never reached\n"
         ".\\Choice\\m1.st:1:1: warning: the choice block of entry 2 is never offered: the next id -2 of "
         "entry 2 ends the scene file when the entry is reached, before it is shown; write 0 there (the choice "
         "gives the next id)\n"
         "0 errors, 4 warnings\n"},
        {"an entry with a choice and no block", [] { Write("Choice/m1.st", "end.\r\n"); }, 1,
         "s1.st:6:1: error: entry 2 ends in a choice, but \".\\Choice\\m1.st\" has no block for "
         "it\n"
         "s1.st:11:1: warning: entry 3 is never reached\n"
         "s1.st:16:1: warning: entry 4 is never reached\n"
         "s1.st:21:1: warning: entry 5 is never reached\n"
         "1 error, 3 warnings\n"},
        {"a block with no options, and one never offered",
         [] { Write("Choice/m1.st", "2;0;\r\n4;1;\r\nx;5;\r\nend.\r\n"); }, 1,
         "s1.st:11:1: warning: entry 3 is never reached\n"
         "s1.st:16:1: warning: entry 4 is never reached\n"
         "s1.st:21:1: warning: entry 5 is never reached\n"
         ".\\Choice\\m1.st:1:1: error: the choice of entry 2 has no options\n"
         ".\\Choice\\m1.st:2:1: warning: the choice block of entry 4 is never offered\n"
         "1 error, 4 warnings\n"},
        {"a scene file that does not read", [] { Write("s1.st", Entry(1, 0, 2) + "2,1,"); }, 1,
         "s1.st:6:5: error: file ends before its end line \"end.\"\n1 error, 0 warnings\n"},
        {"bare LF line ends in a document", [] { Write("d1.st", "ab\n@cd#"); }, 1,
         "d1.st:1:3: error: line ends in LF, not CR LF (1 such line end in the file)\n1 error, 0 "
         "warnings\n"},
        {"bytes after the end line",
         [] { Write("Scenes/s2.st", Entry(1, 0, 2) + Entry(2, 0, -3) + "end.\r\nold\r\n"); }, 0,
         ".\\Scenes\\s2.st:12:1: warning: bytes after the end line are ignored\n0 errors, 1 "
         "warning\n"},
        {"more scene files than choice files",
         [] {
             // s3.st is written too and is valid, so the absent Choice/m3.st is the only fault.
             // The scene list is blamed, at the line that introduces scene file 3.
             Write("G_m_info.st", "1,s1.st,\r\n2,.\\Scenes\\s2.st,\r\n3,s3.st,\r\nend.\r\n");
             Write("s3.st", Entry(1, 0, 2) + Entry(2, 0, -3) + "end.\r\n");
         },
         1,
         "G_m_info.st:3:1: error: scene file 3 (\"s3.st\") has no choice file \".\\Choice\\m3.st\" "
         "(tried "
         "\"Choice/m3.st\")\n1 error, 0 warnings\n"},
        {"files found only by case",
         [] {
             // Needs a file system that tells upper from lower case. Renaming the folder touches
             // both choice files, and d1.st is named by entries 1 and 3 but reported once, at its
             // first use, so the total is three warnings.
             rename("d1.st", "D1.st");
             rename("Choice", "choice");
         },
         0,
         ".\\Choice\\m1.st: warning: found only as \"choice/m1.st\" (name differs in case)\n"
         "s1.st:2:1: warning: \"d1.st\" found only as \"D1.st\" (name differs in case)\n"
         ".\\Choice\\m2.st: warning: found only as \"choice/m2.st\" (name differs in case)\n"
         "0 errors, 3 warnings\n"},
        {"missing files named by an entry",
         [] {
             remove("d1.st");
             remove("w1.st");
         },
         1,
         "s1.st:2:1: error: \"d1.st\" cannot be opened (tried \"d1.st\")\n"
         "s1.st:4:1: error: \"w1.st\" cannot be opened (tried \"w1.st\")\n"
         "2 errors, 0 warnings\n"},
        {"a missing wave file", [] { remove("a.wav"); }, 1,
         "w1.st:1:3: error: \"a.wav\" cannot be opened (tried \"a.wav\")\n1 error, 0 warnings\n"},
        {"files named by an entry that is never shown",
         [] {
             // Entry 5 is reached, but its next id -2 ends the scene file before anything of it is
             // shown. Its four files do not exist, and still the report has one warning, exit
             // status 0 and no line for a missing file.
             Write("s1.st", Entry(1, 0, 2, "d1.st") + Entry(2, 1, 0) + Entry(3, 0, 5) +
                                Entry(4, 0, 5) + Entry(5, 0, -2, "none.st", "none.st", "none.st", "none.mid") +
                                "end.\r\n");
         },
         // Never opened, so never reported missing; the entry itself is.
         0,
         "s1.st:21:1: warning: entry 5 is never shown: its next id -2 ends the scene file as soon as the entry "
         "is reached, so its text \"none.st\", pictures \"none.st\", waves \"none.st\", music \"none.mid\" "
         "never play; show them in an entry that leads here, and leave this one with four NULL lines\n"
         "0 errors, 1 warning\n"},
        {"a text on a first entry that ends the game: shown all the same",
         [] { Write("Scenes/s2.st", Entry(1, 0, -3, "d1.st") + "end.\r\n"); }, 0, "0 errors, 0 warnings\n"},
        {"a missing music file", [] { remove("m.mid"); }, 0,
         "s1.st:5:1: warning: \"m.mid\" cannot be opened (tried \"m.mid\"); the story plays on "
         "without this music\n0 errors, 1 warning\n"},
        {"a choice file that does not read",
         [] { Write("Choice/m1.st", "2;2;\r\nyes;3;\r\nno;123456789012;\r\nend.\r\n"); }, 1,
         ".\\Choice\\m1.st:3:4: error: field longer than 11 bytes\n1 error, 0 warnings\n"},
    };
    for (const BrokenRow& row : rows) {
        SCOPED_TRACE(row.szWhat);
        // Must come before the break: the breaks remove, rename and overwrite files that this call
        // puts back.
        WriteFreshCleanStory();
        row.fnBreak();
        std::string sOut;
        EXPECT_EQ(Run(sOut), row.nRet);
        // A line break in the expected text selects exact comparison, so an extra or missing
        // problem line fails the row. The other branch prints the whole report on failure, since a
        // failed search alone would not show it.
        if (std::string(row.szOut).find('\n') != std::string::npos)
            EXPECT_EQ(sOut, row.szOut);
        else
            EXPECT_NE(sOut.find(row.szOut), std::string::npos) << sOut;
    }
}

// Faults of different kinds in one file are all found in one run.
TEST_F(Check, UnixLineEndsAndUtf8InOneRun) {
    WriteCleanStory();
    // Columns count bytes, not characters: two UTF-8 characters take 6 bytes and '@' is the
    // seventh, so the first LF stands at column 8. Both LF ends are folded into one message with a
    // count. The encoding message follows it although its column is lower.
    Write("d1.st", "\xED\x95\x9C\xEA\xB8\x80@\nword#\n");
    std::string sOut;
    EXPECT_EQ(Run(sOut), 1);
    EXPECT_EQ(sOut,
              "d1.st:1:8: error: line ends in LF, not CR LF (2 such line ends in the file)\n"
              "d1.st:1:1: error: the text is UTF-8, not CP949: the game would show it garbled; convert the "
              "file with iconv -f UTF-8 -t CP949\n"
              "2 errors, 0 warnings\n");
}

TEST_F(Check, UnreachedEntriesAndIgnoredChoices) {
    WriteCleanStory();
    Write("Scenes/s2.st", Entry(1, 1, 2) + Entry(2, 0, -3) + Entry(6, 0, -2) + "end.\r\n");
    std::string sOut;
    EXPECT_EQ(Run(sOut), 0);
    EXPECT_EQ(sOut,
              ".\\Scenes\\s2.st:1:1: warning: entry 1 is the first of its scene file: its choice "
              "is never offered\n"
              ".\\Scenes\\s2.st:11:1: warning: entry 6 is never reached\n"
              "0 errors, 2 warnings\n");
}

// One fault each, made in the clean story: the line --check gives for it,
// by its place (file, line, column, error or warning) and the words that
// say what is wrong and how to mend it; no other problem is reported.
struct FaultRow {
    const char* szWhat;
    std::function<void()> fnBreak;
    // The start of the first report line, from the file name up to "error:" or "warning:".
    const char* szPlace;
    // Each of these must occur in that same first line, in any order. The rest of the wording is
    // free to change.
    std::vector<std::string> asWords;
    // Selects both the expected exit status, 0 for a warning and 1 for an error, and the expected
    // summary line.
    bool bWarning;
};

TEST_F(Check, EachFaultAtItsPlace) {
    // Held without the end line so that a row can append a good one, a bad one or none. Several
    // rows cut it by position: "1,0,2," is 6 bytes, and the CR LF and "d1.st," bring that to 14.
    // Changing entry 1 here means changing those offsets.
    const std::string sScene1 = Entry(1, 0, 2, "d1.st", "NULL", "w1.st", "m.mid") + Entry(2, 1, 0) +
                                Entry(3, 0, 5, "d1.st") + Entry(4, 0, 5) + Entry(5, 0, -2);
    const std::string sScene2 = Entry(1, 0, 2) + Entry(2, 0, -3);
    const std::string sUtf8Han = "\xED\x95\x9C";  // 한 in UTF-8 (글 follows in an option: an even count of bytes)
    // Lambdas that use the strings above capture them by reference, which holds because the table
    // lives and dies inside this function. A break must cause one problem and no more, so some
    // rows also adjust a second file or keep the other entries intact.
    const FaultRow rows[] = {
        // Encoding.
        {"a UTF-8 document", [&] { Write("d1.st", sUtf8Han + "@\r\nword#\r\n"); }, "d1.st:1:1: error:",
         {"UTF-8", "iconv -f UTF-8 -t CP949"}, false},
        {"a UTF-8 option text", [&] { Write("Choice/m1.st", "2;2;\r\n" + sUtf8Han + "\xEA\xB8\x80;3;\r\nno;4;\r\nend.\r\n"); },
         ".\\Choice\\m1.st:2:1: error:", {"UTF-8", "iconv -f UTF-8 -t CP949"}, false},
        {"a UTF-8 byte-order mark", [&] { Write("s1.st", "\xEF\xBB\xBF" + sScene1 + "end.\r\n"); },
         "s1.st:1:1: error:", {"byte-order mark", "iconv -f UTF-8 -t CP949"}, false},
        {"a UTF-16 choice file", [] { Write("Choice/m1.st", std::string("\xFF\xFE" "2\0;\0", 6)); },
         ".\\Choice\\m1.st:1:1: error:", {"UTF-16", "iconv"}, false},
        {"a byte that is no CP949", [] { Write("d1.st", "\xC7\xD1@\r\nwo\x80rd#\r\n"); }, "d1.st:2:3: error:",
         {"0x80", "not a CP949 character"}, false},
        {"a pair that is no CP949", [] { Write("Choice/m1.st", "2;2;\r\nyes;3;\r\nn\xC7\x30o;4;\r\nend.\r\n"); },
         ".\\Choice\\m1.st:3:2: error:", {"0xC7 0x30", "not a CP949 character"}, false},
        // The grammar, where it breaks.
        {"a missing comma in the scene list", [] { Write("G_m_info.st", "1,s1.st\r\n2,.\\Scenes\\s2.st,\r\nend.\r\n"); },
         "G_m_info.st:1:8: error:", {"expected ','", "end of the line"}, false},
        {"a missing comma after a name", [&] {
             // Entry 1 is written out by hand and the rest is taken from the base text from
             // "2,1,0" on. The name d1.st fills columns 1 to 5, so the missing comma is noticed at
             // column 6.
             Write("s1.st", "1,0,2,\r\nd1.st\r\nNULL,\r\nw1.st,\r\nm.mid,\r\n" + sScene1.substr(sScene1.find("2,1,0")) + "end.\r\n");
         },
         "s1.st:2:6: error:", {"expected ','"}, false},
        {"a stray blank after the last comma", [] { Write("G_m_info.st", "1,s1.st, \r\n2,.\\Scenes\\s2.st,\r\nend.\r\n"); },
         "G_m_info.st:1:9: error:", {"stray blank", "end right after"}, false},
        {"a line ended by CR alone", [] { Write("G_m_info.st", "1,s1.st,\r2,.\\Scenes\\s2.st,\r\nend.\r\n"); },
         "G_m_info.st:1:9: error:", {"CR alone", "CR LF"}, false},
        {"a field too many", [] { Write("G_m_info.st", "1,s1.st,x,\r\n2,.\\Scenes\\s2.st,\r\nend.\r\n"); },
         "G_m_info.st:1:9: error:", {"expected the line to end"}, false},
        {"the end line in capitals", [&] { Write("Scenes/s2.st", sScene2 + "END.\r\n"); },
         ".\\Scenes\\s2.st:11:1: error:", {"\"END.\"", "lower case"}, false},
        {"the end line without its full stop", [&] { Write("Scenes/s2.st", sScene2 + "end\r\n"); },
         ".\\Scenes\\s2.st:11:4: error:", {"full stop"}, false},
        {"an empty line before the end line", [&] { Write("Scenes/s2.st", sScene2 + "\r\nend.\r\n"); },
         ".\\Scenes\\s2.st:11:1: error:", {"empty line"}, false},
        {"no end line", [&] { Write("Scenes/s2.st", sScene2); }, ".\\Scenes\\s2.st:11:1: error:",
         {"file ends before its end line \"end.\""}, false},
        {"more options announced than listed", [] { Write("Choice/m1.st", "2;3;\r\nyes;3;\r\nno;4;\r\nend.\r\n"); },
         ".\\Choice\\m1.st:1:3: error:", {"announces 3 options", "2 option lines follow", "write 2 here"}, false},
        {"more options announced than listed, before another block",
         [] { Write("Choice/m1.st", "2;3;\r\nyes;3;\r\nno;4;\r\n9;1;\r\nx;5;\r\nend.\r\n"); },
         ".\\Choice\\m1.st:1:3: error:", {"entry 2", "announces 3 options", "2 option lines follow"}, false},
        {"fewer options announced than listed", [] { Write("Choice/m1.st", "2;1;\r\nyes;3;\r\nno;4;\r\nend.\r\n"); },
         ".\\Choice\\m1.st:1:3: error:", {"announces 1 option", "2 option lines follow"}, false},
        {"a number field of letters", [&] { Write("s1.st", "1,x,2," + sScene1.substr(6) + "end.\r\n"); },
         "s1.st:1:3: warning:", {"\"x\" is not a number", "reads it as 0"}, true},
        {"a number with bytes after it", [] { Write("Choice/m1.st", "2;2;\r\nyes;3x;\r\nno;4;\r\nend.\r\n"); },
         ".\\Choice\\m1.st:2:5: warning:", {"\"3x\" is read as the number 3"}, true},
        {"a name with a blank before it", [&] { Write("s1.st", "1,0,2,\r\n d1.st," + sScene1.substr(14) + "end.\r\n"); },
         "s1.st:2:1: error:", {"\" d1.st\" cannot be opened", "starts with a blank"}, false},
        {"an option line without its target", [] { Write("Choice/m1.st", "2;2;\r\nyes;3;\r\nno\r\nend.\r\n"); },
         ".\\Choice\\m1.st:3:3: error:", {"expected ';'"}, false},
        // What the game would open and fail on.
        {"a missing scene file", [] { std::filesystem::remove("s1.st"); }, "G_m_info.st:1:1: error:",
         {"\"s1.st\" cannot be opened", "tried \"s1.st\""}, false},
        {"a wave that is not PCM", [] { Write("a.wav", Riff(Fmt(2, 16) + U16(0), Data(16))); }, "w1.st:1:3: error:",
         {"\"a.wav\"", "not PCM", "PCM 방식의 웨이브 파일이 아님"}, false},
        {"a wave without data", [] { Write("a.wav", Riff(Fmt(1, 16), "")); }, "w1.st:1:3: error:",
         {"\"a.wav\"", "no \"data\" chunk"}, false},
        {"a wave cut short", [] { Write("a.wav", Wav().substr(0, 44 + 6)); }, "w1.st:1:3: error:",
         {"\"a.wav\"", "cut short", "16 bytes", "only 6"}, false},
        {"a wave of 24 bits", [] { Write("a.wav", Riff(Fmt(1, 24), Data(18))); }, "w1.st:1:3: error:",
         {"\"a.wav\"", "24 bits", "does not play"}, false},
        {"a file that is no wave", [] { Write("a.wav", std::string("RIFF\x04\0\0\0AVI ", 12)); }, "w1.st:1:3: error:",
         {"\"a.wav\"", "not a RIFF WAVE file"}, false},
        {"a MIDI file without its header", [] { Write("m.mid", "RIFF\0\0\0\0RMIDdata"); }, "s1.st:5:1: error:",
         {"\"m.mid\"", "\"MThd\""}, false},
        {"a MIDI track without its end", [] { Write("m.mid", Midi(std::string("\0\x90\x40\x40", 4))); },
         "s1.st:5:1: warning:", {"\"m.mid\"", "end-of-track", "it plays"}, true},
        {"a MIDI file past 16 MiB",
         [] { Write("m.mid", Midi(std::string("\0\xFF\x2F\0", 4)) + std::string(kMaxMidiBytes, '\0')); },
         "s1.st:5:1: error:", {"\"m.mid\"", "larger than 16 MiB"}, false},
        {"a MIDI header chunk longer than 6 bytes",
         [] {
             // Written by hand because Midi() always announces 6 header bytes. Here the length
             // says 8 and two extra bytes follow, making 16 in all. The track holds nothing but
             // its end event, so the header length, at byte 4, is the only thing to report.
             Write("m.mid", std::string("MThd\0\0\0\x08\0\0\0\1\0\x60\0\0", 16) + "MTrk" + U32Be(4) +
                                std::string("\0\xFF\x2F\0", 4));
         },
         "s1.st:5:1: warning:", {"\"m.mid\"", "header chunk is 8 bytes long, not 6", "byte 4", "it plays"}, true},
        {"a MIDI data byte without a status", [] { Write("m.mid", Midi(std::string("\0\x40\x40\0\xFF\x2F\0", 7))); },
         "s1.st:5:1: error:", {"\"m.mid\"", "data byte", "byte 23"}, false},
        {"a MIDI track longer than the file", [] { Write("m.mid", Midi(std::string("\0\xFF\x2F\0", 4)).substr(0, 24)); },
         "s1.st:5:1: error:", {"\"m.mid\"", "ends before them"}, false},
        {"a bitmap that does not decode", [] {
             // The file exists and starts with the "BM" signature, so the failure comes from
             // decoding the picture and not from opening it.
             Write("SprInfo/Title.st", "0,0,t.bmp,1,0,\r\nend.\r\n");
             Write("t.bmp", "BM not a bitmap");
         },
         ".\\SprInfo\\Title.st:1:5: error:", {"cannot load bitmap \"t.bmp\""}, false},
        // Play.
        {"fewer pictures than pieces", [&] {
             // One picture against the two pieces of d1.st. The wave list keeps its two lines, so
             // only the pictures are reported.
             Write("SprInfo/one.st", "0,0,p.bmp,1,0,\r\nend.\r\n");
             Write("s1.st", Entry(1, 0, 2, "d1.st", ".\\SprInfo\\one.st", "w1.st", "m.mid") +
                                sScene1.substr(sScene1.find("2,1,0")) + "end.\r\n");
         },
         "s1.st:3:1: warning:", {"entry 1", "2 pieces", "1 picture:", "black", "one picture"}, true},
        {"fewer waves than pieces", [] { Write("w1.st", "1,a.wav,\r\nend.\r\n"); }, "s1.st:4:1: warning:",
         {"entry 1", "2 pieces", "1 wave:", "nothing is heard", "one wave"}, true},
        {"a text on the entry that ends the scene file",
         [&] { Write("s1.st", sScene1.substr(0, sScene1.find("5,0,-2")) + Entry(5, 0, -2, "d1.st") + "end.\r\n"); },
         "s1.st:21:1: warning:", {"entry 5 is never shown", "next id -2 ends the scene file", "text \"d1.st\""},
         true},
        {"music on the entry that ends the game",
         [&] { Write("Scenes/s2.st", Entry(1, 0, 2) + Entry(2, 0, -3, "NULL", "NULL", "NULL", "m.mid") + "end.\r\n"); },
         ".\\Scenes\\s2.st:6:1: warning:", {"entry 2 is never shown", "ends the game", "music \"m.mid\""}, true},
        // The screen furniture, as the frame composition draws it.
        {"a text box that does not cover the text", [] { Write("tb.bmp", Bmp8(600, 130)); },
         ".\\SprInfo\\global.st:1:1: warning:", {"text box picture (600 x 130 at 0, 0)", "to (630, 130)"}, true},
        {"a menu past the screen's edge", [] { Write("menu.bmp", Bmp8(600, 240)); },
         ".\\SprInfo\\global.st:2:1: warning:", {"menu picture (600 x 240, at rest at 100, 120)", "640 x 480"}, true},
        {"a menu too short for its last item", [] { Write("menu.bmp", Bmp8(200, 200)); },
         ".\\SprInfo\\global.st:2:1: warning:", {"200 pixels high", "192 pixels below its top", "at least 222 high"},
         true},
        {"a choice box too low for its text", [] { Write("box.bmp", Bmp8(420, 10)); },
         ".\\SprInfo\\global.st:5:1: warning:", {"choice box picture is 10 pixels high", "starts 6 below"}, true},
        {"a highlight of another size than the box",
         [] {
             Write("hi.bmp", Bmp8(400, 25));
             std::string s = ReadText("SprInfo/global.st");
             s.replace(s.find("box.bmp", s.find("box.bmp") + 1), 7, "hi.bmp");
             Write("SprInfo/global.st", s);
         },
         ".\\SprInfo\\global.st:6:1: warning:", {"highlighted choice box (400 x 25)", "choice box (420 x 25)"}, true},
        {"a wait cursor sheet of one row", [] { Write("wait.bmp", Bmp8(325, 25)); },
         ".\\SprInfo\\global.st:8:1: warning:", {"325 x 25", "26 frames of 25 x 25, 13 to a row (325 x 50",
                                                    "frames 13 to 25 (from 0) lie outside", "blinks"}, true},
        {"a wait cursor sheet a cell too narrow", [] { Write("wait.bmp", Bmp8(300, 50)); },
         ".\\SprInfo\\global.st:8:1: warning:", {"300 x 50", "frames 12, 25 (from 0)"}, true},
        {"a wait cursor past the screen's edge",
         [] {
             // A cursor frame is 25 wide: at 598 it ends at 623, at 620 it would end at 645, past
             // the 640 pixels of the screen.
             std::string s = ReadText("SprInfo/global.st");
             s.replace(s.find("598,108"), 7, "620,108");
             Write("SprInfo/global.st", s);
         },
         ".\\SprInfo\\global.st:8:1: warning:", {"wait cursor at 620, 108", "within the screen"}, true},
        {"an option wider than the choice box",
         [] { Write("Choice/m1.st", "2;2;\r\n" + std::string(40, 'x') + ";3;\r\nno;4;\r\nend.\r\n"); },
         ".\\Choice\\m1.st:2:1: warning:",
         {"option 1 of the choice of entry 2 is 40 characters wide", "the box picture is 420 pixels wide"}, true},
        // Names and lines, with the hint that says how to mend them.
        {"a bitmap name with a blank before it", [] { Write("SprInfo/Title.st", "0,0, p.bmp,1,0,\r\nend.\r\n"); },
         ".\\SprInfo\\Title.st:1:5: error:", {"cannot load bitmap \" p.bmp\"", "starts with a blank"}, false},
        {"a music name with a blank after it",
         [&] { Write("s1.st", "1,0,2,\r\nd1.st,\r\nNULL,\r\nw1.st,\r\nm.mid ," + sScene1.substr(sScene1.find("\r\n2,1,0")) + "end.\r\n"); },
         "s1.st:5:1: warning:", {"\"m.mid \" cannot be opened", "ends with a blank"}, true},
        {"a name that is a path on a drive",
         [&] { Write("s1.st", "1,0,2,\r\nC:\\Story\\d1.st" + sScene1.substr(sScene1.find(",\r\nNULL,"))+ "end.\r\n"); },
         "s1.st:2:1: error:", {"\"C:\\Story\\d1.st\" cannot be opened", "not a path on a drive", "write \".\\d1.st\""},
         false},
        {"a bitmap named by a path on a drive",
         [] { Write("SprInfo/Title.st", "0,0,D:/game/bmp/p.bmp,1,0,\r\nend.\r\n"); },
         ".\\SprInfo\\Title.st:1:5: error:", {"no such file", "not a path on a drive", "write \".\\p.bmp\""}, false},
        {"a path on a drive to nothing the story holds",
         [&] { Write("s1.st", "1,0,2,\r\n\\gone\\x.st" + sScene1.substr(sScene1.find(",\r\nNULL,")) + "end.\r\n"); },
         "s1.st:2:1: error:", {"not a path on a drive", "such as \".\\Bmp\\a.bmp\""}, false},
        {"an entry that lacks a line",
         [&] {
             std::string s = sScene1 + "end.\r\n";
             s.erase(s.find("3,0,5,\r\nd1.st,\r\n") + 8, 8);
             Write("s1.st", s);
         },
         "s1.st:15:1: error:", {"entry 3 (line 11) has only 4 of its 5 lines", "first of the next entry", "NULL"},
         false},
        {"the last entry lacking a line",
         [&] { Write("Scenes/s2.st", Entry(1, 0, 2) + "2,0,-3,\r\nNULL,\r\nNULL,\r\nNULL,\r\nend.\r\n"); },
         ".\\Scenes\\s2.st:10:1: error:", {"entry 2 (line 6) has only 4 of its 5 lines", "the end line follows"},
         false},
    };
    for (const FaultRow& row : rows) {
        SCOPED_TRACE(row.szWhat);
        WriteFreshCleanStory();
        row.fnBreak();
        std::string sOut;
        EXPECT_EQ(Run(sOut), row.bWarning ? 0 : 1);
        // Only the first line is examined for place and words. The summary check below makes sure
        // it is the only problem reported.
        const std::string sLine = sOut.substr(0, sOut.find('\n'));
        // Searching backwards from position 0 can match at the start only, so this tests for a
        // prefix.
        EXPECT_EQ(sLine.rfind(row.szPlace, 0), 0u) << sOut;
        for (const std::string& sWord : row.asWords) EXPECT_NE(sLine.find(sWord), std::string::npos) << sWord << "\n" << sOut;
        // The leading line break anchors the text to the start of a line, and a count of one rules
        // out further problems. Any second error or warning changes the counts and fails the row.
        EXPECT_NE(sOut.find(row.bWarning ? "\n0 errors, 1 warning\n" : "\n1 error, 0 warnings\n"), std::string::npos)
            << sOut;
    }
}

// A piece's page is wiped unseen exactly when the piece goes on past a full
// text box: at the clean boundary nothing is lost, one character more and
// the whole page is. Lines hold N + 1 cells, N after an '@'.
TEST_F(Check, PiecesThatFillTheTextBox) {
    WriteCleanStory();
    std::string sOut;
    // nCharsPerLine and nLinesPerBox are filled in by this run, so they must not be read before
    // it. The sizes depend on the font face, which is why the test computes with them instead of
    // fixed numbers.
    ASSERT_EQ(Run(sOut), 0);  // measures the text box with the default face
    const int N = nCharsPerLine, B = nLinesPerBox;
    ASSERT_GT(N, 0);
    // With a single line per box, nAfterStop below would come out as -1 and turn into a huge
    // string length when cast to size_t.
    ASSERT_GT(B, 1);
    const std::string sBox = std::to_string(B) + " lines of " + std::to_string(N) + " cells";
    auto As = [](int n) { return std::string(size_t(n), 'a'); };
    // If N were 40 and B were 4, this would be 41 * 4 = 164 characters.
    const int nFull = (N + 1) * B;           // a first piece that fills the box
    // The first piece uses up one line, and the line after the '@' has one cell less than the
    // others. For N = 40 and B = 4 that leaves 40 + 2 * 41 = 122 characters.
    const int nAfterStop = N + (B - 2) * (N + 1);  // what fits below a one-line first piece
    struct Row {
        const char* szWhat;
        // Rows come in pairs around the limit. The longer one is told to put a stop before the
        // first character that no longer fits: column nFull + 1 for a first piece, and two more
        // for a second piece, because "a@" stands before it.
        std::string sDoc;
        std::string sWarning;  // "" for none
    } rows[] = {
        {"a first piece that just fills the box", As(nFull) + "@x#", ""},
        {"a first piece one character longer", As(nFull + 1) + "@x#",
         "d1.st:1:1: warning: this piece fills the text box (" + sBox + ") before its stop: " +
             std::to_string(nFull) + " characters are never shown; add an '@' stop before line 1, column " +
             std::to_string(nFull + 1)},
        {"a second piece that just fills the rest", "a@" + As(nAfterStop) + "#", ""},
        {"a second piece one character longer", "a@" + As(nAfterStop + 1) + "#",
         "d1.st:1:3: warning: this piece fills the text box (" + sBox + ") before its stop: " +
             std::to_string(nAfterStop) + " characters are never shown; add an '@' stop before line 1, column " +
             std::to_string(2 + nAfterStop + 1)},
        {"a stop right after a full page shows an empty box, losing nothing", As(nFull) + "@@x#", ""},
        {"line breaks of the file take no cell", As(nFull / 2) + "\r\n" + As(nFull - nFull / 2) + "@x#", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.szWhat);
        // Only the document changes between rows, and each one overwrites it completely, so the
        // folder is not rebuilt. The document is used by entries 1 and 3, yet at most one warning
        // is expected.
        Write("d1.st", row.sDoc);
        Run(sOut);
        // Entry 1 shows d1.st with a wave list of two: a third piece is silent.
        std::string sExpected = row.sWarning.empty() ? "" : row.sWarning + "\n";
        // Starting two characters from the end steps over the final line break, so this finds the
        // one before the summary line. When the summary is all there is, nothing is found and the
        // list of problems is empty.
        const size_t nSummary = sOut.rfind('\n', sOut.size() - 2);
        std::string sProblems = nSummary == std::string::npos ? "" : sOut.substr(0, nSummary + 1);
        std::string sPages;
        // The text kept ends with a line break, so every search in the loop succeeds and k
        // advances past one line each time.
        for (size_t k = 0; k < sProblems.size();) {
            size_t e = sProblems.find('\n', k);
            std::string sLine = sProblems.substr(k, e - k);
            // Keeps the messages about the text box and drops others, such as the one for a row
            // with three pieces and two waves, which this test does not judge.
            if (sLine.find("text box") != std::string::npos) sPages += sLine + "\n";
            k = e + 1;
        }
        EXPECT_EQ(sPages, sExpected) << sOut;
    }
}

TEST_F(Check, WerrorCountsWarnings) {
    WriteCleanStory();
    // Missing music is a warning, because the story plays on without it, so this gives exactly one
    // warning and no error to work with.
    std::filesystem::remove("m.mid");  // one warning
    std::string sOut;
    testing::internal::CaptureStdout();
    // Called directly because Run() uses the default argument. The flag changes the exit status
    // and adds a note to the summary, but the problem is still counted as a warning.
    EXPECT_EQ(RunCheck(TRUE), 1);
    sOut = testing::internal::GetCapturedStdout();
    EXPECT_NE(sOut.find("0 errors, 1 warning (warnings count as errors)\n"), std::string::npos) << sOut;
    // The same folder without the flag gives 0, so the difference comes from the flag alone.
    EXPECT_EQ(Run(sOut), 0);
    // Through the command line; --werror means nothing without --check.
    const std::string sBin = std::string(MORIVEL_BINARY) + " ";
    auto Status = [](const std::string& sCmd) {
        // std::system returns a wait status, not the exit code, so it is taken apart here. A
        // program killed by a signal yields -1, which matches none of the expected values. Its
        // output is thrown away because only the status matters.
        int st = std::system((sCmd + " >/dev/null 2>&1").c_str());
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    };
    EXPECT_EQ(Status(sBin + "--check --data " + dir_.string()), 0);
    EXPECT_EQ(Status(sBin + "--check --werror --data " + dir_.string()), 1);
    // Status 2 marks wrong use of the command line and is distinct from 1, which means the story
    // has faults.
    EXPECT_EQ(Status(sBin + "--werror --data " + dir_.string()), 2);
}

TEST_F(Check, FolderWithoutAStory) {
    std::string sOut;
    // No story files are written first. That differs from removing just the scene list from a full
    // story, where the report says that the file cannot be opened. Here it says that the folder
    // holds no story and points to the --data option.
    EXPECT_EQ(Run(sOut), 1);
    EXPECT_NE(sOut.find("no story in the folder"), std::string::npos) << sOut;
    EXPECT_NE(sOut.find("--data DIR"), std::string::npos) << sOut;
    EXPECT_NE(sOut.find("\n1 error, 0 warnings\n"), std::string::npos) << sOut;
}

TEST_F(Check, BundledDemoIsClean) {
    // Checks the demo in the source tree, not a written one. Any new kind of warning in the check
    // must leave these files without a report, or the demo has to be adapted with it.
    std::filesystem::current_path(std::string(MORIVEL_SOURCE_DIR) + "/stories/demo");
    std::string sOut;
    EXPECT_EQ(Run(sOut), 0);
    EXPECT_EQ(sOut, "0 errors, 0 warnings\n");
}

// A module plugs its own reader in for a kind of file.
std::vector<std::string> asSeen;
// A plain function has no state of its own, so the names go into a variable outside it. Each name
// is copied into a std::string, so the list does not depend on how long the caller keeps its text.
void RecordMusic(const char* szName) { asSeen.push_back(szName); }

TEST_F(Check, RegisteredCheckersSeeEachNameOnce) {
    WriteCleanStory();
    // Two entries name m.mid, and the second scene file names another piece, so the expected list
    // shows that repeats are dropped and that names are gathered across scene files. No entry has
    // a choice here.
    Write("s1.st", Entry(1, 0, 2, "NULL", "NULL", "NULL", "m.mid") +
                       Entry(2, 0, 3, "NULL", "NULL", "NULL", "m.mid") + Entry(3, 0, -2) +
                       "end.\r\n");
    // The original block for entry 2 would now never be offered and would add a warning, so the
    // choice file is emptied.
    Write("Choice/m1.st", "end.\r\n");
    Write("Scenes/s2.st",
          Entry(1, 0, 2, "NULL", "NULL", "NULL", "other.mid") + Entry(2, 0, -3) + "end.\r\n");
    // Registering returns the function it replaces. other.mid does not exist, yet the report stays
    // empty: the registered function stands in for the usual music check, which would have warned
    // about the missing file.
    CheckFileFn pfnOld = CheckRegisterFileKind("music", RecordMusic);
    std::string sOut;
    EXPECT_EQ(Run(sOut), 0);
    // The registration outlasts a run, so the old function goes back before anything is compared.
    // Otherwise later tests in this process would check music with the recorder.
    CheckRegisterFileKind("music", pfnOld);
    EXPECT_EQ(asSeen, (std::vector<std::string>{"m.mid", "other.mid"}));
    EXPECT_EQ(sOut, "0 errors, 0 warnings\n");
}

}  // namespace
