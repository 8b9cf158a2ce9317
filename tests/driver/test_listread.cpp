// The list-directed reader of the case input files: value forms, separators,
// remarks, continuation lines, repeat counts, texts, byte-order marks, the
// text of a file read once for every parse, and the messages that end a run
// on bad input: fields left without a value, decimal commas among them on any
// line of a read, and names that hold what an editor does not show.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "driver/listread.h"
#include "driver/run_case.h"
#include "output/textrec.h"

namespace {

namespace fs = std::filesystem;
using Value = std::variant<int, double, std::string>;

// Field values before a read: what a field left unchanged still holds.
constexpr int UnsetInt = -7;
// The sentinels are values no case expects, so a read that leaves a field unset fails the
// comparison instead of matching by chance; DoRead fills every slot with them before each read.
constexpr double UnsetDouble = -7.5;
// Filled to the full field length with '?', a text field left unset differs in every position from
// any blank-padded expectation.
const std::string UnsetText = std::string(ListTextLength, '?');

// Pads s with blanks to ListTextLength, the form a text field holds after a read: Text60("a b") is
// "a b" followed by ListTextLength - 3 blanks. s must be no longer than ListTextLength, because
// the pad length is an unsigned difference.
std::string Text60(const std::string& s) { return s + std::string(ListTextLength - s.size(), ' '); }

// One read: the kinds of its fields ('i' integer, 'd' double, 't' text; none
// for a skipped line) and the values expected afterwards.
struct Read {
    // Its length is the field count; an empty string makes DoRead call ListRead with no fields,
    // which consumes one line and sets nothing.
    std::string kinds;
    // One entry per kind, in the matching alternative (int for 'i', double for 'd', string for
    // 't'), because the check compares the variant index before the value.
    std::vector<Value> expect;
};

// One input file and the reads run on it in order, each read starting where the one before it
// stopped.
struct Case {
    const char* what;
    // Written to the file byte for byte, so line ends, NUL bytes and byte-order marks reach the
    // reader exactly as given.
    std::string text;
    std::vector<Read> reads;
    int linesConsumed;  // after all reads
};

// Each test gets its own directory from runcase::FreshDir, made when the fixture is built and
// removed with all its files in TearDown, so the cases leave nothing on disk.
class ListReadTest : public testing::Test {
protected:
    fs::path dir = runcase::FreshDir("listread");
    void TearDown() override { fs::remove_all(dir); }

    // Writes text to t.txt in the test directory and returns its path; every call reuses that
    // path, so each case overwrites the file of the case before it.
    fs::path Write(const std::string& text)
    {
        fs::path p = dir / "t.txt";
        runcase::WriteFile(p, text);
        return p;
    }

    // Reads the file with fields of the given kinds into `out`.
    static void DoRead(ListFile& f, const std::string& kinds, std::vector<Value>& out)
    {
        // All three vectors are sized to the field count and filled with sentinels. The results
        // are collected from these elements after the read, so none of the vectors is resized once
        // the fields have been made.
        std::vector<int> ints(kinds.size(), UnsetInt);
        std::vector<double> doubles(kinds.size(), UnsetDouble);
        std::vector<std::string> texts(kinds.size(), UnsetText);
        std::vector<ListField> fields;
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            // Fields are named f1, f2, and so on, in order; the expected messages cite these
            // names, as "(f2)" for the second field.
            std::string name = "f" + std::to_string(k + 1);
            // Any kind other than 'i' or 'd' binds a text field.
            if (kinds[k] == 'i')
                fields.emplace_back(ints[k], name);
            else if (kinds[k] == 'd')
                fields.emplace_back(doubles[k], name);
            else
                fields.emplace_back(texts[k], name);
        }
        // ListRead takes its fields as a braced list, so each count is written out by hand; only
        // 0, 1, 2, 3 and 5 fields are handled, and any other count fails the test.
        switch (fields.size()) {
        case 0: ListRead(f, {}); break;
        case 1: ListRead(f, {fields[0]}); break;
        case 2: ListRead(f, {fields[0], fields[1]}); break;
        case 3: ListRead(f, {fields[0], fields[1], fields[2]}); break;
        case 5: ListRead(f, {fields[0], fields[1], fields[2], fields[3], fields[4]}); break;
        // FAIL returns from DoRead at once, so out keeps whatever it held before.
        default: FAIL() << "no read of " << fields.size() << " values";
        }
        // out is rebuilt in field order, each entry taken from the vector of its own kind, so a
        // field the read left unset shows up as its sentinel.
        out.clear();
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            if (kinds[k] == 'i')
                out.emplace_back(ints[k]);
            else if (kinds[k] == 'd')
                out.emplace_back(doubles[k]);
            else
                out.emplace_back(texts[k]);
        }
    }

    // Runs reads on a file holding `text`; used by the death tests.
    void ReadAll(const std::string& text, const std::vector<std::string>& reads)
    {
        // Runs in the child of EXPECT_EXIT. If every read passes, ReadAll returns normally and the
        // surrounding death test fails, because the child did not exit with code 2.
        fs::path p = Write(text);
        ListFile f;
        // The third argument is the name the reader prints in its messages, which is why every
        // expected message starts with t.txt, whatever the directory.
        ListOpen(f, p.string(), "t.txt");
        std::vector<Value> got;
        // The reads share one open file, so a case's earlier reads must pass before its later,
        // failing read is reached.
        for (const std::string& kinds : reads)
            DoRead(f, kinds, got);
    }
};

const double U = UnsetDouble;

