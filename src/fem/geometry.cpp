/*
 * Computes the geometry of single triangles and tetrahedra (lengths, areas, a volume, a foot point
 * and an orthonormal frame) and solves small dense problems: 3 x 3 and 4 x 4 determinants, Cramer
 * systems and a cubic. TriangleBasis_3d is the one composite path. It takes the normal from a
 * cross product and the edge direction from UnitVector_3d. It takes the in-plane direction from
 * the foot point that TriangleFoot_3d derives through Heron's height, then scores the frame with
 * OrthoError_3d. Det4 and both Cramer routines build on Det3s and share its summation order. No
 * state is kept between calls.
 */
#include "fem/geometry.h"

#include <cmath>

namespace {

// Normal components below 1e-4 (a single-precision literal, widened) count as
// zero, so an axis-aligned triangle gets an exactly axis-aligned normal.
constexpr double NormalCleanEps = 9.999999747378752e-05;

// Single-precision literals of the cubic solver, widened to double: 2 pi,
// 1/3, sqrt(3)/2 and the smallest |A| that Q / A is formed with.
constexpr double TwoPiSingle = 6.2831854820251465;
constexpr double OneThirdSingle = 0.3333333432674408;
constexpr double HalfSqrt3Single = 0.8660253882408142;
constexpr double CubicTinyA = 9.99999993922529e-09;

// Example: sides 3, 4, 5 give s = 6 and sqrt(6 * 1 * 2 * 3) = 6.
double Heron(double a, double b, double c)
{
    const double s = (c + b + a) * 0.5;
    return std::sqrt(std::fabs((s - c) * s * (s - b) * (s - a)));
}

// Distance from P2, along P1 - P2 and in units of |P1P2|, of the foot of the
// perpendicular from P3: from the height over P1P2 by Heron's formula.
double FootParameter(const Vec3& X, const Vec3& Y, const Vec3& Z)
{
    const double A = Distance_3d(X(1), X(2), Y(1), Y(2), Z(1), Z(2));
    const double B = Distance_3d(X(2), X(3), Y(2), Y(3), Z(2), Z(3));
    const double C = Distance_3d(X(3), X(1), Y(3), Y(1), Z(3), Z(1));
    const double s = (A + B + C) * 0.5;
    const double area = std::sqrt((s - A) * s * (s - B) * (s - C));
    // h is the height from P3 over the line P1P2, so B*B - h*h is the squared distance along that
    // line from P2 to the foot. Example: P1 = (4,0,0), P2 = origin and P3 = (1,3,0) give A = 4,
    // area 6, h = 3, d = 10 - 9 = 1 and t = 0.25, the foot (1,0,0).
    const double h = 2.0 * area / A;
    const double d = B * B - h * h;
    // The square root drops the side the foot falls on, so t is never negative. When d comes out
    // zero or negative, the foot is taken at P2 itself.
    return d > 0.0 ? std::sqrt(d) / A : 0.0;
}

}  // namespace

void TriangleFoot_3d(const Vec3& X, const Vec3& Y, const Vec3& Z, double& fx, double& fy,
                     double& fz)
{
    const double t = FootParameter(X, Y, Z);
    fx = X(2) + t * (X(1) - X(2));
    fy = Y(2) + t * (Y(1) - Y(2));
    fz = Z(2) + t * (Z(1) - Z(2));
}

void TriangleBasis_3d(const Vec3& X, const Vec3& Y, const Vec3& Z, double& nx, double& ny,
                      double& nz, double& ux, double& uy, double& uz, double& vx, double& vy,
                      double& vz, double& err)
{
    const double ax = X(1) - X(2), ay = Y(1) - Y(2), az = Z(1) - Z(2);
    const double bx = X(3) - X(1), by = Y(3) - Y(1), bz = Z(3) - Z(1);
    // c = (P3 - P1) x (P1 - P2), expanded by components; passing zeros as the second point makes
    // UnitVector_3d just divide c by its length.
    const double cx = by * az - bz * ay;
    const double cy = bz * ax - bx * az;
    const double cz = bx * ay - by * ax;
    UnitVector_3d(cx, 0.0, cy, 0.0, cz, 0.0, nx, ny, nz);

    UnitVector_3d(X(1), X(2), Y(1), Y(2), Z(1), Z(2), ux, uy, uz);

    double fx, fy, fz;
    TriangleFoot_3d(X, Y, Z, fx, fy, fz);
    // v points from P3 to the foot, so it lies in the triangle's plane at right angles to u.
    UnitVector_3d(fx, X(3), fy, Y(3), fz, Z(3), vx, vy, vz);

    // The cleaning comes after all three directions and before the error, so err scores the normal
    // as returned, which is not rescaled to unit length after a component is dropped.
    if (std::fabs(nx) < NormalCleanEps) nx = 0.0;
    if (std::fabs(ny) < NormalCleanEps) ny = 0.0;
    if (std::fabs(nz) < NormalCleanEps) nz = 0.0;

    // The directions go in as the rows u, v, n; for an orthonormal frame that matrix is orthogonal
    // and err is 0.
    OrthoError_3d(ux, uy, uz, vx, vy, vz, nx, ny, nz, err);
}

