// Bad input as a new user would make it: every case ends with a clear message
// that names the file, or runs to a sensible end; never a crash, a hang or
// NaN values written silently into the result files.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "run_case.h"

using namespace runcase;

namespace {

// One row of the parameterised table below; each row starts from the same good case, so a row only
// needs to describe how it spoils it and how the run must end.
struct BadCase {
    // Also the test's name and folder name, so it must be unique and hold only letters, digits and
    // underscores, as googletest requires of generated test names.
    const char* name;
    std::function<void(const fs::path&)> prepare;  // changes the good case
    // 2 for a refused case, 0 for one that must run to its end; the assertions in the test branch
    // on whether this is 0.
    int status;                                     // expected exit status
    // Searched for as a substring of standard error; left empty and never read for the cases with
    // status 0.
    const char* mention;                            // text standard error must hold
};

// A good two-variant case of 2 steps that each bad case then spoils.
void WriteGoodCase(const fs::path& dir)
{
    // The bad cases that rewrite this file change one of these five arguments at a time, for
    // instance the third to 0 in ZeroNz or the fifth to 0 in NoVariants.
    WriteFile(dir / "ParametersConst.txt", ParametersConst(2, 5, 6, 1, 2));
    // Both variants get identical text, so a case that spoils only one file shows that the message
    // names that file and not the other.
    WriteFile(dir / "var1_input.txt", VariantFile(300.0, 0.35));
    WriteFile(dir / "var2_input.txt", VariantFile(300.0, 0.35));
}

// Replaces only the first occurrence of from; if from is absent the text comes back unchanged, so
// a case whose pattern no longer matches runs the good case unaltered.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Reads and rewrites the whole file as bytes, so embedded NULs and control characters in `to`
// reach the file as given.
void EditFile(const fs::path& p, const std::string& from, const std::string& to)
{
    WriteFile(p, Replace(ReadBytes(p), from, to));
}

// Scans every file in the folder, inputs included, for either spelling of a not-a-number value as
// the program might print it.
bool AnyResultHoldsNaN(const fs::path& dir)
{
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // These two are written by the harness and hold the program's console text, not results,
        // so they are left out of the scan.
        if (name == "stdout.txt" || name == "stderr.txt") continue;
        const std::string text = ReadBytes(entry.path());
        if (text.find("NaN") != std::string::npos || text.find("nan") != std::string::npos) return true;
    }
    return false;
}

