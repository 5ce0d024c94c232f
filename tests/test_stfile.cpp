// The text-mode byte reader of the ".st" files: one row per rule of how CR LF,
// Ctrl-Z, the end of the data and stepping back behave; fields and the end
// line; decimal conversion; places and texts of the reports.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "common/Stfile.h"
#include "common/Sthooks.h"
#include "platform/trace.h"
#include "scenario/Madang.h"
#include "story_fixture.h"

namespace {

// One operation on the reader and what it must deliver: '1' and '2' read
// that many bytes, 'b' steps back.
struct Op {
    // A digit is turned into the read size by op.cOp - '0'; for 'b' szWant is not looked at.
    char cOp;
    const char* szWant;  // bytes delivered ("" for nothing)
};

// The operations run in order on one open file. For a read, an expected "" means that it returns
// 0, at the end of the data or at a Ctrl-Z.
struct ReadRow {
    const char* szWhat;
    std::string sData;
    std::vector<Op> ops;
    size_t nPosAfter;  // raw offset after the last operation
};

class Stfile : public StoryTest {};

// Two rows to trace. On A CR LF B a two-byte read takes A and CR, finds LF next, drops the CR and
// returns A with the offset at 2; LF and B then follow one at a time and end at 4. A Ctrl-Z is not
// consumed: after A Ctrl-Z the offset stays at 1, so later reads stop there again and never reach
// the bytes behind it.
TEST_F(Stfile, ByteReaderRules) {
    const ReadRow rows[] = {
        {"plain bytes, then the end", "AB", {{'2', "AB"}, {'1', ""}, {'2', ""}}, 2},
        {"one-byte read on CR LF delivers LF, consumes both",
         "\r\nX",
         {{'1', "\n"}, {'1', "X"}},
         3},
        {"two-byte read on CR LF consumes exactly the pair", "\r\nX", {{'2', "\n"}, {'1', "X"}}, 3},
        {"CR LF inside the two bytes taken", "\r\n\r\n", {{'2', "\n"}, {'2', "\n"}, {'2', ""}}, 4},
        {"byte then CR: CR dropped, LF left for the next read",
         "A\r\nB",
         {{'2', "A"}, {'1', "\n"}, {'1', "B"}},
         4},
        {"CR before another byte is delivered", "\rX", {{'1', "\r"}, {'1', "X"}}, 2},
        {"byte and lone CR", "A\rX", {{'2', "A\r"}, {'1', "X"}}, 3},
        {"CR CR LF", "\r\r\n", {{'2', "\r"}, {'1', "\n"}, {'1', ""}}, 3},
        {"CR at the end of the data", "A\r", {{'2', "A\r"}, {'1', ""}}, 2},
        {"CR before Ctrl-Z is delivered", "\r\x1A\n", {{'1', "\r"}, {'1', ""}, {'1', ""}}, 1},
        {"Ctrl-Z ends the data for good",
         "A\x1A"
         "B",
         {{'1', "A"}, {'1', ""}, {'2', ""}},
         1},
        {"Ctrl-Z as the second byte", "A\x1A", {{'2', "A"}, {'2', ""}}, 1},
        {"Ctrl-Z first", "\x1A\r\n", {{'2', ""}}, 0},
        {"bare LF: the two-byte skip swallows the next line's first byte",
         "\nBC",
         {{'2', "\nB"}, {'1', "C"}},
         3},
        {"step back after a lead byte, then two bytes",
         "\xB0\xA1X",
         {{'1', "\xB0"}, {'b', ""}, {'2', "\xB0\xA1"}, {'1', "X"}},
         3},
        {"step back at the start stays there", "A", {{'b', ""}, {'1', "A"}}, 1},
        {"empty file", "", {{'1', ""}, {'2', ""}}, 0},
    };
    for (const ReadRow& row : rows) {
        SCOPED_TRACE(row.szWhat);
        Write("t.st", row.sData);
        StFile f;
        ASSERT_TRUE(StOpen(&f, "t.st"));
        for (const Op& op : row.ops) {
            if (op.cOp == 'b') {
                StStepBack(&f);
                continue;
            }
            // The reads ask for at most two bytes; the fill shows whether a byte from n on was
            // touched.
            char buf[3] = {'?', '?', '?'};
            int n = StRead(&f, buf, op.cOp - '0');
            EXPECT_EQ(std::string(buf, (size_t)n), op.szWant);
            for (int i = n; i < 3; ++i) EXPECT_EQ(buf[i], '?') << "byte " << i << " written";
        }
        EXPECT_EQ(f.nPos, row.nPosAfter);
        StClose(&f);
    }
    EXPECT_TRUE(CollectedDiags().empty());
}

TEST_F(Stfile, ReadCharKeepsTwoByteCharactersTogether) {
    // The literal is split before b because a hex escape takes every hex digit that follows, and b
    // would join the escape for D1.
    Write("t.st",
          "a\xC7\xD1"
          "b\xB0\r\n");
    StFile f;
    ASSERT_TRUE(StOpen(&f, "t.st"));
    char sz[4];
    std::vector<std::string> got;
    while (StReadChar(&f, sz)) got.push_back(sz);
    // A lead byte before CR LF keeps only itself; the LF follows alone.
    EXPECT_EQ(got, (std::vector<std::string>{"a", "\xC7\xD1", "b", "\xB0", "\n"}));
}

TEST_F(Stfile, PlacesAreLinesAndColumnsOfTheRawFile) {
    Write("t.st", "ab\r\ncd\r\n\r\nx");
    StFile f;
    ASSERT_TRUE(StOpen(&f, "t.st"));
    struct {
        size_t nPos;
        int nLine, nColumn;
    } rows[] = {{0, 1, 1}, {2, 1, 3}, {3, 1, 4},  {4, 2, 1},
                {5, 2, 2}, {8, 3, 1}, {10, 4, 1}, {11, 4, 2}};
    for (auto& r : rows) {
        int nLine, nColumn;
        StGetPlace(&f, r.nPos, &nLine, &nColumn);
        EXPECT_EQ(nLine, r.nLine) << r.nPos;
        EXPECT_EQ(nColumn, r.nColumn) << r.nPos;
    }
}

// szToken is compared even when the read fails, since a rejected field leaves in the buffer what
// was taken so far, cut to its size.
struct FieldRow {
    const char* szWhat;
    std::string sData;
    bool bFirst;  // read as the first field of a record ('.' rule)
    // Counts the terminating zero: 12 leaves room for 11 bytes, ST_TOKEN for 259.
    int cbBuf;
    bool bOk;
    const char* szToken;
    bool bEnd;
    const char* szError;  // the report, or nullptr
};

// In a first field only the bytes before the '.' go into the token, and that token must be exactly
// "end" to close the file. In " end." the blank stays in the token, so the reader runs on in
// search of a comma and meets the end of the data at 2:1. With an empty line before "end.", CR LF
// comes in as one LF and makes the token LF plus "end".
TEST_F(Stfile, FieldsAndTheEndLine) {
    // Named variables, because rows keep the pointer from s259.c_str(), which must stay valid
    // through the loop.
    const std::string s259(259, 'x'), s260(260, 'x');
    const FieldRow rows[] = {
        {"field up to its terminator", "abc,rest", false, ST_TOKEN, true, "abc", false, nullptr},
        {"empty field", ",", false, ST_TOKEN, true, "", false, nullptr},
        {"'.' is ordinary outside a first field", "1.5,", false, ST_TOKEN, true, "1.5", false,
         nullptr},
        {"the end line", "end.\r\n", true, ST_TOKEN, true, "end", true, nullptr},
        {"'.' ends what counts of a first field", "1.5,", true, ST_TOKEN, true, "1", false,
         nullptr},
        {"bytes after the '.' are read and dropped", "ab.c.d,X", true, ST_TOKEN, true, "ab", false,
         nullptr},
        {"\"End.\" is no end line", "End.,", true, ST_TOKEN, true, "End", false, nullptr},
        {"\" end.\" is no end line; the file ends", " end.\r\n", true, ST_TOKEN, false, " end",
         false, "t.st:2:1: error: file ends before its end line \"end.\""},
        {"an empty line before the end line", "\r\nend.\r\n", true, ST_TOKEN, false, "\nend", false,
         "t.st:3:1: error: file ends before its end line \"end.\""},
        {"259 bytes fit", s259 + ",", false, ST_TOKEN, true, s259.c_str(), false, nullptr},
        {"260 bytes do not", s260 + ",", false, ST_TOKEN, false, s259.c_str(), false,
         "t.st:1:1: error: field longer than 259 bytes"},
        {"the length counts the dropped tail of a first field", "1." + s259 + ",", true, ST_TOKEN,
         false, "1", false, "t.st:1:1: error: field longer than 259 bytes"},
        {"a target id of 11 bytes fits", "12345678901;", false, 12, true, "12345678901", false,
         nullptr},
        {"a Ctrl-Z ends the data", "ab\x1A,cd,", false, ST_TOKEN, false, "ab", false,
         "t.st:1:3: error: data ends at a Ctrl-Z byte before its end line \"end.\""},
    };
    for (const FieldRow& row : rows) {
        SCOPED_TRACE(row.szWhat);
        CollectedDiags().clear();
        Write("t.st", row.sData);
        StFile f;
        ASSERT_TRUE(StOpen(&f, "t.st"));
        // Eight bytes longer than the largest cbBuf, so buf[row.cbBuf] lies inside the array and
        // can show a write past the size passed in.
        char buf[ST_TOKEN + 8];
        std::memset(buf, '#', sizeof buf);
        BOOL bEnd = FALSE;
        BOOL bOk = row.bFirst ? StReadFirstField(&f, buf, row.cbBuf, ',', &bEnd)
                              : StReadField(&f, buf, row.cbBuf, ",;", nullptr);
        EXPECT_EQ(bOk, row.bOk ? TRUE : FALSE);
        EXPECT_STREQ(buf, row.szToken);
        EXPECT_EQ(bEnd, row.bEnd ? TRUE : FALSE);
        EXPECT_EQ(buf[row.cbBuf], '#') << "written past the buffer";
        if (row.szError)
            EXPECT_EQ(Texts(), std::vector<std::string>{row.szError});
        else
            EXPECT_TRUE(CollectedDiags().empty());
    }
}

// The first field must succeed without a report; the second, read after the line end is skipped,
// fails with its own place. A field that is too long is reported where it starts, 2:1 for the
// 12-byte id, while missing data is reported where the data stops, 2:4 after "abc".
TEST_F(Stfile, SecondFieldsReportTheirOwnFaults) {
    struct {
        const char* szWhat;
        std::string sData;
        int cbBuf;
        const char* szError;
    } rows[] = {
        {"target id of 12 bytes", "AB;\r\n123456789012;", 12,
         "t.st:2:1: error: field longer than 11 bytes"},
        {"the data ends inside a field", "x,\r\nabc", ST_TOKEN,
         "t.st:2:4: error: file ends before its end line \"end.\""},
        {"bare LF line ends are named", "1,\nab", ST_TOKEN,
         "t.st:2:3: error: file ends before its end line \"end.\" (its line ends are LF, not CR "
         "LF)"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.szWhat);
        CollectedDiags().clear();
        Write("t.st", row.sData);
        StFile f;
        ASSERT_TRUE(StOpen(&f, "t.st"));
        char buf[ST_TOKEN + 1];
        buf[row.cbBuf] = '#';
        ASSERT_TRUE(StReadField(&f, buf, row.cbBuf, ",;", nullptr));
        StSkipLineEnd(&f);
        EXPECT_FALSE(StReadField(&f, buf, row.cbBuf, ",;", nullptr));
        EXPECT_EQ(buf[row.cbBuf], '#');
        EXPECT_EQ(Texts(), std::vector<std::string>{row.szError});
    }
}

// Blanks, tabs and line ends may lead, then one sign, then digits up to the first other byte.
// Without digits the result is 0, so "- 3" is 0 and not -3. Values out of range stop at the int
// limits: 2147483648, one above INT_MAX, gives 2147483647.
TEST_F(Stfile, DecimalConversion) {
    struct {
        const char* sz;
        int n;
    } rows[] = {
        {"12", 12},
        {"  -2", -2},
        {"+7", 7},
        {"", 0},
        {"abc", 0},
        {"1.5", 1},
        {"\t\r\n 3x", 3},
        {"-", 0},
        {"- 3", 0},
        {"007", 7},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"99999999999999999999", INT_MAX},
        {"-99999999999999999999", INT_MIN},
        {"2147483648", INT_MAX},
    };
    for (auto& r : rows) EXPECT_EQ(StToInt(r.sz), r.n) << '"' << r.sz << '"';
}

