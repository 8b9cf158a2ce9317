// A run whose results stop being possible (not numbers, or a temperature
// below absolute zero) ends with exit status 1 before any file shows them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "run_case.h"

using namespace runcase;

namespace {

// The steps that a variant's text files hold after a stop inside a step,
// each file whole: the monitor and both sensor files end at the same step,
// and the solver log holds the header and passes of each of those steps; the
// failing variant's log also keeps the header and passes of the failed step,
// which show how it came to fail. A step's passes are all there when the last
// met the criterion or was the fifth.
std::size_t CheckWholeSteps(const fs::path& dir, int v, bool failing)
{
    SCOPED_TRACE("variant " + std::to_string(v) + (failing ? ", the failing one" : ""));
    const std::string p = "var" + std::to_string(v) + "_";
    std::vector<std::vector<std::string>> files;
    for (const char* name : {"monitor.txt", "sensor1.txt", "sensor2.txt", "solver.txt"}) {
        const std::string bytes = ReadBytes(dir / (p + name));
        EXPECT_TRUE(bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0)
            << name << " does not end with CR LF";
        files.push_back(CrLfLines(bytes));
    }
    // Header and set-up line of the monitor, two header lines of a sensor file.
    const std::size_t steps = files[0].size() - 2;
    EXPECT_EQ(files[1].size() - 2, steps) << "sensor 1";
    EXPECT_EQ(files[2].size() - 2, steps) << "sensor 2";

    const std::vector<std::string>& log = files[3];
    std::size_t headers = 0;
    int lastPass = 0;
    double lastKrit = 0;
    for (std::size_t k = 1; k < log.size(); ++k) {
        if (log[k].rfind("Run_3d>> iTau=", 0) == 0) {
            ++headers;
            EXPECT_EQ(std::stoul(log[k].substr(14)), headers) << log[k];
            lastPass = 0;
        } else if (log[k].rfind(" it=", 0) != 0) {
            ADD_FAILURE() << "neither a step header nor a pass line: " << log[k];
        } else {
            EXPECT_EQ(std::stoi(log[k].substr(4)), lastPass + 1) << log[k];
            lastPass = std::stoi(log[k].substr(4));
            lastKrit = std::stod(log[k].substr(log[k].find("KritGs=") + 7));
        }
    }
    EXPECT_EQ(headers, steps + (failing ? 1 : 0)) << "steps in the solver log";
    if (headers > 0) {
        EXPECT_TRUE(lastPass == 5 || (lastPass >= 1 && lastKrit <= 0.019999999552965164))
            << "the log's last step ends after pass " << lastPass << " with KritGs " << lastKrit;
    }
    return steps;
}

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
    // Each file whole; variant 1's solver log shows the passes of its failed step.
    EXPECT_EQ(CheckWholeSteps(dir, 1, true), 0u);
    CheckWholeSteps(dir, 2, false);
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

namespace {

// The small tube's variant file with each listed line replaced. Its process
// ends inside the last of 11 steps, and its spot reaches a node row in every
// step however the tube stretches, so that standard error holds only what a
// test looks for.
std::string Variant(const std::vector<std::pair<std::string, std::string>>& changes)
{
    std::string text = VariantFile(300.0, 1.9);
    text.replace(text.find("4.0 SpotDiameter"), 16, "12.0 SpotDiameter");
    for (const auto& [from, to] : changes) {
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
    }
    return text;
}

// Both rows of the process table with the top end drawing at vtop mm/s.
std::vector<std::pair<std::string, std::string>> Drawing(const std::string& vtop)
{
    return {{"0.0 0.5 0.2", "0.0 " + vtop + " 0.2"}, {"1.9 0.5 0.2", "1.9 " + vtop + " 0.2"}};
}

RunResult RunOneVariant(const std::string& name, const std::string& variant)
{
    const fs::path dir = FreshDir(name);
    WriteFile(dir / "ParametersConst.txt", ParametersConst(3, 5, 6, 1, 1));
    WriteFile(dir / "var1_input.txt", variant);
    return RunProgram(dir, {}, 120);
}

// Drawn at 50 mm/s the short tube's neck closes: in step 5 an element turns
// inside out. Steps 1 to 4 are written, step 5 is not.
TEST(FoldedElement, EndsTheRunBeforeTheStepIsWritten)
{
    const fs::path dir = FreshDir("folded_element");
    WriteFile(dir / "ParametersConst.txt", ParametersConst(3, 5, 6, 1, 1));
    WriteFile(dir / "var1_input.txt", Variant(Drawing("50")));
    const RunResult r = RunProgram(dir, {}, 120);
    EXPECT_EQ(r.status, 1);
    const std::string start = "Variant 1, step 5: element ";
    const std::string end = "): the tube has torn or the speeds are too high for the time step; the run stops "
                            "before the step's results are written\r\n";
    ASSERT_EQ(r.err.rfind(start, 0), 0u) << r.err;
    ASSERT_GT(r.err.size(), end.size());
    EXPECT_EQ(r.err.substr(r.err.size() - end.size()), end) << r.err;
    EXPECT_NE(r.err.find(" is turned inside out or flat (Jacobian determinant -"), std::string::npos) << r.err;
    EXPECT_EQ(CrLfLines(r.err).size(), 1u) << r.err;
    EXPECT_TRUE(fs::exists(dir / "Var_1_Quenvart_4.vtu"));
    EXPECT_FALSE(fs::exists(dir / "Var_1_Quenvart_5.vtu"));
    EXPECT_FALSE(fs::exists(dir / "opti.txt"));
    EXPECT_EQ(CrLfLines(ReadBytes(dir / "var1_monitor.txt")).size(), 2u + 4u);
}

// A fold in one variant while the other runs on: every text file of either
// variant holds whole steps, and only the failing variant's solver log holds
// lines of a step beyond its monitor's last.
TEST(FoldedElement, EveryTextFileHoldsWholeSteps)
{
    const fs::path dir = FreshDir("folded_whole_steps");
    WriteFile(dir / "ParametersConst.txt", ParametersConst(3, 5, 6, 1, 2));
    WriteFile(dir / "var1_input.txt", Variant(Drawing("50")));
    // Variant 2 would run on for hours: the fold of variant 1 meets it in a step.
    WriteFile(dir / "var2_input.txt", Variant({{"1.9 0.5 0.2", "1000.1 0.5 0.2"}}));
    const RunResult r = RunProgram(dir, {"OMP_NUM_THREADS=2"}, 120);
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(r.err.rfind("Variant 1, step 5: element ", 0), 0u) << r.err;
    EXPECT_EQ(CheckWholeSteps(dir, 1, true), 4u);
    CheckWholeSteps(dir, 2, false);
    EXPECT_EQ(CrLfLines(ReadBytes(dir / "CommmonInf.txt")).size(), 3u);
    EXPECT_FALSE(fs::exists(dir / "opti.txt"));
}

// The names and contents of the files in dir, the harness's own streams aside.
std::map<std::string, std::string> FolderContents(const fs::path& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name != "stdout.txt" && name != "stderr.txt") files[name] = ReadBytes(entry.path());
    }
    return files;
}

