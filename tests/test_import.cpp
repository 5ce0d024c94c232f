// morivel --import SRC DEST: the template story written in everyday formats
// (UTF-8 text with LF line ends, PNG and JPEG pictures, a FLAC chime)
// becomes the template again, byte for byte in its texts, checks clean and
// plays; a second import converts only what changed; a failed one leaves
// DEST as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/Import.h"
#include "media_fixture.h"
#include "platform/cp949.h"
#include "run_binary.h"
#include "tempdir_fixture.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps CR LF and picture bytes as given. The stream is a temporary that closes at the
// end of the statement, so the file is complete before a child process reads it. An existing file
// is replaced.
void Put(const std::string& sPath, const std::string& s) {
    fs::create_directories(fs::path(sPath).parent_path());
    std::ofstream(sPath, std::ios::binary) << s;
}

// Every file below dir with its bytes.
std::map<std::string, std::string> Files(const fs::path& dir) {
    std::map<std::string, std::string> m;
    // Keys are paths relative to dir, so the maps of two folders can be compared directly, names
    // and bytes at once. Empty folders leave no entry.
    for (auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) m[fs::relative(e.path(), dir).string()] = ReadFile(e.path().string());
    return m;
}

// Reads four bytes, lowest first, as BMP and WAV store numbers: 22 56 00 00 in hex is 0x5622, or
// 22050. The cast to uint8_t comes first because a signed char of 0x80 or more would spread its
// sign over the higher bytes. s must reach at least n + 3.
uint32_t U32(const std::string& s, size_t n) {
    return uint32_t(uint8_t(s[n])) | uint32_t(uint8_t(s[n + 1])) << 8 | uint32_t(uint8_t(s[n + 2])) << 16 |
           uint32_t(uint8_t(s[n + 3])) << 24;
}

std::string Replace(std::string s, const std::string& a, const std::string& b) {
    // The search resumes after the text put in, so a replacement that contains a is not found
    // again. a must not be empty, or the loop would not end.
    for (size_t n = 0; (n = s.find(a, n)) != std::string::npos; n += b.size()) s.replace(n, a.size(), b);
    return s;
}

// The pictures that become JPEG in the source; the others become PNG.
const std::set<std::string> kJpegs = {"Bmp/dawn.bmp", "Bmp/day.bmp", "Bmp/dusk.bmp"};

// The template (made by --new into tmpl) in everyday formats, in src: its
// texts in UTF-8 with LF line ends and the names of its pictures and its
// chime as the source has them, each picture a solid PNG or JPEG of its
// size, the chime in FLAC, the music as it is.
void WriteEverydayStory(const fs::path& tmpl, const fs::path& src) {
    for (const auto& [sRel, sBytes] : Files(tmpl)) {
        const std::string sOut = (src / sRel).string();
        // The length is tested first, since size() - 3 on a shorter name would wrap round and
        // compare would throw.
        if (sRel.size() > 3 && sRel.compare(sRel.size() - 3, 3, ".st") == 0) {
            std::string s = Replace(Cp949ToUtf8(sBytes), "\r\n", "\n");
            for (const std::string& j : kJpegs) {
                // Drops "Bmp/" in front and ".bmp" behind: "Bmp/dawn.bmp" has 12 characters, so 4
                // are taken from the fifth on, "dawn".
                const std::string sName = j.substr(4, j.size() - 8);
                // This has to come before the general change to .png, which would otherwise take
                // these names too. The backslash ties the match to a whole file name, so "day.bmp"
                // is not found at the end of a longer one.
                s = Replace(s, "\\" + sName + ".bmp", "\\" + sName + ".jpg");
            }
            s = Replace(Replace(s, ".bmp", ".png"), "chime.wav", "chime.flac");
            Put(sOut, s);
        } else if (sRel.size() > 4 && sRel.compare(sRel.size() - 4, 4, ".bmp") == 0) {
            // In a BMP the width stands at byte 18 and the height at byte 22, after the 14-byte
            // file header and the 4-byte size of the next header. Only the size is carried over;
            // the pixels become one colour.
            const int w = int(U32(sBytes, 18)), h = int(U32(sBytes, 22));
            const std::string sStem = sOut.substr(0, sOut.size() - 4);
            if (kJpegs.count(sRel))
                Put(sStem + ".jpg", media::SolidJpeg(w, h, 90, 120, 150));
            else
                Put(sStem + ".png", media::SolidPng(w, h, 220, 220, 220));
        } else if (sRel == "Wave/chime.wav") {
            // 11025 samples at 22050 Hz, half a second in one channel. The first test looks for
            // both numbers in the WAV that the import writes.
            Put(sOut.substr(0, sOut.size() - 4) + ".flac", media::Sound(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050, 1, 11025));
        } else {
            Put(sOut, sBytes);
        }
    }
}