// The report shows the name as asked for and the path tried, with the leading ".\" gone and the
// backslash turned into a slash. It has no line or column, as nothing was opened.
TEST_F(Stfile, MissingFilesNameTheNameAndThePathTried) {
    StFile f;
    EXPECT_FALSE(StOpen(&f, ".\\Choice\\m3.st"));
    EXPECT_EQ(Texts(), std::vector<std::string>{
                           ".\\Choice\\m3.st: error: cannot open file (tried \"Choice/m3.st\")"});
}

TEST_F(Stfile, FileNamesInMessagesAreUtf8) {
    // "가.st" written in CP949, stored under its UTF-8 name: found by the
    // encoding fallback (a warning), and messages name it in UTF-8.
    Write("\xEA\xB0\x80.st", "ab");
    StFile f;
    ASSERT_TRUE(StOpen(&f, "\xB0\xA1.st"));
    char buf[ST_TOKEN];
    EXPECT_FALSE(StReadField(&f, buf, ST_TOKEN, ",", nullptr));
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{
                  "가.st: warning: found only as \"가.st\" (name converted from CP949 to UTF-8)",
                  "가.st:1:3: error: file ends before its end line \"end.\""}));
}

// A name that differs only in case still opens; the warning starts with the spelling asked for and
// quotes the one on disk.
TEST_F(Stfile, CaseFallbackIsAWarning) {
    Write("Choice/M1.st", "end.\r\n");
    StFile f;
    ASSERT_TRUE(StOpen(&f, ".\\choice\\m1.st"));
    EXPECT_EQ(
        Texts(),
        std::vector<std::string>{
            ".\\choice\\m1.st: warning: found only as \"Choice/M1.st\" (name differs in case)"});
}