TEST_F(ListReadTest, ReadsValuesByTheListRules)
{
    const std::vector<Case> cases = {
        {"remark after the value", "25.0   inner radius, mm / note\n", {{"d", {25.0}}}, 1},
        {"more values than the read takes", "1 2 3\n4\n", {{"i", {1}}, {"i", {4}}}, 2},
        {"table row over two lines",
         "0.0 1.0 0.5\n   60 500 remark\n7\n",
         {{"ddddd", {0.0, 1.0, 0.5, 60.0, 500.0}}, {"i", {7}}},
         3},
        {"row of four values takes the next line's first value and shifts the rest",
         "0 1 0 60\n10 3 0 60 1000\n20 2 1 30 700\n99\n",
         {{"ddddd", {0.0, 1.0, 0.0, 60.0, 10.0}}, {"ddddd", {20.0, 2.0, 1.0, 30.0, 700.0}}},
         3},
        {"skips consume one line whatever it holds",
         "title, with 'odd quote\n\n5\n",
         {{"", {}}, {"", {}}, {"i", {5}}},
         3},
        {"skip at the end of the file", "5\n", {{"i", {5}}, {"", {}}}, 1},
        {"tabs and commas with blanks", "1\t\t2 ,\t3\n", {{"iii", {1, 2, 3}}}, 1},
        {"CR LF line ends", "12\r\n3.5\r\n'a b'\r\n",
         {{"i", {12}}, {"d", {3.5}}, {"t", {Text60("a b")}}},
         3},
        {"last line without a line end", "1\n2", {{"i", {1}}, {"i", {2}}}, 2},
        {"CR-only line ends", "12\r3.5\r'a b'\r",
         {{"i", {12}}, {"d", {3.5}}, {"t", {Text60("a b")}}},
         3},
        {"CR-only lines: empty line, remark, no final CR", "1 one\r\r2 two",
         {{"i", {1}}, {"", {}}, {"i", {2}}},
         3},
        {"a CR inside a line of an LF file stays in it", "title\rmore\n7\n", {{"", {}}, {"i", {7}}}, 2},
        {"r*c copies", "2*1 3*4.5\n", {{"ddddd", {1.0, 1.0, 4.5, 4.5, 4.5}}}, 1},
        {"r*c over fields of two kinds", "2*5\n", {{"id", {5, 5.0}}}, 1},
        {"r*c beyond the read's fields", "9*2\n", {{"ii", {2, 2}}}, 1},
        {"r*c with a quoted text", "2*'a b'\n", {{"tt", {Text60("a b"), Text60("a b")}}}, 1},
        {"blanks and one comma are one separator", "1\n , 3\n", {{"ii", {1, 3}}}, 2},
        {"comma at the end of a line, values below", "1,\n2\n", {{"ii", {1, 2}}}, 2},
        {"slash in the remark after the last value", "1.5 / 2\n", {{"d", {1.5}}}, 1},
        // Commas between digits that separate values as written, each line
        // ending in a remark of words or in nothing.
        {"pair with a comma and a blank", "20.0, 20.0   Alpha, TAmb\n", {{"dd", {20.0, 20.0}}}, 1},
        {"pair with a comma alone", "20.0,20.0  Alpha TAmb\n", {{"dd", {20.0, 20.0}}}, 1},
        {"table row of commas", "0,1,0.2,30,700\n", {{"ddddd", {0.0, 1.0, 0.2, 30.0, 700.0}}}, 1},
        {"table row of commas and a remark", "0,1,0.2,30,700  first row, 30 rev/min\n",
         {{"ddddd", {0.0, 1.0, 0.2, 30.0, 700.0}}},
         1},
        {"more values than the read takes, no comma", "0 35  Eta\n", {{"d", {0.0}}}, 1},
        {"comma between digits inside a quoted name", "'v1,2.txt'  12 remark\n", {{"t", {Text60("v1,2.txt")}}}, 1},
        // An editor's byte-order mark before the first value is skipped.
        {"byte-order mark", "\xef\xbb\xbf" "3  nx\n4\n", {{"i", {3}}, {"i", {4}}}, 2},
        {"byte-order mark on a line of its own", "\xef\xbb\xbf\n7\n", {{"", {}}, {"i", {7}}}, 2},
        {"byte-order mark before a quoted name, CR LF", "\xef\xbb\xbf'a b'\r\n", {{"t", {Text60("a b")}}}, 1},
        {"byte-order mark in a CR-only file", "\xef\xbb\xbf" "12\r3.5\r", {{"i", {12}}, {"d", {3.5}}}, 2},
        {"integers with signs", "+7 -12 -2147483648\n", {{"iii", {7, -12, -2147483647 - 1}}}, 1},
        {"fixed and exponent forms",
         "1.5E3 2.5D-2 -3e+1 4d0 .5\n",
         {{"ddddd", {1500.0, 0.025, -30.0, 4.0, 0.5}}},
         1},
        {"integer and trailing-point forms in a double", "+7 1. -0\n", {{"ddd", {7.0, 1.0, -0.0}}}, 1},
        {"quoted text with blanks", "'my case.txt'   remark\n", {{"t", {Text60("my case.txt")}}}, 1},
        {"quoted text with comma and slash", "\"a,b/c.txt\"\n", {{"t", {Text60("a,b/c.txt")}}}, 1},
        {"doubled apostrophe", "'it''s.txt'\n", {{"t", {Text60("it's.txt")}}}, 1},
        {"doubled quotation mark", "\"say \"\"hi\"\".txt\"\n", {{"t", {Text60("say \"hi\".txt")}}}, 1},
        {"other quote inside a quoted text", "\"it's.txt\"\n", {{"t", {Text60("it's.txt")}}}, 1},
        {"unquoted text ends at a blank", "my case.txt\n", {{"t", {Text60("my")}}}, 1},
        {"unquoted text cut before a slash", "out/dir.txt\n", {{"t", {Text60("out")}}}, 1},
        {"unquoted text ends at a comma", "name.txt,other\n", {{"t", {Text60("name.txt")}}}, 1},
        {"backslash is ordinary", "c:\\tmp\\a.txt x\n", {{"t", {Text60("c:\\tmp\\a.txt")}}}, 1},
        {"empty quoted text", "''\n", {{"t", {Text60("")}}}, 1},
        {"a line of the longest length, and its CR LF", std::string(ListLineLength - 1, ' ') + "7\r\n8\n",
         {{"i", {7}}, {"i", {8}}},
         2},
        {"text cut to 60 characters",
         std::string(70, 'n') + "\n'" + std::string(58, 'q') + " x y'\n",
         {{"t", {std::string(60, 'n')}}, {"t", {std::string(58, 'q') + " x"}}},
         2},
    };
    // Each case opens its own file, so no position or line count carries over between cases;
    // SCOPED_TRACE names the case in any failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListFile f;
        ListOpen(f, Write(c.text).string(), "t.txt");
        std::vector<Value> got;
        for (const Read& r : c.reads) {
            DoRead(f, r.kinds, got);
            // ASSERT_ ends the whole test body on a mismatch, so the cases after a failing one are
            // not run.
            ASSERT_EQ(got.size(), r.expect.size());
            for (std::size_t k = 0; k < got.size(); ++k) {
                SCOPED_TRACE("field " + std::to_string(k + 1));
                // Checking the alternative first keeps the std::get calls below from throwing on a
                // kind mismatch.
                ASSERT_EQ(got[k].index(), r.expect[k].index());
                if (std::holds_alternative<double>(got[k])) {
                    // The sign of a zero is part of the value read.
                    double g = std::get<double>(got[k]), e = std::get<double>(r.expect[k]);
                    EXPECT_EQ(g, e);
                    // EXPECT_EQ holds -0.0 equal to 0.0, so only signbit tells a "-0" read into a
                    // double from a plain zero.
                    EXPECT_EQ(std::signbit(g), std::signbit(e));
                } else {
                    // For int and string, variant equality compares the alternative and the value
                    // together.
                    EXPECT_EQ(got[k], r.expect[k]);
                }
            }
        }
        // f.line counts the lines the reads took: 3 for the two-line table row followed by the
        // line holding 7.
        EXPECT_EQ(f.line, c.linesConsumed);
        // Closed before the next case rewrites t.txt.
        ListClose(f);
    }
}