// Rows that end in status 2 come first, grouped by the kind of fault; those ending in 0 show that
// unusual but valid input is still accepted.
const BadCase kCases[] = {
    {"MissingParametersConst", [](const fs::path& d) { fs::remove(d / "ParametersConst.txt"); }, 2,
     "ParametersConst.txt"},
    {"MissingVariantFile", [](const fs::path& d) { fs::remove(d / "var2_input.txt"); }, 2,
     "var2_input.txt"},
    {"TruncatedVariantFile",
     [](const fs::path& d) {
         // Cutting the text in half by bytes leaves later values missing; for a 600-byte file the
         // first 300 bytes remain.
         const std::string text = ReadBytes(d / "var1_input.txt");
         WriteFile(d / "var1_input.txt", text.substr(0, text.size() / 2));
     },
     2, "var1_input.txt"},
    {"LettersForANumber", [](const fs::path& d) { EditFile(d / "var1_input.txt", "10.0 Rout", "ten Rout"); },
     2, "var1_input.txt"},
    {"EmptyParametersConst", [](const fs::path& d) { WriteFile(d / "ParametersConst.txt", ""); }, 2,
     "ParametersConst.txt"},
    {"EmptyVariantFile", [](const fs::path& d) { WriteFile(d / "var2_input.txt", ""); }, 2,
     "var2_input.txt"},
    {"HugeGridCount",
     [](const fs::path& d) { WriteFile(d / "ParametersConst.txt", ParametersConst(2000, 5000, 3000, 1, 2)); },
     2, "ParametersConst.txt"},
    {"ZeroNz", [](const fs::path& d) { WriteFile(d / "ParametersConst.txt", ParametersConst(2, 5, 0, 1, 2)); },
     2, "ParametersConst.txt"},
    {"NegativeNx",
     [](const fs::path& d) { WriteFile(d / "ParametersConst.txt", ParametersConst(-2, 5, 6, 1, 2)); }, 2,
     "ParametersConst.txt"},
    {"OneNodeAlongTheAxis",
     [](const fs::path& d) { WriteFile(d / "ParametersConst.txt", ParametersConst(2, 1, 6, 1, 2)); }, 2,
     "ParametersConst.txt"},
    {"NoVariants", [](const fs::path& d) { WriteFile(d / "ParametersConst.txt", ParametersConst(2, 5, 6, 1, 0)); },
     2, "ParametersConst.txt"},
    {"ZeroOutputInterval",
     [](const fs::path& d) { WriteFile(d / "ParametersConst.txt", ParametersConst(2, 5, 6, 0, 2)); }, 2,
     "ParametersConst.txt"},
    {"EmptyProcessTable", [](const fs::path& d) { EditFile(d / "var1_input.txt", "2 NTab", "0 NTab"); }, 2,
     "var1_input.txt"},
    // Two files of the run with one name: refused before any is written.
    {"SolverLogNamedLikeTheInput",
     [](const fs::path& d) { EditFile(d / "ParametersConst.txt", "'var1_solver.txt'", "'var1_input.txt'"); }, 2,
     "ParametersConst.txt, lines 9 and 10: the input file of variant 1 'var1_input.txt' and the solver log of "
     "variant 1 'var1_input.txt' are the same file"},
    {"OutputNamedLikeTheCaseFile",
     [](const fs::path& d) { EditFile(d / "ParametersConst.txt", "'var2_sensor2.txt'", "'ParametersConst.txt'"); },
     2,
     "ParametersConst.txt, line 19: the sensor-2 file of variant 2 'ParametersConst.txt' and the case file "
     "ParametersConst.txt are the same file"},
    {"TwoVariantsOneMonitorFile",
     [](const fs::path& d) { EditFile(d / "ParametersConst.txt", "'var2_monitor.txt'", "'var1_monitor.txt'"); },
     2,
     "ParametersConst.txt, lines 11 and 17: the monitor file of variant 1 'var1_monitor.txt' and the monitor "
     "file of variant 2 'var1_monitor.txt' are the same file"},
    {"OutputNamedLikeTheRunSummary",
     [](const fs::path& d) { EditFile(d / "ParametersConst.txt", "'var1_sensor1.txt'", "'./CommmonInf.txt'"); },
     2,
     "ParametersConst.txt, line 12: the sensor-1 file of variant 1 './CommmonInf.txt' and the run summary "
     "CommmonInf.txt are the same file"},
    // Constants for which the flow stress or recrystallisation law is undefined.
    {"AvramiConstantOfWrongSign", [](const fs::path& d) { EditFile(d / "var1_input.txt", "\n-0.693\n", "\n0.693\n"); },
     2, "var1_input.txt, line 47: RxK, the Avrami constant, must be below 0"},
    {"AvramiConstantZero", [](const fs::path& d) { EditFile(d / "var2_input.txt", "\n-0.693\n", "\n0\n"); }, 2,
     "var2_input.txt, line 47: RxK, the Avrami constant, must be below 0"},
    {"AvramiExponentZero",
     [](const fs::path& d) { EditFile(d / "var1_input.txt", "\n-0.693\n1.5\n", "\n-0.693\n0.0\n"); }, 2,
     "var1_input.txt, line 48: RxN, the Avrami exponent, must not be 0"},
    {"FlowStressConstantZero", [](const fs::path& d) { EditFile(d / "var1_input.txt", "\n250.0\n", "\n0.0\n"); }, 2,
     "var1_input.txt, line 19: HS(1), the Hensel-Spittel constant A, must be above 0"},
    // Geometry whose elements would be inside out or flat, processes without a time step.
    {"NegativeLength", [](const fs::path& d) { EditFile(d / "var1_input.txt", "20.0 Length", "-20.0 Length"); }, 2,
     "var1_input.txt, line 5: Length, the tube length, must be above 0"},
    {"InnerRadiusAboveOuter", [](const fs::path& d) { EditFile(d / "var2_input.txt", "8.0 Rin", "12.0 Rin"); }, 2,
     "var2_input.txt, line 4: Rout, the outer radius, must be above Rin"},
    {"NoRotation",
     [](const fs::path& d) {
         // Both table rows are replaced in one string, so the fourth column of each becomes 0
         // together; the pattern relies on the two rows being adjacent as VariantFile writes them.
         EditFile(d / "var1_input.txt", "0.0 0.5 0.2 60 300\n0.35 0.5 0.2 60 300\n",
                  "0.0 0.5 0.2 0 300\n0.35 0.5 0.2 0 300\n");
     },
     2, "var1_input.txt, lines 8 to 9: the process table has no rotation speed above 0"},
    {"NegativeEndTime", [](const fs::path& d) { EditFile(d / "var2_input.txt", "\n0.35 0.5", "\n-0.35 0.5"); }, 2,
     "var2_input.txt, line 9: the process is shorter than one time step"},
    // Input that a terminal or the memory must be kept from.
    {"EndlessLineAsInput",
     [](const fs::path& d) { EditFile(d / "ParametersConst.txt", "'var1_input.txt'", "'/dev/zero'"); }, 2,
     "/dev/zero, line 1: the line is longer than 1048576 characters"},
    {"ControlCharactersInAName",
     [](const fs::path& d) { EditFile(d / "ParametersConst.txt", "'var2_input.txt'", "'var2\x1b[31m.txt'"); }, 2,
     "ParametersConst.txt, line 15: the name 'var2\\x1b[31m.txt' holds a control character (\\x1b)"},
    // Messages that say what is wrong, briefly.
    {"MegabyteLongBadNumber",
     [](const fs::path& d) { EditFile(d / "var1_input.txt", "10.0 Rout", std::string(1000000, '9') + "x Rout"); },
     2, "var1_input.txt, line 4: \"999999999999999999999999999999999999999999999999999999999999...\" is not a number"},
    // Cases the program runs to their end.
    {"CarriageReturnLineEnds",
     [](const fs::path& d) {
         // Every LF becomes a lone CR, not CRLF, so the reader must accept CR alone as a line end
         // in all three files.
         for (const char* name : {"ParametersConst.txt", "var1_input.txt", "var2_input.txt"}) {
             std::string text = ReadBytes(d / name);
             for (char& c : text)
                 if (c == '\n') c = '\r';
             // The file is rewritten with the same length; only the line-end bytes differ.
             WriteFile(d / name, text);
         }
     },
     0, ""},
    {"OneRowProcessTable",
     [](const fs::path& d) {
         // Drops the first row and sets the row count to 1, leaving the 0.35 row as the only one.
         EditFile(d / "var1_input.txt", "2 NTab\n0.0 0.5 0.2 60 300\n", "1 NTab\n");
         // Trailing text after the five values must be taken as a remark, not as a sixth value.
         EditFile(d / "var1_input.txt", "0.35 0.5 0.2 60 300", "0.35 0.5 0.2 60 300 (the only row)");
     },
     0, ""},
    {"SolidBar", [](const fs::path& d) { EditFile(d / "var1_input.txt", "8.0 Rin", "0.0 Rin"); }, 0, ""},
    {"HistoriesDroppedIntoDevNull",
     [](const fs::path& d) {
         // All four history files of both variants point at one name; this must not trip the check
         // that refuses two outputs sharing a file.
         for (const char* name : {"'var1_sensor1.txt'", "'var1_sensor2.txt'", "'var2_sensor1.txt'", "'var2_sensor2.txt'"})
             EditFile(d / "ParametersConst.txt", name, "'/dev/null'");
     },
     0, ""},
    {"ProcessTableOutOfTimeOrder",
     [](const fs::path& d) {
         // Row times run 0, 0.5, 0.35, so the table is not in ascending time order, and the run is
         // still expected to succeed.
         EditFile(d / "var1_input.txt", "2 NTab\n0.0 0.5 0.2 60 300\n0.35 0.5 0.2 60 300\n",
                  "3 NTab\n0.0 0.5 0.2 60 300\n0.5 0.6 0.2 60 300\n0.35 0.5 0.2 60 300\n");
     },
     0, ""},
    // Values read otherwise than meant: refused with the line as it was read.
    {"DecimalCommaForEta", [](const fs::path& d) { EditFile(d / "var1_input.txt", "0.35 Eta", "0,35 Eta"); }, 2,
     "var1_input.txt, line 15: \"0,35 Eta\" is read as Eta = 0 followed by the remark \"35 Eta\""},
    {"DecimalCommasForAlphaAndTAmb",
     [](const fs::path& d) { EditFile(d / "var2_input.txt", "20.0 20.0 Alpha", "20,0 20,0 Alpha"); }, 2,
     "var2_input.txt, line 14: \"20,0 20,0 Alpha TAmb\" is read as Alpha = 20, TAmb = 0 followed by the remark "
     "\"20,0 Alpha TAmb\""},
    {"DecimalCommaInARowOverTwoLines",
     [](const fs::path& d) { EditFile(d / "var1_input.txt", "0.0 0.5 0.2 60 300", "0.0   1.00  0,20\n30.0  700.0"); },
     2,
     "var1_input.txt, line 8: \"0.0   1.00  0,20\" and line 9, \"30.0  700.0\", are read as TabTime(1) = 0.0, "
     "TabVtop(1) = 1.00, TabVdown(1) = 0, TabRpm(1) = 20, TabPower(1) = 30.0 followed by the remark \"700.0\": a "
     "comma separates values, so a decimal comma splits a number in two; write a decimal point (0.20 for 0,20)"},
    {"EmptyInnerRadius", [](const fs::path& d) { EditFile(d / "var1_input.txt", "8.0 Rin", ",8.0 Rin"); }, 2,
     "var1_input.txt, line 3: \",8.0 Rin\" leaves Rin without a value"},
    {"NulInAName",
     [](const fs::path& d) {
         // The explicit length 9 keeps the NUL byte in the string; built from the literal alone,
         // the string would stop at the NUL and hold only the quote and the d.
         EditFile(d / "ParametersConst.txt", "'var2_solver.txt'", std::string("'d\0e.txt'", 9));
     },
     2, "ParametersConst.txt, line 16: the name 'd\\x00e.txt' holds a NUL byte"},
    {"CommaSeparatedValuesAsStored",
     [](const fs::path& d) {
         // Commas with and without following blanks are both accepted as separators in a variant
         // file.
         for (const char* name : {"var1_input.txt", "var2_input.txt"}) {
             EditFile(d / name, "20.0 20.0 Alpha", "20.0,20.0 Alpha");
             EditFile(d / name, "0.0 0.5 0.2 60 300", "0.0,0.5,0.2,60,300");
             EditFile(d / name, "0.35 0.5 0.2 60 300", "0.35, 0.5, 0.2, 60, 300");
             // Comma directly after a number with a decimal point, before a negative value.
             EditFile(d / name, "2700.0 -0.2", "2700.0, -0.2");
         }
     },
     0, ""},
    {"CommasBesideDecimalsAndARemarkOfNumbers",
     [](const fs::path& d) {
         // The remark after the two values starts with a number, 20, which must not be taken as a
         // third value.
         EditFile(d / "var1_input.txt", "20.0 20.0 Alpha TAmb", "20.0,20.0   20 C ambient");
         // Here 0,0.5 is a comma separating 0 from 0.5, not a decimal comma, because the row then
         // holds exactly five values.
         EditFile(d / "var1_input.txt", "0.0 0.5 0.2 60 300", "0,0.5,0.2,60,300   0 s: start");
     },
     0, ""},
    // A blank line where a value belongs: refused at that line, never read
    // past so that the later values move up a line.
    {"BlankSolverLogLine", [](const fs::path& d) { EditFile(d / "ParametersConst.txt", "'var2_solver.txt'", ""); },
     2, "ParametersConst.txt, line 16: the line is blank where FileSolver(2) belongs; every value is required"},
    {"BlankEtaLine", [](const fs::path& d) { EditFile(d / "var2_input.txt", "0.35 Eta", ""); }, 2,
     "var2_input.txt, line 15: the line is blank where Eta belongs; every value is required"},
    {"ByteOrderMarks",
     [](const fs::path& d) {
         // Each file is prefixed with the UTF-8 byte-order mark, which the reader must skip at the
         // start of a file.
         for (const char* name : {"ParametersConst.txt", "var1_input.txt", "var2_input.txt"})
             WriteFile(d / name, "\xef\xbb\xbf" + ReadBytes(d / name));
     },
     0, ""},
};