void UnitVector_3d(double x1, double x2, double y1, double y2, double z1, double z2, double& ux,
                   double& uy, double& uz)
{
    const double L = Distance_3d(x1, x2, y1, y2, z1, z2);
    ux = (x1 - x2) / L;
    uy = (y1 - y2) / L;
    uz = (z1 - z2) / L;
}

double Distance_3d(double x1, double x2, double y1, double y2, double z1, double z2)
{
    const double dx = x1 - x2, dy = y1 - y2, dz = z1 - z2;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double Det3s(double a11, double a12, double a13, double a21, double a22, double a23, double a31,
             double a32, double a33)
{
    // First-row cofactor expansion with the a12 cofactor's sign folded into its bracket; the
    // grouping fixes the order in which rounding enters.
    return a12 * (a23 * a31 - a21 * a33) + (a13 * (a21 * a32 - a22 * a31) +
                                            a11 * (a22 * a33 - a23 * a32));
}

void Cramer3(double a11, double a12, double a13, double a21, double a22, double a23, double a31,
             double a32, double a33, double b1, double b2, double b3, double& x1, double& x2,
             double& x3)
{
    const double det = Det3s(a11, a12, a13, a21, a22, a23, a31, a32, a33);
    // Each unknown is the determinant with its column replaced by b, divided by det; a singular
    // matrix gives infinities or NaN.
    x1 = Det3s(b1, a12, a13, b2, a22, a23, b3, a32, a33) / det;
    x2 = Det3s(a11, b1, a13, a21, b2, a23, a31, b3, a33) / det;
    x3 = Det3s(a11, a12, b1, a21, a22, b2, a31, a32, b3) / det;
}

double Det4(double a11, double a12, double a13, double a14, double a21, double a22, double a23,
            double a24, double a31, double a32, double a33, double a34, double a41, double a42,
            double a43, double a44)
{
    // Cofactors of the first row.
    const double m1 = Det3s(a22, a23, a24, a32, a33, a34, a42, a43, a44);
    const double m2 = Det3s(a21, a23, a24, a31, a33, a34, a41, a43, a44);
    const double m3 = Det3s(a21, a22, a24, a31, a32, a34, a41, a42, a44);
    const double m4 = Det3s(a21, a22, a23, a31, a32, a33, a41, a42, a43);
    // Cofactor signs alternate along the first row, so m2 and m4 are subtracted.
    return a11 * m1 - a12 * m2 + a13 * m3 - a14 * m4;
}

void Cramer4(double a11, double a12, double a13, double a14, double a21, double a22, double a23,
             double a24, double a31, double a32, double a33, double a34, double a41, double a42,
             double a43, double a44, double b1, double b2, double b3, double b4, double& x1,
             double& x2, double& x3, double& x4)
{
    const double det =
        Det4(a11, a12, a13, a14, a21, a22, a23, a24, a31, a32, a33, a34, a41, a42, a43, a44);
    x1 = Det4(b1, a12, a13, a14, b2, a22, a23, a24, b3, a32, a33, a34, b4, a42, a43, a44) / det;
    x2 = Det4(a11, b1, a13, a14, a21, b2, a23, a24, a31, b3, a33, a34, a41, b4, a43, a44) / det;
    x3 = Det4(a11, a12, b1, a14, a21, a22, b2, a24, a31, a32, b3, a34, a41, a42, b4, a44) / det;
    x4 = Det4(a11, a12, a13, b1, a21, a22, a23, b2, a31, a32, a33, b3, a41, a42, a43, b4) / det;
}

void TriangleArea_2d(double x1, double y1, double x2, double y2, double x3, double y3,
                     double& area)
{
    const double a = Distance_3d(x1, x2, y1, y2, 0.0, 0.0);
    const double b = Distance_3d(x1, x3, y1, y3, 0.0, 0.0);
    const double c = Distance_3d(x2, x3, y2, y3, 0.0, 0.0);
    area = Heron(a, b, c);
}

void TriangleArea_3d(double x1, double y1, double z1, double x2, double y2, double z2, double x3,
                     double y3, double z3, double& area)
{
    const double a = Distance_3d(x1, x2, y1, y2, z1, z2);
    const double b = Distance_3d(x1, x3, y1, y3, z1, z3);
    const double c = Distance_3d(x2, x3, y2, y3, z2, z3);
    area = Heron(a, b, c);
}

void TetraVolume(double x1, double y1, double z1, double x2, double y2, double z2, double x3,
                 double y3, double z3, double x4, double y4, double z4, double& vol)
{
    // Edge vectors from P1 as rows, |det| / 6. Example: the corners origin, (1,0,0), (0,1,0) and
    // (0,0,1) give det 1 and vol 1/6.
    vol = std::fabs(Det3s(x2 - x1, y2 - y1, z2 - z1, x3 - x1, y3 - y1, z3 - z1, x4 - x1,
                          y4 - y1, z4 - z1)) /
          6.0;
}

void CubicRoots(double& r1, double& r2, double& r3, double& a, double b, double c)
{
    // Q and R belong to the cubic shifted by a/3, which has no square term; Q3 > R2 selects three
    // distinct real roots.
    const double Q = (a * a - 3.0 * b) / 9.0;
    const double R = (27.0 * c + (2.0 * a * a - 9.0 * b) * a) / 54.0;
    const double Q3 = Q * Q * Q;
    const double R2 = R * R;
    const double shift = a / 3.0;
    if (Q3 > R2) {
        // Three real roots (trigonometric form).
        const double theta = std::acos(R / std::sqrt(Q3));
        const double m = -2.0 * std::sqrt(Q);
        r1 = m * std::cos(theta / 3.0) - shift;
        r2 = m * std::cos((theta + TwoPiSingle) / 3.0) - shift;
        r3 = m * std::cos((theta - TwoPiSingle) / 3.0) - shift;
    } else {
        // One real root and a complex pair, or a repeated root.
        const double S = std::pow(std::fabs(R) + std::sqrt(R2 - Q3), OneThirdSingle);
        // A takes the sign opposite to R. Example: x^3 - 1 (c = -1) gives Q = 0, R = -0.5, S = 1,
        // A = 1 and B = 0, so r1 = 1, r2 = -0.5 and r3 about 0.866: the pair -1/2 +- i sqrt(3)/2.
        const double A = R >= 0.0 ? -S : S;
        // A tiny A only arises when R and Q are both near zero, a triple root at -a/3; B is then
        // set to 0 instead of dividing by A.
        const double B = std::fabs(A) >= CubicTinyA ? Q / A : 0.0;
        r1 = (A + B) - shift;
        r2 = (A + B) * (-0.5) - shift;
        r3 = std::fabs(A - B) * HalfSqrt3Single;
    }
    // a returns a/3, the shift subtracted from every real root above.
    a = shift;
}

void OrthoError_3d(double a11, double a12, double a13, double a21, double a22, double a23,
                   double a31, double a32, double a33, double& err)
{
    // Entries of the Gram matrix A^T A: products of the columns.
    const double g11 = a11 * a11 + a21 * a21 + a31 * a31;
    const double g22 = a12 * a12 + a22 * a22 + a32 * a32;
    const double g33 = a13 * a13 + a23 * a23 + a33 * a33;
    const double g12 = a11 * a12 + a21 * a22 + a31 * a32;
    const double g13 = a11 * a13 + a21 * a23 + a31 * a33;
    const double g23 = a12 * a13 + a22 * a23 + a32 * a33;
    // Each unit-length column adds 1 to the trace, so shorter columns can push err below 0; the
    // zero matrix gives -1.
    err = (g12 * g12 + g13 * g13 + g23 * g23 + g11 + g22 + g33 - 3.0) / 3.0;
}