TEST_F(ListReadTest, ExponentsConvertToTheNearestDouble)
{
    // Five forms on one line: a D exponent, the largest finite double, the smallest subnormal, an
    // exponent far below the subnormal range, and a 30-digit integer.
    ListFile f;
    ListOpen(f, Write("0.1D0 1.7976931348623157e308 4.9e-324 1e-400 123456789012345678901234567890\n").string(),
             "t.txt");
    double a = 0, b = 0, c = 0, d = 0, e = 0;
    // The fields are built from a double and a name in a braced list, the same shape DoRead
    // builds.
    ListRead(f, {{a, "a"}, {b, "b"}, {c, "c"}, {d, "d"}, {e, "e"}});
    // Exact comparison with the literal: 0.1 has no exact double, so only the nearest double
    // passes.
    EXPECT_EQ(a, 0.1);
    EXPECT_EQ(b, 1.7976931348623157e308);
    // 4.9e-324 rounds to the smallest subnormal double, so this checks that subnormal results are
    // kept rather than lost.
    EXPECT_EQ(c, 4.9e-324);
    EXPECT_EQ(d, 0.0);  // an underflow is no error
    // A 30-digit integer has more digits than a double carries; the result must be the same
    // nearest double that the compiler makes of this literal.
    EXPECT_EQ(e, 123456789012345678901234567890.0);
}

// One bad input: the file text, the reads run on it, and the message the run must end with.
struct BadCase {
    const char* what;
    std::string text;
    // The kinds of each read, in order; the reads before the failing one must pass for it to be
    // reached.
    std::vector<std::string> reads;
    std::string message;  // the whole message on standard error
};

