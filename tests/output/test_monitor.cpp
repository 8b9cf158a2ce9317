// Results monitor: the stored extremes, diameters and load, and the monitor
// line byte for byte.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "output/monitor.h"
#include "output/textfiles.h"
#include "tiny_tube.h"

using namespace tinytube;

namespace {

constexpr double PiSingle = 3.141592502593994;

class Monitor : public ::testing::Test {
protected:
    ScratchDir scratch{"monitor"};

    void SetUp() override
    {
        TxtFiles.resize(1);
        OpenOutFile(TxtFiles(1).Monitor, "monitor.txt");
    }
    void TearDown() override { CloseOutFile(TxtFiles(1).Monitor); }

    std::string MonitorBytes()
    {
        CloseOutFile(TxtFiles(1).Monitor);
        return ReadBytes("monitor.txt");
    }
};

// Two end rings at Y = 0 and Y = 8 (ny = 5: the band is Y in [2, 6]).
Var EndRings(double radius = 10.0)
{
    ny = 5;
    Var v;
    v.Rin = 8;
    v.Rout = 10;
    AddNode(v, radius, 0.0, 0.0, StatusBottom);
    AddNode(v, radius, 8.0, 0.0, StatusTop);
    return v;
}

}  // namespace

TEST_F(Monitor, LineOfARunningStep)
{
    ny = 3;
    Var v;
    v.Rin = 8;
    v.Rout = 10;
    v.Tau = 12.5;
    v.Vtop = 0.5;
    v.Vdown = -0.5;
    // Mean axial stress of the end rings that makes a load of about 5321.77 N.
    const double stress = 5321.77 / (36.0 * PiSingle);
    AddNode(v, 10.0, 0.0, 0.0, StatusBottom).StressBlk(2) = stress;
    AddNode(v, 10.0, 10.0, 0.0, StatusTop).StressBlk(2) = stress;
    AddNode(v, 8.9817, 5.0, 0.0, StatusInner);
    Node& hot = AddNode(v, 11.993805, 5.0, 0.0, StatusOuter);
    hot.Psi = 0.0123;
    hot.T = 612.3;

    ResultsMonitor(1, v);

    EXPECT_EQ(MonitorBytes(),
              "    12.500     17.963     23.988      0.012   612.30   0.50  -0.50   5321.8\r\n");
}

TEST_F(Monitor, SetUpLineOfAnEightByTenTube)
{
    Var v = Tube(3, 5, 8, 8.0, 10.0, 40.0);
    v.Vtop = 0.2;
    v.Vdown = -0.2;

    ResultsMonitor(1, v);

    // The time field keeps all five of its leading blanks: the literal blank in
    // front of it is the one that carriage control takes.
    const std::string line =
        "     0.000     16.000     20.000      0.000    20.00   0.20  -0.20      0.0";
    EXPECT_EQ(line.size(), 75u);
    EXPECT_EQ(MonitorBytes(), line + "\r\n");
    EXPECT_EQ(v.Ymin, 0.0);
    EXPECT_EQ(v.Ymax, 40.0);
    EXPECT_EQ(v.Tmax, 20.0);
    EXPECT_EQ(v.Dmax, 0.0);
    EXPECT_EQ(v.EpsMax, 0.0);
    EXPECT_EQ(v.EndStressMean, 0.0);
    EXPECT_EQ(v.Load, 0.0);
    // Layer 0 lies in the plane Z = 0, so its surface nodes give the exact radii.
    EXPECT_EQ(v.Din05, 16.0);
    EXPECT_EQ(v.Dout05, 20.0);
    EXPECT_EQ(v.Xst05, 0.0);
}

