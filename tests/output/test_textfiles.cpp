// Per-variant text files and the result table: headers, sensor lines, the
// "opti.txt" rows and the closing of every file, byte for byte.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>

#include "output/monitor.h"
#include "output/textfiles.h"
#include "tiny_tube.h"

using namespace tinytube;

namespace {

const std::string SensorColumns =
    "    Time,   x,    y,       t,   Strain StrainY StrainRate Psi      Sm\r\n";

// nVar variants whose four files are named <kind><iVar>.txt (60 characters).
void NameFiles(int variants)
{
    nVar = variants;
    Vars.resize(variants);
    TxtFiles.resize(variants);
    for (auto* list : {&FileSolver, &FileMonitor, &FileSensor1, &FileSensor2}) list->resize(variants);
    for (int i = 1; i <= variants; ++i) {
        const std::string n = std::to_string(i);
        FileSolver(i) = Fixed("solver" + n + ".txt", 60);
        FileMonitor(i) = Fixed("monitor" + n + ".txt", 60);
        FileSensor1(i) = Fixed("sensor1_" + n + ".txt", 60);
        FileSensor2(i) = Fixed("sensor2_" + n + ".txt", 60);
    }
}

}  // namespace

TEST(TextFiles, VariantWithoutStepsKeepsHeadersAndSetUpValues)
{
    ScratchDir scratch("textfiles_nostep");
    NameFiles(1);
    OpenOutFile(CommonInf, "CommmonInf.txt");
    WriteFree(CommonInf, {" Common information "});
    std::filesystem::path stale = "sensor1_1.txt";
    {
        std::ofstream old(stale, std::ios::binary);
        old << std::string(500, 'x');  // an earlier run's longer file
    }

    OpenTxtFiles(1);
    Vars(1) = Tube(3, 5, 8, 8.0, 10.0, 40.0);
    Vars(1).Vtop = 0.2;
    Vars(1).Vdown = -0.2;
    ResultsMonitor(1, Vars(1));
    WriteOpti();
    CloseTxtFiles();

    EXPECT_EQ(ReadBytes("solver1.txt"), " Solver information \r\n");
    EXPECT_EQ(ReadBytes("monitor1.txt"),
              "     Time   intDiameter  outDiameter   maxPsi   Tmax,C  Vtop  Vdown\r\n"
              "     0.000     16.000     20.000      0.000    20.00   0.20  -0.20      0.0\r\n");
    EXPECT_EQ(ReadBytes("sensor1_1.txt"), " Sensor 1 \r\n" + SensorColumns);
    EXPECT_EQ(ReadBytes("sensor2_1.txt"), " Sensor 2 \r\n" + SensorColumns);
    EXPECT_EQ(ReadBytes("opti.txt"),
              "iVar Load,N   Tmax DinMin DoutMin Dmax Din05 Dout05 Eps05 EpsMax \r\n"
              "  1       0.0   20.0  16.00  20.00   0.00  16.00  20.00   0.00   0.00 \r\n");
    EXPECT_EQ(ReadBytes("CommmonInf.txt"), " Common information \r\n");
    EXPECT_EQ(CommonInf.f, nullptr);
    EXPECT_EQ(TxtFiles(1).Sensor2.f, nullptr);
}

TEST(TextFiles, SensorLines)
{
    ScratchDir scratch("textfiles_sensor");
    NameFiles(1);
    OpenTxtFiles(1);
    Var& v = Vars(1);
    v = Var();
    AddNode(v, 1.0, 1.0, 0.0, StatusInner);
    Node& n = AddNode(v, 12.0, 15.0, 3.0, StatusOuter);
    n.T = 350.4;
    n.Strain = 0.1234;
    n.StrainBlk(2) = 0.05;
    n.StrainRate = 0.002;
    n.Psi = 0.01;
    n.Xst = 0;
    n.P = -45.5;
    v.Tau = 0.5;

    struct Case {
        const char* what;
        int sensor2;
    };
    // Sensor 2 names no node when none qualified (0 from set-up); a number
    // beyond the node array must not be read either.
    const Case cases[] = {{"no node", 0}, {"beyond the nodes", 3}};
    v.Sensor1 = 2;
    for (const Case& c : cases) {
        v.Sensor2 = c.sensor2;
        WriteSensors(1, v);
    }
    CloseTxtFiles();

    const std::string record =
        "      0.50  12.00  15.00   350.4  0.1234  0.0500  0.0020  0.0100  0.0000    -45.5";
    ASSERT_EQ(record.size(), 81u);
    const std::string line = record.substr(1) + "\r\n";
    EXPECT_EQ(ReadBytes("sensor1_1.txt"), " Sensor 1 \r\n" + SensorColumns + line + line);
    // Without a node the line shows the time in its column and blank node columns.
    const std::string timeOnly = "     0.50" + std::string(71, ' ') + "\r\n";
    EXPECT_EQ(ReadBytes("sensor2_1.txt"), " Sensor 2 \r\n" + SensorColumns + timeOnly + timeOnly);
}