TEST_F(ListReadTest, BadInputEndsTheRunNamingFileLineAndField)
{
    const std::vector<BadCase> cases = {
        {"letters for an integer", "abc\n", {"i"}, "t.txt, line 1: \"abc\" is not an integer (f1)"},
        {"fraction for an integer", "3.0\n", {"i"}, "t.txt, line 1: \"3.0\" is not an integer (f1)"},
        {"sign alone", "-\n", {"i"}, "t.txt, line 1: \"-\" is not an integer (f1)"},
        {"integer above 32 bits", "2147483648\n", {"i"},
         "t.txt, line 1: \"2147483648\" does not fit a 4-byte integer (f1)"},
        {"integer far below 32 bits", "-99999999999999999999999\n", {"i"},
         "t.txt, line 1: \"-99999999999999999999999\" does not fit a 4-byte integer (f1)"},
        {"bad value on a continuation line", "1\nx2\n", {"ii"},
         "t.txt, line 2: \"x2\" is not an integer (f2)"},
        {"letters for a double", "1.5 two\n", {"dd"}, "t.txt, line 1: \"two\" is not a number (f2)"},
        {"exponent without digits", "1e\n", {"d"}, "t.txt, line 1: \"1e\" is not a number (f1)"},
        {"exponent letter alone", "e5\n", {"d"}, "t.txt, line 1: \"e5\" is not a number (f1)"},
        {"two points", "1.2.3\n", {"d"}, "t.txt, line 1: \"1.2.3\" is not a number (f1)"},
        {"infinity word", "inf\n", {"d"}, "t.txt, line 1: \"inf\" is not a number (f1)"},
        {"not-a-number word", "NaN\n", {"d"}, "t.txt, line 1: \"NaN\" is not a number (f1)"},
        {"hexadecimal", "0x10\n", {"d"}, "t.txt, line 1: \"0x10\" is not a number (f1)"},
        {"quoted number", "'5'\n", {"d"}, "t.txt, line 1: \"'5'\" is not a number (f1)"},
        {"overflowing double", "2 1e999\n", {"dd"},
         "t.txt, line 1: \"1e999\" is too large for a double (f2)"},
        {"zero repeat count", "0*5\n", {"i"}, "t.txt, line 1: \"0*\" is a repeat count of zero (f1)"},
        // Every field needs a value of its own.
        {"comma at the start of the values", " ,2\n", {"ii"},
         "t.txt, line 1: \",2\" leaves f1 without a value: an empty value before the first comma; every value is "
         "required"},
        {"two commas in a row", "1.5,,2.5 , ,3\n", {"ddddd"},
         "t.txt, line 1: \"1.5,,2.5 , ,3\" leaves f2 without a value: an empty value between two commas; every "
         "value is required"},
        {"comma, line end, comma", "1,\n,3\n", {"iii"},
         "t.txt, line 2: \",3\" leaves f2 without a value: an empty value between two commas; every value is "
         "required"},
        {"repeat count without a value", "1 2* 3 4\n", {"ddddd"},
         "t.txt, line 1: \"1 2* 3 4\" leaves f2 without a value: a repeat count without a value stands for "
         "empty values; every value is required"},
        {"slash before the last value", "1.5 2.5 / 9 9 9\n8\n", {"ddddd"},
         "t.txt, line 1: \"1.5 2.5 / 9 9 9\" leaves f3 without a value: the slash ends the values before it; every "
         "value is required"},
        {"slash before any value", "/\n", {"d"},
         "t.txt, line 1: \"/\" leaves f1 without a value: the slash ends the values before it; every value is "
         "required"},
        {"slash on a continuation line", "1\n 2 /\n", {"iii"},
         "t.txt, line 2: \"2 /\" leaves f3 without a value: the slash ends the values before it; every value is "
         "required"},
        // A decimal comma splits a number in two: the remark then starts with
        // the number's second part.
        {"decimal comma in one value", "0,35  Eta\n", {"d"},
         "t.txt, line 1: \"0,35  Eta\" is read as f1 = 0 followed by the remark \"35  Eta\": a comma separates "
         "values, so a decimal comma splits a number in two; write a decimal point (0.35 for 0,35)"},
        {"decimal commas in a pair", "20,0  20,0\n", {"dd"},
         "t.txt, line 1: \"20,0  20,0\" is read as f1 = 20, f2 = 0 followed by the remark \"20,0\": a comma "
         "separates values, so a decimal comma splits a number in two; write a decimal point (20.0 for 20,0)"},
        {"decimal commas with signs and an exponent", "\t2700,5  -0,2e1 rho\n", {"dd"},
         "t.txt, line 1: \"2700,5  -0,2e1 rho\" is read as f1 = 2700, f2 = 5 followed by the remark \"-0,2e1 "
         "rho\": a comma separates values, so a decimal comma splits a number in two; write a decimal point "
         "(2700.5 for 2700,5)"},
        {"decimal comma on the last line of a row", "0 1 0.2\n30,5 700 2\n", {"ddddd"},
         "t.txt, line 2: \"30,5 700 2\" is read as f1 = 0, f2 = 1, f3 = 0.2, f4 = 30, f5 = 5 followed by the "
         "remark \"700 2\": a comma separates values, so a decimal comma splits a number in two; write a decimal "
         "point (30.5 for 30,5)"},
        // On a line before the last the read goes on below; the value that the
        // split pushed out of the read is the remark of its last line.
        {"decimal comma on the first line of a row", "0.0   1.00  0,20\n30.0  700.0\n", {"ddddd"},
         "t.txt, line 1: \"0.0   1.00  0,20\" and line 2, \"30.0  700.0\", are read as f1 = 0.0, f2 = 1.00, "
         "f3 = 0, f4 = 20, f5 = 30.0 followed by the remark \"700.0\": a comma separates values, so a decimal "
         "comma splits a number in two; write a decimal point (0.20 for 0,20)"},
        {"decimal comma on a middle line of a row", "0.0\n1.00  0,20\n30.0  700.0  t = 0\n", {"ddddd"},
         "t.txt, line 2: \"1.00  0,20\" and line 3, \"30.0  700.0  t = 0\", are read as f1 = 0.0, f2 = 1.00, "
         "f3 = 0, f4 = 20, f5 = 30.0 followed by the remark \"700.0  t = 0\": a comma separates values, so a "
         "decimal comma splits a number in two; write a decimal point (0.20 for 0,20)"},
        {"decimal comma two lines before the last", "0.0 1,5\n0.2\n30.0 700.0\n", {"ddddd"},
         "t.txt, line 1: \"0.0 1,5\" and lines 2 to 3, the last \"30.0 700.0\", are read as f1 = 0.0, f2 = 1, "
         "f3 = 5, f4 = 0.2, f5 = 30.0 followed by the remark \"700.0\": a comma separates values, so a decimal "
         "comma splits a number in two; write a decimal point (1.5 for 1,5)"},
        // A name is cut at a NUL by the system.
        {"NUL byte in a quoted name", std::string("'d\0e.txt'\n", 10), {"t"},
         "t.txt, line 1: the name 'd\\x00e.txt' holds a NUL byte, which no file name can hold (f1)"},
        {"NUL byte in a name", std::string("d\0e.txt x\n", 10), {"t"},
         "t.txt, line 1: the name 'd\\x00e.txt' holds a NUL byte, which no file name can hold (f1)"},
        {"byte-order mark on a later line", "1\n\xef\xbb\xbf" "2\n", {"i", "i"},
         "t.txt, line 2: \"\\xef\\xbb\\xbf2\" is not an integer (f1)"},
        // A byte-order mark shows as nothing on a terminal, so a value of
        // one alone would look empty.
        {"byte-order mark alone on a later line", "1\n\xef\xbb\xbf\n", {"i", "d"},
         "t.txt, line 2: \"\\xef\\xbb\\xbf\" is not a number (f1)"},
        {"unterminated apostrophe", "'abc def\n", {"t"},
         "t.txt, line 1: the text 'abc def has no closing apostrophe (f1)"},
        {"unterminated quotation mark", "\"abc\n", {"t"},
         "t.txt, line 1: the text \"abc has no closing quotation mark (f1)"},
        {"text after the closing quote", "'ab'c\n", {"t"},
         "t.txt, line 1: \"'ab'c\" has text after its closing quote (f1)"},
        {"empty file", "", {"i"}, "t.txt: the file ends after line 0, before f1 is read"},
        {"file ends inside a read", "1 2\n", {"ddddd"},
         "t.txt: the file ends after line 1, before f3 is read"},
        // A line that a read reaches holds a value: a blank one would shift
        // every later value up by a line.
        {"blank line for a value", "\n5\n", {"i"},
         "t.txt, line 1: the line is blank where f1 belongs; every value is required"},
        {"blanks and tabs for a name", "title\n \t \nname.txt\n", {"", "t"},
         "t.txt, line 2: the line is blank where f1 belongs; every value is required"},
        {"blank line inside a table row", "0 1 0.2\n\n30 700\n", {"ddddd"},
         "t.txt, line 2: the line is blank where f4 belongs; every value is required"},
        {"blank line in a CR LF file", "1\r\n \r\n2\r\n", {"i", "d"},
         "t.txt, line 2: the line is blank where f1 belongs; every value is required"},
        {"blank line in a CR-only file", "1\r\r2\r", {"i", "i"},
         "t.txt, line 2: the line is blank where f1 belongs; every value is required"},
        {"blank last line", "1\n\n", {"i", "i"},
         "t.txt, line 2: the line is blank where f1 belongs; every value is required"},
        {"byte-order mark on a line of its own for a value", "\xef\xbb\xbf\n7\n", {"i"},
         "t.txt, line 1: the line is blank where f1 belongs; every value is required"},
        {"file ends after skipped lines", "1\n", {"i", "", "i"},
         "t.txt: the file ends after line 1, before f1 is read"},
        {"CR inside a quoted name of a CR-only file ends the line", "'a\rb.txt'\r", {"t"},
         "t.txt, line 1: the text 'a has no closing apostrophe (f1)"},
        {"CR-only lines followed by a line feed", "1 a\r2 b\r3\n", {"i", "i"},
         "t.txt: the file ends after line 1, before f1 is read (line 1 holds carriage returns "
         "within it: CR alone ends a line only in a file without line feeds)"},
        // A bad value is echoed with at most 60 of its characters.
        {"long integer", std::string(100, '1') + "x\n", {"i"},
         "t.txt, line 1: \"" + std::string(60, '1') + "...\" is not an integer (f1)"},
        {"long integer beyond 32 bits", std::string(100, '9') + "\n", {"i"},
         "t.txt, line 1: \"" + std::string(60, '9') + "...\" does not fit a 4-byte integer (f1)"},
        {"long number, 1 MB", std::string(1000000, '2') + "x\n", {"d"},
         "t.txt, line 1: \"" + std::string(60, '2') + "...\" is not a number (f1)"},
        {"long overflowing number", "1" + std::string(400, '0') + "\n", {"d"},
         "t.txt, line 1: \"1" + std::string(59, '0') + "...\" is too large for a double (f1)"},
        {"long zero repeat count", std::string(100, '0') + "*5\n", {"i"},
         "t.txt, line 1: \"" + std::string(60, '0') + "...\" is a repeat count of zero (f1)"},
        {"long unterminated text", "'" + std::string(100, 'n') + "\n", {"t"},
         "t.txt, line 1: the text '" + std::string(59, 'n') + "... has no closing apostrophe (f1)"},
        {"long quoted text with text after its closing quote", "'" + std::string(100, 'n') + "'x\n", {"t"},
         "t.txt, line 1: \"'" + std::string(59, 'n') + "...\" has text after its closing quote (f1)"},
        {"60 characters are echoed whole", std::string(59, '3') + "x\n", {"d"},
         "t.txt, line 1: \"" + std::string(59, '3') + "x\" is not a number (f1)"},
        {"a cut never splits a character", std::string(59, 'a') + "\xc3\xa9" + std::string(10, 'b') + "\n",
         {"d"}, "t.txt, line 1: \"" + std::string(59, 'a') + "...\" is not a number (f1)"},
        // Control characters are shown escaped, never sent to the terminal.
        {"terminal escape sequence", "\x1b]0;title\x07\x1b[31m5\n", {"d"},
         "t.txt, line 1: \"\\x1b]0;title\\x07\\x1b[31m5\" is not a number (f1)"},
        {"NUL, DEL and a CR inside the line", std::string("1\0\x7f\r2\n", 6), {"d"},
         "t.txt, line 1: \"1\\x00\\x7f\\x0d2\" is not a number (f1)"},
        {"C1 control and bytes that start no character", "\xc2\x9b" "2J\xff\xc3\n", {"d"},
         "t.txt, line 1: \"\\xc2\\x9b2J\\xff\\xc3\" is not a number (f1)"},
        {"other characters as written", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac\n", {"dd"},
         "t.txt, line 1: \"\xc3\xa9t\xc3\xa9\" is not a number (f1)"},
        {"escaped after the cut", std::string(59, '4') + "\x1b[2J\n", {"d"},
         "t.txt, line 1: \"" + std::string(59, '4') + "\\x1b...\" is not a number (f1)"},
        // A line is read up to ListLineLength characters and one more.
        {"line one character too long, skipped", std::string(ListLineLength + 1, ' ') + "\n5\n", {"", "i"},
         "t.txt, line 1: the line is longer than 1048576 characters"},
        {"line of 2 MiB", "1\n" + std::string(2 * ListLineLength, '7') + "\n", {"i", "i"},
         "t.txt, line 2: the line is longer than 1048576 characters"},
        {"file of CR line ends longer than a line", "1\r" + std::string(ListLineLength, ' '), {"i"},
         "t.txt, line 1: the line is longer than 1048576 characters (a file whose lines end in CR alone is "
         "taken whole as one line first)"},
    };
    // Each case runs in a child process, so a case that ends the run does not stop the cases after
    // it.
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Exit code 2 marks bad input; the message must appear on standard error followed at once
        // by CR LF, the line end the reader writes.
        EXPECT_EXIT(ReadAll(c.text, c.reads), testing::ExitedWithCode(2),
                    testing::HasSubstr(c.message + "\r\n"));
    }
}

