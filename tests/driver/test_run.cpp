// The built program on a small two-variant case in a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "run_case.h"

using namespace runcase;

namespace {

// Matches a whole line exactly, so a line with extra leading or trailing spaces does not count.
bool HasLine(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Runs the built program once for the whole suite; every test below reads the same folder and the
// same captured result, so none of them may change either.
class SmallCase : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The case gets a fresh folder of its own, so files left by an earlier run cannot be read
        // as this run's output.
        dir_ = FreshDir("run");
        WriteFile(dir_ / "ParametersConst.txt", ParametersConst(2, 6, 8, 2, 2));
        // 60 rev/min with 8 layers: 1/8 s per step, so 0.5 s gives 4 steps.
        WriteFile(dir_ / "var1_input.txt", VariantFile(300.0, 0.5));
        WriteFile(dir_ / "var2_input.txt", VariantFile(400.0, 0.5));
        // The thread count set here is the figure the summary file must report as its available
        // kernels.
        result_ = RunProgram(dir_, {"OMP_NUM_THREADS=3"});
    }
    // Removes the folder only after the last test of the suite has read it.
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static fs::path dir_;
    static RunResult result_;
};
fs::path SmallCase::dir_;
RunResult SmallCase::result_;

TEST_F(SmallCase, EndsNormally)
{
    EXPECT_EQ(result_.status, 0) << result_.err;
    EXPECT_EQ(result_.err, "");
}

TEST_F(SmallCase, SummaryHoldsItsFourLines)
{
    // The file name is spelled exactly as the program writes it.
    const std::string text = ReadBytes(dir_ / "CommmonInf.txt");
    // DOF = 3 nx ny nz + nz (nx - 1)(ny - 1) = 288 + 40.
    const std::string head = " Common information \r\n"
                             "Numbers of avaible kernels =           3\r\n"
                             "DOF =         328\r\n"
                             " Time of solution, h ";
    // Checked first so that the substr calls below never start past the end of a short file.
    ASSERT_GE(text.size(), head.size());
    EXPECT_EQ(text.substr(0, head.size()), head);
    const std::string time = text.substr(head.size());
    // The time is a 22-character field of digits, spaces, point, sign and exponent letter, after
    // two spaces and before a CRLF.
    EXPECT_TRUE(std::regex_match(time, std::regex(R"( {2}[ 0-9.E+-]{22}\r\n)"))) << time;
}

TEST_F(SmallCase, ConsoleShowsTheRunOrder)
{
    // The console output is split at CRLF, so each entry is one printed line without its ending.
    const std::vector<std::string> lines = CrLfLines(result_.out);
    for (const char* l : {
             " ReadDataVar >> finish",
             " OpenTxtFiles ok, iVar=           1",
             " GenGrid_2d ok, iVar=           2",
             " GenGrid_3d ok, iVar=           1",
             " GenLOK ok, iVar=           2",
             " StatusCorrectGrid_3d ok, iVar=           1",
             " GenBoundaryCondition ok, iVar=           2",
             " GenKontPov ok, iVar=           1",
             " GenSensorsId ok, iVar=           2",
             " Solver_D_Pardiso_MATRIX start... ",
             " Solver_T_Pardiso_MATRIX start... ",
             " ReadDataVar ok, iVar=           1",
             " ParaViewWrite>>, Step=           0  iVar=           2",
             " ParaViewWrite>>, Step=           4  iVar=           1",
             " ParaViewWrite ok, iVar=           2",
         })
        EXPECT_TRUE(HasLine(lines, l)) << l;
    // The flow pattern is built before the temperature pattern, after every set-up.
    auto at = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
    EXPECT_LT(at(" GenSensorsId ok, iVar=           1"), at(" Solver_D_Pardiso_MATRIX start... "));
    EXPECT_LT(at(" GenSensorsId ok, iVar=           2"), at(" Solver_D_Pardiso_MATRIX start... "));
    EXPECT_LT(at(" Solver_D_Pardiso_MATRIX start... "), at(" Solver_T_Pardiso_MATRIX start... "));
    EXPECT_LT(at(" Solver_T_Pardiso_MATRIX start... "), at(" ReadDataVar ok, iVar=           1"));
    // Two readings per variant.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), " ReadDataVar >> finish"), 4);
}

TEST_F(SmallCase, VolumeLinesCarryTheMeshVolume)
{
    // The variant number is 1 or 2, the volume has four digits before the point and eleven after,
    // and five spaces follow it.
    std::regex volume(R"( Volume ok, iVar= {11}[12] {3}[0-9]{4}\.[0-9]{11} {5})");
    const std::vector<std::string> lines = CrLfLines(result_.out);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return std::regex_match(l, volume); }),
              4);
}

}  // namespace