// Past step 999999 a result file's name shows the step as ******: a case
// whose steps 1000000 and 1000002 would both write one is refused at once,
// before the earlier run's files in the folder change.
TEST(ResultFileNames, TwoStepsPastTheNamesDigitsAreRefusedBeforeAnyFile)
{
    const fs::path dir = FreshDir("result_names_repeat");
    WriteFile(dir / "ParametersConst.txt", ParametersConst(2, 2, 3, 500000, 1));
    std::string variant = VariantFile(0.0, 1.0, 20000.0);
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"\n0.0 0.5 0.2 20000 0\n", "\n0.0 0.0 0.0 20000.0 0.0\n"},
                                   {"\n1 0.5 0.2 20000 0\n", "\n1000.0025 0.0 0.0 20000.0 0.0\n"}}) {
        const std::size_t at = variant.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        variant.replace(at, from.size(), to);
    }
    WriteFile(dir / "var1_input.txt", variant);
    // What an earlier run left.
    for (const char* name : {"Var_1_Quenvart_5.vtu", "opti.txt", "CommmonInf.txt", "var1_monitor.txt"})
        WriteFile(dir / name, std::string("earlier ") + name + "\r\n");
    const auto before = FolderContents(dir);

    const RunResult r = RunProgram(dir, {}, 20);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty()) << r.out.substr(0, 300);
    EXPECT_EQ(r.err.rfind("var1_input.txt, line 9: the process takes 1000002 time steps, and with nOut = 500000 "
                          "(ParametersConst.txt) the result files of steps 1000000 and 1000002 would both be named "
                          "Var_1_Quenvart_******.vtu",
                          0),
              0u)
        << r.err;
    EXPECT_EQ(CrLfLines(r.err).size(), 1u) << r.err;
    EXPECT_EQ(FolderContents(dir), before);
}