// Where a comma may be a decimal comma, from both sides: a read is refused
// only where a whole number and a run of digits are joined by a comma, on any
// line of the read, and the remark of its last line then starts with a
// number; `shown` is the suggestion of a refusal, or the values as read.
TEST_F(ListReadTest, DecimalCommaOnlyWhereAWholeNumberMeetsADigitRun)
{
    // One input line, the field kinds, and what the child must print: a refusal's suggestion, or
    // "read" followed by the values.
    struct CommaCase {
        const char* what;
        std::string line;
        std::string kinds;
        std::string shown;
    };
    // In "0.0 1.00 0,20\n30.0 W" the comma joins the whole number 0 and the digits 20, but the
    // remark of the last line is W, not a number, so the read stands as f3 = 0, f4 = 20, f5 = 30.
    // In "1,0,5" the commas form a chain and separate 1 and 0 as written. Once a point stands
    // beside the comma, as in "20,20.0", the values are taken as separated too.
    const std::vector<CommaCase> cases = {
        {"one value", "0,35 Eta", "d", "write a decimal point (0.35 for 0,35)"},
        {"first of a pair", "20,5   20 C", "dd", "write a decimal point (20.5 for 20,5)"},
        {"comma right after the last value", "2,2 rows", "i", "write a decimal point (2.2 for 2,2)"},
        {"with an exponent", "4,0E-13", "d", "write a decimal point (4.0E-13 for 4,0E-13)"},
        {"with a sign", "-0,5  0,2", "dd", "write a decimal point (-0.5 for -0,5)"},
        {"in a row of blank-separated values", "0 0,5 0,2 60 300", "ddddd",
         "write a decimal point (0.5 for 0,5)"},
        {"in a row of values separated by a comma and a blank", "0, 0,5, 0,2, 60, 300", "ddddd",
         "write a decimal point (0.5 for 0,5)"},
        {"after a blank and a comma", "1 ,0,5", "dd", "write a decimal point (0.5 for 0,5)"},
        // A row written over lines: the comma on any of them.
        {"on the first line of a row", "0.0   1.00  0,20\n30.0  700.0", "ddddd",
         "write a decimal point (0.20 for 0,20)"},
        {"on a middle line of a row", "0.0\n1.00  0,20\n30.0  700.0", "ddddd",
         "write a decimal point (0.20 for 0,20)"},
        {"on the last line of a row", "0.0   1.00\n0,20  30.0  700.0", "ddddd",
         "write a decimal point (0.20 for 0,20)"},
        {"the first of two, on two lines", "0,5 1\n0,2 60 300", "ddddd", "write a decimal point (0.5 for 0,5)"},
        // A number beside the comma holds a point, or the comma is one of a
        // chain: the commas separate values as written.
        {"pair of decimals joined by a comma", "20.0,20.0   20 C ambient", "dd", "read 20 20"},
        {"pair with a comma and a blank", "20.0, 20.0   20 C", "dd", "read 20 20"},
        {"whole number before a decimal", "20,20.0   20 C", "dd", "read 20 20"},
        {"decimal before a whole number", "20.0,20   20 C", "dd", "read 20 20"},
        {"decimal before digits, remark of a point", "1.5,25 .3", "dd", "read 1.5 25"},
        {"chain of values, whole numbers last", "0,0.5,0.2,60,300   0 s: start", "ddddd",
         "read 0 0.5 0.2 60 300"},
        {"chain of values, whole numbers first", "10,3,0.5,60,300   10 s", "ddddd", "read 10 3 0.5 60 300"},
        {"chain of whole numbers joined by commas alone", "1,0,5", "dd", "read 1 0"},
        // Rows written over lines whose commas separate values, and one whose
        // last line ends in words.
        {"row over two lines without a comma", "0.0   1.00  0.20\n30.0  700.0  12 s", "ddddd",
         "read 0 1 0.2 30 700"},
        {"chain of values on the first line of a row", "0,0.5,0.2\n60 300   0 s: start", "ddddd",
         "read 0 0.5 0.2 60 300"},
        {"pair of decimals on the first line of a row", "0.0,1.00\n0.2 30 700   12 s", "ddddd",
         "read 0 1 0.2 30 700"},
        {"comma on the first line of a row, a remark of words", "0.0 1.00 0,20\n30.0 W", "ddddd",
         "read 0 1 0 20 30"},
    };
    // Each line is written to t.txt with a line end and read in a child of its own.
    for (const CommaCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Both outcomes end the child. A refused read exits with code 2 inside DoRead; an accepted
        // one prints "read" and the values, then exits 0, so the exit code tells which path the
        // line took. Doubles go through ShownNumber, and the expected rows show 1.00 as 1 and 0.20
        // as 0.2.
        EXPECT_EXIT(
            {
                fs::path p = Write(c.line + "\n");
                ListFile f;
                ListOpen(f, p.string(), "t.txt");
                std::vector<Value> got;
                DoRead(f, c.kinds, got);
                std::string read = "read";
                for (const Value& v : got)
                    read += " " + (std::holds_alternative<int>(v) ? std::to_string(std::get<int>(v))
                                                                  : ShownNumber(std::get<double>(v)));
                std::fprintf(stderr, "%s\r\n", read.c_str());
                std::exit(0);
            },
            testing::ExitedWithCode(c.shown.starts_with("read") ? 0 : 2), testing::HasSubstr(c.shown + "\r\n"));
    }
}

