// Text records: exact bytes of number fields, free-form and formatted
// records, fixed-length texts and the console.
#include "output/textrec.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "text_layer.h"

using namespace textlayer;

namespace {

// Runs fn with file descriptor 1 redirected to a file of the test's own and
// returns what reached it.
std::string CaptureStdout(const std::function<void()>& fn)
{
    const Scratch scratch;
    std::fflush(stdout);
    const std::string path = scratch.Path("stdout.txt");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    int saved = ::dup(1);
    ::dup2(fd, 1);
    ::close(fd);
    fn();
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    return ReadBytes(path);
}

float Single(double x) { return static_cast<float>(x); }

struct FreeCase {
    const char* what;
    FreeList items;
    std::string expected;  // one record
};

TEST(FreeFormRecord, ItemsAndNumberFields)
{
    const FreeCase cases[] = {
        {"text then int32", {"GenGrid_3d ok, iVar=", 3}, "␣GenGrid_3d␣ok,␣iVar=␣␣␣␣␣␣␣␣␣␣␣3"},
        {"text, int32, double", {"Volume ok, iVar=", 1, 1234.5},
         "␣Volume␣ok,␣iVar=␣␣␣␣␣␣␣␣␣␣␣1␣␣␣1234.50000000000␣␣␣␣␣"},
        {"text after a number", {7, " iVar="}, "␣␣␣␣␣␣␣␣␣␣␣7␣␣iVar="},
        {"two texts", {"ab", "cd"}, "␣abcd"},
        {"int32 alone", {7}, "␣␣␣␣␣␣␣␣␣␣␣7"},
        {"negative int32", {-2147483647 - 1}, "␣-2147483648"},
        {"int64", {std::int64_t(-1234567890123)}, "␣␣␣␣␣␣␣␣-1234567890123"},
        {"text keeps its trailing blanks", {"a  ", "b"}, "␣a␣␣b"},
        {"empty text", {""}, "␣"},
        {"double 1.5", {1.5}, "␣␣␣1.50000000000000␣␣␣␣␣"},
        {"double -2.5", {-2.5}, "␣␣-2.50000000000000␣␣␣␣␣"},
        {"double 0.5", {0.5}, "␣␣0.500000000000000␣␣␣␣␣"},
        {"double 0.0123", {0.0123}, "␣␣1.230000000000000E-002"},
        {"double zero", {0.0}, "␣␣0.000000000000000E+000"},
        {"double minus zero", {-0.0}, "␣␣0.000000000000000E+000"},
        {"double 1e15", {1.0e15}, "␣␣1.000000000000000E+015"},
        {"fifteen digits before the point", {123456789012344.5}, "␣␣␣123456789012344.␣␣␣␣␣"},
        {"exact tie rounds to even, up", {123456789012345.5}, "␣␣␣123456789012346.␣␣␣␣␣"},
        {"rounding up to 1e15 gives exponent form", {999999999999999.5}, "␣␣9.999999999999995E+014"},
        {"exact tie in exponent form", {1125899906842624.5}, "␣␣1.125899906842624E+015"},
        {"rounds up to 0.1", {0.09999999999999999}, "␣␣0.100000000000000␣␣␣␣␣"},
        {"negative small", {-1.0e-200}, "␣-1.000000000000000E-200"},
        {"single 0.02 widened", {static_cast<double>(Single(0.02))}, "␣␣1.999999955296516E-002"},
        {"single 0.5", {Single(0.5)}, "␣␣0.5000000␣␣␣␣"},
        {"single 12.25", {Single(12.25)}, "␣␣␣12.25000␣␣␣␣"},
        {"single zero", {Single(0.0)}, "␣␣0.0000000E+00"},
        {"single 1e-5", {Single(1.0e-5)}, "␣␣9.9999997E-06"},
        {"single seven digits", {Single(-1234567.0)}, "␣␣-1234567.␣␣␣␣"},
        {"single 1e7", {Single(1.0e7)}, "␣␣1.0000000E+07"},
        {"double not a number", {std::nan("")}, "␣" + Repeat("␣", 20) + "NaN"},
        {"no items", {}, "␣"},
    };
    for (const FreeCase& c : cases) {
        std::vector<std::string> recs = FreeFormRecords(c.items);
        ASSERT_EQ(recs.size(), 1u) << c.what;
        EXPECT_EQ(recs[0], B(c.expected)) << c.what;
    }
}

TEST(FreeFormRecord, WidthOfEightyCharacters)
{
    const std::string t67(67, 'x'), t70(70, 'y'), t200(200, 'z');
    struct Case {
        const char* what;
        FreeList items;
        std::vector<std::string> expected;
    } cases[] = {
        {"number fills the record exactly", {t67, 5}, {" " + t67 + "           5"}},
        {"number starts the next record", {t70, 5}, {" " + t70, "           5"}},
        {"text fills the record exactly", {1, 2, 3, 4, 5, 6, "abcdefg"},
         {FieldI(1, 12) + FieldI(2, 12) + FieldI(3, 12) + FieldI(4, 12) +
          FieldI(5, 12) + FieldI(6, 12) + " abcdefg"}},
        {"text starts the next record with its blank", {1, 2, 3, 4, 5, 6, "abcdefgh"},
         {FieldI(1, 12) + FieldI(2, 12) + FieldI(3, 12) + FieldI(4, 12) + FieldI(5, 12) + FieldI(6, 12),
          " abcdefgh"}},
        {"long text is cut into records; items go on in the last", {t200, 3},
         {" " + t200.substr(0, 79), " " + t200.substr(79, 79), " " + t200.substr(158) + "           3"}},
        {"long text after a number", {1, t200},
         {"           1", " " + t200.substr(0, 79), " " + t200.substr(79, 79), " " + t200.substr(158)}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> recs = FreeFormRecords(c.items);
        EXPECT_EQ(recs, c.expected) << c.what;
        for (const std::string& r : recs) EXPECT_LE(r.size(), 80u) << c.what;
    }
}

struct FmtCase {
    const char* layout;
    FmtList items;
    std::string expected;
};

TEST(FormattedRecord, EditFieldsAndLayouts)
{
    const double inf = std::numeric_limits<double>::infinity();
    const FmtCase cases[] = {
        {"(I8)", {123}, "␣␣␣␣␣123"},
        {"(I8)", {-5}, "␣␣␣␣␣␣-5"},
        {"(I6)", {1000000}, "******"},
        {"(I6)", {-99999}, "-99999"},
        {"(I6)", {-100000}, "******"},
        {"(I13)", {std::int64_t(-123456789012)}, "-123456789012"},
        {"(I12)", {std::int64_t(-123456789012)}, "************"},
        {"(F12.3)", {0.0625}, "␣␣␣␣␣␣␣0.062"},
        {"(F12.3)", {0.1875}, "␣␣␣␣␣␣␣0.188"},
        {"(F12.3)", {20.0}, "␣␣␣␣␣␣20.000"},
        {"(F12.3)", {-1.5}, "␣␣␣␣␣␣-1.500"},
        {"(F12.3)", {12345678.9}, "12345678.900"},
        {"(F12.3)", {99999999.9996}, "1.000000E+08"},
        {"(F12.3)", {-0.0001}, "␣␣␣␣␣␣␣0.000"},
        {"(F12.3)", {-0.0}, "␣␣␣␣␣␣␣0.000"},
        {"(F4.0)", {-0.5}, "␣␣0."},
        {"(F12.6)", {1.5}, "␣␣␣␣1.500000"},
        {"(F4.3)", {0.5}, ".500"},
        {"(F5.3)", {-0.5}, "-.500"},
        {"(F6.3)", {-0.5}, "-0.500"},
        {"(F4.3)", {-0.5}, "****"},
        {"(F5.0)", {2.5}, "␣␣␣2."},
        {"(F7.2)", {std::nan("")}, "␣␣␣␣NaN"},
        {"(F7.2)", {-inf}, "␣␣␣-Inf"},
        {"(F12.3)", {inf}, "␣␣␣␣Infinity"},
        {"(E12.5)", {0.000123}, "␣0.12300E-03"},
        {"(E12.5)", {-12.5}, "-0.12500E+02"},
        {"(E12.5)", {1.0e-101}, "␣0.10000-100"},
        {"(E12.5)", {-1.0e200}, "-0.10000+201"},
        {"(E12.5)", {0.0}, "␣0.00000E+00"},
        {"(E12.5)", {-0.0}, "␣0.00000E+00"},
        {"(E12.5)", {0.999999}, "␣0.10000E+01"},
        {"(E12.5)", {0.0625}, "␣0.62500E-01"},
        {"(E12.2)", {0.0625}, "␣␣␣␣0.62E-01"},
        {"(E12.2)", {0.375}, "␣␣␣␣0.38E+00"},
        {"(E11.5)", {-12.5}, "-.12500E+02"},
        {"(E10.5)", {-12.5}, "**********"},
        // Layouts of the program's records.
        {"(I4,'   ',F7.1,' ',F6.1,' ',7(F6.2,' '))",
         {2, 1234.56, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5},
         "␣␣␣2␣␣␣␣1234.6␣␣␣␣1.5␣" + Repeat("␣␣1.50␣", 7)},
        {"(F10.2,2(' ',F6.2),' ',F7.1,5(' ',F7.4),' ',F8.1)",
         {0.5, 12.0, 15.0, 350.4, 0.1234, 0.05, 0.002, 0.01, 0.0, -45.5},
         "␣␣␣␣␣␣0.50␣␣12.00␣␣15.00␣␣␣350.4␣␣0.1234␣␣0.0500␣␣0.0020␣␣0.0100␣␣0.0000␣␣␣␣-45.5"},
        {"(' Run_3d>>iVar=',I2,' iTau=',I7,' Tau=',F7.2,' Tmax=',F7.2)", {1, 1, 0.0, 20.0},
         "␣Run_3d>>iVar=␣1␣iTau=␣␣␣␣␣␣1␣Tau=␣␣␣0.00␣Tmax=␣␣20.00"},
        {"(' Run_3d>>iVar=',I2,' iTau=',I7)", {100, 10000000}, "␣Run_3d>>iVar=**␣iTau=*******"},
        {"(I6,3(' ',F10.3),' ',I2)", {17, 1.0, -2.0, 3.25, 2}, "␣␣␣␣17␣␣␣␣␣␣1.000␣␣␣␣␣-2.000␣␣␣␣␣␣3.250␣␣2"},
        // Blanks around the layout's elements, repeat counts on fields,
        // nested groups, a doubled apostrophe.
        {"( F10.2, 2( ' ', F6.2 ) )", {1.0, 2.0, 3.0}, "␣␣␣␣␣␣1.00␣␣␣2.00␣␣␣3.00"},
        {"(2I3,2(' [',2(I2),']'))", {1, 2, 3, 4, 5, 6}, "␣␣1␣␣2␣[␣3␣4]␣[␣5␣6]"},
        {"('it''s',I2)", {5}, "it's␣5"},
        // Items used up: literals up to the next edit field still come.
        {"(I3,' a',I3,' b')", {1}, "␣␣1␣a"},
        {"(2(I2,' x'),' y')", {1}, "␣1␣x"},
        {"(2(I2,' x'),' y')", {1, 2}, "␣1␣x␣2␣x␣y"},
        {"('head',I2)", {}, "head"},
    };
    for (const FmtCase& c : cases) {
        EXPECT_EQ(FormattedRecord(c.layout, c.items), B(c.expected)) << c.layout;
    }
}

// A value too wide for its fixed-point field comes in exponent form with as
// many digits as the same columns hold; the boundary of each width, signs,
// rounding that lengthens the exponent, and the widths too small even for it.
TEST(FormattedRecord, FixedFieldTooNarrowTakesExponentForm)
{
    const double inf = std::numeric_limits<double>::infinity();
    const FmtCase cases[] = {
        // The load column of the result table.
        {"(F7.1)", {99999.94}, "99999.9"},    // the largest value that fits
        {"(F7.1)", {99999.96}, "1.00E+5"},    // rounds to 100000.0: one column too many
        {"(F7.1)", {138918.8}, "1.39E+5"},    // E+05 would keep two digits: a one-digit exponent keeps three
        {"(F7.1)", {-9999.94}, "-9999.9"},
        {"(F7.1)", {-9999.96}, "-1.0E+4"},    // the sign takes a column
        {"(F7.1)", {-138918.8}, "-1.4E+5"},
        {"(F8.1)", {-138918.8}, "-1.39E+5"},
        {"(F7.1)", {9.96e99}, "␣1E+100"},     // rounding carries into a third exponent digit
        {"(F7.1)", {1e200}, "␣1E+200"},
        // Wider columns keep more digits: one per column.
        {"(F9.3)", {138918.8}, "1.389E+05"},
        {"(F10.3)", {1234567.89}, "1.2346E+06"},
        {"(F12.6)", {-123456.0}, "-1.23456E+05"},
        {"(F12.3)", {1e12}, "1.000000E+12"},
        // No more digits than a double carries (17), right-aligned.
        {"(F30.2)", {1.0e40}, Repeat("␣", 8) + "1.0000000000000000E+40"},
        // Narrow columns: one digit, then asterisks.
        {"(F6.2)", {999.994}, "999.99"},
        {"(F6.2)", {1234.5}, "1.2E+3"},
        {"(F6.2)", {-1234.5}, "-1E+03"},
        {"(F5.2)", {1234.5}, "1E+03"},
        {"(F5.2)", {-1234.5}, "-1E+3"},
        {"(F4.1)", {12345.0}, "1E+4"},
        {"(F4.1)", {-12345.0}, "****"},
        {"(F3.1)", {12345.0}, "***"},
        // Values that are no numbers and integers keep their forms.
        {"(F7.2)", {std::nan("")}, "␣␣␣␣NaN"},
        {"(F6.2)", {-inf}, "␣␣-Inf"},
        {"(I4)", {12345}, "****"},
        {"(I4)", {-999}, "-999"},
        // A small value keeps the fixed form even when it rounds to zero.
        {"(F6.2)", {0.001}, "␣␣0.00"},
        // Columns of one record stay where the header puts them.
        {"(I4,'   ',F7.1,' ',F6.1,' ')", {1, 138918.8, 352.3}, "␣␣␣1␣␣␣1.39E+5␣␣352.3␣"},
    };
    for (const FmtCase& c : cases) {
        EXPECT_EQ(FormattedRecord(c.layout, c.items), B(c.expected)) << c.layout << " " << c.items[0].d;
    }
    EXPECT_EQ(FieldF(138918.8, 7, 1), "1.39E+5");
}

// A column without a value holds asterisks in a field of any kind, and the
// columns after it keep their places.
TEST(FormattedRecord, ItemWithoutValueFillsItsField)
{
    EXPECT_EQ(FormattedRecord("(I3,' ',F6.2,' ',E10.3,' ',I2,F5.1)",
                              {FmtItem::None(), FmtItem::None(), FmtItem::None(), 7, FmtItem::None()}),
              B("***␣******␣**********␣␣7*****"));
    EXPECT_EQ(FormattedRecord("(F6.2,' ',F6.2)", {FmtItem::None(), 1.5}), B("******␣␣␣1.50"));
}

TEST(FormattedRecord, FieldsAgreeWithLayouts)
{
    EXPECT_EQ(FieldF(0.0625, 12, 3), FormattedRecord("(F12.3)", {0.0625}));
    EXPECT_EQ(FieldE(-12.5, 12, 5), "-0.12500E+02");
    EXPECT_EQ(FieldI(-5, 8), B("␣␣␣␣␣␣-5"));
}

TEST(FormattedRecordDeathTest, LayoutErrorsEndTheRun)
{
    struct Case {
        const char* layout;
        FmtList items;
        const char* message;
    } cases[] = {
        {"(I3", {1}, "Bad record layout \\(I3: missing \\)"},
        {"(X3)", {1}, "Bad record layout \\(X3\\): unknown edit field"},
        {"(F10)", {1.0}, "Fw.d or Ew.d expected"},
        {"('abc", {}, "unterminated literal"},
        {"(F10.2)", {1}, "item 1 is an integer for an F or E field"},
        {"(I4)", {1.0}, "item 1 is a real for an I field"},
        {"(I4)", {1, 2}, "fewer edit fields than the 2 items"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(FormattedRecord(c.layout, c.items), testing::ExitedWithCode(2),
                    testing::ContainsRegex(c.message))
            << c.layout;
    }
}

TEST(FixedText, BuildAdjustTrimAssign)
{
    // The VTK writer's chain: field into a blank target, left-adjust, trim.
    EXPECT_EQ(Trim(AdjustL(TextBuild(6, FieldI(12, 6)))), "12");
    EXPECT_EQ(TextBuild(6, FieldI(1000000, 6)), "******");
    EXPECT_EQ(TextBuild(20, FieldE(-12.5, 12, 5)), B("-0.12500E+02␣␣␣␣␣␣␣␣"));
    EXPECT_EQ(AdjustL(TextBuild(20, FieldF(1.5, 12, 6))), B("1.500000␣␣␣␣␣␣␣␣␣␣␣␣"));
    EXPECT_EQ(TextBuild(4, "abcdef"), "abcd");
    // Only the blank (code 32) counts as blank.
    EXPECT_EQ(AdjustL("  ab "), "ab   ");
    EXPECT_EQ(AdjustL("\tab"), "\tab");
    EXPECT_EQ(AdjustL("   "), "   ");
    EXPECT_EQ(Trim("ab \t  "), "ab \t");
    EXPECT_EQ(Trim("    "), "");
    EXPECT_EQ(Trim(""), "");
    EXPECT_EQ(Fixed("abcdef", 3), "abc");
    EXPECT_EQ(Fixed("ab", 5), "ab   ");
    EXPECT_EQ(Fixed("ab", 0), "");
}

TEST(Console, RecordsEndWithCrLf)
{
    std::string out = CaptureStdout([] {
        ConsoleWrite({"GenGrid_3d ok, iVar=", 3});
        ConsoleWrite({});
        ConsoleFormatted("(' Run_3d>>iVar=',I2)", {1});
        ConsoleWrite({std::string(70, 'y'), 5});
    });
    EXPECT_EQ(out, B("␣GenGrid_3d␣ok,␣iVar=␣␣␣␣␣␣␣␣␣␣␣3\r\n"
                     "␣\r\n"
                     "␣Run_3d>>iVar=␣1\r\n") +
                       " " + std::string(70, 'y') + "\r\n           5\r\n");
}

TEST(Console, WritesFromThreadsStayWhole)
{
    // Every write makes two records (the second number overflows the width),
    // so a write cut apart by another thread shows as a broken pair.
    const int nThreads = 8, nWrites = 500;
    std::string out = CaptureStdout([&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < nThreads; ++t) {
            threads.emplace_back([t] {
                std::string text(60, static_cast<char>('a' + t));
                for (int i = 1; i <= nWrites; ++i) ConsoleWrite({text, t, i});
            });
        }
        for (std::thread& th : threads) th.join();
    });
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t end = out.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "unterminated line at byte " << at;
        lines.push_back(out.substr(at, end - at));
        at = end + 2;
    }
    ASSERT_EQ(lines.size(), std::size_t(2 * nThreads * nWrites));
    std::vector<int> lastOf(nThreads, 0);
    for (std::size_t k = 0; k < lines.size(); k += 2) {
        const std::string& first = lines[k];
        ASSERT_EQ(first.size(), 73u) << first;
        int t = first[1] - 'a';
        ASSERT_TRUE(t >= 0 && t < nThreads) << first;
        ASSERT_EQ(first, " " + std::string(60, static_cast<char>('a' + t)) + FieldI(t, 12));
        // One thread's writes keep their order.
        ASSERT_EQ(lines[k + 1], FieldI(lastOf[t] + 1, 12)) << "thread " << t;
        lastOf[t] += 1;
    }
    for (int t = 0; t < nThreads; ++t) EXPECT_EQ(lastOf[t], nWrites);
}

}  // namespace
