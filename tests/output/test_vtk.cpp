// VTK result files: the file of a small tube checked line by line, the file
// name and console line, and the rewrite of an existing file.
//
// SmallTubeLineByLine also leaves a real file for the meshio reader test:
// with TUBE_VTK_FIXTURE set to a directory it writes Var_1_Quenvart_7.vtu
// there and keeps it; otherwise it works in a scratch directory of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "output/vtk.h"
#include "tiny_tube.h"

using namespace tinytube;

namespace {

// Tube of 2 x 3 x 4 nodes (24 nodes, 8 hexahedra) with a recognisable value in
// every field and the values that stretch the number fields. The meshio test
// (test_vtk_meshio.py) knows the same temperatures and velocities.
Var FieldTube()
{
    Var v = Tube(2, 3, 4, 8.0, 10.0, 20.0);
    for (int i = 1; i <= v.NNode; ++i) {
        Node& n = v.Node(i);
        n.T = 20.0 + 10.0 * i;
        n.V(1) = 0.5 * i;
        n.V(2) = -12.5;
        n.V(3) = 0.25 * i;
        n.Xst = 0.001 * i;
    }
    v.Node(1).TRate = -12.5;
    v.Node(2).TRate = 12.5;
    v.Node(2).X = 1.5;  // a coordinate line with a negative piece
    v.Node(2).Y = -0.25;
    v.Node(2).Z = 100.0;
    v.Node(3).T = 12345678.9;  // fills all twelve columns of F12.3
    v.Node(4).Tau95 = 1e12;    // slowly recrystallising cold material
    v.Node(5).T = -0.0001;     // rounds to an unsigned zero
    v.Node(6).X = 123456.0;    // a coordinate beyond F12.6
    v.Node(7).Tau95 = 99999999.9996;
    v.Node(8).Status = StatusHeated;
    return v;
}

std::string Padded(const std::string& s, std::size_t n)
{
    return s + std::string(n - s.size(), ' ');
}

const char* const ScalarHeaders[14] = {
    "SCALARS BC_status double 1",     "SCALARS Temperature_C double 1",
    "SCALARS TemperatureRate_C/sek double 1",
    "SCALARS Pressure_MPa double 1",  "SCALARS StrainRate double 1",
    "SCALARS Strain double 1",        "SCALARS Gs double 1",
    "SCALARS YeldStress double 1",    "SCALARS Ductility double 1",
    "SCALARS DuctilityStrain double 1", "SCALARS TriaxilityFactor double 1",
    "SCALARS Diameter double 1",      "SCALARS Tau95 double 1",
    "SCALARS Xst double 1"};
const char* const VectorHeaders[4] = {
    "VECTORS velocity_mm/s double", "VECTORS LinearStrain double",
    "VECTORS LinearStrainRate double", "VECTORS LinearStress double"};

}  // namespace