// A row shows as its name in the test list, not as a dump of its bytes.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadInput : public ::testing::TestWithParam<BadCase> {};

// A folder per case, named after the row, so cases that run one after another never see each
// other's files.
TEST_P(BadInput, EndsClearlyOrRunsToASensibleEnd)
{
    const BadCase& c = GetParam();
    const fs::path dir = FreshDir(std::string("bad_") + c.name);
    WriteGoodCase(dir);
    // Runs after the good case is written, so each row changes only what it names.
    c.prepare(dir);
    const RunResult r = RunProgram(dir, {}, 120);
    // Standard error is attached to every failure message, so a wrong status shows what the
    // program printed.
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status != 0) {
        EXPECT_NE(r.err.find(c.mention), std::string::npos) << r.err;
        // An uncaught C++ exception makes the runtime print a message containing "terminate"; its
        // absence separates a deliberate refusal from a crash that also exits non-zero.
        EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err;
    } else {
        // Any text on standard error, even a warning, fails a case that must run cleanly.
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(AnyResultHoldsNaN(dir));
        // The result table is written at the end of a run, so its presence shows the run got that
        // far.
        EXPECT_TRUE(fs::exists(dir / "opti.txt"));
    }
    // EXPECT failures do not stop the test, so the folder is removed whether the case passed or
    // not.
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadInput, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BadCase>& info) { return info.param.name; });