TEST(TextFiles, OptiRows)
{
    ScratchDir scratch("textfiles_opti");
    NameFiles(2);
    Vars(1) = Var();
    Var& v = Vars(2);
    v = Var();
    v.Load = 1234.56;
    v.Tmax = v.DinMin = v.DoutMin = v.Dmax = v.Din05 = v.Dout05 = v.Eps05 = v.EpsMax = 1.5;
    for (Var* w : {&Vars(1), &v}) w->InnerNodes = w->OuterNodes = w->Band05Nodes = w->Band05Inner = w->Band05Outer = 1;

    WriteOpti();

    std::string row2 = "   2    1234.6    1.5 ";
    for (int i = 0; i < 7; ++i) row2 += "  1.50 ";
    ASSERT_EQ(row2.size(), 71u);
    EXPECT_EQ(ReadBytes("opti.txt"),
              "iVar Load,N   Tmax DinMin DoutMin Dmax Din05 Dout05 Eps05 EpsMax \r\n"
              "  1       0.0    0.0   0.00   0.00   0.00   0.00   0.00   0.00   0.00 \r\n" +
                  row2.substr(1) + "\r\n");
}

// Every value of the result table stands in its column: a load beyond the
// fixed-point field in exponent form, and a measure that no node gave as no
// value, each such column named on standard error with the reason, one line
// per reason.
TEST(TextFiles, OptiKeepsEveryValueInItsColumn)
{
    ScratchDir scratch("textfiles_opti_columns");
    NameFiles(6);
    // 1: a strong metal's load; a push's load of the same size.
    Vars(1) = Tube(3, 5, 8, 8.0, 10.0, 40.0);
    MonitorMeasures(Vars(1));
    Vars(1).Load = 138918.8;
    // 2: the neck's elements have grown longer than the band: rows at 0, 3,
    // 6, 9 and 40 mm leave none within 10 mm of mid-length.
    Vars(2) = Tube(3, 5, 8, 8.0, 10.0, 40.0);
    for (int i = 1; i <= Vars(2).NNode; ++i) {
        Node& n = Vars(2).Node(i);
        if (n.Y < 40.0) n.Y = n.Y * 0.3;
    }
    MonitorMeasures(Vars(2));
    Vars(2).Load = -138918.8;
    // 3: nodes in the band, but its outer ones under the heat spot: no
    // Dout05, while Din05 and Eps05 stand.
    // Rows 6.7 mm apart; the band holds those at 13.3, 20 and 26.7 mm.
    Vars(3) = Tube(3, 7, 8, 8.0, 10.0, 40.0);
    for (int i = 1; i <= Vars(3).NNode; ++i) {
        Node& n = Vars(3).Node(i);
        if (n.Status == StatusOuter && n.Y > 10.0 && n.Y < 30.0) n.Status = StatusHeated;
    }
    MonitorMeasures(Vars(3));
    // 4: two node rows along the axis, both end rings: no surface node at
    // all, and the band holds every node.
    Vars(4) = Tube(3, 2, 8, 8.0, 10.0, 40.0);
    MonitorMeasures(Vars(4));
    // 5: a spot over the whole outer surface.
    Vars(5) = Tube(3, 5, 8, 8.0, 10.0, 40.0);
    for (int i = 1; i <= Vars(5).NNode; ++i)
        if (Vars(5).Node(i).Status == StatusOuter) Vars(5).Node(i).Status = StatusHeated;
    MonitorMeasures(Vars(5));
    // 6: the outer nodes next to mid-length have moved beyond the band (10
    // mm to each side of 20 mm) while the inner and interior ones stay in it.
    Vars(6) = Tube(3, 5, 8, 8.0, 10.0, 40.0);
    for (int i = 1; i <= Vars(6).NNode; ++i) {
        Node& n = Vars(6).Node(i);
        if (n.Status == StatusOuter) n.Y = n.Y < 20.0 ? 9.9 : 30.1;
    }
    MonitorMeasures(Vars(6));
    ASSERT_EQ(Vars(2).Band05Nodes, 0);
    ASSERT_EQ(Vars(2).Din05, 1e10);  // the start value stays in the record
    ASSERT_GT(Vars(3).Band05Nodes, 0);
    ASSERT_GT(Vars(6).Band05Inner, 0);

    testing::internal::CaptureStderr();
    WriteOpti();
    const std::string err = testing::internal::GetCapturedStderr();

    const std::string header = "iVar Load,N   Tmax DinMin DoutMin Dmax Din05 Dout05 Eps05 EpsMax \r\n";
    const std::string rows[] = {
        "  1   1.39E+5   20.0  16.00  20.00   0.00  16.00  20.00   0.00   0.00 \r\n",
        "  2   -1.4E+5   20.0  16.00  20.00   0.00 ****** ****** ******   0.00 \r\n",
        "  3       0.0   20.0  16.00  20.00   0.00  16.00 ******   0.00   0.00 \r\n",
        "  4       0.0   20.0 ****** ******   0.00 ****** ******   0.00   0.00 \r\n",
        "  5       0.0   20.0  16.00 ******   0.00  16.00 ******   0.00   0.00 \r\n",
        "  6       0.0   20.0  16.00  20.00   0.00  16.00 ******   0.00   0.00 \r\n"};
    std::string table = header;
    for (const std::string& row : rows) table += row;
    EXPECT_EQ(ReadBytes("opti.txt"), table);
    const std::string stretched = "; the elements at mid-length have grown longer than the band, which reaches one "
                                  "mean axial node spacing to each side of mid-length; an odd ny starts a node row "
                                  "there\r\n";
    const std::string underSpot = "lies under the heat spot at the end, and no diameter takes heated nodes, so ";
    EXPECT_EQ(err,
              "Warning: variant 2: no node lies within the mid-length band at the end, so Din05, Dout05 and "
              "Eps05 in opti.txt hold no value" + stretched +
              "Warning: variant 3: every node of the outer surface within the mid-length band " + underSpot +
              "Dout05 in opti.txt holds no value\r\n"
              "Warning: variant 4: no node of the inner surface lies outside the end rings, which no diameter "
              "takes, so DinMin and Din05 in opti.txt hold no value; an ny of 3 or more gives it such nodes\r\n"
              "Warning: variant 4: no node of the outer surface lies outside the end rings, which no diameter "
              "takes, so DoutMin and Dout05 in opti.txt hold no value; an ny of 3 or more gives it such nodes\r\n"
              "Warning: variant 5: every node of the outer surface outside the end rings " + underSpot +
              "DoutMin in opti.txt holds no value; a smaller SpotDiameter leaves some outside it\r\n"
              "Warning: variant 5: every node of the outer surface within the mid-length band " + underSpot +
              "Dout05 in opti.txt holds no value\r\n"
              "Warning: variant 6: no node of the outer surface lies within the mid-length band at the end, so "
              "Dout05 in opti.txt holds no value" + stretched);
}

