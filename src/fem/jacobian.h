// Jacobian of the brick map at one Gauss point, its determinant and inverse.
#pragma once

#include "base/array1.h"
#include "fem/elemlib.h"

// J(r, c) = d x_c / d xi_r; Jinv the inverse of J (zero when J has no inverse
// with an exact zero pivot); detJ signed. x, y, z: coordinates of the element
// nodes 1..nNodes in element order.
void Jacobian_3d(Mat3& J, Mat3& Jinv, int k, int nNodes,
                 const NodeTable8& Dxi, const NodeTable8& Deta, const NodeTable8& Dzeta,
                 const Fix1<double, 8>& x, const Fix1<double, 8>& y, const Fix1<double, 8>& z,
                 double& detJ);

// J and its signed determinant alone, for callers that need no inverse.
double JacobianDet_3d(Mat3& J, int k, int nNodes, const NodeTable8& Dxi, const NodeTable8& Deta,
                      const NodeTable8& Dzeta, const Fix1<double, 8>& x,
                      const Fix1<double, 8>& y, const Fix1<double, 8>& z);

// The first point of the brick where it is turned inside out or flat: a
// Gauss point whose Jacobian determinant is not positive (0 or below, or
// NaN), numbered 9..16 (Gauss point k - 8), else a corner 1..8 (the corner of
// node k) whose determinant is below -CornerRoundOff times the mean over the
// Gauss points; 0 when there is none. The Gauss points are where the element
// routines integrate, and a trilinear brick is one to one inside when no
// corner is turned over.
inline constexpr double CornerRoundOff = 1e-6;
int FirstFoldedPoint(const ElemTable& lib, const Fix1<double, 8>& x, const Fix1<double, 8>& y,
                     const Fix1<double, 8>& z, double& detJ);

// Gauss-Jordan inverse of the n x n matrix A (stored column by column, entry
// (r, c) at A[(c - 1) n + r - 1]); Ainv untouched when a pivot column holds
// only exact zeros. Orders up to 8 work in a stack array (the Jacobians are
// 3 x 3); a larger order takes a heap buffer.
void InverseMatrix(int n, const double* A, double* Ainv);

double Det3(const Mat3& A);