// dir is declared first because the paths are made from it, and members are built in the order of
// declaration. dest is only named here, so the first Import() starts with no such folder.
struct Story {
    TempDir dir{"import"};
    fs::path tmpl, src, dest;
    Story() : tmpl(dir.Path() / "template"), src(dir.Path() / "src"), dest(dir.Path() / "dest") {
        // EXPECT, not ASSERT: a fatal assertion returns from its function, which a constructor
        // does not allow.
        EXPECT_EQ(Morivel("--new " + tmpl.string()).status, 0);
        WriteEverydayStory(tmpl, src);
    }
    // Runs the binary on the same two folders at each call. dest stays between calls, so a second
    // call is an import over the first one's result.
    RunResult Import() const { return Morivel("--import " + src.string() + " " + dest.string()); }
};

// The lines of out that list a converted file ("  NAME" or "  NAME -> NAME").
std::set<std::string> Converted(const std::string& out) {
    std::set<std::string> s;
    size_t b = 0;
    // A line counts only if it begins with two spaces, which also keeps e - b - 2 from going below
    // zero. "  Text/t1.st" gives "Text/t1.st". A last line without its line end is passed over,
    // and the order of the lines is lost in the set.
    for (size_t e; (e = out.find('\n', b)) != std::string::npos; b = e + 1)
        if (out.compare(b, 2, "  ") == 0) s.insert(out.substr(b + 2, e - b - 2));
    return s;
}

}  // namespace

TEST(Import, EverydayFormatsBecomeTheGamesOwnAndPlay) {
    Story st;
    const RunResult r = st.Import();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The line end in front ties the match to the start of the line, so "10 errors, 0 warnings"
    // would not pass.
    EXPECT_NE(r.out.find("\n0 errors, 0 warnings\n"), std::string::npos) << r.out;
    // The texts come back as the template wrote them: CP949, CR LF, and the
    // names of the converted files with their new extensions.
    const auto tmpl = Files(st.tmpl), dest = Files(st.dest);
    // Walks the template's files, so a file missing from dest is caught by the count below, before
    // at() would throw for it.
    for (const auto& [sRel, sBytes] : tmpl) {
        SCOPED_TRACE(sRel);
        ASSERT_TRUE(dest.count(sRel));
        // Only texts and music can be the same to the byte. The pictures went through a solid PNG
        // or JPEG and the chime through FLAC, so for those the headers are compared.
        if (sRel.compare(sRel.size() - 3, 3, ".st") == 0 || sRel.compare(sRel.size() - 4, 4, ".mid") == 0) {
            EXPECT_EQ(dest.at(sRel), sBytes);
        }
        if (sRel.compare(sRel.size() - 4, 4, ".bmp") == 0) {
            const std::string& b = dest.at(sRel);
            EXPECT_EQ(b.substr(0, 2), "BM");
            EXPECT_EQ(U32(b, 18), U32(sBytes, 18));  // width
            EXPECT_EQ(U32(b, 22), U32(sBytes, 22));  // height
            EXPECT_EQ(uint8_t(b[28]), 24);           // bits per pixel
        }
    }
    // The offsets below are those of a plain WAV header of 44 bytes: the format at 20, the rate at
    // 24, the bits at 34 and the length of the data at 40.
    const std::string& w = dest.at("Wave/chime.wav");
    EXPECT_EQ(w.substr(0, 4) + w.substr(8, 4), "RIFFWAVE");
    EXPECT_EQ(uint8_t(w[20]) | uint8_t(w[21]) << 8, 1);  // PCM
    EXPECT_EQ(uint8_t(w[34]), 16);                         // bits
    EXPECT_EQ(U32(w, 24), 22050u);                         // the source's rate
    // 11025 samples of 2 bytes make 22050 bytes. It is only by chance the same number as the rate
    // above.
    EXPECT_EQ(U32(w, 40), 11025u * 2);                     // every sample
    // Nothing of the source formats is left; nothing is left beside DEST.
    for (const auto& [sRel, sBytes] : dest) {
        const std::string sExt = fs::path(sRel).extension().string();
        EXPECT_TRUE(sExt != ".png" && sExt != ".jpg" && sExt != ".flac") << sRel;
    }
    for (auto& e : fs::directory_iterator(st.dir.Path()))
        EXPECT_EQ(e.path().filename().string().find(".new-"), std::string::npos) << e.path();

    // It plays through as the template does, with no box.
    Put(st.dir / "play.txt",
        "tick 7\nkey RETURN\nkey SPACE 3\nkey SPACE 2\nkey RETURN\nkey SPACE 2\nkey SPACE 2\ntick 8\nstate\n");
    // The story is given as a bare argument, without --data. The script and the trace lie beside
    // dest, not in it.
    const RunResult play = Morivel("--headless --script " + (st.dir / "play.txt") + " --trace " +
                                   (st.dir / "t.jsonl") + " " + st.dest.string());
    EXPECT_EQ(play.status, 0) << play.err;
    EXPECT_NE(play.out.find("\"uCntGameStatus\":\"GS_TITLE\""), std::string::npos) << play.out;
    EXPECT_EQ(ReadFile(st.dir / "t.jsonl").find("messagebox"), std::string::npos);
}