// Every file of the folder and its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& dir)
{
    // A std::map orders entries by name, so two snapshots compare equal regardless of the order in
    // which the directory is listed.
    std::map<std::string, std::string> all;
    for (const auto& entry : fs::directory_iterator(dir))
        all[entry.path().filename().string()] = ReadBytes(entry.path());
    return all;
}

// Runs the program in dir: it must end with exit status 2 and exactly
// `message` on standard error, and leave every file of the folder as it was.
void ExpectRefusalThatChangesNoFile(const fs::path& dir, const std::string& message)
{
    const auto before = Snapshot(dir);
    // The earlier run's harness files were removed before the snapshot, so the snapshot holds only
    // the case's own files.
    const RunResult r = RunProgram(dir, {}, 120);
    EXPECT_EQ(r.status, 2);
    // Standard error must hold exactly this one message with a CRLF ending, and nothing else.
    EXPECT_EQ(r.err, message + "\r\n");
    // The run just made writes these two again; they are dropped so that they do not count as a
    // changed file.
    fs::remove(dir / "stdout.txt");
    fs::remove(dir / "stderr.txt");
    EXPECT_EQ(Snapshot(dir), before);
}

// A byte-order mark that an editor left in front of a quoted name inside the
// file: the name is refused as written, and the rerun changes no file of the
// earlier run, the real solver log included.
TEST(BadInputRerun, NameBehindAByteOrderMarkChangesNoFile)
{
    // A first, good run leaves real result files and solver logs in the folder, which the refused
    // rerun must not touch.
    const fs::path dir = FreshDir("bad_rerun_bom_name");
    WriteGoodCase(dir);
    ASSERT_EQ(RunProgram(dir, {}, 120).status, 0);
    // Removed so the snapshot taken in ExpectRefusalThatChangesNoFile holds none of the harness
    // files.
    fs::remove(dir / "stdout.txt");
    fs::remove(dir / "stderr.txt");
    ASSERT_TRUE(fs::exists(dir / "var1_solver.txt"));
    // The mark is put in front of the quote inside the line, not at the start of the file, so the
    // leading-mark handling of the ByteOrderMarks case does not apply and the name itself is
    // refused.
    EditFile(dir / "ParametersConst.txt", "'var1_solver.txt'", "\xef\xbb\xbf'var1_solver.txt'");
    // The three mark bytes and the quotes around the name appear escaped in the message, as
    // written.
    ExpectRefusalThatChangesNoFile(dir, "ParametersConst.txt, line 10: the name '\\xef\\xbb\\xbf'var1_solver.txt'' holds "
                                        "a byte-order mark (\\xef\\xbb\\xbf), which an editor does not show "
                                        "(FileSolver(1))");
    fs::remove_all(dir);
}