struct Through {
    const char* name;
    std::vector<std::pair<std::string, std::string>> changes;
    double outerBelow;  // the last monitor's least outer diameter is below, mm
    friend void PrintTo(const Through& c, std::ostream* os) { *os << c.name; }
};

class FoldCheckLetsThrough : public ::testing::TestWithParam<Through> {};

// Deep necks and a solid rod, whose axis corners are flat by construction,
// run to the end without a message.
TEST_P(FoldCheckLetsThrough, DeepNecksAndRods)
{
    const Through& c = GetParam();
    const fs::path dir = FreshDir(std::string("fold_through_") + c.name);
    WriteFile(dir / "ParametersConst.txt", ParametersConst(3, 5, 6, 1, 1));
    WriteFile(dir / "var1_input.txt", Variant(c.changes));
    const RunResult r = RunProgram(dir, {}, 120);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> monitor = CrLfLines(ReadBytes(dir / "var1_monitor.txt"));
    EXPECT_TRUE(fs::exists(dir / "opti.txt"));
    std::istringstream last(monitor.back());
    double time = 0, inner = 0, outer = 0;
    last >> time >> inner >> outer;
    EXPECT_LT(outer, c.outerBelow) << monitor.back();
}

INSTANTIATE_TEST_SUITE_P(
    Run, FoldCheckLetsThrough,
    ::testing::Values(
        // 30 mm/s: the 20 mm tube necks to about 2 mm.
        Through{"DeepNeck", Drawing("30"), 3.0},
        Through{"SolidRod", {{"8.0 Rin", "0.0 Rin"}}, 20.0},
        Through{"DrawnSolidRod", [] {
                    auto c = Drawing("10");
                    c.push_back({"8.0 Rin", "0.0 Rin"});
                    return c;
                }(), 10.0}),
    [](const auto& info) { return std::string(info.param.name); });

// The node temperatures of a result file, node 1 first.
std::vector<double> ResultTemperatures(const fs::path& file)
{
    std::istringstream in(ReadBytes(file));
    std::string line;
    while (std::getline(in, line) && line.rfind("SCALARS Temperature_C ", 0) != 0) {
    }
    std::getline(in, line);  // the lookup table
    std::vector<double> t;
    while (std::getline(in, line) && line.rfind("SCALARS", 0) != 0) t.push_back(std::stod(line));
    return t;
}

// The number that follows `after` in `line`.
double NumberAfter(const std::string& line, const std::string& after)
{
    const std::size_t at = line.find(after);
    EXPECT_NE(at, std::string::npos) << line;
    return at == std::string::npos ? 0.0 : std::stod(line.substr(at + after.size()));
}