// The steps share one story and run in order, each on the result of the import before it. A file
// edited in one step must therefore not be listed in the next.
TEST(Import, AgainConvertsOnlyWhatChanged) {
    Story st;
    ASSERT_EQ(st.Import().status, 0);
    const std::string sManifest = ReadFile((st.dest / kImportManifest).string());
    // The manifest opens with its own name and a number, and a source file is entered under its
    // source name, here .jpg and not .bmp, at the end of a line.
    EXPECT_EQ(sManifest.rfind("morivel-import 1\n", 0), 0u);
    EXPECT_NE(sManifest.find(" Bmp/dawn.jpg\n"), std::string::npos) << sManifest;

    // converted is the whole list expected, so a file converted without need fails the step as
    // surely as one left out.
    struct Step {
        const char* szWhat;
        std::function<void(const fs::path&)> fnEdit;
        std::set<std::string> converted;
    };
    const Step steps[] = {
        {"nothing changed", [](const fs::path&) {}, {}},
        {"a text edited",
         [](const fs::path& src) {
             // The source is UTF-8, as are the literals here. The template's text must contain the
             // first of them, or nothing would change and the step would fail.
             Put((src / "Text/t1.st").string(), Replace(ReadFile((src / "Text/t1.st").string()), "첫", "둘째"));
         },
         {"Text/t1.st"}},
        {"a picture touched, its bytes the same",
         [](const fs::path& src) {
             // Five seconds are enough to show even where file times are coarse. Since nothing may
             // be converted, a new time with the same bytes must not count as a change.
             const fs::path p = src / "Bmp/dawn.jpg";
             fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(5));
         },
         {}},
        {"a picture and a sound replaced",
         [](const fs::path& src) {
             // Both files keep their names and get new contents, so the converted files must be
             // written over under the same names as before.
             Put((src / "Bmp/day.jpg").string(), media::SolidJpeg(640, 480, 10, 20, 30));
             Put((src / "Wave/chime.flac").string(), media::Sound(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050, 1, 500));
         },
         {"Bmp/day.jpg -> Bmp/day.bmp", "Wave/chime.flac -> Wave/chime.wav"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.szWhat);
        step.fnEdit(st.src);
        const RunResult r = st.Import();
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(Converted(r.out), step.converted) << r.out;
        // Without a closing "s" this fits both "1 file" and "2 files".
        EXPECT_NE(r.out.find(std::to_string(step.converted.size()) + " file"), std::string::npos) << r.out;
    }
    // 500 samples of 2 bytes: the short chime has taken the place of the 22050 bytes of the first
    // import.
    EXPECT_EQ(U32(ReadFile((st.dest / "Wave/chime.wav").string()), 40), 1000u);
    std::string sEdited;
    // The imported text is in CP949, so the word is converted before it is searched for. Finding
    // it after two further imports shows that a file not converted again keeps its last contents.
    ASSERT_TRUE(Utf8ToCp949("둘째", sEdited));
    EXPECT_NE(ReadFile((st.dest / "Text/t1.st").string()).find(sEdited), std::string::npos);
}

