// A run whose results stop being numbers ends with exit status 1 before any
// file shows them.
#include <gtest/gtest.h>

#include "run_case.h"

using namespace runcase;

TEST(NonFiniteResults, EndTheRunBeforeTheyAreWritten)
{
    const fs::path dir = FreshDir("non_finite");
    WriteFile(dir / "ParametersConst.txt", ParametersConst(3, 5, 6, 1, 2));
    // A flow-stress constant of 1e300: the flow stress of the first step overflows.
    std::string hot = VariantFile(300.0, 2.0);
    hot.replace(hot.find("250.0\n"), 6, "1e300\n");
    WriteFile(dir / "var1_input.txt", hot);
    WriteFile(dir / "var2_input.txt", VariantFile(300.0, 2.0));

    const RunResult r = RunProgram(dir, {}, 120);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("Variant 1, step 1: the result YeldStress at node ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("is not a finite number"), std::string::npos) << r.err;
    // The set-up is written; nothing of the step, and no result table.
    EXPECT_TRUE(fs::exists(dir / "Var_1_Quenvart_0.vtu"));
    EXPECT_FALSE(fs::exists(dir / "Var_1_Quenvart_1.vtu"));
    EXPECT_FALSE(fs::exists(dir / "opti.txt"));
    const std::vector<std::string> monitor = CrLfLines(ReadBytes(dir / "var1_monitor.txt"));
    EXPECT_EQ(monitor.size(), 2u);  // header and the set-up line
    for (const std::string& line : monitor) EXPECT_EQ(line.find("Infinity"), std::string::npos) << line;
}
