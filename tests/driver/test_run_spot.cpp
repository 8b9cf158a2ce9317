// A heat spot that holds no node of the outer surface heats nothing: the run
// goes on as computed, and standard error says so for each variant at its
// first such step with power in the table, and at the end how many steps.
#include <gtest/gtest.h>

#include "run_case.h"

using namespace runcase;

namespace {

struct SpotCase {
    const char* name;
    int nyCase;        // node rows along the 20 mm axis
    const char* spot;  // diameter and axial position, two lines
    const char* rows;  // the process table, NTab line included
    const char* err;   // standard error, exactly
    friend void PrintTo(const SpotCase& c, std::ostream* os) { *os << c.name; }
};

// The small tube with the given spot and table; 4 layers at 60 rev/min give
// steps of 0.25 s, 4 steps over 1 s.
std::string SpotVariant(const SpotCase& c)
{
    std::string text = VariantFile(300.0, 1.0);
    const std::string table = "2 NTab\n0.0 0.5 0.2 60 300\n1 0.5 0.2 60 300\n";
    const std::string spot = "4.0 SpotDiameter\n10.0 SpotY0\n";
    text.replace(text.find(table), table.size(), c.rows);
    text.replace(text.find(spot), spot.size(), c.spot);
    return text;
}

const char* const Constant = "2 NTab\n0.0 0.5 0.2 60 300\n1.0 0.5 0.2 60 300\n";

// Variant 2's standard error when its spot heats nothing in any step.
const char* const AllFourSteps =
    "Warning: variant 2, step 1 (t = 0.000 s): no node of the outer surface lies inside the heat spot, so its "
    "300.0 W heat nothing; a finer grid along the axis (larger ny) or a larger SpotDiameter lets it reach nodes. "
    "The end of the run says how many steps this happened in.\r\n"
    "Warning: variant 2: the heat spot heated no node in 4 of 4 steps, its power in the table lost in each of "
    "them\r\n";

class SpotWithoutNode : public ::testing::TestWithParam<SpotCase> {};

TEST_P(SpotWithoutNode, IsSaidOncePerVariantAndCountedAtTheEnd)
{
    const SpotCase& c = GetParam();
    const fs::path dir = FreshDir(std::string("spot_") + c.name);
    WriteFile(dir / "ParametersConst.txt", ParametersConst(3, c.nyCase, 4, 10, 2));
    // Variant 1's spot sits on a node row of the 5-row grid and heats.
    WriteFile(dir / "var1_input.txt", SpotVariant({"", 5, "4.0 SpotDiameter\n10.0 SpotY0\n", Constant, ""}));
    WriteFile(dir / "var2_input.txt", SpotVariant(c));

    const RunResult r = RunProgram(dir, {}, 120);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
    // The run computes every step as set; the warning changes no result.
    EXPECT_EQ(CrLfLines(ReadBytes(dir / "var2_monitor.txt")).size(), 6u);  // header, set-up, 4 steps
}

INSTANTIATE_TEST_SUITE_P(
    Run, SpotWithoutNode,
    ::testing::Values(
        SpotCase{"SpotOnANodeRow", 5, "4.0 SpotDiameter\n10.0 SpotY0\n", Constant, ""},
        // Rows 5 mm apart, a 4 mm spot midway between two of them.
        SpotCase{"SpotBetweenNodeRows", 5, "4.0 SpotDiameter\n7.5 SpotY0\n", Constant, AllFourSteps},
        // Rows 2.5 mm apart: the same spot holds a row.
        SpotCase{"FinerGridReachesTheSpot", 9, "4.0 SpotDiameter\n7.5 SpotY0\n", Constant, ""},
        SpotCase{"SpotBeyondTheTubeEnd", 5, "4.0 SpotDiameter\n30.0 SpotY0\n", Constant, AllFourSteps},
        // No power until 0.5 s: only the step from 0.75 s loses power.
        SpotCase{"OnlyStepsWithPowerCount", 5, "4.0 SpotDiameter\n30.0 SpotY0\n",
                 "3 NTab\n0.0 0.5 0.2 60 0\n0.5 0.5 0.2 60 0\n1.0 0.5 0.2 60 300\n",
                 "Warning: variant 2, step 4 (t = 0.750 s): no node of the outer surface lies inside the heat "
                 "spot, so its 150.0 W heat nothing; a finer grid along the axis (larger ny) or a larger "
                 "SpotDiameter lets it reach nodes. The end of the run says how many steps this happened in.\r\n"
                 "Warning: variant 2: the heat spot heated no node in 1 of 4 steps, its power in the table lost "
                 "in each of them\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