// From variant 1000 on the variant number loses its first digit to the
// carriage-control column, and from 10000 on it is too wide for its field:
// one line says so for the whole table.
TEST(TextFiles, OptiSaysWhenTheVariantColumnCannotShowTheNumber)
{
    struct Case {
        int variants;
        const char* lastRow;  // how the last row starts in the file
        std::string err;
    };
    const Case cases[] = {
        {999, "999 ", ""},
        {1000, "000 ", "Warning: variants 1000 to 1000: the iVar column of opti.txt shows only the last three digits of "
               "their numbers, as the first column of every row is its carriage control; the rows stand in "
               "variant order\r\n"},
        {10000, "*** ", "Warning: variants 1000 to 10000: the iVar column of opti.txt shows only the last three digits of "
                "their numbers, asterisks from 10000 on, as the first column of every row is its carriage "
                "control; the rows stand in variant order\r\n"},
    };
    ScratchDir scratch("textfiles_opti_many");
    const Var tube = [] {
        Var v = Tube(3, 3, 3, 8.0, 10.0, 40.0);
        MonitorMeasures(v);
        return v;
    }();
    for (const Case& c : cases) {
        nVar = c.variants;
        Vars.resize(c.variants);
        for (int i = 1; i <= nVar; ++i) Vars(i) = tube;
        testing::internal::CaptureStderr();
        WriteOpti();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.variants << " variants";
        const std::string table = ReadBytes("opti.txt");
        // Each row shows 70 characters and its line end.
        EXPECT_EQ(table.substr(table.size() - 72, 4), c.lastRow) << c.variants << " variants";
    }
}