TEST_F(Monitor, BandHoldsBothBounds)
{
    struct Case {
        double y;
        bool inBand;
    };
    const Case cases[] = {
        {4.0, true},
        {2.0, true},  // Mid - Band exactly
        {6.0, true},  // Mid + Band exactly
        {std::nextafter(2.0, 0.0), false},
        {std::nextafter(6.0, 8.0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        Var v = EndRings();
        Node& probe = AddNode(v, 9.0, c.y, 0.0, StatusOuter);
        probe.Strain = 0.5;
        probe.Xst = 0.25;
        AddNode(v, 7.0, c.y, 0.0, StatusInner);

        ResultsMonitor(1, v);

        EXPECT_EQ(v.EpsMax, 0.5);
        EXPECT_EQ(v.DoutMin, 18.0);
        EXPECT_EQ(v.DinMin, 14.0);
        EXPECT_EQ(v.Eps05, c.inBand ? 0.5 : 0.0);
        EXPECT_EQ(v.Dout05, c.inBand ? 18.0 : 1e10);
        EXPECT_EQ(v.Xst05, c.inBand ? 0.25 : 1e10);
        EXPECT_EQ(v.Din05, c.inBand ? 14.0 : 1e10);
    }
}

TEST_F(Monitor, DiametersTakeOnlyInnerAndOuterSurfaceNodes)
{
    Var v = EndRings(5.0);  // end rings have the smallest radius of all
    v.Node(1).StressBlk(2) = 10.0;
    v.Node(2).StressBlk(2) = 30.0;
    Node& heated = AddNode(v, 6.0, 4.0, 0.0, StatusHeated);
    heated.Strain = 0.7;
    heated.T = 900.0;
    heated.Psi = 0.4;
    AddNode(v, 6.5, 4.0, 0.0, StatusInterior);
    AddNode(v, 0.0, 5.0, 9.0, StatusOuter);
    AddNode(v, 7.0, 3.0, 0.0, StatusInner);

    ResultsMonitor(1, v);

    EXPECT_EQ(v.DoutMin, 18.0);
    EXPECT_EQ(v.Dout05, 18.0);
    EXPECT_EQ(v.DinMin, 14.0);
    EXPECT_EQ(v.Din05, 14.0);
    // The node under the heat spot still counts in the maxima.
    EXPECT_EQ(v.EpsMax, 0.7);
    EXPECT_EQ(v.Eps05, 0.7);
    EXPECT_EQ(v.Tmax, 900.0);
    EXPECT_EQ(v.Dmax, 0.4);
    // Both end rings carry the load, with the input radii and single-precision pi.
    EXPECT_EQ(v.EndStressMean, 20.0);
    EXPECT_EQ(v.Load, 20.0 * (36.0 * PiSingle));
}

TEST_F(Monitor, LaterNodeGivesXstOnEqualDiameters)
{
    Var v = EndRings();
    AddNode(v, 9.0, 3.0, 0.0, StatusOuter).Xst = 0.25;
    AddNode(v, 0.0, 5.0, 9.0, StatusOuter).Xst = 0.75;
    AddNode(v, 9.5, 4.0, 0.0, StatusOuter).Xst = 0.5;

    ResultsMonitor(1, v);

    EXPECT_EQ(v.Dout05, 18.0);
    EXPECT_EQ(v.Xst05, 0.75);
}

TEST_F(Monitor, ColdAndUndefinedValuesReplaceNoExtreme)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Var v = EndRings();
    for (int i = 1; i <= 2; ++i) {
        v.Node(i).T = -5.0;
        v.Node(i).Psi = -0.5;
    }
    Node& bad = AddNode(v, 9.0, 4.0, 0.0, StatusOuter);
    bad.T = nan;
    bad.Psi = nan;
    bad.Strain = nan;

    ResultsMonitor(1, v);

    EXPECT_EQ(v.Tmax, 0.0);  // every node below 0 C
    EXPECT_EQ(v.Dmax, -0.5);
    EXPECT_EQ(v.EpsMax, 0.0);
    EXPECT_EQ(v.Eps05, 0.0);
}

TEST_F(Monitor, MeshWithoutEndNodesCarriesNoLoad)
{
    ny = 3;
    Var v;
    v.Rin = 8;
    v.Rout = 10;
    AddNode(v, 10.0, 0.0, 0.0, StatusOuter).StressBlk(2) = 50.0;
    AddNode(v, 10.0, 4.0, 0.0, StatusOuter).StressBlk(2) = 50.0;

    ResultsMonitor(1, v);

    EXPECT_EQ(v.EndStressMean, 0.0);
    EXPECT_EQ(v.Load, 0.0);
    // No inner node at all: its diameter keeps the start value and overflows
    // its field, which the monitor shows as asterisks.
    EXPECT_EQ(MonitorBytes(),
              "     0.000 **********     20.000      0.000    20.00   0.00   0.00      0.0\r\n");
}

// Every step counts the nodes behind the diameters and band measures afresh:
// a band that loses its outer nodes after earlier steps had some shows no
// Dout05, not the start value as a diameter, and so on for each count.
TEST_F(Monitor, NodeCountsStartAgainEveryStep)
{
    struct Step {
        const char* what;
        void (*change)(Var&);
        // InnerNodes, OuterNodes, HeatedNodes, Band05Nodes, Band05Inner,
        // Band05Outer, Band05Heated
        std::array<int, 7> counts;
        const char* dout05;  // as opti.txt shows it
    };
    // Nodes 3 to 6: outer and inner in the band (Y = 4), outer and inner
    // beyond it (Y = 1 and 7).
    const Step steps[] = {
        {"as built", [](Var&) {}, {2, 2, 0, 2, 1, 1, 0}, " 18.00"},
        {"band's outer node under the spot", [](Var& v) { v.Node(3).Status = StatusHeated; },
         {2, 1, 1, 2, 1, 0, 1}, "******"},
        {"it leaves the spot and the band",
         [](Var& v) {
             v.Node(3).Status = StatusOuter;
             v.Node(3).Y = 7.5;
         },
         {2, 2, 0, 1, 1, 0, 0}, "******"},
        {"the inner one leaves the band", [](Var& v) { v.Node(4).Y = 1.5; }, {2, 2, 0, 0, 0, 0, 0}, "******"},
        {"no inner surface",
         [](Var& v) {
             v.Node(4).Status = StatusInterior;
             v.Node(6).Status = StatusInterior;
         },
         {0, 2, 0, 0, 0, 0, 0}, "******"},
        {"all back in the band",
         [](Var& v) {
             for (int i = 3; i <= 6; ++i) v.Node(i).Y = 4.0;
             v.Node(4).Status = StatusInner;
         },
         {1, 2, 0, 4, 1, 2, 0}, " 18.00"},
    };
    Var v = EndRings();
    AddNode(v, 9.0, 4.0, 0.0, StatusOuter);
    AddNode(v, 7.0, 4.0, 0.0, StatusInner);
    AddNode(v, 9.5, 1.0, 0.0, StatusOuter);
    AddNode(v, 7.5, 7.0, 0.0, StatusInner);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.change(v);
        ResultsMonitor(1, v);
        const std::array<int, 7> counts = {v.InnerNodes,  v.OuterNodes,  v.HeatedNodes, v.Band05Nodes,
                                           v.Band05Inner, v.Band05Outer, v.Band05Heated};
        EXPECT_EQ(counts, s.counts);
        EXPECT_EQ(FormattedRecord("(F6.2)", {MeasureItem(v.Dout05, v.Band05Outer)}), s.dout05);
    }
}