// Blanks, line ends and whatever follows a Ctrl-Z pass silently. The warning gives the place of
// the first other byte: 3:1 for "more" behind an empty line, 1:5 for the x right after "end.".
TEST_F(Stfile, BytesAfterTheEndAreAWarning) {
    struct {
        std::string sData;
        const char* szWarning;
    } rows[] = {
        {"end.\r\n", nullptr},
        {"end.\r\n \t\r\n", nullptr},
        {"end.\r\n\x1A"
         "garbage",
         nullptr},
        {"end.\r\n\r\nmore", "t.st:3:1: warning: bytes after the end line are ignored"},
        {"end.x", "t.st:1:5: warning: bytes after the end line are ignored"},
    };
    for (auto& row : rows) {
        CollectedDiags().clear();
        Write("t.st", row.sData);
        StFile f;
        ASSERT_TRUE(StOpen(&f, "t.st"));
        char buf[ST_TOKEN];
        BOOL bEnd;
        ASSERT_TRUE(StReadFirstField(&f, buf, ST_TOKEN, ',', &bEnd));
        ASSERT_TRUE(bEnd);
        StEndReached(&f, "the end line");
        if (row.szWarning)
            EXPECT_EQ(Texts(), std::vector<std::string>{row.szWarning}) << row.sData;
        else
            EXPECT_TRUE(CollectedDiags().empty()) << row.sData;
    }
}

