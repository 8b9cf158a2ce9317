#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "fem/elemlib.h"
#include "mesh/boundary.h"
#include "mesh/grid.h"
#include "tube_fixture.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

class BoundaryTest : public ::testing::Test {
protected:
    void SetUp() override { GenShapeFunc_3d(); }

};

TEST_F(BoundaryTest, StartingTemperatureAndEndVelocities)
{
    Var v = TubeMesh(2, 4, 6, 10, 12, 30, 25);
    v.Vtop = 3.0;
    v.Vdown = -1.5;
    GenBoundaryCondition(v);
    for (int n = 1; n <= v.NNode; ++n) {
        const Node& nd = v.Node(n);
        EXPECT_EQ(nd.T, 20.0);
        EXPECT_EQ(nd.P, 0.0);
        EXPECT_EQ(nd.V(1), 0.0);
        EXPECT_EQ(nd.V(3), 0.0);
        const double vy = nd.Y == 0.0 ? -1.5 : nd.Y == 30.0 ? 3.0 : 0.0;
        EXPECT_EQ(nd.V(2), vy) << "node " << n;
    }
    // The elements keep the ambient temperature until the first material update.
    for (int e = 1; e <= v.NElem; ++e) EXPECT_EQ(v.Elem(e).TElem, 25.0);
}

// Only the middle axial row of the outer wall is free of the end rings; its
// outer face is face 2, with the axial spacing times the chord as its area.
TEST_F(BoundaryTest, OuterFacesAndContactArea)
{
    Var v = TubeMesh(2, 4, 36, 10, 12, 30, 25);
    GenKontPov(v);
    const double step = 0.17453291681077746;
    const double area = 0.010 * (2 * 0.012 * std::sin(step / 2));  // m^2
    for (int e = 1; e <= v.NElem; ++e) {
        const int q = (e - 1) % v.NElem2d + 1;
        const int layer = (e - 1) / v.NElem2d + 1;
        if (q != 2) {
            EXPECT_EQ(v.Elem(e).iFace, 0) << e;
            EXPECT_EQ(v.Elem(e).FaceArea, 0.0) << e;
        } else if (layer < 36) {
            EXPECT_EQ(v.Elem(e).iFace, 2) << e;
            EXPECT_NEAR(v.Elem(e).FaceArea, area, 1e-17) << e;
        } else {
            // The closing layer spans what the 35 short steps leave of a
            // full turn, slightly more than one step.
            const double gap = 2 * M_PI - 35 * step;
            EXPECT_EQ(v.Elem(e).iFace, 2);
            EXPECT_NEAR(v.Elem(e).FaceArea, 0.010 * (2 * 0.012 * std::sin(gap / 2)), 1e-17);
            EXPECT_GT(v.Elem(e).FaceArea, area * (1 + 1e-6));
        }
    }
    EXPECT_NEAR(area, 2.0917e-05, 0.0001e-05);
    EXPECT_NEAR(v.ContactArea, 753.0, 0.05);
}

// With ny = 3 every outer element touches an end ring.
TEST_F(BoundaryTest, ShortTubeHasNoOuterFaces)
{
    Var v = TubeMesh(3, 3, 8, 10, 12, 30, 25);
    GenKontPov(v);
    for (int e = 1; e <= v.NElem; ++e) EXPECT_EQ(v.Elem(e).iFace, 0);
    EXPECT_EQ(v.ContactArea, 0.0);
}

// On a hand-marked unit cube: heated nodes count as outer ones, and of
// several qualifying faces the highest number wins.
TEST_F(BoundaryTest, HighestQualifyingFaceWins)
{
    struct Case {
        const char* name;
        int status[8];
        int iFace;
    };
    const Case cases[] = {
        {"face 2 only, partly heated", {0, 2, 3, 0, 0, 3, 2, 0}, 2},
        {"faces 2 and 5", {0, 2, 2, 2, 0, 2, 2, 2}, 5},
        {"every node outer", {2, 2, 2, 2, 2, 2, 2, 2}, 6},
        {"three nodes of a face", {0, 2, 2, 0, 0, 2, 0, 0}, 0},
        {"end statuses do not count", {6, 6, 6, 6, 5, 5, 5, 5}, 0},
    };
    for (const Case& c : cases) {
        Var v;
        GenGrid_1elem(v);
        for (int n = 1; n <= 8; ++n) v.Node(n).Status = c.status[n - 1];
        GenKontPov(v);
        EXPECT_EQ(v.Elem(1).iFace, c.iFace) << c.name;
        // The unit cube's faces are 1 mm^2.
        EXPECT_NEAR(v.Elem(1).FaceArea, c.iFace ? 1e-6 : 0.0, 1e-21) << c.name;
        EXPECT_NEAR(v.ContactArea, c.iFace ? 1.0 : 0.0, 1e-15) << c.name;
    }
}

