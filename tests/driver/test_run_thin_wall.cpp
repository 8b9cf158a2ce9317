// Thin walls: the flow system of a tube 4 x 0.25 mm on the example's 3 x 21 x
// 20 grid leaves a backward error of 7e-4 in its first Picard pass, the part
// of the pressure shift that two refinement steps do not remove. The run
// computes it as the design does, and the solver log shows the value once.
#include <gtest/gtest.h>

#include <string>

#include "run_case.h"

namespace {

using namespace runcase;

TEST(RunThinWall, ResidualTheShiftLeavesIsAcceptedAndShownOnce)
{
    const fs::path dir = FreshDir("thin_wall");
    WriteFile(dir / "ParametersConst.txt", ParametersConst(3, 21, 20, 20, 1));
    std::string variant = VariantFile(100.0, 0.05);  // one step at 60 rev/min
    variant.replace(variant.find("8.0 Rin\n10.0 Rout"), 17, "1.75 Rin\n2.0 Rout");
    WriteFile(dir / "var1_input.txt", variant);

    const RunResult r = RunProgram(dir);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const std::string log = ReadBytes(dir / "var1_solver.txt");
    const std::string line = " Flow system solution accepted with backward error ";
    const std::size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << log;
    EXPECT_EQ(log.find("refactorised"), std::string::npos) << log;
    fs::remove_all(dir);
}

}  // namespace
