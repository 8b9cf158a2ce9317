#include "fem/jacobian.h"

#include <algorithm>
#include <vector>

#include "output/textrec.h"

namespace {

// Largest order whose work matrix lives on the stack; the element routines
// only ever invert 3 x 3 Jacobians, so larger orders (never met in a run) take
// a heap buffer instead.
constexpr int InverseStackOrder = 8;

// Gauss-Jordan on the augmented matrix [A | I] of n rows, each row a
// contiguous run of 2n values. Rows are exchanged only when the diagonal
// entry is an exact zero: a tiny pivot is used as it stands.
template <class Rows>
bool GaussJordan(int n, Rows&& row)
{
    const int n2 = 2 * n;
    for (int i = 0; i < n; ++i) {
        double* ri = row(i);
        double p = ri[i];
        if (p == 0.0) {
            int j = i + 1;
            while (j < n && row(j)[i] == 0.0) ++j;
            if (j == n) return false;
            std::swap_ranges(ri, ri + n2, row(j));
            p = ri[i];
        }
        for (int c = 0; c < n2; ++c) ri[c] = ri[c] / p;
        for (int j = 0; j < n; ++j) {
            if (j == i) continue;
            double* rj = row(j);
            const double f = rj[i];
            for (int c = 0; c < n2; ++c) rj[c] = rj[c] - f * ri[c];
        }
    }
    return true;
}

// [A | I] into the rows, the inverse back out; A and Ainv are stored column
// by column.
template <class Rows>
bool InvertInto(int n, const double* A, double* Ainv, Rows&& row)
{
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            row(r)[c] = A[c * n + r];
            row(r)[n + c] = r == c ? 1.0 : 0.0;
        }
    if (!GaussJordan(n, row)) return false;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) Ainv[c * n + r] = row(r)[n + c];
    return true;
}

}  // namespace

void InverseMatrix(int n, const double* A, double* Ainv)
{
    if (n < 1) return;
    bool ok;
    if (n == 3) {
        // The Jacobians: a fixed-size local work matrix the loops unroll on.
        double m[3][6];
        ok = InvertInto(3, A, Ainv, [&](int r) { return m[r]; });
    } else if (n <= InverseStackOrder) {
        double m[InverseStackOrder][2 * InverseStackOrder];
        ok = InvertInto(n, A, Ainv, [&](int r) { return m[r]; });
    } else {
        std::vector<double> m(2 * static_cast<std::size_t>(n) * n);
        const std::size_t n2 = 2 * static_cast<std::size_t>(n);
        ok = InvertInto(n, A, Ainv, [&](int r) { return m.data() + r * n2; });
    }
    if (!ok) ConsoleWrite({"Couldn't find a non-zero pivot: solution rubbish"});
}

double JacobianDet_3d(Mat3& J, int k, int nNodes, const NodeTable8& Dxi, const NodeTable8& Deta,
                      const NodeTable8& Dzeta, const Fix1<double, 8>& x,
                      const Fix1<double, 8>& y, const Fix1<double, 8>& z)
{
    // Row r of J is the element's tangent along natural direction r; column k
    // of each derivative table holds the eight node values of point k.
    const double* d[3] = {&Dxi(1, k), &Deta(1, k), &Dzeta(1, k)};
    const double* c[3] = {x.data(), y.data(), z.data()};
    auto tangents = [&](int n) {
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col) {
                double s = 0.0;
                for (int j = 0; j < n; ++j) s += d[r][j] * c[col][j];
                J(r + 1, col + 1) = s;
            }
    };
    // The brick always has eight nodes; a constant count lets the sums unroll.
    if (nNodes == 8)
        tangents(8);
    else
        tangents(nNodes < 8 ? nNodes : 8);

    return Det3(J);
}

void Jacobian_3d(Mat3& J, Mat3& Jinv, int k, int nNodes, const NodeTable8& Dxi,
                 const NodeTable8& Deta, const NodeTable8& Dzeta, const Fix1<double, 8>& x,
                 const Fix1<double, 8>& y, const Fix1<double, 8>& z, double& detJ)
{
    Jinv.fill(0.0);
    detJ = JacobianDet_3d(J, k, nNodes, Dxi, Deta, Dzeta, x, y, z);
    InverseMatrix(3, J.data(), Jinv.data());
}

int FirstFoldedPoint(const ElemTable& lib, const Fix1<double, 8>& x, const Fix1<double, 8>& y,
                     const Fix1<double, 8>& z, double& detJ)
{
    Mat3 J;
    double mean = 0.0;
    for (int k = 1; k <= lib.nGP; ++k) {
        detJ = JacobianDet_3d(J, k, lib.nNodes, lib.dNdXi, lib.dNdEta, lib.dNdZeta, x, y, z);
        if (!(detJ > 0.0)) return 8 + k;
        mean += detJ / lib.nGP;
    }
    // A corner whose edges collapse by construction (the nodes of every layer
    // on the axis of a solid rod) has a determinant of zero, which the step
    // leaves zero up to rounding; one turned over is negative by a part of
    // the element's own size.
    for (int k = 1; k <= lib.nNodes; ++k) {
        detJ = JacobianDet_3d(J, k, lib.nNodes, lib.dNdXiCorner, lib.dNdEtaCorner,
                              lib.dNdZetaCorner, x, y, z);
        if (!(detJ >= -CornerRoundOff * mean)) return k;
    }
    return 0;
}

double Det3(const Mat3& A)
{
    return A(1, 1) * (A(2, 2) * A(3, 3) - A(3, 2) * A(2, 3)) +
           (A(1, 2) * (A(2, 3) * A(3, 1) - A(3, 3) * A(2, 1)) +
            A(1, 3) * (A(2, 1) * A(3, 2) - A(2, 2) * A(3, 1)));
}
