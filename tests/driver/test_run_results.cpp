// A run whose results stop being possible (not numbers, or a temperature
// below absolute zero) ends with exit status 1 before any file shows them.
#include <gtest/gtest.h>

#include "run_case.h"

using namespace runcase;

namespace {

struct Impossible {
    const char* name;
    const char* from;  // a line of the small tube's variant file
    const char* to;    // and what it becomes in variant 1
    const char* start;  // of the message on standard error
    const char* why;
    friend void PrintTo(const Impossible& c, std::ostream* os) { *os << c.name; }
};

class ImpossibleResults : public ::testing::TestWithParam<Impossible> {};

TEST_P(ImpossibleResults, EndTheRunBeforeTheyAreWritten)
{
    const Impossible& c = GetParam();
    const fs::path dir = FreshDir(std::string("impossible_") + c.name);
    WriteFile(dir / "ParametersConst.txt", ParametersConst(3, 5, 6, 1, 2));
    std::string bad = VariantFile(300.0, 1.9);
    bad.replace(bad.find(c.from), std::string(c.from).size(), c.to);
    WriteFile(dir / "var1_input.txt", bad);
    WriteFile(dir / "var2_input.txt", VariantFile(300.0, 1.9));

    const RunResult r = RunProgram(dir, {}, 120);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(c.start, 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    // The set-up is written; nothing of the step, and no result table.
    EXPECT_TRUE(fs::exists(dir / "Var_1_Quenvart_0.vtu"));
    EXPECT_FALSE(fs::exists(dir / "Var_1_Quenvart_1.vtu"));
    EXPECT_FALSE(fs::exists(dir / "opti.txt"));
    const std::vector<std::string> monitor = CrLfLines(ReadBytes(dir / "var1_monitor.txt"));
    EXPECT_EQ(monitor.size(), 2u);  // header and the set-up line
    for (const std::string& line : monitor) EXPECT_EQ(line.find("Infinity"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Run, ImpossibleResults,
    ::testing::Values(
        // A flow-stress constant of 1e300: the flow stress of the first step overflows.
        Impossible{"FlowStressOverflows", "250.0\n", "1e300\n", "Variant 1, step 1: the result YeldStress at node ",
                   "is not a finite number"},
        // A wall of 1e-6 mm: the heat solution swings far below absolute zero
        // (and far above any melting point) in the first step.
        Impossible{"WallTooThinForTheHeatSolution", "10.0 Rout\n", "8.000001 Rout\n",
                   "Variant 1, step 1: the result Temperature_C at node ", "is below -273.15"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
