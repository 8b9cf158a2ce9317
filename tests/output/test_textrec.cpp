// Text records: exact bytes of number fields, free-form and formatted
// records, fixed-length texts, console and file channels, and the stops.
#include "output/textrec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cctype>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "scratch.h"
#include "text_lines.h"

namespace {

// Expected texts are written with the visible blank sign ␣ where the record
// has a blank, so that column counts can be read off the source.
std::string B(const std::string& s)
{
    const std::string sign = "\xE2\x90\xA3";  // ␣ in UTF-8
    std::string out;
    for (std::size_t k = 0; k < s.size();) {
        if (s.compare(k, sign.size(), sign) == 0) {
            out += ' ';
            k += sign.size();
        } else {
            out += s[k++];
        }
    }
    return out;
}

std::string Repeat(const std::string& s, int n)
{
    std::string out;
    for (int k = 0; k < n; ++k) out += s;
    return out;
}

// A folder of the running test's own, removed when the test ends.
class Scratch {
public:
    Scratch() : dir_(NewScratchDir("textrec").string()) {}
    ~Scratch() { std::filesystem::remove_all(dir_); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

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
        {"(F12.3)", {99999999.9996}, "************"},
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

TEST(OutputFile, CarriageControl)
{
    struct Case {
        const char* what;
        std::vector<std::string> records;
        std::string expected;
    } cases[] = {
        {"free-form records lose their blank", {" abc", " de"}, "abc\r\nde\r\n"},
        {"0 adds an empty line", {" a", "0b"}, "a\r\n\nb\r\n"},
        {"0 as the first record", {"0b"}, "\nb\r\n"},
        {"1 puts a form feed; the line before ends with CR", {" a", "1b", " c"}, "a\r\fb\r\nc\r\n"},
        {"+ overprints the line before", {" a", "+b", " c"}, "a\rb\r\nc\r\n"},
        {"any other first character acts as a blank", {"xa", "2b"}, "a\r\nb\r\n"},
        {"an empty record is an empty line", {" a", ""}, "a\r\n\r\n"},
    };
    const Scratch scratch;
    std::string path = scratch.Path("cc.txt");
    for (const Case& c : cases) {
        OutFile file;
        OpenOutFile(file, path);
        for (const std::string& r : c.records) WriteRecord(file, r);
        CloseOutFile(file);
        EXPECT_EQ(file.f, nullptr);
        EXPECT_EQ(ReadBytes(path), c.expected) << c.what;
    }
}

TEST(OutputFile, FreeAndFormattedWrites)
{
    const Scratch scratch;
    std::string path = scratch.Path("writes.txt");
    OutFile file;
    OpenOutFile(file, path + "   ");  // trailing blanks of a fixed-length name
    EXPECT_EQ(file.name, path);
    WriteFree(file, {" Sensor 1 "});
    WriteFormatted(file, "(F10.2,' ',F6.2)", {0.5, 12.0});
    WriteFree(file, {"it=", 2});
    CloseOutFile(file);
    CloseOutFile(file);  // a second close does nothing
    EXPECT_EQ(ReadBytes(path), B("␣Sensor␣1␣\r\n␣␣␣␣␣0.50␣␣12.00\r\nit=␣␣␣␣␣␣␣␣␣␣␣2\r\n"));
}

TEST(OutputFile, OpeningReplacesALongerFile)
{
    const Scratch scratch;
    std::string path = scratch.Path("replace.txt");
    {
        std::ofstream old(path, std::ios::binary);
        old << std::string(5000, 'o');
    }
    OutFile file;
    OpenOutFile(file, path);
    WriteRecord(file, " new");
    CloseOutFile(file);
    EXPECT_EQ(ReadBytes(path), "new\r\n");
}

TEST(OutputFileDeathTest, OutputErrorsEndTheRun)
{
    const Scratch scratch;
    std::string missingDir = scratch.Path("no_such_dir/out.txt");
    EXPECT_EXIT(
        {
            OutFile file;
            OpenOutFile(file, missingDir);
        },
        testing::ExitedWithCode(2), testing::HasSubstr("Cannot create output file " + missingDir));
    // A full disk shows when the buffered records reach the device.
    EXPECT_EXIT(
        {
            OutFile file;
            OpenOutFile(file, "/dev/full");
            WriteRecord(file, " abc");
            CloseOutFile(file);
        },
        testing::ExitedWithCode(2), testing::HasSubstr("Cannot write output file /dev/full"));
}

TEST(StopDeathTest, StopCode1)
{
    const Scratch scratch;
    std::string path = scratch.Path("stop.txt");
    EXPECT_EXIT(
        {
            OutFile file;
            OpenOutFile(file, path);
            WriteRecord(file, " abc");
            WriteRecord(file, " de");
            StopCode1();
        },
        testing::ExitedWithCode(1), testing::Eq("1\r\n"));
    // The stop flushed the open file and ended its last line.
    EXPECT_EQ(ReadBytes(path), "abc\r\nde\r\n");
}

TEST(StopDeathTest, FatalError)
{
    const Scratch scratch;
    std::string path = scratch.Path("fatal.txt");
    EXPECT_EXIT(
        {
            OutFile file;
            OpenOutFile(file, path);
            WriteRecord(file, " abc");
            FatalError("Cannot read file x.txt\nat line 3");
        },
        testing::ExitedWithCode(2), testing::Eq("Cannot read file x.txt at line 3\r\n"));
    EXPECT_EQ(ReadBytes(path), "abc\r\n");
}

TEST(StopDeathTest, StopWhileAnotherThreadWrites)
{
    // The writer never closes its file; the stop must end it after a whole
    // record and keep the writer from adding anything behind the line end.
    const Scratch scratch;
    std::string path = scratch.Path("stop_busy.txt");
    EXPECT_EXIT(
        {
            static OutFile file;
            OpenOutFile(file, path);
            std::atomic<int> written{0};
            std::thread writer([&] {
                for (;;) {
                    WriteRecord(file, " record");
                    ++written;
                }
            });
            while (written < 20000) std::this_thread::yield();
            StopCode1();
        },
        testing::ExitedWithCode(1), testing::Eq("1\r\n"));
    std::string bytes = ReadBytes(path);
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(bytes.size() % 8, 0u);
    EXPECT_EQ(bytes, Repeat("record\r\n", static_cast<int>(bytes.size() / 8)));
}

TEST(StopDeathTest, NormalEndClosesOpenFiles)
{
    const Scratch scratch;
    std::string path = scratch.Path("normal_end.txt");
    EXPECT_EXIT(
        {
            static OutFile file;
            OpenOutFile(file, path);
            WriteRecord(file, " abc");
            std::exit(0);
        },
        testing::ExitedWithCode(0), testing::Eq(""));
    EXPECT_EQ(ReadBytes(path), "abc\r\n");
}

// What stands on disk after a flush is what a close at that point would
// leave, for every kind of carriage control; flushing changes no final byte.
TEST(OutputFile, FlushLeavesWhatACloseWould)
{
    struct Case {
        const char* what;
        std::vector<std::string> records;
        std::string expected;  // after the close
    } cases[] = {
        {"free-form records", {" abc", " de", " f"}, "abc\r\nde\r\nf\r\n"},
        {"0 after a flushed line", {" a", "0b"}, "a\r\n\nb\r\n"},
        {"1 turns the flushed line end into CR alone", {" a", "1b", " c"}, "a\r\fb\r\nc\r\n"},
        {"+ overprints the flushed line", {" a", "+b", " c"}, "a\rb\r\nc\r\n"},
        {"+ with nothing to write", {" a", "+"}, "a\r\r\n"},
    };
    const Scratch scratch;
    const std::string path = scratch.Path("flushed.txt");
    const std::string reference = scratch.Path("closed.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OutFile file;
        OpenOutFile(file, path);
        for (std::size_t k = 0; k < c.records.size(); ++k) {
            WriteRecord(file, c.records[k]);
            FlushOutFile(file);
            OutFile closed;
            OpenOutFile(closed, reference);
            for (std::size_t j = 0; j <= k; ++j) WriteRecord(closed, c.records[j]);
            CloseOutFile(closed);
            EXPECT_EQ(ReadBytes(path), ReadBytes(reference)) << "after record " << k + 1;
        }
        CloseOutFile(file);
        EXPECT_EQ(ReadBytes(path), c.expected);
    }
}

TEST(OutputFileDeathTest, KilledProgramKeepsEveryFlushedRecord)
{
    const Scratch scratch;
    const std::string path = scratch.Path("killed.txt");
    EXPECT_EXIT(
        {
            OutFile file;
            OpenOutFile(file, path);
            WriteRecord(file, " step 1");
            FlushOutFile(file);
            WriteRecord(file, " step 2");
            WriteRecord(file, "1step 2, second line");
            FlushOutFile(file);
            WriteRecord(file, " step 3, not flushed");
            std::raise(SIGKILL);
        },
        testing::KilledBySignal(SIGKILL), "");
    EXPECT_EQ(ReadBytes(path), "step 1\r\nstep 2\r\fstep 2, second line\r\n");
}

// For a death test's child: the stop signals taken as in the program, with a
// line that names the signal.
void TakeStopSignals()
{
    InstallStopSignals(+[](int sig) { return "stopped by signal " + std::to_string(sig); });
}

// For a death test's child that has begun a stop: a stop that never ends the
// process shows as exit status 99.
[[noreturn]] void AwaitTheStop()
{
    std::this_thread::sleep_for(std::chrono::seconds(5));
    std::_Exit(99);
}

// For a death test's child: true once done() holds, false after 10 s.
bool WaitFor(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// True once a thread of this process hangs in a write into a full pipe.
bool SomeThreadHangsInPipeWrite()
{
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        if (ReadBytes(task.path() / "wchan").find("pipe_write") != std::string::npos) return true;
    return false;
}

// For a death test's child: files of this process can grow to `bytes`, and a
// write beyond fails instead of raising SIGXFSZ, as in the program.
void LimitFileSize(rlim_t bytes)
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

// A file that hits the file-size limit is cut back to its last flush, so it
// ends with a whole record and its line end; the run ends with the error.
TEST(OutputFileDeathTest, FailedFlushKeepsTheFlushedRecords)
{
    const Scratch scratch;
    const std::string path = scratch.Path("limited.txt");
    const std::string record = " " + std::string(99, 'x');  // 101 bytes in the file
    EXPECT_EXIT(
        {
            LimitFileSize(4000);
            OutFile file;
            OpenOutFile(file, path);
            for (;;) {
                for (int k = 0; k < 3; ++k) WriteRecord(file, record);
                FlushOutFile(file);
            }
        },
        testing::ExitedWithCode(2), testing::HasSubstr("Cannot write output file " + path + ": File too large"));
    // 13 flushes of 3 records fit into 4000 bytes; the 14th does not.
    EXPECT_EQ(ReadBytes(path), Repeat(record.substr(1) + "\r\n", 39));
}

TEST(OutputFile, WholeFileTakesItsNameWhenClosed)
{
    const Scratch scratch;
    const std::string path = scratch.Path("whole.vtu");
    {
        std::ofstream earlier(path, std::ios::binary);
        earlier << "earlier run\r\n";
    }
    OutFile file;
    OpenWholeOutFile(file, path + "   ");
    WriteRecord(file, " abc");
    WriteRecord(file, " de");
    FlushOutFile(file);
    EXPECT_EQ(ReadBytes(path), "earlier run\r\n");
    EXPECT_TRUE(std::filesystem::exists(path + ".part"));
    CloseOutFile(file);
    EXPECT_EQ(ReadBytes(path), "abc\r\nde\r\n");
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
}

// However the run ends before a file written whole is closed, neither a
// partial file under its name nor its temporary file is left.
TEST(OutputFileDeathTest, UnfinishedWholeFileLeavesNothing)
{
    struct Case {
        const char* what;
        int status;
        std::function<void(OutFile&)> end;
    } cases[] = {
        {"a write that fails", 2,
         [](OutFile& file) {
             LimitFileSize(2000);
             for (int k = 0; k < 100; ++k) WriteRecord(file, " " + std::string(60, 'v'));
             CloseOutFile(file);
         }},
        {"a stop by an error in another thread", 2,
         [](OutFile&) { std::thread([] { FatalError("stop"); }).join(); }},
        {"a signal stop while another thread writes it", 128 + SIGTERM,
         [](OutFile&) {
             TakeStopSignals();
             // The file of this thread and one of another thread, both open.
             std::thread([] {
                 static OutFile other;
                 OpenWholeOutFile(other, "other.vtu");
                 WriteRecord(other, " other");
             }).join();
             ::kill(::getpid(), SIGTERM);
             AwaitTheStop();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Scratch scratch;
        const std::filesystem::path previous = std::filesystem::current_path();
        std::filesystem::current_path(scratch.Path(""));
        EXPECT_EXIT(
            {
                OutFile file;
                OpenWholeOutFile(file, "result.vtu");
                WriteRecord(file, " abc");
                c.end(file);
                std::_Exit(4);
            },
            testing::ExitedWithCode(c.status), "");
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(scratch.Path("")))
            left.push_back(entry.path().filename().string());
        EXPECT_THAT(left, testing::IsEmpty());
        std::filesystem::current_path(previous);
    }
}

// A file written whole whose close fails (its last blocks do not fit) does
// not take its name: an earlier file of the name stays, and no temporary
// file is left.
TEST(OutputFileDeathTest, FailedCloseKeepsTheEarlierFile)
{
    const Scratch scratch;
    const std::string path = scratch.Path("whole.vtu");
    {
        std::ofstream earlier(path, std::ios::binary);
        earlier << "earlier run\r\n";
    }
    EXPECT_EXIT(
        {
            LimitFileSize(1000);
            OutFile file;
            OpenWholeOutFile(file, path);
            for (int k = 0; k < 30; ++k) WriteRecord(file, " " + std::string(60, 'w'));
            CloseOutFile(file);
            std::_Exit(0);
        },
        testing::ExitedWithCode(2), testing::Eq("Cannot write output file " + path + ": File too large\r\n"));
    EXPECT_EQ(ReadBytes(path), "earlier run\r\n");
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
}

// An error stop writes what a file holds beyond its last flush; when that no
// longer fits, the file is cut back to what the last flush left, so it still
// ends with a whole record.
TEST(StopDeathTest, ErrorStopThatCannotWriteKeepsTheFlushedRecords)
{
    const Scratch scratch;
    const std::string path = scratch.Path("limited.txt");
    const std::string record = " " + std::string(99, 'x');  // 101 bytes in the file
    EXPECT_EXIT(
        {
            LimitFileSize(300);
            OutFile file;
            OpenOutFile(file, path);
            for (int k = 0; k < 2; ++k) WriteRecord(file, record);
            FlushOutFile(file);
            for (int k = 0; k < 2; ++k) WriteRecord(file, record);
            FatalError("stop");
        },
        testing::ExitedWithCode(2), testing::Eq("stop\r\n"));
    EXPECT_EQ(ReadBytes(path), Repeat(record.substr(1) + "\r\n", 2));
}

// A stop by a signal keeps in each file what its last flush left (the
// program flushes after every step, so the finished steps), removes every
// file not yet whole and exits with 128 + the signal's number.
TEST(StopDeathTest, SignalKeepsWhatTheLastFlushLeft)
{
    const struct {
        int sig;
        const char* name;
    } cases[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Scratch scratch;
        const std::string text = scratch.Path("steps.txt");
        const std::string result = scratch.Path("result.vtu");
        EXPECT_EXIT(
            {
                TakeStopSignals();
                OutFile file;
                OutFile whole;
                OpenOutFile(file, text);
                WriteRecord(file, " step 1");
                FlushOutFile(file);
                WriteRecord(file, " step 2, unfinished");
                OpenWholeOutFile(whole, result);
                WriteRecord(whole, " abc");
                ::kill(::getpid(), c.sig);
                AwaitTheStop();
            },
            testing::ExitedWithCode(128 + c.sig), testing::Eq("stopped by signal " + std::to_string(c.sig) + "\r\n"));
        EXPECT_EQ(ReadBytes(text), "step 1\r\n");
        EXPECT_FALSE(std::filesystem::exists(result));
        EXPECT_FALSE(std::filesystem::exists(result + ".part"));
    }
}

// Under nohup: a signal ignored when the program started stays ignored, and
// the other stop signals still stop it.
TEST(StopDeathTest, SignalIgnoredAtStartStaysIgnored)
{
    EXPECT_EXIT(
        {
            std::signal(SIGHUP, SIG_IGN);
            TakeStopSignals();
            ::kill(::getpid(), SIGHUP);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ::kill(::getpid(), SIGTERM);
            AwaitTheStop();
        },
        testing::ExitedWithCode(128 + SIGTERM), testing::Eq("stopped by signal " + std::to_string(SIGTERM) + "\r\n"));
}

// A stop that waits for a thread hanging in a write (here into a pipe that
// nobody reads, named as an output file) is ended at once by a further
// signal, with that signal's status; the files not yet whole are gone.
TEST(StopDeathTest, FurtherSignalEndsAStopThatWaits)
{
    const struct {
        const char* what;
        void (*begin)();
    } cases[] = {
        {"a stop by a signal", [] { ::kill(::getpid(), SIGTERM); }},
        {"a stop by an error", [] { std::thread([] { FatalError("stop"); }).detach(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Scratch scratch;
        const std::string pipe = scratch.Path("pipe");
        const std::string result = scratch.Path("result.vtu");
        const std::string waited = scratch.Path("waited.txt");
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        EXPECT_EXIT(
            {
                TakeStopSignals();
                [[maybe_unused]] const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
                static OutFile piped;
                static OutFile whole;
                OpenOutFile(piped, pipe);
                OpenWholeOutFile(whole, result);
                WriteRecord(whole, " abc");
                std::thread([] {
                    for (;;) {
                        WriteRecord(piped, " " + std::string(70, 'p'));
                        FlushOutFile(piped);
                    }
                }).detach();
                if (!WaitFor([] { return SomeThreadHangsInPipeWrite(); })) std::_Exit(97);
                c.begin();
                // The stop has begun once the temporary file is gone.
                if (!WaitFor([&] { return !std::filesystem::exists(result + ".part"); })) std::_Exit(98);
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                std::ofstream(waited) << "the stop still waits";
                ::kill(::getpid(), SIGINT);
                AwaitTheStop();
            },
            testing::ExitedWithCode(128 + SIGINT), "");
        EXPECT_EQ(ReadBytes(waited), "the stop still waits");
        EXPECT_FALSE(std::filesystem::exists(result));
        EXPECT_FALSE(std::filesystem::exists(result + ".part"));
    }
}

}  // namespace
