#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fem/elemlib.h"
#include "fem/jacobian.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

const std::string PivotLine = " Couldn't find a non-zero pivot: solution rubbish\r\n";

struct Corners {
    Fix1<double, 8> x, y, z;
};

Corners MakeCorners(const double (&p)[8][3])
{
    Corners c;
    for (int j = 1; j <= 8; ++j) {
        c.x(j) = p[j - 1][0];
        c.y(j) = p[j - 1][1];
        c.z(j) = p[j - 1][2];
    }
    return c;
}

// The unit cube with its corners in the brick's natural order.
const double UnitCube[8][3] = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1},
                               {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

struct Result {
    Mat3 J, Jinv;
    double detJ = 0;
    std::string console;
};

Result JacobianAt(const Corners& c, int k, double jinvFill = 0.0)
{
    Result r;
    r.Jinv.fill(jinvFill);
    CaptureStdout();
    Jacobian_3d(r.J, r.Jinv, k, ElemLib.nNodes, ElemLib.dNdXi, ElemLib.dNdEta, ElemLib.dNdZeta,
                c.x, c.y, c.z, r.detJ);
    r.console = GetCapturedStdout();
    return r;
}

class JacobianTest : public ::testing::Test {
protected:
    void SetUp() override { GenShapeFunc_3d(); }
};

TEST_F(JacobianTest, UnitCubeIsHalfTheIdentityAtEveryGaussPoint)
{
    const Corners c = MakeCorners(UnitCube);
    for (int k = 1; k <= 8; ++k) {
        const Result r = JacobianAt(c, k);
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) {
                EXPECT_NEAR(r.J(i, j), i == j ? 0.5 : 0.0, 1e-15) << k;
                EXPECT_NEAR(r.Jinv(i, j), i == j ? 2.0 : 0.0, 1e-14) << k;
            }
        EXPECT_NEAR(r.detJ, 0.125, 1e-15);
        EXPECT_EQ(Det3(r.J), r.detJ);
        EXPECT_EQ(r.console, "");
    }
}

// Exchanging x and y leaves an exact zero on the first diagonal entry, so the
// inverse needs its one row exchange; the mirrored element has a negative
// determinant.
TEST_F(JacobianTest, SwappedAxesExchangeRows)
{
    Corners c = MakeCorners(UnitCube);
    std::swap(c.x, c.y);
    for (int k = 1; k <= 8; ++k) {
        const Result r = JacobianAt(c, k);
        EXPECT_EQ(r.J(1, 1), 0.0);
        EXPECT_NEAR(r.detJ, -0.125, 1e-15);
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) {
                const bool two = (i == 1 && j == 2) || (i == 2 && j == 1) || (i == 3 && j == 3);
                EXPECT_NEAR(r.Jinv(i, j), two ? 2.0 : 0.0, 1e-14) << k << " " << i << j;
            }
        EXPECT_EQ(r.console, "");
    }
}

// A collapsed element: the pivot search fails, one console line per Gauss
// point, and the caller gets a zero inverse whatever Jinv held before.
TEST_F(JacobianTest, CollapsedElementsGiveZeroInverseAndOneLine)
{
    const double origin[8][3] = {};
    const double flat[8][3] = {{10, 0, 1}, {12, 0, 1}, {12, 3, 1}, {10, 3, 1},
                               {10, 0, 1}, {12, 0, 1}, {12, 3, 1}, {10, 3, 1}};
    struct Case {
        const char* name;
        Corners c;
        double J[3][3];
    };
    const Case cases[] = {
        {"all nodes at the origin", MakeCorners(origin), {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"nodes 5-8 repeat 1-4", MakeCorners(flat), {{1, 0, 0}, {0, 1.5, 0}, {0, 0, 0}}},
    };
    for (const Case& cs : cases) {
        const Result r = JacobianAt(cs.c, 1, 7.0);
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) {
                EXPECT_NEAR(r.J(i, j), cs.J[i - 1][j - 1], 1e-15) << cs.name;
                EXPECT_EQ(r.Jinv(i, j), 0.0) << cs.name;
            }
        EXPECT_EQ(r.detJ, 0.0) << cs.name;
        EXPECT_EQ(r.console, PivotLine) << cs.name;
    }
}

// Inverse of an n x n matrix given row by row, stored column by column.
struct InverseCase {
    const char* name;
    int n;
    std::vector<double> rows;      // A row by row
    std::vector<double> expected;  // inverse row by row; empty: failure
};

std::vector<double> ColumnMajor(int n, const std::vector<double>& rows)
{
    std::vector<double> a(rows.size());
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) a[c * n + r] = rows[r * n + c];
    return a;
}