TEST(VtkFile, SmallTubeLineByLine)
{
    const char* fixtureDir = std::getenv("TUBE_VTK_FIXTURE");
    std::unique_ptr<ScratchDir> scratch;
    std::filesystem::path previous = std::filesystem::current_path();
    if (fixtureDir) {
        std::filesystem::create_directories(fixtureDir);
        std::filesystem::current_path(fixtureDir);
    } else {
        scratch = std::make_unique<ScratchDir>("vtk_lines");
    }

    const Var v = FieldTube();
    ParaViewWrite(1, 7, v);
    const std::string bytes = ReadBytes("Var_1_Quenvart_7.vtu");
    if (fixtureDir) std::filesystem::current_path(previous);

    const std::vector<std::string> lines = CrLfLines(bytes);
    const int n = v.NNode, m = v.NElem;
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(8 + n + 2 * m + 14 * (n + 2) + 4 * (n + 1)));
    std::string rejoined;
    for (const std::string& l : lines) rejoined += l + "\r\n";
    ASSERT_EQ(rejoined, bytes) << "every line, the last one too, ends with CR LF";
    EXPECT_EQ(bytes.find('*'), std::string::npos);

    EXPECT_EQ(lines[0], "# vtk DataFile Version 2.0");
    EXPECT_EQ(lines[1], "Rigid-plastic: qzt_temperature");
    EXPECT_EQ(lines[2], "ASCII");
    EXPECT_EQ(lines[3], "DATASET UNSTRUCTURED_GRID");
    EXPECT_EQ(lines[4], Padded("POINTS 24 double", 20));
    const int coord = 5;
    EXPECT_EQ(lines[coord + 0], Padded("8.000000 0.000000 0.000000", 60));
    EXPECT_EQ(lines[coord + 1], Padded("1.500000 -0.250000 100.000000", 60));
    EXPECT_EQ(lines[coord + 5], Padded("1.234560E+05 20.000000 0.000000", 60));
    // Layer 2 lies half a turn round: X = -Rin.
    EXPECT_EQ(lines[coord + 12], Padded("-8.000000 0.000000 0.000000", 60));

    const int cells = coord + n;
    EXPECT_EQ(lines[cells], Padded("CELLS 8 72", 20));
    EXPECT_EQ(lines[cells + 1], "8 6 9 10 7 0 3 4 1");
    EXPECT_EQ(lines[cells + 7], "8 0 3 4 1 18 21 22 19");  // the element that closes the ring
    const int types = cells + 1 + m;
    EXPECT_EQ(lines[types], Padded("CELL_TYPES 8", 20));
    for (int e = 1; e <= m; ++e) EXPECT_EQ(lines[types + e], "12");
    const int pointData = types + 1 + m;
    EXPECT_EQ(lines[pointData], Padded("POINT_DATA 24", 20));

    auto scalar = [&](int block, int node) { return lines[pointData + 1 + block * (n + 2) + 1 + node]; };
    for (int b = 0; b < 14; ++b) {
        SCOPED_TRACE(ScalarHeaders[b]);
        EXPECT_EQ(lines[pointData + 1 + b * (n + 2)], ScalarHeaders[b]);
        EXPECT_EQ(lines[pointData + 2 + b * (n + 2)], "LOOKUP_TABLE default");
        for (int i = 1; i <= n; ++i) {
            const std::string& l = scalar(b, i);
            EXPECT_TRUE(l.size() == 11 || l.size() == 12) << i << ": '" << l << "'";
            EXPECT_NE(l.back(), ' ');
        }
    }
    struct ValueLine {
        int block, node;
        const char* text;
    };
    const ValueLine values[] = {
        {0, 1, "      5.000"},  {0, 8, "      3.000"},       {1, 1, "     30.000"},
        {1, 3, "12345678.900"}, {1, 5, "      0.000"},       {2, 1, "-0.12500E+02"},
        {2, 2, "0.12500E+02"},  {2, 3, "0.00000E+00"},       {6, 1, "      1.000"},
        {11, 6, " 246912.000"}, {11, 13, "     16.000"},     {12, 4, "1.000000E+12"},
        {12, 7, "1.000000E+08"}, {12, 1, "      0.000"},      {13, 24, "      0.024"},
    };
    for (const ValueLine& val : values) {
        SCOPED_TRACE(std::string(ScalarHeaders[val.block]) + " node " + std::to_string(val.node));
        EXPECT_EQ(scalar(val.block, val.node), val.text);
    }

    const int vectors = pointData + 1 + 14 * (n + 2);
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(VectorHeaders[c]);
        EXPECT_EQ(lines[vectors + c * (n + 1)], VectorHeaders[c]);
        for (int i = 1; i <= n; ++i) EXPECT_EQ(lines[vectors + c * (n + 1) + i].size(), 60u);
    }
    EXPECT_EQ(lines[vectors + 1], Padded("0.50000E+00 -0.12500E+02 0.25000E+00", 60));
    EXPECT_EQ(lines[vectors + 1 + n + 1], Padded("0.00000E+00 0.00000E+00 0.00000E+00", 60));
    EXPECT_EQ(lines.back(), Padded("0.00000E+00 0.00000E+00 0.00000E+00", 60));
}

TEST(VtkFile, NameAndConsoleLine)
{
    ScratchDir scratch("vtk_name");
    Var v = Tube(2, 2, 3, 8.0, 10.0, 10.0);

    struct Case {
        int iVar, step;
        const char* file;
        const char* console;
    };
    const Case cases[] = {
        {3, 0, "Var_3_Quenvart_0.vtu",
         " ParaViewWrite>>, Step=           0  iVar=           3\r\n"},
        {12, 3500, "Var_12_Quenvart_3500.vtu",
         " ParaViewWrite>>, Step=        3500  iVar=          12\r\n"},
        {1, 1000000, "Var_1_Quenvart_******.vtu",
         " ParaViewWrite>>, Step=     1000000  iVar=           1\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        testing::internal::CaptureStdout();
        ParaViewWrite(c.iVar, c.step, v);
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console);
        EXPECT_TRUE(std::filesystem::exists(c.file));
    }
}

TEST(VtkFile, RewriteReplacesTheEarlierFile)
{
    ScratchDir scratch("vtk_rewrite");
    const Var big = FieldTube();
    const Var small = Tube(2, 2, 3, 8.0, 10.0, 10.0);

    ParaViewWrite(1, 0, small);
    const std::string alone = ReadBytes("Var_1_Quenvart_0.vtu");
    ParaViewWrite(1, 0, big);
    ParaViewWrite(1, 0, small);

    EXPECT_EQ(ReadBytes("Var_1_Quenvart_0.vtu"), alone);
}

// A result file that cannot be written whole (here: beyond a file-size limit)
// leaves the file of that name as it was and no temporary file.
TEST(VtkFileDeathTest, FailedWriteLeavesNoPartialFile)
{
    ScratchDir scratch("vtk_failed");
    std::ofstream("Var_1_Quenvart_0.vtu", std::ios::binary) << "an earlier run's file\r\n";
    EXPECT_EXIT(
        {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit;
            limit.rlim_cur = limit.rlim_max = 4096;
            setrlimit(RLIMIT_FSIZE, &limit);
            ParaViewWrite(1, 0, FieldTube());
        },
        testing::ExitedWithCode(2), testing::HasSubstr("Cannot write output file Var_1_Quenvart_0.vtu: File too large"));
    EXPECT_EQ(ReadBytes("Var_1_Quenvart_0.vtu"), "an earlier run's file\r\n");
    EXPECT_FALSE(std::filesystem::exists("Var_1_Quenvart_0.vtu.part"));
}
