// Reading "ParametersConst.txt" and the variant input files: the fields as
// laid out line by line, the derived time step, step count and
// recrystallisation thresholds, the second reading, and the refusals.
#include <gmock/gmock.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "driver/input.h"
#include "driver/listread.h"
#include "driver/run_case.h"
#include "output/textrec.h"

namespace {

namespace fs = std::filesystem;

// Expected names go through the same Fixed(…, ListTextLength) as the names the reader stores, so
// an expected name and a stored one compare in the same fixed width.
std::string Text60(const std::string& s) { return Fixed(s, ListTextLength); }

// A variant input file around the given table lines; every other value is
// distinct so that a shifted line shows.
std::string VariantFile(const std::string& ntab, const std::string& rows)
{
    return "test tube, aluminium\n"
           "-- geometry\n"
           "8.5      Rin, mm\n"
           "10.25    Rout, mm\n"
           "120.0    Length, mm\n"
           "-- process table: time, Vtop, Vdown, rpm, power\n" +
           ntab + "   NTab\n" + rows +
           "-- heat spot\n"
           "-- diameter, axial position\n"
           "3.0      SpotDiameter\n"
           "60.5     SpotY0\n"
           "15.5, 21.0   Alpha, TAmb\n"
           "0.35     Eta\n"
           "-- Hensel-Spittel\n--\n--\n"
           "150.5\n0.00211\n-0.1\n0.12\n-0.0005\n0.0\n-1.25\n2.0\n0.0003\n1.5D-2\n"
           "-- ductility\n--\n--\n"
           "1.5\n2.5\n0.003\n-0.05\n"
           "-- thermal\n--\n--\n"
           "2700.0 -0.2\n"
           "900.0, 0.45\n"
           "200.0 0.02\n"
           "-- recrystallisation\n--\n"
           "3.0E-14\n-2.0\n150000.0\n-0.693\n1.5\n";
}

// Rows of the fastest top velocity 4.0 in rows 2 and 4 (row 2 written over
// two lines); row 4 decides the thresholds.
const std::string FourRows =
    "0.0   1.0  0.5  30  500\n"
    "4.0   4.0  1.0\n"
    "      60   800\n"
    "8.0   2.0  0.0  45  900\n"
    "10.0  4.0  2.0  20  600\n";

// One file the reading must refuse: a label for SCOPED_TRACE, the file's text, and a part of the
// message that the dying reader writes.
struct Refusal {
    const char* what;
    std::string text;  // "" for no file at all
    std::string message;
};

// Every test works in a folder of its own, which SetUp makes the working folder, so the relative
// names the reader opens and the tests write land there.
class InputTest : public testing::Test {
protected:
    // gtest constructs one fixture object per test, so each test gets a new scratch folder from
    // FreshDir.
    fs::path dir = runcase::FreshDir("input");
    // Taken when the fixture is constructed, before SetUp moves into dir, so TearDown can return
    // to it.
    fs::path home = fs::current_path();

    void SetUp() override
    {
        // The reader opens "ParametersConst.txt" and the variant files by relative name, so the
        // working folder must be dir before any of them is written or read.
        fs::current_path(dir);
        // The case parameters are process-wide variables that keep their values between the tests
        // of one process; they are zeroed so that no test reads what an earlier one left.
        nx = ny = nz = nOut = nVar = 0;
        KritGs0 = 0;
        FileNameConst.clear();
        // Every name list is emptied like the counts, so a test that checks a list's entries sees
        // only what its own reading put there.
        for (Array1<std::string>* list : {&FileDataVar, &FileSolver, &FileMonitor, &FileSensor1, &FileSensor2})
            list->clear();
        // Emptied as well, so the check of Vars.size() after ReadParametersConst counts only the
        // variants of that reading.
        Vars.clear();
    }
    void TearDown() override
    {
        // Back to the starting folder before dir is removed, so the process does not go on with a
        // removed folder as its working folder.
        fs::current_path(home);
        fs::remove_all(dir);
    }

    // The case parameters of a variant read on its own, as a new case whose
    // files are read afresh.
    static void CaseParameters(int nzCase, const std::string& file)
    {
        // The reader keeps the text of each variant file after its first reading
        // (LaterReadingsParseTheTextOfTheFirst shows it); without forgetting, a case would parse
        // the text an earlier case left under the same name.
        ForgetVariantTexts();
        // nx 3 and ny 5 come back as v.Nx2d and v.Ny2d; nzCase becomes v.Nz and, with the largest
        // rotation speed, sets the time step.
        nx = 3;
        ny = 5;
        nz = nzCase;
        // Reappears after the reading as the variant's KritGs.
        KritGs0 = 0.02;
        nVar = 1;
        // The case file's name as ReadParametersConst would leave it, since the messages about a
        // variant's names refer to it.
        FileNameConst = Text60("ParametersConst.txt");
        // One variant whose input file is `file`; an empty `file` gives the blank name that the
        // reading refuses.
        FileDataVar = Array1<std::string>(1, Text60(file));
    }

    // Each case's text as the input file "case.txt" of a variant, whose
    // reading ends the run with the case's message.
    static void ExpectVariantRefusals(const std::vector<Refusal>& cases)
    {
        // Each case runs in a death-test child, so a reading that ends the process with status 2
        // ends only the child.
        for (const Refusal& c : cases) {
            SCOPED_TRACE(c.what);
            // A new case for every refusal, 36 layers, so the cached text of the previous case is
            // not parsed again.
            CaseParameters(36, "case.txt");
            // The previous case's file goes first; an empty text then leaves no file at all, which
            // is the "no file" case.
            fs::remove("case.txt");
            if (!c.text.empty())
                runcase::WriteFile("case.txt", c.text);
            Var v;
            // The child's status must be 2 and its standard error must hold the case's message.
            EXPECT_EXIT(ReadDataVar(1, v), testing::ExitedWithCode(2), testing::HasSubstr(c.message));
        }
    }