// The result table is written whole: one that cannot be finished (here
// beyond a file-size limit) leaves no part of it, and an earlier table stays.
TEST(TextFilesDeathTest, OptiThatCannotBeFinishedLeavesTheEarlierTable)
{
    ScratchDir scratch("textfiles_opti_limit");
    NameFiles(2);
    Vars(1) = Var();
    Vars(2) = Var();
    std::ofstream("opti.txt", std::ios::binary) << "an earlier table\r\n";
    EXPECT_EXIT(
        {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit;
            limit.rlim_cur = limit.rlim_max = 100;  // the header and less than a row
            setrlimit(RLIMIT_FSIZE, &limit);
            WriteOpti();
            std::_Exit(0);
        },
        testing::ExitedWithCode(2), testing::Eq("Cannot write output file opti.txt: File too large\r\n"));
    EXPECT_EQ(ReadBytes("opti.txt"), "an earlier table\r\n");
    EXPECT_FALSE(std::filesystem::exists("opti.txt.part"));
}

// After a step's flush the four files hold every line written so far, before
// any close: a run stopped later keeps them.
TEST(TextFiles, FlushPutsEveryFileOnDisk)
{
    ScratchDir scratch("textfiles_flush");
    NameFiles(1);
    Vars(1) = Tube(3, 5, 8, 8.0, 10.0, 40.0);
    Var& v = Vars(1);
    v.Sensor1 = 2;
    v.Sensor2 = 14;
    OpenTxtFiles(1);
    ResultsMonitor(1, v);
    WriteFree(TxtFiles(1).Solver, {"Run_3d>> iTau="});
    WriteSensors(1, v);
    FlushTxtFiles(1);

    const std::string monitorLine = "     0.000     16.000     20.000      0.000    20.00   0.00   0.00      0.0\r\n";
    // Node 2: inner surface at Y = 10; node 14: outer surface at Y = 30.
    const std::string sensorLine = "     0.00   8.00  10.00    20.0  0.0000  0.0000  0.0000  0.0000  0.0000      0.0\r\n";
    const std::string sensor2Line = "     0.00  10.00  30.00    20.0  0.0000  0.0000  0.0000  0.0000  0.0000      0.0\r\n";
    struct Expected {
        const char* file;
        std::string bytes;
    } const expected[] = {
        {"solver1.txt", " Solver information \r\nRun_3d>> iTau=\r\n"},
        {"monitor1.txt", "     Time   intDiameter  outDiameter   maxPsi   Tmax,C  Vtop  Vdown\r\n" + monitorLine},
        {"sensor1_1.txt", " Sensor 1 \r\n" + SensorColumns + sensorLine},
        {"sensor2_1.txt", " Sensor 2 \r\n" + SensorColumns + sensor2Line},
    };
    for (const Expected& e : expected) EXPECT_EQ(ReadBytes(e.file), e.bytes) << e.file;
    CloseTxtFiles();
    for (const Expected& e : expected) EXPECT_EQ(ReadBytes(e.file), e.bytes) << e.file << " after the close";
}
