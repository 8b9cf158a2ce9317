#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fem/elemlib.h"
#include "fem/jacobian.h"
#include "mesh/grid.h"
#include "tube_fixture.h"

namespace {

std::vector<int> ListOf(const Node& nd)
{
    EXPECT_EQ(nd.NElemOfNode, nd.ElemList.size());
    return nd.ElemList.v;
}

std::vector<int> NodesOf(const Elem& el)
{
    return std::vector<int>(el.N.a.begin(), el.N.a.end());
}

TEST(TubeMesh, SmallMeshNumbering)
{
    const Var v = TubeMesh(2, 3, 4, 10, 12, 30, 25);
    EXPECT_EQ(v.NNode2d, 6);
    EXPECT_EQ(v.NElem2d, 2);
    EXPECT_EQ(v.NodesPerQuad, 4);
    EXPECT_EQ(v.NNode, 24);
    EXPECT_EQ(v.NElem, 8);
    EXPECT_EQ(v.NodesPerElem, 8);
    EXPECT_EQ(v.NxGrid, 2);
    EXPECT_EQ(v.NyGrid, 3);
    EXPECT_EQ(v.Quad2d(1).N.a, (std::array<int, 4>{1, 4, 5, 2}));
    EXPECT_EQ(NodesOf(v.Elem(1)), (std::vector<int>{7, 10, 11, 8, 1, 4, 5, 2}));
    // The closing layer joins layer 3 to layer 0.
    EXPECT_EQ(NodesOf(v.Elem(7)), (std::vector<int>{1, 4, 5, 2, 19, 22, 23, 20}));
    EXPECT_EQ(ListOf(v.Node(1)), (std::vector<int>{1, 7}));
    EXPECT_EQ(ListOf(v.Node(2)), (std::vector<int>{1, 2, 7, 8}));
}

// The angle step is 360/nz in single precision times a single-precision
// pi/180, so a quarter turn falls short of pi/2 and node 7 (layer 1) lies
// just off the Z axis.
TEST(TubeMesh, AngleStepFromSinglePrecision)
{
    const Var v = TubeMesh(2, 3, 4, 10, 12, 30, 25);
    const double step = 1.570796251296997;
    EXPECT_EQ(v.Node(7).X, 10.0 * std::cos(step));
    EXPECT_EQ(v.Node(7).Z, 10.0 * std::sin(step));
    EXPECT_NEAR(v.Node(7).X / 10.0, 7.55e-08, 0.01e-08);
    EXPECT_EQ(v.Node(7).Y, 0.0);
    // Layer 3 is one product 3 * step, not a running sum.
    EXPECT_EQ(v.Node(19).X, 10.0 * std::cos(3 * step));

    const Var w = TubeMesh(2, 3, 36, 10, 12, 30, 25);
    EXPECT_EQ(w.Node(w.NNode2d + 1).X, 10.0 * std::cos(0.17453291681077746));
}

TEST(TubeMesh, WallGridByRepeatedAddition)
{
    const Var v = TubeMesh(3, 4, 3, 10, 12, 30, 25);
    // Radii Rin, Rin + dr, Rin + dr + dr; axial positions 0, 10, 20, 30.
    const double dr = (12.0 - 10.0) / 2;
    const double y[4] = {0, 10, 20, 30};
    for (int a = 1; a <= 3; ++a)
        for (int j = 1; j <= 4; ++j) {
            const Node2d& nd = v.Node2d((a - 1) * 4 + j);
            EXPECT_EQ(nd.X, a == 1 ? 10.0 : a == 2 ? 10.0 + dr : (10.0 + dr) + dr);
            EXPECT_EQ(nd.Y, y[j - 1]);
            EXPECT_EQ(nd.Status, 0);
        }
}

// A single row, a single column or no layer gives no elements; counts that
// are both negative must not pass for a grid.
TEST(TubeMesh, DegenerateCountsGiveEmptyMeshes)
{
    struct Case {
        int nx, ny, nz;
        int nNode, nElem;
    };
    const Case cases[] = {
        {1, 5, 4, 20, 0}, {3, 1, 4, 12, 0}, {3, 4, 0, 0, 0},
        {3, 4, -2, 0, 0}, {-1, -1, 4, 0, 0}, {-2, -3, 4, 0, 0},
    };
    for (const Case& c : cases) {
        const Var v = TubeMesh(c.nx, c.ny, c.nz, 10, 12, 30, 25);
        EXPECT_EQ(v.NNode, c.nNode) << c.nx << " " << c.ny << " " << c.nz;
        EXPECT_EQ(v.NElem, c.nElem) << c.nx << " " << c.ny << " " << c.nz;
        EXPECT_EQ(v.Node.size(), c.nNode);
        EXPECT_EQ(v.Elem.size(), c.nElem);
    }
}

// With one layer the element's two faces fall on the same nodes, and each
// node lists each of its elements once per slot.
TEST(TubeMesh, SingleLayerRepeatsItsNodes)
{
    const Var v = TubeMesh(2, 3, 1, 10, 12, 30, 25);
    EXPECT_EQ(NodesOf(v.Elem(1)), (std::vector<int>{1, 4, 5, 2, 1, 4, 5, 2}));
    EXPECT_EQ(ListOf(v.Node(1)), (std::vector<int>{1, 1}));
    EXPECT_EQ(ListOf(v.Node(2)), (std::vector<int>{1, 1, 2, 2}));
}

// The node lists equal those of a scan of every slot of every element for
// every node, in that order.
TEST(TubeMesh, ElementListsMatchAFullScan)
{
    for (int nzg : {1, 2, 3, 7}) {
        const Var v = TubeMesh(3, 4, nzg, 10, 12, 30, 25);
        for (int i = 1; i <= v.NNode; ++i) {
            std::vector<int> scan;
            for (int j = 1; j <= v.NElem; ++j)
                for (int k = 1; k <= v.NodesPerElem; ++k)
                    if (v.Elem(j).N(k) == i) scan.push_back(j);
            EXPECT_EQ(ListOf(v.Node(i)), scan) << "nz=" << nzg << " node " << i;
        }
    }
}

TEST(TubeMesh, ElementsPerNodeByPosition)
{
    const Var v = TubeMesh(3, 4, 6, 10, 12, 30, 25);
    // Layer 2 nodes: (radial row a, axial column j) -> number of elements.
    const int expected[3][4] = {{2, 4, 4, 2}, {4, 8, 8, 4}, {2, 4, 4, 2}};
    for (int a = 1; a <= 3; ++a)
        for (int j = 1; j <= 4; ++j)
            EXPECT_EQ(v.Node(2 * v.NNode2d + (a - 1) * 4 + j).NElemOfNode, expected[a - 1][j - 1])
                << a << " " << j;
}

// The element numbering makes xi point outward, eta along the axis and zeta
// around the tube: a positive Jacobian at every Gauss point.
TEST(TubeMesh, PositiveJacobianEverywhere)
{
    GenShapeFunc_3d();
    const Var v = TubeMesh(3, 5, 3, 10, 12, 30, 25);
    Mat3 J, Jinv;
    double detJ = 0;
    Fix1<double, 8> x, y, z;
    for (int e = 1; e <= v.NElem; ++e) {
        ElemNodeCoords(v, e, x, y, z);
        for (int k = 1; k <= 8; ++k) {
            Jacobian_3d(J, Jinv, k, 8, ElemLib.dNdXi, ElemLib.dNdEta, ElemLib.dNdZeta, x, y, z,
                        detJ);
            EXPECT_GT(detJ, 0.0) << "element " << e << " point " << k;
        }
    }
}

TEST(TubeMesh, StartingValues)
{
    const Var v = TubeMesh(2, 3, 4, 10, 12, 30, 25);
    for (int n = 1; n <= v.NNode; ++n) {
        const Node& nd = v.Node(n);
        EXPECT_EQ(nd.T, 25.0);
        EXPECT_EQ(nd.Gs, 1.0);
        EXPECT_EQ(nd.Grain, 20.0);
        EXPECT_EQ(nd.V(2), 0.0);
        EXPECT_EQ(nd.Strain, 0.0);
    }
    for (int e = 1; e <= v.NElem; ++e) {
        const Elem& el = v.Elem(e);
        EXPECT_EQ(el.TElem, 25.0);
        EXPECT_EQ(el.Gs, 1.0);
        EXPECT_EQ(el.YeldStress, 1.0);
        EXPECT_EQ(el.StrainRate, 9.999999974752427e-07);
        EXPECT_EQ(el.StrainRate, static_cast<double>(1e-6f));
        EXPECT_EQ(el.FaceArea, 0.0);
        EXPECT_EQ(el.iFace, 0);
    }
}

TEST(NodeStatus, TestedInOrderWithTolerance)
{
    const double eps = 9.999999747378752e-05;
    struct Case {
        const char* name;
        double x, y, z;
        int status;
    };
    // Rin = 10, Rout = 12, Length = 30.
    const Case cases[] = {
        {"bottom ring on the outer surface", 12, 0, 0, 5},
        {"bottom within eps", 11, eps, 0, 5},
        {"just above eps", 11, 2 * eps, 0, 0},
        {"top ring within eps", 10, 30 - eps, 0, 6},
        {"top ring on the outer surface", 12, 30, 0, 6},
        {"inner surface halfway", 10, 15, 0, 1},
        {"inner surface turned", 0, 15, 10 + 0.5 * eps, 1},
        {"outer surface turned", 6, 15, std::sqrt(144.0 - 36.0), 2},
        {"outer within eps", 12 - eps, 15, 0, 2},
        {"interior", 11, 15, 0, 0},
    };
    Var v;
    v.Rin = 10;
    v.Rout = 12;
    v.Length = 30;
    v.NNode = static_cast<int>(std::size(cases));
    v.Node.resize(v.NNode);
    for (int i = 1; i <= v.NNode; ++i) {
        v.Node(i).X = cases[i - 1].x;
        v.Node(i).Y = cases[i - 1].y;
        v.Node(i).Z = cases[i - 1].z;
    }
    StatusCorrectGrid_3d(v);
    for (int i = 1; i <= v.NNode; ++i)
        EXPECT_EQ(v.Node(i).Status, cases[i - 1].status) << cases[i - 1].name;

    // A wall thinner than twice the tolerance: both radius tests hold and the
    // outer surface wins.
    v.Rin = 11.0;
    v.Rout = 11.0 + eps;
    v.Node(1).X = 11.0 + 0.5 * eps;
    v.Node(1).Y = 15;
    v.Node(1).Z = 0;
    StatusCorrectGrid_3d(v);
    EXPECT_EQ(v.Node(1).Status, 2);
}

TEST(TubeMesh, UnitCubeTestElement)
{
    Var v;
    GenGrid_1elem(v);
    EXPECT_EQ(v.NNode, 8);
    EXPECT_EQ(v.NElem, 1);
    EXPECT_EQ(v.NodesPerElem, 8);
    EXPECT_EQ(NodesOf(v.Elem(1)), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(v.Node(1).Z, 1.0);
    EXPECT_EQ(v.Node(3).X, 1.0);
    EXPECT_EQ(v.Node(3).Y, 1.0);
    EXPECT_EQ(v.Node(7).Z, 0.0);
}

}  // namespace