    // Returns what the reading wrote on standard output, so a test can check the " ReadDataVar >>
    // finish" line; the capture also keeps that line out of the test's own output.
    static std::string ReadVariant(Var& v)
    {
        testing::internal::CaptureStdout();
        ReadDataVar(1, v);
        return testing::internal::GetCapturedStdout();
    }
};

// ---- "ParametersConst.txt" ----------------------------------------------

TEST_F(InputTest, ParametersConstGivesCaseParametersNamesAndFreshVariants)
{
    runcase::WriteFile("ParametersConst.txt",
                       "5  nx, nodes across the wall\n"
                       "41 ny\n"
                       "36 nz\n"
                       "-- output\n"
                       "-10   nOut, every 10th step\n"
                       "0.02  KritGs0\n"
                       "-- variants\n"
                       "2     nVar\n"
                       "'case one.txt'   input\n"
                       "solver1.txt remark\n"
                       "\"mon,1.txt\"\n"
                       "out/sensor1.txt\n"
                       "c:\\s2.txt\n"
                       "------\n"
                       "case2.txt\ns.txt\nm.txt\na.txt\nb.txt\n"
                       "------\n"
                       "lines after the last variant are not read: abc, 'x\n");
    ReadParametersConst();

    EXPECT_EQ(FileNameConst, Text60("ParametersConst.txt"));
    EXPECT_EQ(nx, 5);
    EXPECT_EQ(ny, 41);
    EXPECT_EQ(nz, 36);
    // The minus sign is kept as written; CheckRefusesResultFilesThatWouldShareAName shows a
    // negative nOut taken by its magnitude.
    EXPECT_EQ(nOut, -10);
    EXPECT_EQ(KritGs0, 0.02);
    EXPECT_EQ(nVar, 2);
    const std::vector<std::vector<std::string>> names = {
        {"case one.txt", "solver1.txt", "mon,1.txt", "out", "c:\\s2.txt"},
        {"case2.txt", "s.txt", "m.txt", "a.txt", "b.txt"}};
    for (int v = 1; v <= 2; ++v) {
        const std::vector<std::string>& n = names[v - 1];
        EXPECT_EQ(FileDataVar(v), Text60(n[0]));
        EXPECT_EQ(FileSolver(v), Text60(n[1]));
        EXPECT_EQ(FileMonitor(v), Text60(n[2]));
        EXPECT_EQ(FileSensor1(v), Text60(n[3]));
        EXPECT_EQ(FileSensor2(v), Text60(n[4]));
    }
    // The reading makes one record per variant, each still empty: no table, no nodes, and KritGs
    // not yet taken from KritGs0.
    ASSERT_EQ(Vars.size(), 2);
    for (int v = 1; v <= 2; ++v) {
        EXPECT_EQ(Vars(v).NTab, 0);
        EXPECT_EQ(Vars(v).Vtop, 0.0);
        EXPECT_EQ(Vars(v).KritGs, 0.0);
        EXPECT_TRUE(Vars(v).TabTime.empty());
        EXPECT_TRUE(Vars(v).Node.empty());
    }
}

TEST_F(InputTest, ParametersConstMayEndAfterTheLastName)
{
    // Both grids at the edge of what a 4-byte flow system holds are taken.
    runcase::WriteFile("ParametersConst.txt",
                       "2\n2\n165191049\n--\n1\n0.02\n--\n1\nv.txt\ns.txt\nm.txt\na.txt\nb.txt");
    ReadParametersConst();
    // With nx = ny = 2, 3*nx*ny*nz + nz*(nx-1)*(ny-1) is 13*nz: 13 * 165191049 = 2147483637,
    // within 2147483647; one layer more gives 2147483650, which the next test refuses. The file
    // has no newline after "b.txt" and no closing separator.
    EXPECT_EQ(nz, 165191049);
    EXPECT_EQ(FileSensor2(1), Text60("b.txt"));
    EXPECT_EQ(Vars.size(), 1);
}

std::string Params(const std::string& nxC, const std::string& nyC, const std::string& nzC,
                   const std::string& nOutC, const std::string& nVarC, int variantsWritten = 1)
{
    std::string s = nxC + "\n" + nyC + "\n" + nzC + "\n--\n" + nOutC + "\n0.02\n--\n" + nVarC + "\n";
    // variantsWritten is independent of nVarC, so a case can announce more variants than the file
    // holds.
    for (int v = 1; v <= variantsWritten; ++v)
        s += "v.txt\ns.txt\nm.txt\na.txt\nb.txt\n--\n";
    return s;
}

TEST_F(InputTest, ParametersConstRefusesWhatTheRunCannotUse)
{
    const std::string grid = " (nx = ";
    const std::vector<Refusal> cases = {
        {"no file", "", "ParametersConst.txt: the file cannot be opened for reading (No such file or directory)"},
        {"letters for nz", Params("5", "41", "abc", "1", "1"),
         "ParametersConst.txt, line 3: \"abc\" is not an integer (nz)"},
        {"fraction for nOut", Params("5", "41", "36", "2.5", "1"),
         "ParametersConst.txt, line 5: \"2.5\" is not an integer (nOut)"},
        {"no variant", Params("5", "41", "36", "1", "0"),
         "ParametersConst.txt: nVar must be at least 1 (nVar = 0)"},
        {"negative variant count", Params("5", "41", "36", "1", "-3"),
         "ParametersConst.txt: nVar must be at least 1 (nVar = -3)"},
        {"output interval 0", Params("5", "41", "36", "0", "1"),
         "ParametersConst.txt: nOut must not be 0, it is the result-file interval in steps"},
        {"one node across the wall", Params("1", "41", "36", "1", "1"),
         "ParametersConst.txt: nx must be at least 2, the wall needs one element (nx = 1, ny = 41, nz = 36)"},
        {"one node along the axis", Params("5", "1", "36", "1", "1"),
         "ParametersConst.txt: ny must be at least 2, the axis needs one element (nx = 5, ny = 1, nz = 36)"},
        {"ring of two layers", Params("5", "41", "2", "1", "1"),
         "ParametersConst.txt: nz must be at least 3 for a closed ring of elements (nx = 5, ny = 41, nz = 2)"},
        {"flow system just too large", Params("2", "2", "165191050", "1", "1"),
         "ParametersConst.txt: the grid is too large, 3*nx*ny*nz + nz*(nx-1)*(ny-1) exceeds 2147483647"
         " (nx = 2, ny = 2, nz = 165191050)"},
        {"grid beyond 64-bit products", Params("2000000000", "2000000000", "2000000000", "1", "1"),
         "ParametersConst.txt: the grid is too large, 3*nx*ny*nz + nz*(nx-1)*(ny-1) exceeds 2147483647"
         " (nx = 2000000000, ny = 2000000000, nz = 2000000000)"},
        {"fewer variants than nVar", Params("5", "41", "36", "1", "2"),
         "ParametersConst.txt: the file ends after line 14, before FileDataVar(2) is read"},
        {"huge nVar, short file", Params("5", "41", "36", "1", "2000000000"),
         "ParametersConst.txt: the file ends after line 14, before FileDataVar(2) is read"},
        {"unterminated name", "5\n41\n36\n--\n1\n0.02\n--\n1\n'v.txt\n",
         "ParametersConst.txt, line 9: the text 'v.txt has no closing apostrophe (FileDataVar(1))"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case's file goes, so the "no file" case really has none.
        fs::remove("ParametersConst.txt");
        if (!c.text.empty())
            runcase::WriteFile("ParametersConst.txt", c.text);
        // Each message must end in CR LF, as every message of the reader does in these tests.
        EXPECT_EXIT(ReadParametersConst(), testing::ExitedWithCode(2),
                    testing::HasSubstr(c.message + "\r\n"));
    }
}

// Two variants with distinct names, one row of five names each, lines 9..13
// and 15..19; a case changes single names.
using VariantNames = std::vector<std::vector<std::string>>;
// Every name is unique, so a case that changes one name tests just that name.
const VariantNames DistinctNames = {{"in1.txt", "s1.txt", "m1.txt", "a1.txt", "b1.txt"},
                                    {"in2.txt", "s2.txt", "m2.txt", "a2.txt", "b2.txt"}};

std::string ParamsWithNames(const VariantNames& names)
{
    std::string s = "3\n5\n8\n--\n1\n0.02\n--\n" + std::to_string(names.size()) + "\n";
    for (const std::vector<std::string>& v : names) {
        for (const std::string& n : v)
            s += n + "   remark\n";
        s += "--\n";
    }
    return s;
}

// k counts from 0 in the order input file, solver log, monitor file, sensor-1 file, sensor-2 file;
// n is taken by value, so calls nest, each changing one name of its own copy.
VariantNames With(VariantNames n, int variant, int k, const std::string& name)
{
    n[variant - 1][k] = name;
    return n;
}

// The short form starts from DistinctNames.
VariantNames With(int variant, int k, const std::string& name) { return With(DistinctNames, variant, k, name); }

// prepare runs after the working folder is emptied and before "ParametersConst.txt" is written, so
// the links and files it makes are what the reader finds.
struct Clash {
    const char* what;
    VariantNames names;
    std::function<void()> prepare;  // files, folders and links of the working folder
    std::string message;
};

// The working folder holding only what the case prepares and its
// "ParametersConst.txt".
void WriteCase(const Clash& c)
{
    // Every entry of the earlier case goes, links and folders included, so no link of one case
    // leads a name of the next elsewhere.
    for (const fs::directory_entry& e : fs::directory_iterator(fs::current_path()))
        fs::remove_all(e.path());
    if (c.prepare)
        c.prepare();
    runcase::WriteFile("ParametersConst.txt", ParamsWithNames(c.names));
}

TEST_F(InputTest, ParametersConstRefusesNamesThatLeadToOneFile)
{
    // Pieces of the messages: an input on the same file as an output gives "the run would
    // overwrite the input", two outputs give "one would overwrite the other".
    const std::string same = " are the same file; ";
    const std::string overwrite = "one would overwrite the other";
    const std::string input = "the run would overwrite the input";
    // 60 characters, the length names are cut to, so longName + "1" and longName + "2" become the
    // same name.
    const std::string longName(60, 'L');
    const std::vector<Clash> cases = {
        {"solver log named like the variant's input", With(1, 1, "in1.txt"), {},
         "ParametersConst.txt, lines 9 and 10: the input file of variant 1 'in1.txt' and the solver log "
         "of variant 1 'in1.txt'" + same + input},
        {"one monitor file for two variants", With(2, 2, "m1.txt"), {},
         "ParametersConst.txt, lines 11 and 17: the monitor file of variant 1 'm1.txt' and the monitor "
         "file of variant 2 'm1.txt'" + same + overwrite},
        {"output named like another variant's input", With(2, 4, "in1.txt"), {},
         "ParametersConst.txt, lines 9 and 19: the input file of variant 1 'in1.txt' and the sensor-2 "
         "file of variant 2 'in1.txt'" + same + input},
        {"output named like the case file", With(1, 3, "ParametersConst.txt"), {},
         "ParametersConst.txt, line 12: the sensor-1 file of variant 1 'ParametersConst.txt' and the "
         "case file ParametersConst.txt" + same + input},
        {"output named like the run summary", With(2, 3, "CommmonInf.txt"), {},
         "ParametersConst.txt, line 18: the sensor-1 file of variant 2 'CommmonInf.txt' and the run "
         "summary CommmonInf.txt" + same + overwrite},
        {"input named like the result table", With(1, 0, "opti.txt"), {},
         "ParametersConst.txt, line 9: the input file of variant 1 'opti.txt' has the name of the result "
         "table opti.txt, which the run writes itself"},
        {"input named like the result table being written", With(2, 0, "opti.txt.part"), {},
         "ParametersConst.txt, line 15: the input file of variant 2 'opti.txt.part' has the temporary name of "
         "the result table opti.txt (its name followed by .part), which the run writes itself"},
        {"monitor file named like the result table being written", With(1, 2, "'./opti.txt.part'"), {},
         "ParametersConst.txt, line 11: the monitor file of variant 1 './opti.txt.part' has the temporary "
         "name of the result table opti.txt (its name followed by .part), which the run writes itself"},
        {"link to a result file being written", With(1, 3, "tmp"),
         [] { fs::create_symlink("Var_1_Quenvart_3.vtu.part", "tmp"); },
         "ParametersConst.txt, line 12: the sensor-1 file of variant 1 'tmp' has the temporary name of a "
         "result file Var_<variant>_Quenvart_<step>.vtu (its name followed by .part), which the run writes "
         "itself"},
        {"same name after ./", With(2, 2, "'./m1.txt'"), {},
         "ParametersConst.txt, lines 11 and 17: the monitor file of variant 1 'm1.txt' and the monitor "
         "file of variant 2 './m1.txt'" + same + overwrite},
        {"same name through a folder and ..", With(2, 3, "'sub/../a1.txt'"),
         [] { fs::create_directory("sub"); },
         "ParametersConst.txt, lines 12 and 18: the sensor-1 file of variant 1 'a1.txt' and the sensor-1 "
         "file of variant 2 'sub/../a1.txt'" + same + overwrite},
        {"trailing blanks inside quotes are dropped", With(2, 2, "'m1.txt    '"), {},
         "ParametersConst.txt, lines 11 and 17: the monitor file of variant 1 'm1.txt' and the monitor "
         "file of variant 2 'm1.txt'" + same + overwrite},
        {"names alike in their first 60 characters",
         {{"in1.txt", longName + "1", "m1.txt", "a1.txt", "b1.txt"}, {"in2.txt", longName + "2", "m2.txt", "a2.txt", "b2.txt"}},
         {},
         "ParametersConst.txt, lines 10 and 16: the solver log of variant 1 '" + longName +
             "' and the solver log of variant 2 '" + longName + "'" + same + overwrite},
        {"symbolic link to the input", With(1, 2, "link.txt"),
         [] {
             // The input must exist for a link to lead to it through the file system.
             runcase::WriteFile("in1.txt", "x\n");
             // link.txt, variant 1's monitor name, points at variant 1's input.
             fs::create_symlink("in1.txt", "link.txt");
         },
         "ParametersConst.txt, lines 9 and 11: the input file of variant 1 'in1.txt' and the monitor "
         "file of variant 1 'link.txt'" + same + input},
        {"hard link to the input", With(2, 4, "hard.txt"),
         [] {
             runcase::WriteFile("in2.txt", "x\n");
             // hard.txt and in2.txt are one file under two names that share no text, so only their
             // file identity shows them alike.
             fs::create_hard_link("in2.txt", "hard.txt");
         },
         "ParametersConst.txt, lines 15 and 19: the input file of variant 2 'in2.txt' and the sensor-2 "
         "file of variant 2 'hard.txt'" + same + input},
        {"new file through a link to the working folder", With(2, 2, "'here/m1.txt'"),
         [] { fs::create_directory_symlink(".", "here"); },
         "ParametersConst.txt, lines 11 and 17: the monitor file of variant 1 'm1.txt' and the monitor "
         "file of variant 2 'here/m1.txt'" + same + overwrite},
        {"link to the other variant's monitor file, not written yet", With(2, 2, "mlink"),
         [] { fs::create_symlink("m1.txt", "mlink"); },
         "ParametersConst.txt, lines 11 and 17: the monitor file of variant 1 'm1.txt' and the monitor "
         "file of variant 2 'mlink'" + same + overwrite},
        {"chain of links to a file not written yet, each taken from its own folder", With(2, 3, "chain"),
         [] {
             // The folder must exist before a link can be made inside it.
             fs::create_directory("sub");
             fs::create_symlink("sub/next", "chain");
             // A link's relative target is taken from the folder the link lies in: chain leads to
             // sub/next, which leads to sub/../a1.txt, that is a1.txt of the working folder,
             // variant 1's sensor-1 file.
             fs::create_symlink("../a1.txt", "sub/next");
         },
         "ParametersConst.txt, lines 12 and 18: the sensor-1 file of variant 1 'a1.txt' and the sensor-1 "
         "file of variant 2 'chain'" + same + overwrite},
        {"link by full path to the other variant's log, not written yet", With(1, 4, "full"),
         [this] { fs::create_symlink(dir / "s2.txt", "full"); },
         "ParametersConst.txt, lines 13 and 16: the sensor-2 file of variant 1 'full' and the solver log "
         "of variant 2 's2.txt'" + same + overwrite},
        {"bytes of a name that start no character shown escaped",
         With(With(DistinctNames, 1, 3, "'\xff[2Ja1.txt'"), 2, 3, "'\xff[2Ja1.txt'"), {},
         "ParametersConst.txt, lines 12 and 18: the sensor-1 file of variant 1 '\\xff[2Ja1.txt' and the "
         "sensor-1 file of variant 2 '\\xff[2Ja1.txt'" + same + overwrite},
        {"output named like a result file", With(1, 4, "Var_1_Quenvart_0.vtu"), {},
         "ParametersConst.txt, line 13: the sensor-2 file of variant 1 'Var_1_Quenvart_0.vtu' has the "
         "name of a result file Var_<variant>_Quenvart_<step>.vtu, which the run writes itself"},
        {"input named like a result file being written", With(2, 0, "'./Var_2_Quenvart_120.vtu.part'"), {},
         "ParametersConst.txt, line 15: the input file of variant 2 './Var_2_Quenvart_120.vtu.part' has "
         "the temporary name of a result file Var_<variant>_Quenvart_<step>.vtu (its name followed by "
         ".part), which the run writes itself"},
    };
    for (const Clash& c : cases) {
        SCOPED_TRACE(c.what);
        WriteCase(c);
        // Each message is the whole line, CR LF included, of the refusal.
        EXPECT_EXIT(ReadParametersConst(), testing::ExitedWithCode(2), testing::HasSubstr(c.message + "\r\n"));
    }
}

// Where standard output goes in a death-test child that reads the case.
enum class Console { Pipe, Terminal, File };

// A terminal's writing end, or -1 where the system offers none (the child
// then ends with status 3).
int OpenTerminal()
{
    // grantpt and unlockpt must both succeed on the master before its slave may be opened; the
    // slave, opened write-only and not as controlling terminal, is what standard output is put on.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        return -1;
    return ::open(::ptsname(master), O_WRONLY | O_NOCTTY);
}

// Reads "ParametersConst.txt" in a death-test child whose standard output is
// a pipe, as in a pipeline, a terminal, or the file `file`; ends the child
// with status 0 once the case is taken with every name.
void ReadCaseWithStandardOutput(Console console = Console::Pipe, const fs::path& file = {})
{
    // Both -1 at first, so a console whose opening fails ends the child with status 3 at the dup2
    // check.
    int fd[2] = {-1, -1};
    // Only the pipe's writing end becomes standard output; nothing reads the other end.
    if (console == Console::Pipe && ::pipe(fd) != 0)
        std::_Exit(3);
    if (console == Console::Terminal)
        fd[1] = OpenTerminal();
    // Truncated on opening; the path lies in the working folder, so a name that leads to it leads
    // to the standard output.
    if (console == Console::File)
        fd[1] = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // dup2 puts the chosen end on descriptor 1, the standard output that the reader compares the
    // names with.
    if (fd[1] < 0 || ::dup2(fd[1], 1) < 0)
        std::_Exit(3);
    ReadParametersConst();
    // A name cut short by the reader would make the case pass for the
    // wrong reason.
    for (const Array1<std::string>* list : {&FileDataVar, &FileSolver, &FileMonitor, &FileSensor1, &FileSensor2})
        for (const std::string& name : list->v)
            if (FileNameOf(name).empty())
                std::_Exit(4);
    // Status 0 only when the reading finished without a refusal and no stored name was empty.
    std::_Exit(0);
}

TEST_F(InputTest, ParametersConstLetsStreamsBeNamedAnyNumberOfTimes)
{
    // Each opening of a device, FIFO or socket writes into a stream of its
    // own: nothing is overwritten however often it is named.
    const std::vector<Clash> cases = {
        {"/dev/null for the sensor files of both variants",
         With(With(With(With(DistinctNames, 1, 3, "'/dev/null'"), 1, 4, "'/dev/null'"), 2, 3, "'/dev/null'"), 2, 4,
              "'/dev/null'"),
         {}, ""},
        {"/dev/stdout for both solver logs", With(With(DistinctNames, 1, 1, "'/dev/stdout'"), 2, 1, "'/dev/stdout'"), {},
         ""},
        {"a FIFO for both monitor files", With(2, 2, "m1.txt"), [] { ::mkfifo("m1.txt", 0644); }, ""},
        {"a link to /dev/null and /dev/null", With(2, 3, "'/dev/null'"),
         [] { fs::create_symlink("/dev/null", "a1.txt"); }, ""},
        {"an input and an output on /dev/null", With(With(DistinctNames, 1, 0, "'/dev/null'"), 2, 1, "'/dev/null'"), {},
         ""},
        {"two variants reading one input file", With(2, 0, "in1.txt"), [] { runcase::WriteFile("in1.txt", "x\n"); },
         ""},
        // A name that cannot be opened meets no other file; its opening says why.
        {"two names in one loop of links", DistinctNames,
         [] {
             // m1.txt and m2.txt, the two variants' monitor names, are links to each other, so
             // neither resolves to a file.
             fs::create_symlink("m2.txt", "m1.txt");
             fs::create_symlink("m1.txt", "m2.txt");
         },
         ""},
    };
    for (const Clash& c : cases) {
        SCOPED_TRACE(c.what);
        WriteCase(c);
        // Status 0 means the case was taken and every name came through non-empty; standard error
        // is not checked.
        EXPECT_EXIT(ReadCaseWithStandardOutput(), testing::ExitedWithCode(0), "");
    }
}

// Standard output is a file the run writes already when it is a regular
// file: a name that leads to it is refused like one that leads to any other
// output; a terminal or a pipe takes any number of writers.
TEST_F(InputTest, ParametersConstTakesTheConsoleFileAsWritten)
{
    // Two solver logs on /dev/stdout: taken when the console is a pipe or a terminal, refused when
    // it is a regular file.
    const VariantNames bothLogsOnTheConsole = With(With(DistinctNames, 1, 1, "'/dev/stdout'"), 2, 1, "'/dev/stdout'");
    const std::string clash = "ParametersConst.txt, line 10: the solver log of variant 1 '/dev/stdout' and the "
                              "standard output (console.txt) are the same file; one would overwrite the other\r\n";
    // status is the child's expected exit status; an empty message matches any standard error.
    struct Case {
        const char* what;
        VariantNames names;
        Console console;
        int status;
        std::string message;
    } cases[] = {
        {"both solver logs on a console that is a file", bothLogsOnTheConsole, Console::File, 2, clash},
        {"a sensor file through the descriptor's name", With(1, 3, "'/dev/fd/1'"), Console::File, 2,
         "ParametersConst.txt, line 12: the sensor-1 file of variant 1 '/dev/fd/1' and the standard output "
         "(console.txt) are the same file; one would overwrite the other\r\n"},
        {"an input named like the console file", With(2, 0, "console.txt"), Console::File, 2,
         "ParametersConst.txt, line 15: the input file of variant 2 'console.txt' and the standard output "
         "(console.txt) are the same file; the run would overwrite the input\r\n"},
        {"both solver logs on a pipe", bothLogsOnTheConsole, Console::Pipe, 0, ""},
        {"both solver logs on a terminal", bothLogsOnTheConsole, Console::Terminal, 0, ""},
        {"distinct names with the console in a file", DistinctNames, Console::File, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // WriteFile replaces only the case file; console.txt of an earlier case stays and is
        // truncated when the child opens it.
        runcase::WriteFile("ParametersConst.txt", ParamsWithNames(c.names));
        // console.txt lies in dir, the working folder, so the relative input name "console.txt" of
        // the third case is that same file.
        EXPECT_EXIT(ReadCaseWithStandardOutput(c.console, dir / "console.txt"), testing::ExitedWithCode(c.status),
                    testing::HasSubstr(c.message));
    }

    // The example as its README runs it: `tubestretch > console.log`.
    fs::copy_file(fs::path(TUBE_SOURCE_DIR) / "examples/tube/ParametersConst.txt", "ParametersConst.txt",
                  fs::copy_options::overwrite_existing);
    // The example's own names must not meet console.log in the working folder.
    EXPECT_EXIT(ReadCaseWithStandardOutput(Console::File, dir / "console.log"), testing::ExitedWithCode(0), "");
}

TEST_F(InputTest, ParametersConstTakesSharedInputsAndResultNamesElsewhere)
{
    // Two variants may read one input file; a file named like a result file
    // is no clash outside the working folder, nor one that only begins like it.
    fs::create_directory("sub");
    // 'Var_1_Quenvart_0.txt' only begins like a result file name, the result files ending in .vtu;
    // 'sub/Var_1_Quenvart_0.vtu' has the full form but lies in a subfolder; './in.txt' is variant
    // 1's input, which two variants may share.
    const VariantNames names = {{"in.txt", "s1.txt", "m1.txt", "'Var_1_Quenvart_0.txt'", "b1.txt"},
                                {"'./in.txt'", "s2.txt", "'sub/Var_1_Quenvart_0.vtu'", "a2.txt", "b2.txt"}};
    runcase::WriteFile("in.txt", "x\n");
    runcase::WriteFile("ParametersConst.txt", ParamsWithNames(names));
    ReadParametersConst();
    // Kept as written, "./" included.
    EXPECT_EQ(FileDataVar(2), Text60("./in.txt"));
    EXPECT_EQ(FileMonitor(2), Text60("sub/Var_1_Quenvart_0.vtu"));
    EXPECT_EQ(Vars.size(), 2);
}

TEST_F(InputTest, ParametersConstSaysWhichNameItCuts)
{
    runcase::WriteFile("ParametersConst.txt", ParamsWithNames(With(2, 1, std::string(70, 'L'))));
    testing::internal::CaptureStderr();
    ReadParametersConst();
    // A warning, not a refusal: the reading goes on with the name cut, and standard error holds
    // nothing else.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: ParametersConst.txt, line 16: FileSolver(2) is longer than 60 characters and is cut to "
              "its first 60, '" + std::string(60, 'L') + "'\r\n");
    EXPECT_EQ(FileSolver(2), std::string(60, 'L'));
    // The name after the cut one is still read from its own line.
    EXPECT_EQ(FileMonitor(2), Text60("m2.txt"));
}

// ---- Variant input file ---------------------------------------------------

TEST_F(InputTest, VariantFileFillsEveryFieldOfTheReading)
{
    CaseParameters(36, "case.txt");
    runcase::WriteFile("case.txt", VariantFile("4", FourRows));
    Var v;
    // On standard output the reading says only that it finished.
    EXPECT_EQ(ReadVariant(v), " ReadDataVar >> finish\r\n");

    EXPECT_EQ(v.Rin, 8.5);
    EXPECT_EQ(v.Rout, 10.25);
    EXPECT_EQ(v.Length, 120.0);
    // The full turn over nz = 36 layers, with the program's value of the turn, 6.283185005187988,
    // twice the 3.141592502593994 of OmegaMax below, so the comparison can be exact.
    EXPECT_EQ(v.DPhi, 6.283185005187988 / 36.0);
    EXPECT_EQ(v.Nx2d, 3);
    EXPECT_EQ(v.Ny2d, 5);
    EXPECT_EQ(v.Nz, 36);

    // ASSERT, since the loop below indexes four rows.
    ASSERT_EQ(v.NTab, 4);
    ASSERT_EQ(v.TabTime.size(), 4);
    const double table[4][5] = {
        {0.0, 1.0, 0.5, 30, 500}, {4.0, 4.0, 1.0, 60, 800}, {8.0, 2.0, 0.0, 45, 900}, {10.0, 4.0, 2.0, 20, 600}};
    for (int i = 1; i <= 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(v.TabTime(i), table[i - 1][0]);
        EXPECT_EQ(v.TabVtop(i), table[i - 1][1]);
        EXPECT_EQ(v.TabVdown(i), table[i - 1][2]);
        EXPECT_EQ(v.TabRpm(i), table[i - 1][3]);
        EXPECT_EQ(v.TabPower(i), table[i - 1][4]);
    }

    // The spot turns at the largest speed, 60 rev/min.
    EXPECT_EQ(v.OmegaMax, (60 * 3.141592502593994) / 30);
    EXPECT_EQ(v.dTau, 0.02777777777777778);
    EXPECT_EQ(v.NSteps, 360);
    EXPECT_EQ(v.Phi, 0.0);

    // Thresholds from row 4, the later of the two rows with Vtop 4:
    // (1 - 2/4)/2 and (0.25 / (2*3/(4+2)))/2; row 2 would give 0.375.
    EXPECT_EQ(v.SpotDiameter, 3.0);
    EXPECT_EQ(v.StrainCrit, 0.25);
    // Row 2, with Vdown 1.0, would give a RateCrit of 0.375 / (2*3/5) / 2 = 0.15625.
    EXPECT_EQ(v.RateCrit, 0.125);
    // The run starts with row 1.
    EXPECT_EQ(v.Vtop, 1.0);
    EXPECT_EQ(v.Vdown, 0.5);

    EXPECT_EQ(v.SpotY0, 60.5);
    // The spot starts on the outer surface: SpotX is Rout, SpotY is SpotY0, SpotZ is 0.
    EXPECT_EQ(v.SpotX, 10.25);
    EXPECT_EQ(v.SpotY, 60.5);
    EXPECT_EQ(v.SpotZ, 0.0);
    EXPECT_EQ(v.Alpha, 15.5);
    EXPECT_EQ(v.TAmb, 21.0);
    EXPECT_EQ(v.Eta, 0.35);
    // HS(10), written 1.5D-2 in the file, is read as 1.5e-2.
    const double hs[10] = {150.5, 0.00211, -0.1, 0.12, -0.0005, 0.0, -1.25, 2.0, 0.0003, 1.5e-2};
    for (int k = 1; k <= 10; ++k)
        EXPECT_EQ(v.HS(k), hs[k - 1]) << "HS(" << k << ")";
    const double duct[4] = {1.5, 2.5, 0.003, -0.05};
    for (int k = 1; k <= 4; ++k)
        EXPECT_EQ(v.Duct(k), duct[k - 1]) << "Duct(" << k << ")";
    EXPECT_EQ(v.Rho0, 2700.0);
    EXPECT_EQ(v.Rho1, -0.2);
    EXPECT_EQ(v.Cp0, 900.0);
    EXPECT_EQ(v.Cp1, 0.45);
    EXPECT_EQ(v.Lambda0, 200.0);
    EXPECT_EQ(v.Lambda1, 0.02);
    EXPECT_EQ(v.RxA, 3.0e-14);
    EXPECT_EQ(v.RxP, -2.0);
    EXPECT_EQ(v.RxQ, 150000.0);
    EXPECT_EQ(v.RxK, -0.693);
    EXPECT_EQ(v.RxN, 1.5);
    // Taken from the case's KritGs0, not from the variant file.
    EXPECT_EQ(v.KritGs, 0.02);
    // No line of the file gives itMax; the reading sets it to 5.
    EXPECT_EQ(v.itMax, 5);
}

// The expected time step and step count of one table.
struct StepCase {
    const char* what;
    int nzCase;
    std::string rows;
    double dTau;
    int NSteps;
};

TEST_F(InputTest, TimeStepIsOneLayerAtTheLargestRotationSpeed)
{
    // At 30 rev/min OmegaMax is pi rad/s and dTau (2 pi/36)/pi = 1/18 s; 12 s over it gives
    // 215.99999999999997, cut, not rounded, to 215. With nz 8 at 45 rev/min dTau = (2 pi/8)/(1.5
    // pi) = 1/6 s and 7.5 s is 45 steps. In the first case the 20 rev/min row does not count: the
    // largest speed, 60, sets the step.
    const std::vector<StepCase> cases = {
        {"rpm 60, time 10", 36, "0 1 0 20 500\n10 1 0 60 500\n", 0.02777777777777778, 360},
        {"rpm 30, time 12: 215.99999999999997 cut", 36, "0 1 0 30 500\n12 1 0 10 500\n", 0.05555555555555556, 215},
        {"one row", 36, "5 1 0 60 500\n", 0.02777777777777778, 180},
        {"other nz", 8, "0 1 0 45 500\n7.5 1 0 45 500\n", 0.16666666666666666, 45},
        {"end time of exactly one step", 36, "0 1 0 60 500\n0.02777777777777778 1 0 60 500\n",
         0.02777777777777778, 1},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.what);
        CaseParameters(c.nzCase, "case.txt");
        // One row when the only newline ends the text, otherwise two: every case here has one or
        // two rows.
        int rows = c.rows.find('\n') + 1 == c.rows.size() ? 1 : 2;
        runcase::WriteFile("case.txt", VariantFile(std::to_string(rows), c.rows));
        Var v;
        ReadVariant(v);
        EXPECT_EQ(v.dTau, c.dTau);
        EXPECT_EQ(v.NSteps, c.NSteps);
    }
}

// A last time of a whole number of steps whose quotient by the time step
// rounds below that number loses its last step; the check says so, with the
// end the run reaches and a last time that keeps the step.
TEST_F(InputTest, CheckWarnsOfALastStepLostToRounding)
{
    struct LostCase {
        const char* what;
        int nzCase;
        const char* rpm;
        const char* end;
        int NSteps;
        std::string warning;  // empty: none
    };
    const std::string head = "Warning: case.txt, line 9: TabTime(2) = ";
    // 24 layers at 60 rev/min give dTau 1/24 s; 1/dTau is 23.999999999999996, cut to 23, ending at
    // 23/24 = 0.958333 s. 3 layers at 30 rev/min give dTau 2/3 s and 2/(2/3) = 2.9999999999999996.
    // 0.95 s over 0.1 s is 9.5 steps, no whole number, so no warning; 0.958333 * 24 is 22.999992,
    // short of 23 by more than rounding, and gives 22 steps without a warning.
    const std::vector<LostCase> cases = {
        {"24 layers at 60 rpm over 1 s", 24, "60", "1", 23,
         head + "1 is 24 time steps of 0.0416667 s, but rounding makes it 23.999999999999996 steps, cut to 23: "
                "variant 1 ends at 0.958333 s, one step short; TabTime(2) = 1.001 keeps the last step\r\n"},
        {"3 layers at 30 rpm over 2 s: a third of the process", 3, "30", "2", 2,
         head + "2 is 3 time steps of 0.666667 s, but rounding makes it 2.9999999999999996 steps, cut to 2: "
                "variant 1 ends at 1.33333 s, one step short; TabTime(2) = 2.01 keeps the last step\r\n"},
        {"36 layers at 30 rpm over 12 s", 36, "30", "12", 215,
         head + "12 is 216 time steps of 0.0555556 s, but rounding makes it 215.99999999999997 steps, cut to 215: "
                "variant 1 ends at 11.9444 s, one step short; TabTime(2) = 12.001 keeps the last step\r\n"},
        {"the example's 20 layers at 30 rpm over 12 s round up", 20, "30", "12", 120, ""},
        {"a last time inside a step", 10, "60", "0.95", 9, ""},
        {"a last time typed to six digits just short of a step boundary", 24, "60", "0.958333", 22, ""},
    };
    for (const LostCase& c : cases) {
        SCOPED_TRACE(c.what);
        CaseParameters(c.nzCase, "case.txt");
        // Both rows share the speed, so dTau depends on nzCase and rpm alone.
        const std::string row1 = std::string("0 1 0 ") + c.rpm + " 500\n";
        runcase::WriteFile("case.txt", VariantFile("2", row1 + c.end + " 1 0 " + c.rpm + " 500\n"));
        testing::internal::CaptureStderr();
        // The warning comes from the check; the reading that follows only sets NSteps.
        CheckDataVars();
        const std::string warning = testing::internal::GetCapturedStderr();
        EXPECT_EQ(warning, c.warning);
        Var v;
        ReadVariant(v);
        EXPECT_EQ(v.NSteps, c.NSteps);
        if (c.warning.empty()) continue;

        // The last time the warning names, typed into the table, keeps the step.
        const std::size_t at = warning.rfind("TabTime(2) = ") + 13;
        const std::string keep = warning.substr(at, warning.find(' ', at) - at);
        CaseParameters(c.nzCase, "case.txt");
        runcase::WriteFile("case.txt", VariantFile("2", row1 + keep + " 1 0 " + c.rpm + " 500\n"));
        testing::internal::CaptureStderr();
        CheckDataVars();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        Var kept;
        ReadVariant(kept);
        // 1.001 s at 1/24 s per step is 24.024 steps, cut to 24, one more than before.
        EXPECT_EQ(kept.NSteps, c.NSteps + 1) << keep;
    }

    // Once per variant, in variant order, also for two variants of one file;
    // the set-up's and the time loop's readings say nothing.
    CaseParameters(3, "case.txt");
    // Two variants of one file, 3 layers at 30 rev/min ending at 2 s: the lost-step case of the
    // table above.
    nVar = 2;
    FileDataVar = Array1<std::string>(2, Text60("case.txt"));
    runcase::WriteFile("case.txt", VariantFile("2", "0 1 0 30 500\n2 1 0 30 500\n"));
    testing::internal::CaptureStderr();
    CheckDataVars();
    Var v1, v2;
    ReadVariant(v1);
    // Captured on its own, since ReadVariant captures only its own reading's output.
    testing::internal::CaptureStdout();
    ReadDataVar(2, v2);
    testing::internal::GetCapturedStdout();
    // Standard error was captured across the check and both readings, and MatchesRegex matches the
    // whole text: exactly the two warnings, none from the readings.
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_THAT(text, testing::MatchesRegex("Warning: [^\n]* variant 1 ends [^\n]*\r\n"
                                            "Warning: [^\n]* variant 2 ends [^\n]*\r\n"));
}

TEST_F(InputTest, TableWithoutNonNegativeTopVelocityGivesNonFiniteThresholds)
{
    CaseParameters(36, "case.txt");
    runcase::WriteFile("case.txt", VariantFile("2", "0 -1 -2 60 500\n10 -3 -4 60 500\n"));
    Var v;
    ReadVariant(v);
    // No row is taken: Vtop stays 0 and Vdown that of the new record, 0/0.
    EXPECT_TRUE(std::isnan(v.StrainCrit));
    EXPECT_TRUE(std::isnan(v.RateCrit));
    // The run's starting velocities still come from row 1, negative as written.
    EXPECT_EQ(v.Vtop, -1.0);
    EXPECT_EQ(v.Vdown, -2.0);
    // The step count does not depend on the velocities: 60 rev/min over 10 s is 360 steps.
    EXPECT_EQ(v.NSteps, 360);
}

TEST_F(InputTest, SecondReadingReplacesTheReadingsFieldsOnly)
{
    CaseParameters(36, "case.txt");
    runcase::WriteFile("case.txt", VariantFile("4", FourRows));
    Var v;
    ReadVariant(v);

    // State of a variant after set-up and some steps.
    v.NNode = 7;
    v.Node = Array1<Node>(7);
    v.Tau = 5.0;
    v.Tmax = 300.0;
    v.Phi = 1.5;
    v.SpotX = -3.0;
    v.SpotZ = 4.0;
    v.Vtop = 9.0;
    v.Power = 700.0;
    v.KritGs = 0.5;

    // Another text, read afresh.
    ForgetVariantTexts();
    runcase::WriteFile("case.txt", VariantFile("2", "0 2.5 0.5 60 400\n5 3.5 1.5 60 450\n"));
    EXPECT_EQ(ReadVariant(v), " ReadDataVar >> finish\r\n");

    EXPECT_EQ(v.NTab, 2);
    EXPECT_EQ(v.TabTime.size(), 2);
    EXPECT_EQ(v.TabPower.size(), 2);
    EXPECT_EQ(v.TabTime(2), 5.0);
    // 5 s at 1/36 s per step.
    EXPECT_EQ(v.NSteps, 180);
    EXPECT_EQ(v.Vtop, 2.5);
    EXPECT_EQ(v.Vdown, 0.5);
    // Row 2 has the largest Vtop, 3.5, with Vdown 1.5: (1 - 1.5/3.5)/2.
    EXPECT_EQ(v.StrainCrit, (1 - 1.5 / 3.5) * 0.5);
    EXPECT_EQ(v.Phi, 0.0);
    EXPECT_EQ(v.SpotX, 10.25);
    EXPECT_EQ(v.SpotZ, 0.0);
    // Phi, the spot position and KritGs return to their starting values.
    EXPECT_EQ(v.KritGs, 0.02);
    // Mesh and step state carry over.
    EXPECT_EQ(v.NNode, 7);
    EXPECT_EQ(v.Node.size(), 7);
    EXPECT_EQ(v.Tau, 5.0);
    EXPECT_EQ(v.Tmax, 300.0);
    // Power is not among the reading's fields: it keeps 700, although row 1's power is 400, while
    // Vtop and Vdown are set from row 1.
    EXPECT_EQ(v.Power, 700.0);
}

TEST_F(InputTest, LawConstantsAreTakenAsTheyStandWhereTheLawsAreDefined)
{
    // Only the constants that make a law undefined are refused: a tiny A, a
    // tiny negative RxK and a negative RxN are taken.
    std::string text = VariantFile("2", "0 1 0 60 500\n10 3 0 60 1000\n");
    // "\n150.5\n" is 7 characters, HS(1)'s line with the newlines around it, so only that whole
    // line is replaced.
    text.replace(text.find("\n150.5\n"), 7, "\n2e-38\n");
    // RxK and RxN together, 12 characters. -1e-300 is a normal double, unlike the -1e-310 refused
    // below as counting as 0; 2e-38 stays apart from the 1e-40 refused as 0 in single precision.
    text.replace(text.find("\n-0.693\n1.5\n"), 12, "\n-1e-300\n-1.5\n");
    CaseParameters(36, "case.txt");
    runcase::WriteFile("case.txt", text);
    Var v;
    ReadVariant(v);
    EXPECT_EQ(v.HS(1), 2e-38);
    EXPECT_EQ(v.RxK, -1e-300);
    // A negative exponent passes; only 0 is refused.
    EXPECT_EQ(v.RxN, -1.5);
}

// The variant file of two rows with one value changed.
std::string TwoRowsWith(const std::string& from, const std::string& to)
{
    // from must occur in the text: find otherwise gives npos and replace throws std::out_of_range.
    // An empty from matches at 0 and leaves the text as it stands. The two rows at 60 rev/min
    // ending at 10 s give 360 steps.
    std::string text = VariantFile("2", "0 1 0 60 500\n10 3 0 60 1000\n");
    return text.replace(text.find(from), from.size(), to);
}

// A variant text the reading must take and the step count it must give.
struct Sound {
    const char* what;
    std::string text;
    int NSteps;
};

TEST_F(InputTest, VariantFileTakesEveryGeometryAndTableARunCanFollow)
{
    // The step count follows the last row's time alone: rows at 0, 10 and 5 s end at 5 s, 180
    // steps, as does a row at 5 s after one at 10 s. A row at -30 rev/min leaves 60 as the largest
    // speed. -1e-310 lies below the smallest normal double and counts as a Rin of 0.
    const std::vector<Sound> cases = {
        {"solid bar, Rin 0", TwoRowsWith("8.5      Rin", "0 Rin"), 360},
        {"solid bar, Rin -0", TwoRowsWith("8.5      Rin", "-0 Rin"), 360},
        {"solid bar, Rin that counts as 0", TwoRowsWith("8.5      Rin", "-1e-310 Rin"), 360},
        {"Rin just below Rout, a wall of 1 um", TwoRowsWith("8.5      Rin", "10.249 Rin"), 360},
        {"short tube", TwoRowsWith("120.0    Length", "1e-3 Length"), 360},
        {"one row", VariantFile("1", "5 1 0 60 500\n"), 180},
        {"table starting before time 0", VariantFile("2", "-5 1 0 60 500\n10 3 0 60 1000\n"), 360},
        {"a row turning backwards among others", VariantFile("2", "0 1 0 -30 500\n10 3 0 60 1000\n"), 360},
        {"step change: equal times", VariantFile("4", "0 1 0 60 500\n5 1 0 60 500\n5 3 0 60 900\n10 3 0 60 900\n"),
         360},
        {"equal times at the end", VariantFile("3", "0 1 0 60 500\n10 3 0 60 900\n10 3 0 60 900\n"), 360},
        {"last row ends the process inside the interval above it",
         VariantFile("3", "0 1 0 60 500\n10 3 0 60 900\n5 2 0 60 900\n"), 180},
        {"last row ends the process before the first row's time", VariantFile("2", "10 1 0 60 500\n5 3 0 60 900\n"),
         180},
    };
    for (const Sound& c : cases) {
        SCOPED_TRACE(c.what);
        CaseParameters(36, "case.txt");
        runcase::WriteFile("case.txt", c.text);
        Var v;
        ReadVariant(v);
        EXPECT_EQ(v.NSteps, c.NSteps);
    }
}

TEST_F(InputTest, VariantFileRefusesWhatTheRunCannotUse)
{
    const std::string twoRows = "0 1 0 60 500\n10 3 0 60 1000\n";
    std::string truncated = VariantFile("2", twoRows);
    truncated = truncated.substr(0, truncated.find("-- Hensel-Spittel"));
    std::string badRout = VariantFile("2", twoRows);
    badRout.replace(badRout.find("10.25"), 5, "ten");
    const std::string aMessage =
        "case.txt, line 19: HS(1), the Hensel-Spittel constant A, must be above 0: the flow stress is "
        "proportional to it and the triaxiality divides by the flow stress (HS(1) = ";
    // ln 0.05 is negative, so the base ln 0.05 / RxK is positive only for RxK below 0, and the
    // power needs RxN other than 0.
    const std::string law = ": the time to 95 % recrystallisation takes (ln 0.05 / RxK)^(1/RxN)";
    const std::string kMessage = "case.txt, line 47: RxK, the Avrami constant, must be below 0" + law + " (RxK = ";
    const std::string nMessage = "case.txt, line 48: RxN, the Avrami exponent, must not be 0" + law + " (RxN = ";
    const std::string rin = "case.txt, line 3: Rin, the inner radius, must not be below 0: the wall would cross "
                            "the axis and its elements there turn inside out (Rin = ";
    const std::string rout = "case.txt, line 4: Rout, the outer radius, must be above Rin: the elements across "
                             "the wall would be flat or inside out (";
    const std::string length = "case.txt, line 5: Length, the tube length, must be above 0: the elements along "
                               "the axis would be flat or inside out (Length = ";
    const std::string noRotation =
        ": the process table has no rotation speed above 0, so there is no time step: a step is the time the "
        "spot takes to advance one element layer at the largest TabRpm (largest TabRpm = ";
    const std::string shorter = ": the process is shorter than one time step: TabTime(2), its end, must be at "
                                "least dTau, the time the spot takes to advance one element layer at the "
                                "largest TabRpm (TabTime(2) = ";
    const std::vector<Refusal> cases = {
        {"no file", "", "case.txt: the file cannot be opened for reading (No such file or directory)"},
        {"empty table", VariantFile("0", ""),
         "case.txt, line 7: NTab must be at least 1, the process table needs a row (NTab = 0)"},
        {"negative row count", VariantFile("-1", ""),
         "case.txt, line 7: NTab must be at least 1, the process table needs a row (NTab = -1)"},
        {"letters for Rout", badRout, "case.txt, line 4: \"ten\" is not a number (Rout)"},
        {"more rows announced than written", VariantFile("3", twoRows),
         "case.txt, line 10: \"--\" is not a number (TabTime(3))"},
        {"huge row count, short file", VariantFile("2000000000", twoRows),
         "case.txt, line 10: \"--\" is not a number (TabTime(3))"},
        {"file ends before the flow stress law", truncated,
         "case.txt: the file ends after line 15, before HS(1) is read"},
        {"more steps than a 4-byte count", VariantFile("2", "0 1 0 60 500\n1e12 3 0 60 1000\n"),
         "case.txt: the process needs more time steps than a 4-byte count holds"},
        // Geometry whose elements would be inside out or flat; processes
        // without a time step or running backwards in time.
        {"Rout below Rin", TwoRowsWith("10.25    Rout", "8.0 Rout"), rout + "Rin = 8.5, Rout = 8)"},
        {"Rout equal to Rin", TwoRowsWith("10.25    Rout", "8.5 Rout"), rout + "Rin = 8.5, Rout = 8.5)"},
        {"wall thinner than the smallest normal double", TwoRowsWith("8.5      Rin, mm\n10.25", "0 Rin\n1e-310"),
         rout + "Rin = 0, Rout = 1e-310, a wall that counts as 0)"},
        {"negative Rin", TwoRowsWith("8.5      Rin", "-1 Rin"), rin + "-1)"},
        {"negative Rin and Rout", TwoRowsWith("8.5      Rin, mm\n10.25", "-10.25 Rin\n-8.5"), rin + "-10.25)"},
        {"Length 0", TwoRowsWith("120.0    Length", "0.0 Length"), length + "0)"},
        {"negative Length", TwoRowsWith("120.0    Length", "-120 Length"), length + "-120)"},
        {"Length below the smallest normal double", TwoRowsWith("120.0    Length", "1e-310 Length"),
         length + "1e-310, which counts as 0)"},
        {"no rotation", VariantFile("2", "0 1 0 0 500\n10 1 0 -5 500\n"), "case.txt, lines 8 to 9" + noRotation + "0)"},
        {"one row turning backwards", VariantFile("1", "5 1 0 -5 500\n"), "case.txt, line 8" + noRotation + "-5)"},
        {"negative end time", VariantFile("2", "0 1 0 60 500\n-10 1 0 60 500\n"),
         "case.txt, line 9" + shorter + "-10, dTau = 0.02777777777777778)"},
        {"every time negative", VariantFile("2", "-10 1 0 60 500\n-5 1 0 60 500\n"),
         "case.txt, line 9" + shorter + "-5, dTau = 0.02777777777777778)"},
        {"end time below one step", VariantFile("2", "0 1 0 60 500\n0.0277 1 0 60 500\n"),
         "case.txt, line 9" + shorter + "0.0277, dTau = 0.02777777777777778)"},
        {"rotation so slow that the process is shorter than a step", VariantFile("2", "0 1 0 1e-300 500\n10 1 0 0 500\n"),
         "case.txt, line 9" + shorter + "10, dTau = 1.6666666666666668e+300)"},
        {"time running backwards before the last row",
         VariantFile("4", "0 1 0 60 500\n10 2 0 60 500\n5 3 0 60 500\n20 4 0 60 500\n"),
         "case.txt, line 10: the process table runs backwards in time: TabTime(3) = 5 is before TabTime(2) = 10 "
         "(rows are interpolated in ascending time; only the last row's time, the end of the process, may lie "
         "earlier)"},
        // Constants for which the flow stress or recrystallisation law is undefined.
        {"flow stress constant A = 0", TwoRowsWith("\n150.5\n", "\n0\n"), aMessage + "0)"},
        {"negative A", TwoRowsWith("\n150.5\n", "\n-150.5\n"), aMessage + "-150.5)"},
        {"A that is 0 in single precision", TwoRowsWith("\n150.5\n", "\n1e-40\n"),
         aMessage + "1e-40, which is 0 in the single precision the law uses)"},
        {"Avrami constant of the wrong sign", TwoRowsWith("\n-0.693\n", "\n0.693\n"), kMessage + "0.693)"},
        {"Avrami constant 0", TwoRowsWith("\n-0.693\n", "\n0.0\n"), kMessage + "0)"},
        {"Avrami constant -0", TwoRowsWith("\n-0.693\n", "\n-0\n"), kMessage + "-0)"},
        {"Avrami constant below the smallest normal double", TwoRowsWith("\n-0.693\n", "\n-1e-310\n"),
         kMessage + "-1e-310, which counts as 0)"},
        {"Avrami exponent 0", TwoRowsWith("\n-0.693\n1.5\n", "\n-0.693\n0\n"), nMessage + "0)"},
        {"Avrami exponent below the smallest normal double", TwoRowsWith("\n-0.693\n1.5\n", "\n-0.693\n1e-320\n"),
         nMessage + "1e-320, which counts as 0)"},
    };
    ExpectVariantRefusals(cases);

    // A name left blank by a null in "ParametersConst.txt".
    CaseParameters(36, "");
    Var v;
    EXPECT_EXIT(ReadDataVar(1, v), testing::ExitedWithCode(2),
                testing::HasSubstr("ParametersConst.txt: the input file name of variant 1 is empty\r\n"));
}

// ---- Each variant file read once ------------------------------------------

TEST_F(InputTest, LaterReadingsParseTheTextOfTheFirst)
{
    CaseParameters(36, "case.txt");
    runcase::WriteFile("case.txt", VariantFile("4", FourRows));
    Var first;
    ReadVariant(first);
    ASSERT_EQ(first.NTab, 4);

    // Neither a changed file nor a removed one reaches a later reading; each
    // reading still says so on the console.
    runcase::WriteFile("case.txt", VariantFile("1", "5 1 0 60 500\n"));
    Var again;
    EXPECT_EQ(ReadVariant(again), " ReadDataVar >> finish\r\n");
    // NTab 4 and row 4's power 600 are the first text's, not the one-row file now on disk.
    EXPECT_EQ(again.NTab, 4);
    EXPECT_EQ(again.TabPower(4), 600.0);
    EXPECT_EQ(again.NSteps, first.NSteps);
    fs::remove("case.txt");
    // With the file removed the reading still succeeds on the cached text: row 2's time 4.0 comes
    // from FourRows.
    EXPECT_EQ(ReadVariant(again), " ReadDataVar >> finish\r\n");
    EXPECT_EQ(again.TabTime(2), 4.0);
}

TEST_F(InputTest, NamesOfOneFileShareOneReading)
{
    // A FIFO could not be opened a second time; a regular file shows the
    // same by changing after the first reading.
    CaseParameters(36, "case.txt");
    // Three names of one file: direct, through a symbolic link, and with "./".
    nVar = 3;
    FileDataVar = Array1<std::string>(3, Text60("case.txt"));
    FileDataVar(2) = Text60("link.txt");
    FileDataVar(3) = Text60("./case.txt");
    runcase::WriteFile("case.txt", VariantFile("4", FourRows));
    fs::create_symlink("case.txt", "link.txt");
    Var v1, v2, v3;
    ReadDataVar(1, v1);
    // Changed after variant 1's reading; variants 2 and 3 still get four rows, so their names were
    // matched to the file read first.
    runcase::WriteFile("case.txt", VariantFile("1", "5 1 0 60 500\n"));
    ReadDataVar(2, v2);
    ReadDataVar(3, v3);
    EXPECT_EQ(v2.NTab, 4);
    EXPECT_EQ(v3.NTab, 4);
}

TEST_F(InputTest, CheckReadsEveryVariantSilentlyBeforeTheRun)
{
    CaseParameters(36, "case1.txt");
    nVar = 2;
    FileDataVar = Array1<std::string>(2, Text60("case1.txt"));
    FileDataVar(2) = Text60("case2.txt");
    runcase::WriteFile("case1.txt", VariantFile("4", FourRows));
    runcase::WriteFile("case2.txt", VariantFile("1", "5 1 0 60 500\n"));
    testing::internal::CaptureStdout();
    // The check reads every variant file and writes nothing on standard output.
    CheckDataVars();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The set-up and the time loop parse what the check read.
    fs::remove("case1.txt");
    fs::remove("case2.txt");
    Var v1, v2;
    ReadVariant(v1);
    ReadDataVar(2, v2);
    EXPECT_EQ(v1.NTab, 4);
    EXPECT_EQ(v2.NTab, 1);

    // A refused second variant ends the check with its message.
    ForgetVariantTexts();
    runcase::WriteFile("case1.txt", VariantFile("4", FourRows));
    runcase::WriteFile("case2.txt", TwoRowsWith("8.5      Rin", "-1 Rin"));
    EXPECT_EXIT(CheckDataVars(), testing::ExitedWithCode(2),
                testing::HasSubstr("case2.txt, line 3: Rin, the inner radius, must not be below 0"));
}

// A result file's name holds the step and the variant in 6 digits, and
// from 1000000 on they show as ******: a case in which two different steps
// of a variant past 999999 write a result file, or two variants past 999999
// write one, is refused, however many steps it has. 3 layers at 20000 rpm
// make steps of 0.001 s.
TEST_F(InputTest, CheckRefusesResultFilesThatWouldShareAName)
{
    // 3 layers at 20000 rev/min give dTau (2 pi/3)/(20000 pi/30) = 0.001 s, so 1000.0025 s is
    // 1000002.5 steps, cut to 1000002; the half step keeps rounding from losing the last. With
    // nOut 500000 the result steps past 999999 are 1000000 and the last, 1000002, both shown as
    // ******.
    const struct {
        const char* what;
        const char* end;
        int nOutCase;
        std::string message;  // empty: accepted
    } cases[] = {
        {"steps 1000000 and the last, 1000002", "1000.0025", 500000,
         "case.txt, line 9: the process takes 1000002 time steps, and with nOut = 500000 (ParametersConst.txt) the "
         "result files of steps 1000000 and 1000002 would both be named Var_1_Quenvart_******.vtu, the later "
         "overwriting the earlier: a step number above 999999 does not fit the name's 6 digits; nOut = 1000002 or "
         "more (past step 999999 only the last step then writes one), or at most 1000000 time steps of 0.001 s (a "
         "last table time up to about 1000 s) keeps every result file apart\r\n"},
        {"a negative nOut counts as its magnitude", "1000.0025", -500000,
         "with nOut = -500000 (ParametersConst.txt) the result files of steps 1000000 and 1000002 would both"},
        {"two multiples, the second the last step", "2000.0005", 1000000,
         "the result files of steps 1000000 and 2000000 would both"},
        {"every step past 999999", "1000.0055", 1,
         "the 6 result files from step 1000000 on (steps 1000000, 1000001, ...) would all be named "
         "Var_1_Quenvart_******.vtu, each overwriting the last"},
        {"the most steps a 4-byte count holds, counted without a loop", "2147483.6465", 1,
         "the 2146483647 result files from step 1000000 on"},
        {"the last step is the one multiple past 999999", "1000.0005", 500000, ""},
        {"the last step alone past 999999", "1000.0025", 2000000, ""},
        {"nOut as large as the steps", "2000.0005", 2000000, ""},
        {"no step past 999999", "999.9995", 1, ""},
    };
    // 1000.0055 s gives 1000005 steps, six files from step 1000000 on; 2147483.6465 s gives
    // 2147483646 steps and 2147483646 - 1000000 + 1 = 2146483647 files. Accepted: 1000.0005 s is
    // 1000000 steps, so the one multiple of 500000 past 999999 is the last step; nOut 2000000
    // leaves only the last step; 999.9995 s is 999999 steps.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CaseParameters(3, "case.txt");
        // Set after CaseParameters, which does not touch nOut.
        nOut = c.nOutCase;
        runcase::WriteFile("case.txt", VariantFile("2", std::string("0 1 0 20000 500\n") + c.end + " 1 0 20000 500\n"));
        if (c.message.empty()) {
            testing::internal::CaptureStderr();
            CheckDataVars();
            // An accepted case warns of nothing either.
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        } else {
            EXPECT_EXIT(CheckDataVars(), testing::ExitedWithCode(2), testing::HasSubstr(c.message));
        }
    }

