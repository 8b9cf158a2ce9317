// Small geometry and algebra helpers in double precision: points, triangles,
// tetrahedra, 3 x 3 and 4 x 4 determinants and systems, cubic roots. Each
// works only on its arguments and may be called from any thread. Points are
// P1, P2, ...; matrices are passed row by row (a11, a12, a13, a21, ...).
// Degenerate input is not trapped: it yields infinities or NaN, no message.
#pragma once

#include "base/array1.h"

using Vec3 = Fix1<double, 3>;

// Orthonormal frame of the triangle X(i), Y(i), Z(i), i = 1..3: unit normal
// n = (P3 - P1) x (P1 - P2), unit edge direction u along P1 - P2, in-plane
// direction v from P3 towards the foot point, and the frame's orthonormality
// error. Normal components below 1e-4 in magnitude are set to exactly 0.
void TriangleBasis_3d(const Vec3& X, const Vec3& Y, const Vec3& Z, double& nx, double& ny,
                      double& nz, double& ux, double& uy, double& uz, double& vx, double& vy,
                      double& vz, double& err);
// Point on the ray from P2 towards P1 at the distance of the foot of the
// perpendicular from P3 (the foot itself unless the angle at P2 is obtuse).
void TriangleFoot_3d(const Vec3& X, const Vec3& Y, const Vec3& Z, double& fx, double& fy,
                     double& fz);
// (P1 - P2) / |P1 - P2|.
void UnitVector_3d(double x1, double x2, double y1, double y2, double z1, double z2, double& ux,
                   double& uy, double& uz);
double Distance_3d(double x1, double x2, double y1, double y2, double z1, double z2);
double Det3s(double a11, double a12, double a13, double a21, double a22, double a23, double a31,
             double a32, double a33);
void Cramer3(double a11, double a12, double a13, double a21, double a22, double a23, double a31,
             double a32, double a33, double b1, double b2, double b3, double& x1, double& x2,
             double& x3);
double Det4(double a11, double a12, double a13, double a14, double a21, double a22, double a23,
            double a24, double a31, double a32, double a33, double a34, double a41, double a42,
            double a43, double a44);
void Cramer4(double a11, double a12, double a13, double a14, double a21, double a22, double a23,
             double a24, double a31, double a32, double a33, double a34, double a41, double a42,
             double a43, double a44, double b1, double b2, double b3, double b4, double& x1,
             double& x2, double& x3, double& x4);
// Heron's formula; the absolute value keeps the rounding of a flat triangle
// from giving NaN.
void TriangleArea_2d(double x1, double y1, double x2, double y2, double x3, double y3,
                     double& area);
void TriangleArea_3d(double x1, double y1, double z1, double x2, double y2, double z2, double x3,
                     double y3, double z3, double& area);
void TetraVolume(double x1, double y1, double z1, double x2, double y2, double z2, double x3,
                 double y3, double z3, double x4, double y4, double z4, double& vol);
// Roots of x^3 + a x^2 + b x + c = 0. Three real roots: r1, r2, r3. One real
// root (or a repeated one): r1 the real root, r2 the real part and r3 the
// magnitude of the imaginary part of the other two. a is replaced by a / 3.
void CubicRoots(double& r1, double& r2, double& r3, double& a, double b, double c);
// (off-diagonal squares of A^T A plus its trace minus 3) / 3: zero for an
// orthogonal A.
void OrthoError_3d(double a11, double a12, double a13, double a21, double a22, double a23,
                   double a31, double a32, double a33, double& err);