// Each string in asErrors has to occur somewhere in the error output. The first row has two, so
// one run must report both faults and not stop at the first.
TEST(Import, AFailedImportLeavesDestAsItWas) {
    struct Row {
        const char* szWhat;
        std::function<void(const fs::path&)> fnBreak;
        std::vector<std::string> asErrors;
    };
    const Row rows[] = {
        {"characters outside CP949 and a byte that is no UTF-8",
         [](const fs::path& src) {
             // In the second line the emoji is the sixth character, after three letters and two
             // spaces, and the byte 0xFF is the tenth, after a space and two letters more. Columns
             // count characters, not bytes.
             Put((src / "Text/t2.st").string(), "길이 두 갈래로@\n어느 쪽 \xF0\x9F\x98\x80 으로\xFF#\n");
         },
         {"Text/t2.st:2:6: error: \"\xF0\x9F\x98\x80\" (U+1F600) is not in CP949",
          "Text/t2.st:2:10: error: byte 0xFF is not UTF-8"}},
        {"a picture that is not one",
         [](const fs::path& src) { Put((src / "Bmp/night.png").string(), "\x89PNG\r\n\x1a\nnot really"); },
         {"Bmp/night.png: error: not a PNG picture"}},
        {"a JPEG cut short",
         [](const fs::path& src) {
             // The start of the file is left whole, so it is still known as a JPEG; what fails is
             // the picture data, cut off at two thirds.
             const std::string s = media::Jpeg(64, 64, 3, media::Pixels(64, 64, 3, [](int x, int y, int c) {
                                                   return uint8_t((x * 37 + y * 101 + c * 53) * 7919 % 251);
                                               }));
             Put((src / "Bmp/dusk.jpg").string(), s.substr(0, s.size() * 2 / 3));
         },
         {"Bmp/dusk.jpg: error: ", "cut short"}},
        {"a sound that is not one", [](const fs::path& src) { Put((src / "Wave/chime.flac").string(), "fLaC garbage"); },
         {"Wave/chime.flac: error: not a sound it can read"}},
        {"two sources that become one file",
         [](const fs::path& src) { Put((src / "Bmp/night.jpg").string(), media::SolidJpeg(8, 8, 1, 2, 3)); },
         {"Bmp/night.png: error: it would become \"Bmp/night.bmp\", as Bmp/night.jpg does"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.szWhat);
        // Each row has its own story, as the broken source would otherwise fail the first import
        // of the next row.
        Story broken;
        // A good import has to come first: it gives dest the contents that the failed one must
        // leave alone.
        ASSERT_EQ(broken.Import().status, 0);
        const auto old = Files(broken.dest);
        row.fnBreak(broken.src);
        const RunResult r = broken.Import();
        EXPECT_EQ(r.status, 1) << r.out;
        for (const std::string& sError : row.asErrors)
            EXPECT_NE(r.err.find(sError), std::string::npos) << sError << "\n" << r.err;
        EXPECT_NE(r.err.find("is as it was"), std::string::npos) << r.err;
        // This compares names and bytes of everything in dest, the manifest included, so a
        // half-done update would show.
        EXPECT_EQ(Files(broken.dest), old);
        for (auto& e : fs::directory_iterator(broken.dir.Path()))
            EXPECT_EQ(e.path().filename().string().find(".new-"), std::string::npos) << e.path();
    }
}

TEST(Import, RefusesADestItDidNotMake) {
    TempDir d("import");
    // A scene list with nothing but its end serves as the source, for these runs should be refused
    // before its contents matter.
    Put(d / "src/G_m_info.st", "end.\n");
    // A file in a folder without a manifest: the import must take it for someone's own work and
    // keep its hands off.
    Put(d / "dest/mine.txt", "keep me");
    struct Row {
        std::string sArgs, sError;
    };
    // The rows are a folder with foreign files, a DEST below SRC, a SRC that does not exist, and a
    // DEST that is a file. The slash binds before the plus, so each path is joined first and the
    // space put between them.
    const Row rows[] = {
        {d / "src" + " " + d / "dest", "holds files that no import made"},
        {d / "src" + " " + d / "src/inner", "lies inside"},
        {d / "nothing" + " " + d / "out", "is not a folder"},
        {d / "src" + " " + d / "dest/mine.txt", "exists and is not a folder"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sArgs);
        const RunResult r = Morivel("--import " + row.sArgs);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(row.sError), std::string::npos) << r.err;
    }
    // Looked at after all four runs, since they share one folder: the file is unchanged, and
    // neither refused destination was created.
    EXPECT_EQ(ReadFile(d / "dest/mine.txt"), "keep me");
    EXPECT_FALSE(fs::exists(d / "src/inner"));
    EXPECT_FALSE(fs::exists(d / "out"));
}