    // Every variant writes step 0. Variant 1000000 alone past 999999 passes
    // (the check goes on to variant 2, whose name is missing here).
    CaseParameters(3, "case.txt");
    // With nOut 1 every variant writes step 0, named with its variant number.
    nOut = 1;
    runcase::WriteFile("case.txt", VariantFile("2", "0 1 0 30 500\n2 1 0 30 500\n"));
    // Only two entries: variant 1 named, variant 2 blank.
    FileDataVar = Array1<std::string>(2, Text60(""));
    FileDataVar(1) = Text60("case.txt");
    // Variant 1000000 is the only variant past 999999, so its step-0 file shares no name; the
    // check passes that, reads variant 1 and refuses variant 2's blank name.
    nVar = 1000000;
    EXPECT_EXIT(CheckDataVars(), testing::ExitedWithCode(2),
                testing::HasSubstr("the input file name of variant 2 is empty"));
    // Eq, not HasSubstr: standard error is this message alone. Variant 1's file, 3 layers at 30
    // rev/min over 2 s, would have warned of a lost step, so the variant count is refused before
    // any variant is read.
    nVar = 1000001;
    EXPECT_EXIT(CheckDataVars(), testing::ExitedWithCode(2),
                testing::Eq("ParametersConst.txt: nVar = 1000001, but the result files of variants 1000000 and "
                            "1000001 would both be named Var_******_Quenvart_0.vtu, the later overwriting the "
                            "earlier: a variant number above 999999 does not fit the name's 6 digits; at most "
                            "1000000 variants keep every result file apart\r\n"));
}