TEST(InverseMatrix, PivotsOnlyOnExactZeros)
{
    const InverseCase cases[] = {
        {"permutation: one row exchange", 2, {0, 1, 1, 0}, {0, 1, 1, 0}},
        // The tiny pivot is used as it stands, which is far from the true
        // inverse ((-1, 1), (1, -1e-300)).
        {"tiny pivot kept", 2, {1e-300, 1, 1, 1}, {0, 0.9999999999999999, 1, -1e-300}},
        {"exact zero in the second pivot", 2, {1, 2, 2, 4}, {}},
        {"zero column", 3, {1, 0, 0, 2, 0, 0, 3, 0, 1}, {}},
    };
    for (const InverseCase& c : cases) {
        const std::vector<double> a = ColumnMajor(c.n, c.rows);
        const std::vector<double> aBefore = a;
        std::vector<double> inv(a.size(), -3.5);
        CaptureStdout();
        InverseMatrix(c.n, a.data(), inv.data());
        const std::string out = GetCapturedStdout();
        EXPECT_EQ(a, aBefore) << c.name;
        if (c.expected.empty()) {
            EXPECT_EQ(out, PivotLine) << c.name;
            EXPECT_EQ(inv, std::vector<double>(a.size(), -3.5)) << c.name;
        } else {
            EXPECT_EQ(out, "") << c.name;
            EXPECT_EQ(inv, ColumnMajor(c.n, c.expected)) << c.name;
        }
    }
}

TEST(InverseMatrix, NonPositiveOrderDoesNothing)
{
    double a[1] = {2.0}, inv[1] = {9.0};
    InverseMatrix(0, a, inv);
    InverseMatrix(-1, a, inv);
    EXPECT_EQ(inv[0], 9.0);
}

// Orders up to the stack limit and beyond it (which takes the heap work
// buffer) invert a well-conditioned matrix.
TEST(InverseMatrix, InvertsAtEveryOrder)
{
    for (int n : {1, 3, 8, 9, 12}) {
        std::vector<double> rows(n * n);
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                rows[r * n + c] = (r == c ? n + 1.0 : 0.0) + std::sin(1.0 + r + 3.0 * c);
        const std::vector<double> a = ColumnMajor(n, rows);
        std::vector<double> inv(a.size(), 0.0);
        InverseMatrix(n, a.data(), inv.data());
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) {
                double s = 0.0;
                for (int m = 0; m < n; ++m) s += a[m * n + r] * inv[c * n + m];
                EXPECT_NEAR(s, r == c ? 1.0 : 0.0, 1e-13) << "n=" << n;
            }
    }
}

}  // namespace

namespace {

// One corner of the unit cube moved to a new place.
Corners CubeWithCorner(int node, double x, double y, double z)
{
    Corners c = MakeCorners(UnitCube);
    c.x(node) = x;
    c.y(node) = y;
    c.z(node) = z;
    return c;
}

struct Fold {
    const char* name;
    Corners brick;
    int point;  // 0 upright, 1..8 corner of node k, 9..16 Gauss point k - 8
    bool negative;
    friend void PrintTo(const Fold& f, std::ostream* os) { *os << f.name; }
};

class FoldedPoint : public ::testing::TestWithParam<Fold> {
protected:
    void SetUp() override { GenShapeFunc_3d(); }
};

TEST_P(FoldedPoint, IsTheFirstPointWithoutAPositiveDeterminant)
{
    const Fold& f = GetParam();
    double detJ = -1.0;
    EXPECT_EQ(FirstFoldedPoint(ElemLib, f.brick.x, f.brick.y, f.brick.z, detJ), f.point);
    if (f.point == 0) return;
    if (f.negative)
        EXPECT_LT(detJ, 0.0);
    else
        EXPECT_TRUE(detJ == 0.0 || std::isnan(detJ)) << detJ;
}

INSTANTIATE_TEST_SUITE_P(
    Jacobian, FoldedPoint,
    ::testing::Values(
        Fold{"UnitCube", MakeCorners(UnitCube), 0, false},
        // Strongly sheared and squeezed, still one to one.
        Fold{"ShearedThinBrick", CubeWithCorner(3, 3.0, 0.9, 0.05), 0, false},
        // Node 7 on the plane of its neighbours 6 and 8 (its two edges in
        // line): zero at that corner alone, as on the axis of a solid rod.
        Fold{"CornerCollapsedAsOnARodAxis", CubeWithCorner(7, 0.5, 0.5, 0.0), 0, false},
        // Node 7 pushed a little further: that corner turns over while every
        // Gauss point stays upright.
        Fold{"CornerJustTurnedOver", CubeWithCorner(7, 0.45, 0.45, 0.0), 7, true},
        // Node 3 pushed through the opposite face: the Gauss points around it
        // turn over, the first the one next to node 2.
        Fold{"CornerThroughTheBrick", CubeWithCorner(3, -0.5, -0.5, -0.5), 10, true},
        // Every node mirrored through z: inside out everywhere.
        Fold{"MirroredBrick",
             MakeCorners({{0, 0, -1}, {1, 0, -1}, {1, 1, -1}, {0, 1, -1}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}),
             9, true},
        // A brick of zero height: flat everywhere.
        Fold{"Flat", MakeCorners({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}),
             9, false},
        // A coordinate that is not a number is no shape at all.
        Fold{"NotANumber", CubeWithCorner(5, std::nan(""), 0.0, 0.0), 9, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