// The temperature warning of a poorly conducting metal: once per variant, at
// its first step with a node more than 10 K below the surroundings, naming
// that step's coldest node; the end of the run gives the lowest temperature
// of all steps. The run goes on with the computed temperatures and exit
// status 0. Every step writes a result file, which holds the temperatures
// the lines are checked against (to its three decimals).
TEST(ColdHeatSolution, WarnsOnceWithTheColdestNodeAndEndsWithTheLowest)
{
    const fs::path dir = FreshDir("cold_heat_solution");
    WriteFile(dir / "ParametersConst.txt", ParametersConst(3, 5, 6, 1, 2));
    // Variant 1 conducts at 1 W/(m K); variant 2 is the aluminium of the
    // small tube and stays silent.
    WriteFile(dir / "var1_input.txt", Variant({{"200.0 0.02\n", "1.0 0.0\n"}}));
    WriteFile(dir / "var2_input.txt", Variant({}));
    const RunResult r = RunProgram(dir, {}, 120);
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> lines = CrLfLines(r.err);
    ASSERT_EQ(lines.size(), 2u) << r.err;
    EXPECT_TRUE(fs::exists(dir / "opti.txt"));

    // The lowest temperature of each step and the first node holding it.
    struct Coldest {
        int step, node;
        double t;
    };
    std::vector<Coldest> coldest;
    for (int step = 1; fs::exists(dir / ("Var_1_Quenvart_" + std::to_string(step) + ".vtu")); ++step) {
        const std::vector<double> t = ResultTemperatures(dir / ("Var_1_Quenvart_" + std::to_string(step) + ".vtu"));
        ASSERT_FALSE(t.empty());
        const auto low = std::min_element(t.begin(), t.end());
        coldest.push_back({step, static_cast<int>(low - t.begin()) + 1, *low});
    }
    ASSERT_EQ(coldest.size(), 11u);
    const auto first = std::find_if(coldest.begin(), coldest.end(), [](const Coldest& c) { return c.t < 10.0; });
    ASSERT_NE(first, coldest.end());
    const auto lowest = std::min_element(coldest.begin(), coldest.end(),
                                         [](const Coldest& a, const Coldest& b) { return a.t < b.t; });
    ASSERT_LT(lowest->t, first->t) << "the case no longer gets colder after its first warning";

    const std::string warning = "Warning: variant 1, step " + std::to_string(first->step) + ": the coldest node, ";
    ASSERT_EQ(lines[0].rfind(warning, 0), 0u) << lines[0];
    EXPECT_EQ(std::stoi(lines[0].substr(warning.size())), first->node) << lines[0];
    EXPECT_NEAR(NumberAfter(lines[0], " is at "), first->t, 0.0005) << lines[0];
    EXPECT_NE(lines[0].find("More nodes along the axis and around together help"), std::string::npos);

    const std::string report = "Warning: variant 1: the lowest temperature of the run was ";
    ASSERT_EQ(lines[1].rfind(report, 0), 0u) << lines[1];
    EXPECT_NEAR(NumberAfter(lines[1], report), lowest->t, 0.0005) << lines[1];
    EXPECT_EQ(NumberAfter(lines[1], " C, at node "), lowest->node) << lines[1];
    EXPECT_EQ(NumberAfter(lines[1], " in step "), lowest->step) << lines[1];
}

// Air colder than the tube: it cools towards the air, and no temperature
// above the air's counts as below the surroundings.
TEST(ColdHeatSolution, CoolingTowardsColdAirIsSilent)
{
    // No spot power in either row of the process table.
    const RunResult r = RunOneVariant(
        "cooling_tube",
        Variant({{"20.0 20.0 Alpha TAmb", "2000.0 -100.0 Alpha TAmb"}, {"60 300\n", "60 0\n"}, {"60 300\n", "60 0\n"}}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

}  // namespace
