// Which printed result of a step no physical state can have.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "output/monitor.h"
#include "output/result_check.h"
#include "tiny_tube.h"

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct Spoilt {
    const char* name;
    std::function<void(Var&)> spoil;
    const char* expected;  // the start of the report
    friend void PrintTo(const Spoilt& c, std::ostream* os) { *os << c.name; }
};

class ImpossibleResults : public ::testing::TestWithParam<Spoilt> {};

TEST_P(ImpossibleResults, AreReportedByQuantityAndNode)
{
    Var v = tinytube::Tube(3, 5, 4, 8.0, 10.0, 20.0);
    MonitorMeasures(v);
    ASSERT_EQ(FirstImpossibleResult(v), "");
    GetParam().spoil(v);
    MonitorMeasures(v);
    EXPECT_EQ(FirstImpossibleResult(v).rfind(GetParam().expected, 0), 0u) << FirstImpossibleResult(v);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ImpossibleResults,
    ::testing::Values(
        Spoilt{"Coordinate", [](Var& v) { v.Node(7).Z = NaN; }, "Z at node 7 (NaN)"},
        Spoilt{"FlowStress", [](Var& v) { v.Node(3).YeldStress = Inf; }, "YeldStress at node 3 (Infinity)"},
        Spoilt{"Triaxiality", [](Var& v) { v.Node(60).StressBlk(14) = -Inf; },
               "TriaxilityFactor at node 60 (-Infinity)"},
        Spoilt{"VelocityComponent", [](Var& v) { v.Node(2).V(3) = NaN; }, "velocity_mm/s at node 2 (NaN)"},
        // Finite stresses at the end rings whose mean overflows the load.
        Spoilt{"LoadOverflows",
               [](Var& v) {
                   for (int i = 1; i <= v.NNode; ++i)
                       if (v.Node(i).Status == StatusTop) v.Node(i).StressBlk(2) = 1e308;
               },
               "Load (Infinity)"},
        Spoilt{"EndSpeed", [](Var& v) { v.Vtop = NaN; }, "Vtop (NaN) is not a finite number"},
        Spoilt{"TemperatureBelowAbsoluteZero", [](Var& v) { v.Node(9).T = -273.16; },
               "Temperature_C at node 9 (-273.16) is below -273.15"}),
    [](const auto& info) { return std::string(info.param.name); });

// Absolute zero itself and anything warmer is a possible temperature; every
// other field keeps its sign free (the pressure, a rate or a strain below 0).
TEST(ImpossibleResults, AbsoluteZeroAndNegativeFieldsArePossible)
{
    Var v = tinytube::Tube(3, 5, 4, 8.0, 10.0, 20.0);
    v.Node(5).T = -273.15;
    v.Node(6).T = -200.0;
    v.Node(7).P = -1e6;
    v.Node(8).TRate = -1e6;
    v.Node(9).StressBlk(14) = -3.0;
    MonitorMeasures(v);
    EXPECT_EQ(FirstImpossibleResult(v), "");
}

}  // namespace