// A file that cannot be opened, or opened but not read, ends the run with code 2 and a message
// naming its display name.
TEST_F(ListReadTest, FileThatCannotBeReadEndsTheRun)
{
    // Each statement below runs in a child process, so the parent's f is never opened.
    ListFile f;
    // The message names the display name given as the third argument, not the full path.
    EXPECT_EXIT(ListOpen(f, (dir / "missing.txt").string(), "missing.txt"), testing::ExitedWithCode(2),
                testing::HasSubstr("missing.txt: the file cannot be opened for reading"));
    // The name comes from the input as well.
    EXPECT_EXIT(ListOpen(f, (dir / "m\x1b[8m.txt").string(), "m\x1b[8m.txt"), testing::ExitedWithCode(2),
                testing::HasSubstr("m\\x1b[8m.txt: the file cannot be opened for reading"));
    // A directory opens for reading here, but its first line cannot be read.
    EXPECT_EXIT(
        {
            ListOpen(f, dir.string(), "a directory");
            int n = 0;
            ListRead(f, {{n, "n"}});
        },
        testing::ExitedWithCode(2), testing::HasSubstr("a directory, line 1: the file cannot be read\r\n"));
}

// Two parses of one text: its values and line numbers, the second from the
// lines the first one read.
struct Parsed {
    int n = 0;
    // Filled by the second read, which runs over two lines of FirstText.
    double row[5] = {};
    // f.line after both reads.
    int lines = 0;
};

