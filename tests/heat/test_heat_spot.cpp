// The heat spot: its path around the tube, which nodes it heats, and the
// flux density that spreads its power over the heated faces.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "heat/heat_spot.h"
#include "tube_fixture.h"

namespace {

// Tube of 2 radial x 5 axial x 36 circumferential nodes, Rin 10, Rout 12,
// length 40: axial columns at 0, 10, 20, 30, 40 mm, layers 10 degrees apart.
// Node of layer k, radial row a, column j: 10 k + 5 (a - 1) + j.
Var SpotTube()
{
    Var v = TubeMesh(2, 5, 36);
    GenKontPov(v);
    v.SpotX = v.Rout;
    v.SpotY = 20.0;
    v.SpotZ = 0.0;
    v.SpotDiameter = 6.0;
    v.Power = 500.0;
    return v;
}

std::vector<int> HeatedNodes(const Var& v)
{
    std::vector<int> heated;
    for (int i = 1; i <= v.NNode; ++i)
        if (v.Node(i).Status == StatusHeated) heated.push_back(i);
    return heated;
}

}  // namespace

// The angle wraps at the single-precision 2 pi once the sum of advances
// reaches it, which depends on how the advances round.
TEST(HeatSpot, AngleWrapsAtSinglePrecisionTwoPi)
{
    struct Case {
        int nz;
        int wrapStep;
        double wrapped;
    };
    const std::vector<Case> cases{{36, 36, 4.440892098500626e-15}, {12, 13, 0.5235987504323312}};
    for (const Case& c : cases) {
        Var v;
        v.Rout = 12.0;
        v.SpotY = 7.0;
        v.DPhi = 6.283185005187988 / static_cast<double>(c.nz);
        for (int step = 1; step <= c.wrapStep; ++step) {
            const double before = v.Phi;
            MoveHeatSource(v);
            if (step < c.wrapStep) {
                ASSERT_GT(v.Phi, before) << "nz " << c.nz << " step " << step;
            }
        }
        EXPECT_EQ(v.Phi, c.wrapped) << "nz " << c.nz;
        EXPECT_EQ(v.SpotX, v.Rout * std::cos(v.Phi)) << "nz " << c.nz;
        EXPECT_EQ(v.SpotZ, v.Rout * std::sin(v.Phi)) << "nz " << c.nz;
        EXPECT_EQ(v.SpotY, 7.0);
    }
}

// At (Rout, 20, 0) with diameter 6 the spot covers the outer node of column
// 3 on layer 0 and on both neighbouring layers (2.09 mm away), not on the
// layers beyond (4.17 mm). Marks of the previous step are cleared first.
TEST(HeatSpot, MarksOuterNodesInsideTheSpot)
{
    Var v = SpotTube();
    v.Node(10 * 18 + 8).Status = StatusHeated;  // left over from the last step
    MarkHeatedNodes(v);
    EXPECT_EQ(HeatedNodes(v), (std::vector<int>{8, 18, 358}));
    EXPECT_EQ(v.Node(10 * 18 + 8).Status, StatusOuter);
}

// Whatever the spot covers, only free outer-surface nodes are heated: the
// interior, the inner surface and the two end rings never are.
TEST(HeatSpot, OnlyOuterSurfaceNodesAreHeated)
{
    Var v = SpotTube();
    v.SpotDiameter = 1000.0;
    std::vector<int> before(v.NNode + 1);
    for (int i = 1; i <= v.NNode; ++i) before[i] = v.Node(i).Status;
    MarkHeatedNodes(v);
    int heated = 0;
    for (int i = 1; i <= v.NNode; ++i) {
        const int expected = before[i] == StatusOuter ? StatusHeated : before[i];
        EXPECT_EQ(v.Node(i).Status, expected) << "node " << i;
        heated += v.Node(i).Status == StatusHeated;
    }
    EXPECT_EQ(heated, 36 * 3);
}

// A node exactly half a diameter from the centre is inside.
TEST(HeatSpot, NodeAtHalfDiameterIsHeated)
{
    struct Case {
        double diameter;
        bool heated;
    };
    for (const Case& c : std::vector<Case>{{3.0, true}, {2.9999999999, false}}) {
        Var v = SpotTube();
        v.SpotY = 21.5;  // node 8 at (12, 20, 0) lies 1.5 mm away
        v.SpotDiameter = c.diameter;
        MarkHeatedNodes(v);
        EXPECT_EQ(v.Node(8).Status == StatusHeated, c.heated) << "diameter " << c.diameter;
    }
}

// The power spreads over the heated faces, a quarter of a face per heated
// node of its element; with nothing heated, or no power, the flux is 0.
TEST(HeatSpot, FluxDensitySpreadsPowerOverHeatedArea)
{
    struct Case {
        const char* name;
        double spotY, diameter;
        double power;
        bool outerFaces;
    };
    const std::vector<Case> cases{
        {"whole outer surface", 20.0, 1000.0, 500.0, true},
        {"three nodes of one column", 20.0, 6.0, 500.0, true},
        {"no power", 20.0, 6.0, 0.0, true},
        {"no node in the spot", 15.0, 1.0, 500.0, true},
        {"no outer face", 20.0, 6.0, 500.0, false},
    };
    for (const Case& c : cases) {
        Var v = SpotTube();
        v.SpotY = c.spotY;
        v.SpotDiameter = c.diameter;
        v.Power = c.power;
        if (!c.outerFaces)
            for (int e = 1; e <= v.NElem; ++e) v.Elem(e).FaceArea = 0.0;
        MarkHeatedNodes(v);
        HeatFluxDensity(v);

        double area = 0.0;  // m^2
        for (int e = 1; e <= v.NElem; ++e) {
            int n = 0;
            for (int j = 1; j <= 8; ++j) n += v.Node(v.Elem(e).N(j)).Status == StatusHeated;
            area += 0.25 * n * v.Elem(e).FaceArea;
        }
        EXPECT_EQ(v.HeatedArea, 1.0e6 * area) << c.name;
        if (c.diameter == 1000.0) {
            EXPECT_NEAR(v.HeatedArea, v.ContactArea, 1e-12 * v.ContactArea) << c.name;
        }
        if (area > 0.0 && c.power > 0.0) {
            EXPECT_EQ(v.FluxDensity, c.power / area) << c.name;
        } else {
            EXPECT_EQ(v.FluxDensity, 0.0) << c.name;
        }
    }
}