TEST_F(InputTest, CheckHoldsNoInputOpenOnceItIsRead)
{
    // More variants, each with a file of its own, than the process may hold
    // files open at once.
    constexpr int Variants = 100;
    CaseParameters(36, "");
    nVar = Variants;
    // Every entry is then named case<k>.txt, each file with one row.
    FileDataVar = Array1<std::string>(Variants, "");
    for (int k = 1; k <= Variants; ++k) {
        const std::string name = "case" + std::to_string(k) + ".txt";
        FileDataVar(k) = Text60(name);
        runcase::WriteFile(name, VariantFile("1", "5 1 0 60 500\n"));
    }
    // The limit of 40 descriptors holds in the death-test child only; with 100 input files, one
    // held open after its reading would exhaust it. Reading variant 100 afterwards parses its
    // cached text: status 0 when it has its one row, 3 when the limit cannot be set.
    EXPECT_EXIT(
        {
            rlimit few;
            few.rlim_cur = few.rlim_max = 40;
            if (::setrlimit(RLIMIT_NOFILE, &few) != 0)
                std::_Exit(3);
            CheckDataVars();
            Var v;
            ReadDataVar(Variants, v);
            std::_Exit(v.NTab == 1 ? 0 : 4);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(InputTest, VariantFileRefusesValuesThatWouldBeReadOtherwiseThanMeant)
{
    const std::string required = "; every value is required\r\n";
    const std::string decimal =
        ": a comma separates values, so a decimal comma splits a number in two; write a decimal point";
    // A decimal comma reads as a separator: "0,35" gives Eta = 0 and the remark "35  Eta"; "20,0
    // 20,0" fills Alpha and TAmb with 20 and 0 and leaves "20,0" as the remark.
    const std::vector<Refusal> cases = {
        {"empty inner radius: no solid bar", TwoRowsWith("8.5      Rin", ", 8.5 Rin"),
         "case.txt, line 3: \", 8.5 Rin, mm\" leaves Rin without a value: an empty value before the first comma" +
             required},
        {"empty power in a table row", TwoRowsWith("10 3 0 60 1000", "10, 3, 0, 60,, 1000"),
         "case.txt, line 9: \"10, 3, 0, 60,, 1000\" leaves TabPower(2) without a value: an empty value between two "
         "commas" + required},
        {"heat capacities cut short by a slash", TwoRowsWith("900.0, 0.45", "900.0 / 0.45"),
         "case.txt, line 40: \"900.0 / 0.45\" leaves Cp1 without a value: the slash ends the values before it" +
             required},
        {"decimal comma for Eta", TwoRowsWith("0.35     Eta", "0,35  Eta"),
         "case.txt, line 15: \"0,35  Eta\" is read as Eta = 0 followed by the remark \"35  Eta\"" + decimal +
             " (0.35 for 0,35)\r\n"},
        {"decimal commas for Alpha and TAmb", TwoRowsWith("15.5, 21.0   Alpha, TAmb", "20,0  20,0"),
         "case.txt, line 14: \"20,0  20,0\" is read as Alpha = 20, TAmb = 0 followed by the remark \"20,0\"" +
             decimal + " (20.0 for 20,0)\r\n"},
    };
    ExpectVariantRefusals(cases);
}

// ---- Blank lines -----------------------------------------------------------

// `text` with line `line` (1-based) replaced by `blank`.
std::string WithLine(const std::string& text, int line, const std::string& blank = "")
{
    std::size_t start = 0;
    for (int k = 1; k < line; ++k)
        start = text.find('\n', start) + 1;
    return text.substr(0, start) + blank + text.substr(text.find('\n', start));
}

std::string CrLf(const std::string& text)
{
    std::string out;
    // Every LF becomes CR LF, so a text is tried with DOS line ends too.
    for (char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// A line that must hold a value and holds none would move every later value
// up by a line (a name to the next variant's file, a number taken from a
// title); it is refused with its own number and the value it should hold.
TEST_F(InputTest, BlankLineWhereAValueBelongsIsRefusedWithItsOwnNumber)
{
    const std::string params = ParamsWithNames(DistinctNames);
    // One variant only: its separator is the file's last line, 14.
    const std::string oneVariant = ParamsWithNames({DistinctNames[0]});
    const std::string variant = TwoRowsWith("", "");  // the two-row file as it stands
    const std::string blank = ": the line is blank where ";
    const std::string required = " belongs; every value is required\r\n";
    const std::vector<Refusal> paramsCases = {
        {"nx", WithLine(params, 1), "ParametersConst.txt, line 1" + blank + "nx" + required},
        {"KritGs0, blanks and a tab", WithLine(params, 6, "  \t "),
         "ParametersConst.txt, line 6" + blank + "KritGs0" + required},
        {"input file after a separator", WithLine(params, 15),
         "ParametersConst.txt, line 15" + blank + "FileDataVar(2)" + required},
        {"solver log of variant 2", WithLine(params, 16),
         "ParametersConst.txt, line 16" + blank + "FileSolver(2)" + required},
        {"last name, last line of a CR LF file", CrLf(WithLine(oneVariant.substr(0, oneVariant.size() - 3), 13)),
         "ParametersConst.txt, line 13" + blank + "FileSensor2(1)" + required},
    };
    for (const Refusal& c : paramsCases) {
        SCOPED_TRACE(c.what);
        runcase::WriteFile("ParametersConst.txt", c.text);
        EXPECT_EXIT(ReadParametersConst(), testing::ExitedWithCode(2), testing::HasSubstr(c.message));
    }
    const std::vector<Refusal> variantCases = {
        {"Rout", WithLine(variant, 4), "case.txt, line 4" + blank + "Rout" + required},
        {"a table row", WithLine(variant, 9), "case.txt, line 9" + blank + "TabTime(2)" + required},
        {"second line of a row over two lines", WithLine(VariantFile("4", FourRows), 10),
         "case.txt, line 10" + blank + "TabRpm(2)" + required},
        {"Alpha and TAmb in a CR LF file", CrLf(WithLine(variant, 14)),
         "case.txt, line 14" + blank + "Alpha" + required},
        {"Eta", WithLine(variant, 15), "case.txt, line 15" + blank + "Eta" + required},
        {"RxN, the last line", WithLine(variant, 48), "case.txt, line 48" + blank + "RxN" + required},
    };
    ExpectVariantRefusals(variantCases);
}

// The lines the layout skips hold anything, a blank line as well.
TEST_F(InputTest, SkippedLinesMayBeBlank)
{
    std::string params = ParamsWithNames(DistinctNames);
    for (int line : {4, 7, 14, 20})
        params = WithLine(params, line, line == 20 ? " \t" : "");
    runcase::WriteFile("ParametersConst.txt", params);
    ReadParametersConst();
    EXPECT_EQ(KritGs0, 0.02);
    EXPECT_EQ(FileDataVar(2), Text60("in2.txt"));
    EXPECT_EQ(FileSensor2(2), Text60("b2.txt"));

    std::string variant = TwoRowsWith("", "");  // the two-row file as it stands
    for (int line : {1, 2, 6, 10, 11, 16, 17, 18, 29, 30, 31, 36, 37, 38, 42, 43})
        variant = WithLine(variant, line);
    CaseParameters(36, "case.txt");
    // With CR LF line ends as well, so blank lines of both kinds are skipped.
    runcase::WriteFile("case.txt", CrLf(variant));
    Var v;
    EXPECT_EQ(ReadVariant(v), " ReadDataVar >> finish\r\n");
    // The value after each blanked group still comes from its own line.
    EXPECT_EQ(v.TabPower(2), 1000.0);
    EXPECT_EQ(v.SpotDiameter, 3.0);
    EXPECT_EQ(v.HS(1), 150.5);
    EXPECT_EQ(v.Duct(1), 1.5);
    EXPECT_EQ(v.Rho0, 2700.0);
    EXPECT_EQ(v.RxA, 3.0E-14);
    EXPECT_EQ(v.RxN, 1.5);
}

}  // namespace