Parsed ParseTwoReads(const std::shared_ptr<ListText>& text)
{
    ListFile f;
    ListOpen(f, text, "t.txt");
    Parsed got;
    ListRead(f, {{got.n, "n"}});
    ListRead(f, {{got.row[0], "a"}, {got.row[1], "b"}, {got.row[2], "c"}, {got.row[3], "d"}, {got.row[4], "e"}});
    // Recorded before ListClose, since the count checked is the one the reads left.
    got.lines = f.line;
    ListClose(f);
    return got;
}

void ExpectFirstText(const Parsed& got)
{
    EXPECT_EQ(got.n, 7);
    EXPECT_EQ(got.row[0], 1.0);
    EXPECT_EQ(got.row[4], 5.0);
    EXPECT_EQ(got.lines, 3);
}

// Two reads' worth: the remarks "n" and "row" follow the values the reads take.
const std::string FirstText = "7  n\n1 2 3\n4 5  row\n";

TEST_F(ListReadTest, EveryParseOfATextReplaysTheLinesReadOnce)
{
    // The file holds far more lines than the parse asks for; only those it
    // asks for are kept.
    std::string text = FirstText;
    // Ten thousand lines that no parse reaches.
    for (int k = 0; k < 10000; ++k)
        text += "9 9 9\n";
    const fs::path p = Write(text);
    // The text is opened once and shared; ParseTwoReads opens a ListFile on it for each parse.
    const std::shared_ptr<ListText> shared = ListOpenText(p.string(), "t.txt");
    ExpectFirstText(ParseTwoReads(shared));
    // Checked after the first parse: three lines are kept, and none of the 10000 extra lines.
    EXPECT_EQ(shared->lines.size(), 3u);

    // What the file holds later does not reach a later parse.
    runcase::WriteFile(p, "8\n6 6 6 6 6\n");
    // The rewritten file holds 8 and another row, yet the parse still gives 7 and 1 to 5: the
    // shared text serves the lines it already keeps.
    ExpectFirstText(ParseTwoReads(shared));
    fs::remove(p);
    // Even with the file removed, the lines come from the shared text.
    ExpectFirstText(ParseTwoReads(shared));
}

TEST_F(ListReadTest, FifoIsReadOnceForEveryParse)
{
    const fs::path p = dir / "t.fifo";
    // A named pipe, open to the owner only; each byte written to it can be read only once.
    ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
    // The writer feeds the text once and closes its end.
    std::thread writer([&] {
        // Opening a FIFO for writing blocks until a reader opens it, so the write runs on its own
        // thread while ListOpenText opens the reading end.
        runcase::WriteFile(p, FirstText);
    });
    const std::shared_ptr<ListText> shared = ListOpenText(p.string(), "t.fifo");
    ExpectFirstText(ParseTwoReads(shared));
    // Joined after the first parse. The writer has closed its end, so the later parses cannot get
    // the text from the FIFO again and must replay the lines the shared text kept.
    writer.join();
    ExpectFirstText(ParseTwoReads(shared));
    ExpectFirstText(ParseTwoReads(shared));
}