TEST_F(Stfile, CheckModeReportsBareLfLineEnds) {
    Write("t.st", "1,\r\nab,\ncd,\n");
    StFile f;
    ASSERT_TRUE(StOpen(&f, "t.st"));
    EXPECT_TRUE(CollectedDiags().empty());  // the game does not look
    StSetCheckMode(TRUE);
    ASSERT_TRUE(StOpen(&f, "t.st"));
    EXPECT_EQ(Texts(),
              std::vector<std::string>{
                  "t.st:2:4: error: line ends in LF, not CR LF (2 such line ends in the file)"});
}

TEST_F(Stfile, TooLargeFileIsRefused) {
    // 2^20 + 1 = 1048577 bytes, one more than the 1 MiB allowed.
    Write("big.st", std::string((1u << 20) + 1, 'x'));
    StFile f;
    EXPECT_FALSE(StOpen(&f, "big.st"));
    EXPECT_EQ(Texts(), std::vector<std::string>{
                           "big.st: error: file is too large (over 1 MiB): \"big.st\""});
}

// Without a sink of its own the game shows the error box: an error through
// the fatal path, exhausted memory through the out-of-memory box, once.
TEST_F(Stfile, DefaultSinkShowsTheBoxOnce) {
    std::string sTrace = (dir_ / "trace.jsonl").string();
    ASSERT_TRUE(trace::Open(sTrace.c_str()));
    // Takes out the collecting sink, so reports go to the message box, which the trace file
    // records.
    StSetSink(nullptr);
    Write("G_m_info.st", "1,a.st,\r\n2,b.st,\r\nend.\r\n");
    SetAllocFailAfter(1);
    EXPECT_FALSE(LoadMadangs("G_m_info.st"));
    EXPECT_EQ(pMadangsHead, nullptr);
    // The allocation failure is switched off again, so bad.st fails for its missing end line and
    // not for memory.
    SetAllocFailAfter(-1);
    Write("bad.st", "1,a");
    EXPECT_FALSE(LoadMadangs("bad.st"));  // a second fatal report shows nothing
    trace::Close();
    EXPECT_TRUE(IsFatalErrorShown());
    std::ifstream in(sTrace);
    std::string sAll((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Compared whole: a box for bad.st would add a second line.
    EXPECT_EQ(sAll,
              "{\"messagebox\":{\"caption\":\"에러 발생\",\"text\":\"Out of Memory, 니 컴퓨터 "
              "꼬물이여!\"}}\n");
}

}  // namespace