// The example's first table row written over two lines with a decimal comma
// is refused at once, before any file.
TEST(BadInputRerun, ExampleRowOverTwoLinesWithADecimalComma)
{
    // Starts from the shipped example instead of the generated good case, so the check covers the
    // exact row a user would edit.
    const fs::path dir = FreshDir("bad_example_row");
    for (const char* name : {"ParametersConst.txt", "var1_input.txt", "var2_input.txt"})
        fs::copy_file(fs::path(TUBE_SOURCE_DIR) / "examples/tube" / name, dir / name);
    // Must match the example file byte for byte; the blanks and the remark are part of the
    // pattern.
    const std::string row =
        "0.0   1.00  0.20  30.0  700.0    t = 0: the top end draws at 1 mm/s, the bottom end feeds at 0.2 mm/s";
    // Guards the edit below: Replace leaves text unchanged when the row is absent, which would
    // otherwise let the run succeed and fail the test for the wrong reason.
    ASSERT_NE(ReadBytes(dir / "var1_input.txt").find(row), std::string::npos);
    // The row is split after 0,20, so the first line holds four values and the second the rest,
    // and the comma splits 0,20 into 0 and 20.
    EditFile(dir / "var1_input.txt", row, "0.0   1.00  0,20\n30.0  700.0");
    ExpectRefusalThatChangesNoFile(
        dir, "var1_input.txt, line 8: \"0.0   1.00  0,20\" and line 9, \"30.0  700.0\", are read as TabTime(1) = 0.0, "
             "TabVtop(1) = 1.00, TabVdown(1) = 0, TabRpm(1) = 20, TabPower(1) = 30.0 followed by the remark "
             "\"700.0\": a comma separates values, so a decimal comma splits a number in two; write a decimal point "
             "(0.20 for 0,20)");
    // Only reached when the assertions above have not stopped the test; a failed ASSERT leaves the
    // folder behind.
    fs::remove_all(dir);
}

}  // namespace
