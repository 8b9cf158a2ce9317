#include <gtest/gtest.h>

#include <cmath>

#include "fem/geometry.h"

namespace {

Vec3 V3(double a, double b, double c)
{
    Vec3 v;
    v(1) = a;
    v(2) = b;
    v(3) = c;
    return v;
}

TEST(CubicRoots, BothBranches)
{
    struct Case {
        const char* name;
        double a, b, c;
        double r1, r2, r3;
        double tol;
    };
    // The three-root branch carries the single-precision 2 pi into the
    // angles, so its roots are good to about 1e-7 only.
    const Case cases[] = {
        {"(x-1)(x-2)(x-3)", -6, 11, -6, 1, 3, 2, 1e-7},
        {"x^3 - 1", 0, 0, -1, 1, -0.5, 0.8660253882408142, 0},
        {"x^3 + 1", 0, 0, 1, -1, 0.5, 0.8660253882408142, 0},
        {"(x-1)^3: Q = R = 0", -3, 3, -1, 1, 1, 0, 0},
        {"(x-1)^2 (x+2): Q^3 = R^2", 0, -3, 2, -2, 1, 0, 0},
        {"(x+1)^2 (x-2)", 0, -3, -2, 2, -1, 0, 0},
    };
    for (const Case& c : cases) {
        double r1 = 0, r2 = 0, r3 = 0, a = c.a;
        CubicRoots(r1, r2, r3, a, c.b, c.c);
        if (c.tol == 0) {
            EXPECT_EQ(r1, c.r1) << c.name;
            EXPECT_EQ(r2, c.r2) << c.name;
            EXPECT_EQ(r3, c.r3) << c.name;
        } else {
            EXPECT_NEAR(r1, c.r1, c.tol) << c.name;
            EXPECT_NEAR(r2, c.r2, c.tol) << c.name;
            EXPECT_NEAR(r3, c.r3, c.tol) << c.name;
        }
        EXPECT_EQ(a, c.a / 3.0) << c.name;
    }
}

TEST(TriangleGeometry, BasisOfAnAcuteTriangle)
{
    double n[3], u[3], v[3], err;
    TriangleBasis_3d(V3(0, 2, 0.5), V3(0, 0, 1.5), V3(0, 0, 0), n[0], n[1], n[2], u[0], u[1],
                     u[2], v[0], v[1], v[2], err);
    EXPECT_EQ(n[0], 0.0);
    EXPECT_EQ(n[1], 0.0);
    EXPECT_EQ(n[2], 1.0);
    EXPECT_EQ(u[0], -1.0);
    EXPECT_EQ(u[1], 0.0);
    EXPECT_EQ(u[2], 0.0);
    EXPECT_NEAR(v[0], 0.0, 1e-15);
    EXPECT_NEAR(v[1], -1.0, 1e-15);
    EXPECT_EQ(v[2], 0.0);
    EXPECT_NEAR(err, 0.0, 1e-15);

    double f[3];
    TriangleFoot_3d(V3(0, 2, 0.5), V3(0, 0, 1.5), V3(0, 0, 0), f[0], f[1], f[2]);
    EXPECT_NEAR(f[0], 0.5, 1e-15);
    EXPECT_EQ(f[1], 0.0);
    EXPECT_EQ(f[2], 0.0);
}

// Obtuse at P2: the point lands on the ray towards P1 beyond P1, not at the
// foot of the perpendicular, and the frame is no longer orthonormal.
TEST(TriangleGeometry, ObtuseTriangleAtP2)
{
    const Vec3 X = V3(0, 1, 3), Y = V3(0, 0, 1), Z = V3(0, 0, 0);
    double f[3];
    TriangleFoot_3d(X, Y, Z, f[0], f[1], f[2]);
    EXPECT_NEAR(f[0], -1.0, 1e-14);  // through Heron's formula: to rounding
    EXPECT_EQ(f[1], 0.0);
    EXPECT_EQ(f[2], 0.0);
    double n[3], u[3], v[3], err;
    TriangleBasis_3d(X, Y, Z, n[0], n[1], n[2], u[0], u[1], u[2], v[0], v[1], v[2], err);
    EXPECT_EQ(err, 0.018454440599769306);
}

TEST(TriangleGeometry, NormalComponentsBelowTheToleranceAreCleaned)
{
    // A triangle tilted by 5e-5 about the x axis: the normal's y component
    // is about -5e-5 and is set to zero; n is not normalised again.
    double n[3], u[3], v[3], err;
    TriangleBasis_3d(V3(0, 1, 0), V3(0, 0, 1), V3(0, 0, 5e-5), n[0], n[1], n[2], u[0], u[1],
                     u[2], v[0], v[1], v[2], err);
    EXPECT_EQ(n[0], 0.0);
    EXPECT_EQ(n[1], 0.0);
    EXPECT_LT(n[2], 1.0);
    EXPECT_GT(n[2], 0.999999998);
}

TEST(PointsAndSolids, DistancesAreasVolumes)
{
    EXPECT_EQ(Distance_3d(1, 4, 2, 6, 3, 3), 5.0);
    double ux, uy, uz;
    UnitVector_3d(4, 1, 6, 2, 3, 3, ux, uy, uz);
    EXPECT_EQ(ux, 0.6);
    EXPECT_EQ(uy, 0.8);
    EXPECT_EQ(uz, 0.0);

    double area = -1;
    TriangleArea_2d(0, 0, 3, 0, 0, 4, area);
    EXPECT_EQ(area, 6.0);
    TriangleArea_2d(0, 0, 1, 1, 2, 2, area);  // collinear: no NaN from rounding
    EXPECT_NEAR(area, 0.0, 1e-7);
    EXPECT_FALSE(std::isnan(area));
    TriangleArea_3d(0, 0, 0, 0, 3, 0, 0, 0, 4, area);
    EXPECT_EQ(area, 6.0);

    double vol = -1;
    TetraVolume(1, 1, 1, 3, 1, 1, 1, 4, 1, 1, 1, 5, vol);
    EXPECT_EQ(vol, 4.0);  // 2 * 3 * 4 / 6
    TetraVolume(1, 1, 1, 1, 4, 1, 3, 1, 1, 1, 1, 5, vol);  // mirrored: still positive
    EXPECT_EQ(vol, 4.0);
}

TEST(LinearSystems, DeterminantsAndCramer)
{
    EXPECT_EQ(Det3s(2, 0, 1, 1, 3, 2, 1, 1, 2), 6.0);
    double x1, x2, x3;
    // Solution (1, -2, 3).
    Cramer3(2, 0, 1, 1, 3, 2, 1, 1, 2, 5, 1, 5, x1, x2, x3);
    EXPECT_EQ(x1, 1.0);
    EXPECT_EQ(x2, -2.0);
    EXPECT_EQ(x3, 3.0);

    EXPECT_EQ(Det4(1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 5, 6, 0, 0, 7, 8), 4.0);  // (-2)(-2)
    double y1, y2, y3, y4;
    // Solution (1, 1, -1, 2).
    Cramer4(1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 5, 6, 0, 0, 7, 8, 3, 7, 7, 9, y1, y2, y3, y4);
    EXPECT_EQ(y1, 1.0);
    EXPECT_EQ(y2, 1.0);
    EXPECT_EQ(y3, -1.0);
    EXPECT_EQ(y4, 2.0);

    // A singular system is not trapped.
    Cramer3(1, 2, 3, 2, 4, 6, 0, 0, 1, 1, 2, 3, x1, x2, x3);
    EXPECT_FALSE(std::isfinite(x1));
}

TEST(LinearSystems, OrthoErrorIsZeroForRotations)
{
    const double c = std::cos(0.3), s = std::sin(0.3);
    double err = 1;
    OrthoError_3d(c, -s, 0, s, c, 0, 0, 0, 1, err);
    EXPECT_NEAR(err, 0.0, 1e-16);
    OrthoError_3d(2, 0, 0, 0, 1, 0, 0, 0, 1, err);  // G(1,1) = 4
    EXPECT_EQ(err, 1.0);
}

}  // namespace