TEST_F(BoundaryTest, QuadAreaOfARectangleInSpace)
{
    double area = -1;
    // 3 x 4 rectangle in the plane x = 2, corners in turn.
    QuadArea(2, 2, 2, 2, 0, 3, 3, 0, 0, 0, 4, 4, area);
    EXPECT_EQ(area, 12.0);
}

TEST_F(BoundaryTest, VolumeOfAPolygonalTube)
{
    Var v = TubeMesh(3, 5, 12, 10, 12, 40, 25);
    Volume(v);
    // 6 sin(30 deg) (12^2 - 10^2) 40 for the twelve-sided cross-section.
    EXPECT_NEAR(v.MeshVolume, 5280.0, 5280.0 * 1e-12);
}

TEST_F(BoundaryTest, VolumeKeepsTheSignOfTheDeterminants)
{
    Var v;
    GenGrid_1elem(v);
    for (int n = 1; n <= 8; ++n) std::swap(v.Node(n).X, v.Node(n).Y);  // mirrored cube
    Volume(v);
    EXPECT_NEAR(v.MeshVolume, -1.0, 1e-14);
    Fix1<double, 8> x, y, z;
    ElemNodeCoords(v, 1, x, y, z);
    EXPECT_NEAR(VolumeElem(ElemLib, x, y, z), 1.0, 1e-14);

    Var empty = TubeMesh(1, 4, 6, 10, 12, 30, 25);
    empty.MeshVolume = 7;
    Volume(empty);
    EXPECT_EQ(empty.MeshVolume, 0.0);
}

// Columns at 10 and 20 mm are equally near mid-length; the later node wins.
// The console shows the two sensor nodes in fixed fields.
TEST_F(BoundaryTest, SensorsNearestMidLength)
{
    Var v = TubeMesh(2, 4, 36, 10, 12, 30, 25);
    CaptureStdout();
    GenSensorsId(v);
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(v.SensorY, 15.0);
    EXPECT_EQ(v.Sensor1, 3);
    EXPECT_EQ(v.Sensor2, 7);
    EXPECT_EQ(out,
              "  Sensors :\r\n"
              "     3     10.000     20.000      0.000  1\r\n"
              "     7     12.000     20.000      0.000  2\r\n");
}

// With ny = 2 every node lies on an end ring: no sensor is found, the numbers
// stay 0 and the lines show zeros instead of reading a node 0.
TEST_F(BoundaryTest, NoQualifyingSensorNode)
{
    Var v = TubeMesh(2, 2, 8, 10, 12, 30, 25);
    CaptureStdout();
    GenSensorsId(v);
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(v.Sensor1, 0);
    EXPECT_EQ(v.Sensor2, 0);
    EXPECT_EQ(out,
              "  Sensors :\r\n"
              "     0      0.000      0.000      0.000  0\r\n"
              "     0      0.000      0.000      0.000  0\r\n");
}

TEST_F(BoundaryTest, BoundingBox)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Var v;
    v.NNode = 3;
    v.Node.resize(3);
    const double p[3][3] = {{1, -2, 3}, {nan, 5, -4}, {-6, nan, nan}};
    for (int n = 1; n <= 3; ++n) {
        v.Node(n).X = p[n - 1][0];
        v.Node(n).Y = p[n - 1][1];
        v.Node(n).Z = p[n - 1][2];
    }
    CaptureStdout();
    GenMidPnt(v);
    EXPECT_EQ(GetCapturedStdout(), " GenMidPnt >>> start \r\n GenMidPnt >>> finish \r\n");
    EXPECT_EQ(v.Xmin, -6.0);
    EXPECT_EQ(v.Xmax, 1.0);
    EXPECT_EQ(v.Ymin, -2.0);
    EXPECT_EQ(v.Ymax, 5.0);
    EXPECT_EQ(v.Zmin, -4.0);
    EXPECT_EQ(v.Zmax, 3.0);

    Var none;
    CaptureStdout();
    GenMidPnt(none);
    EXPECT_EQ(GetCapturedStdout(), " GenMidPnt >>> start \r\n GenMidPnt >>> finish \r\n");
    EXPECT_EQ(none.Xmin, 1e10);
    EXPECT_EQ(none.Ymin, 1e10);
    EXPECT_EQ(none.Zmin, 1e10);
    EXPECT_EQ(none.Xmax, -1e10);
    EXPECT_EQ(none.Ymax, -1e10);
    EXPECT_EQ(none.Zmax, -1e10);
}

}  // namespace