// Without faults the conversion must succeed and give sOut; with faults it must fail and leave the
// output empty.
struct TextRow {
    const char* szWhat;
    std::string sIn, sOut;
    std::vector<std::string> asFaults;  // "LINE:COLUMN: WORDS"
};

TEST(Import, TextBecomesCp949WithCrLf) {
    // Lines and columns count from 1, and a byte that is refused takes a column of its own. In
    // "ab\xC7\xD1#" the two bytes are thus columns 3 and 4. ED 95 is the start of a three-byte
    // character without its last byte, and ED A0 80 would be U+D800; there too each byte is a
    // fault.
    const TextRow rows[] = {
        {"LF line ends", "1,a.st,\nend.\n", "1,a.st,\r\nend.\r\n", {}},
        {"CR LF kept, a CR alone made CR LF", "a\r\nb\rc", "a\r\nb\r\nc", {}},
        {"a byte-order mark dropped", "\xEF\xBB\xBFx#", "x#", {}},
        {"Korean to its two bytes", "한글#", "\xC7\xD1\xB1\xDB#", {}},
        {"a character CP949 lacks, its column in characters", "한\n글 \xF0\x9F\x98\x80#", "",
         {"2:3: \"\xF0\x9F\x98\x80\" (U+1F600) is not in CP949"}},
        {"a byte that is no UTF-8", "ab\xC7\xD1#", "", {"1:3: byte 0xC7 is not UTF-8", "1:4: byte 0xD1 is not UTF-8"}},
        {"a sequence cut short at the end", "x\xED\x95", "", {"1:2: byte 0xED", "1:3: byte 0x95"}},
        {"an encoded surrogate", "\xED\xA0\x80", "", {"1:1: byte 0xED", "1:2: byte 0xA0", "1:3: byte 0x80"}},
    };
    for (const TextRow& row : rows) {
        SCOPED_TRACE(row.szWhat);
        // The old contents show that a failed conversion empties the output and does not just
        // leave it untouched.
        std::string sOut = "stale";
        std::vector<ImportTextFault> aFaults;
        EXPECT_EQ(ImportText(row.sIn, &sOut, &aFaults), row.asFaults.empty() ? TRUE : FALSE);
        EXPECT_EQ(sOut, row.sOut);
        ASSERT_EQ(aFaults.size(), row.asFaults.size());
        for (size_t i = 0; i < aFaults.size(); ++i) {
            const std::string s =
                std::to_string(aFaults[i].nLine) + ":" + std::to_string(aFaults[i].nColumn) + ": " + aFaults[i].sWhat;
            // Only the beginning has to match, so a row may stop at "1:2: byte 0xED" and leave out
            // the rest of the message.
            EXPECT_EQ(s.rfind(row.asFaults[i], 0), 0u) << s;
        }
    }
    // Of many faults, the first kImportMaxFaults are kept.
    std::string sOut;
    std::vector<ImportTextFault> aFaults;
    // 0xFF can occur nowhere in UTF-8, so these are a hundred faults, more than are kept.
    EXPECT_FALSE(ImportText(std::string(100, '\xFF'), &sOut, &aFaults));
    EXPECT_EQ(aFaults.size(), kImportMaxFaults);
}