// A name is taken as the user sees it in an editor, or refused: a byte-order
// mark, a control character or a quote outside quotes would name another file
// than the one the line seems to name. `expect` is the name taken, or the
// whole message of the refusal.
TEST_F(ListReadTest, NameIsTakenAsSeenOrRefusedWithWhatItHolds)
{
    struct NameCase {
        const char* what;
        std::string text;
        std::string expect;
    };
    const std::string refused = "t.txt, line 2: the name '";
    // Closes a refusal for a byte-order mark or control character, after the escaped bytes that
    // caused it.
    const std::string unseen = "), which an editor does not show (f1)";
    // Closes a refusal for a quote in an unquoted name, including the two examples of quoting that
    // the message gives.
    const std::string quote = " outside quotes; a name in quotes is quoted whole, as 'my file.txt' or \"it's.txt\" (f1)";
    // "\xef\xbc\xa1" starts with the same byte as a byte-order mark but is another character, so
    // it is taken. "\xc2\xa9" comes right after the last C1 control, "\xc2\x9f", so it is taken as
    // well. Text after closing quotes gets the closing-quote message, not a quote refusal.
    const std::vector<NameCase> cases = {
        {"quoted, blanks and a slash", "'out dir/var 1.txt'", "out dir/var 1.txt"},
        {"quoted, UTF-8 letters", "'Ergebnis_\xc3\xbc.txt'", "Ergebnis_\xc3\xbc.txt"},
        {"unquoted, UTF-8 letters", "Ergebnis_\xc3\xbc.txt", "Ergebnis_\xc3\xbc.txt"},
        {"a character that starts as a byte-order mark does", "'\xef\xbc\xa1.txt'", "\xef\xbc\xa1.txt"},
        {"the character after the C1 controls", "'\xc2\xa9 2026.txt'", "\xc2\xa9 2026.txt"},
        {"the other quote inside quotes", "\"it's.txt\"", "it's.txt"},
        // A byte-order mark inside a file is a character of its line.
        {"byte-order mark before a quoted name", "\xef\xbb\xbf'var1_solver.txt'",
         refused + "\\xef\\xbb\\xbf'var1_solver.txt'' holds a byte-order mark (\\xef\\xbb\\xbf" + unseen},
        {"byte-order mark inside quotes", "'var1\xef\xbb\xbf.txt'",
         refused + "var1\\xef\\xbb\\xbf.txt' holds a byte-order mark (\\xef\\xbb\\xbf" + unseen},
        {"byte-order mark after an unquoted name", "a.txt\xef\xbb\xbf",
         refused + "a.txt\\xef\\xbb\\xbf' holds a byte-order mark (\\xef\\xbb\\xbf" + unseen},
        {"terminal escape", "'var2\x1b[31m.txt'",
         refused + "var2\\x1b[31m.txt' holds a control character (\\x1b" + unseen},
        {"tab inside quotes", "'a\tb.txt'", refused + "a\\x09b.txt' holds a control character (\\x09" + unseen},
        {"CR inside quotes in an LF file", "'a\rb.txt'",
         refused + "a\\x0db.txt' holds a control character (\\x0d" + unseen},
        {"last C0 control", "a\x1f.txt", refused + "a\\x1f.txt' holds a control character (\\x1f" + unseen},
        {"DEL", "a\x7f.txt", refused + "a\\x7f.txt' holds a control character (\\x7f" + unseen},
        {"first C1 control", "'a\xc2\x80.txt'",
         refused + "a\\xc2\\x80.txt' holds a control character (\\xc2\\x80" + unseen},
        {"last C1 control", "'a\xc2\x9f.txt'",
         refused + "a\\xc2\\x9f.txt' holds a control character (\\xc2\\x9f" + unseen},
        {"apostrophe in an unquoted name", "O'Brien.txt", refused + "O'Brien.txt' holds a quote (')" + quote},
        {"quotation mark in an unquoted name", "out\"put.txt", refused + "out\"put.txt' holds a quote (\")" + quote},
        {"text before the quotes", "x'a.txt'", refused + "x'a.txt'' holds a quote (')" + quote},
        {"text after the quotes", "'a.txt'x", "t.txt, line 2: \"'a.txt'x\" has text after its closing quote (f1)"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A case is a refusal exactly when expect starts with "t.txt, line", the only place where
        // find returns 0.
        const bool taken = c.expect.find("t.txt, line") != 0;
        // The child skips the title, reads the name, prints it between quotes and exits 0. A
        // refused name exits with code 2 inside the read instead. Text fields are padded with
        // blanks, so Trim is applied to the field before it is printed.
        EXPECT_EXIT(
            {
                ListFile f;
                ListOpen(f, Write("title\n" + c.text + "  remark\n").string(), "t.txt");
                std::vector<Value> got;
                DoRead(f, "", got);
                DoRead(f, "t", got);
                std::fprintf(stderr, "taken '%s'\r\n", Trim(std::get<std::string>(got[0])).c_str());
                std::exit(0);
            },
            testing::ExitedWithCode(taken ? 0 : 2),
            testing::HasSubstr((taken ? "taken '" + c.expect + "'" : c.expect) + "\r\n"));
    }
}

struct CutCase {
    const char* what;
    std::string text;
    std::string expect;   // the field afterwards
    std::string warning;  // standard error, "" for none
};

TEST_F(ListReadTest, TextCutToItsFieldIsSaidOnStandardError)
{
    // Start of every cut warning; the name that follows it is the field after the cut, shown
    // escaped.
    const std::string cutTo = "Warning: t.txt, line 2: f1 is longer than 60 characters and is cut to its first 60, '";
    // "quoted, a blank at the cut" keeps 59 'q' and the blank in the field, but the warning shows
    // only the 59 'q'. In "the cut name escaped", \xff, '[', '1', 'm' and 56 'e' make 60 bytes:
    // the field keeps the raw \xff, while the warning writes it escaped. Where only blanks lie
    // beyond the field, nothing is cut and no warning is given.
    const std::vector<CutCase> cases = {
        {"unquoted, 70 characters", std::string(70, 'n'), std::string(60, 'n'), cutTo + std::string(60, 'n') + "'\r\n"},
        {"quoted, the cut inside a word", "'" + std::string(58, 'q') + " xy z'", std::string(58, 'q') + " x",
         cutTo + std::string(58, 'q') + " x'\r\n"},
        {"quoted, a blank at the cut", "'" + std::string(59, 'q') + " x'", std::string(59, 'q') + " ",
         cutTo + std::string(59, 'q') + "'\r\n"},
        {"the cut name escaped", "'\xff[1m" + std::string(60, 'e') + "'", "\xff[1m" + std::string(56, 'e'),
         cutTo + "\\xff[1m" + std::string(56, 'e') + "'\r\n"},
        {"exactly 60 characters", std::string(60, 's'), std::string(60, 's'), ""},
        {"only blanks beyond 60", "'" + std::string(50, 'b') + std::string(20, ' ') + "'", Text60(std::string(50, 'b')),
         ""},
    };
    // Unlike the name cases, these run in the test process itself, since a cut only warns and the
    // run goes on.
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.what);
        ListFile f;
        // A title line to skip, then the name followed by a remark.
        ListOpen(f, Write("title\n" + c.text + " remark\n").string(), "t.txt");
        std::vector<Value> got;
        // Captures everything written to standard error until GetCapturedStderr, the skip's output
        // included; equality then means the warning is the only output.
        testing::internal::CaptureStderr();
        DoRead(f, "", got);
        DoRead(f, "t", got);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning);
        // The read has exactly one field, so anything else stops the test before got[0] is used.
        ASSERT_EQ(got.size(), 1);
        // The expected string is wrapped in the string alternative, so a field of another kind
        // fails the comparison.
        EXPECT_EQ(got[0], Value(c.expect));
        ListClose(f);
    }
}

}  // namespace
