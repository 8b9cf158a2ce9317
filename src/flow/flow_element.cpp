#include "flow/flow_element.h"

#include "fem/elemlib.h"
#include "fem/jacobian.h"
#include "mesh/grid.h"

void LocalMatrix_D_3d(int e, const Var& v, KeD& Ke, FeD& Fe)
{
    Ke.fill(0.0);
    Fe = FeD{};

    const Elem& el = v.Elem(e);
    const ElemTable& lib = ElemLib;
    const int nN = lib.nNodes;
    Fix1<double, 8> x, y, z;
    ElemNodeCoords(v, e, x, y, z);  // current (moved) coordinates, mm
    const double Gs = el.Gs;
    const int nU = 3 * nN;  // velocity unknowns; the pressure is nU + 1

    Mat3 J, Jinv;
    Fix2<double, 8, 3> D;  // D(a, i): derivative of node a's function along x_i
    for (int g = 1; g <= lib.nGP; ++g) {
        double detJ = 0.0;
        Jacobian_3d(J, Jinv, g, nN, lib.dNdXi, lib.dNdEta, lib.dNdZeta, x, y, z, detJ);
        for (int a = 1; a <= nN; ++a)
            for (int i = 1; i <= 3; ++i)
                D(a, i) = Jinv(i, 1) * lib.dNdXi(a, g) + Jinv(i, 2) * lib.dNdEta(a, g) +
                          Jinv(i, 3) * lib.dNdZeta(a, g);

        // Signed volume factor: a mirrored element gives the negated matrix.
        const double f = detJ * lib.W(g);
        const double c = Gs * f;

        // Viscous part Gs (grad u : grad w + div u div w). Off-diagonal blocks
        // pair the row node's derivative along the row axis with the column
        // node's derivative along the column axis; the product of the two
        // derivatives is formed first so that Ke stays exactly symmetric.
        for (int j = 1; j <= 3; ++j)
            for (int b = 1; b <= nN; ++b)
                for (int i = 1; i <= 3; ++i)
                    for (int a = 1; a <= nN; ++a) {
                        double s = D(a, i) * D(b, j);
                        if (i == j)
                            s = ((D(a, 1) * D(b, 1) + D(a, 2) * D(b, 2)) + D(a, 3) * D(b, 3)) + s;
                        Ke(nN * (i - 1) + a, nN * (j - 1) + b) += c * s;
                    }

        // Pressure coupling: the mean stress p enters as + p div w, and the
        // incompressibility row is its transpose.
        for (int i = 1; i <= 3; ++i)
            for (int a = 1; a <= nN; ++a) {
                const double q = f * lib.Np(1, g) * D(a, i);
                Ke(nN * (i - 1) + a, nU + 1) += q;
                Ke(nU + 1, nN * (i - 1) + a) += q;
            }
    }
}

void SetDirichlet(int o, double h, int n, double* K, double* F)
{
    auto k_ = [&](int r, int c) -> double& {
        return K[static_cast<std::size_t>(c - 1) * n + (r - 1)];
    };
    for (int k = 1; k <= n; ++k)
        if (k != o) k_(o, k) = 0.0;
    F[o - 1] = k_(o, o) * h;
    for (int k = 1; k <= n; ++k) {
        if (k == o) continue;
        F[k - 1] = F[k - 1] - k_(k, o) * h;
        k_(k, o) = 0.0;
    }
}

void BoundaryCondition_D_3d(int e, const Var& v, KeD& Ke, FeD& Fe)
{
    const Elem& el = v.Elem(e);
    const int nN = ElemLib.nNodes;
    const int n = KeD::rows();
    for (int a = 1; a <= nN; ++a) {
        const int s = v.Node(el.N(a)).Status;
        double h;
        if (s == StatusBottom)
            h = v.Vdown;
        else if (s == StatusTop)
            h = v.Vtop;
        else
            continue;
        // The ends slide along the tube axis only.
        SetDirichlet(a, 0.0, n, Ke.data(), Fe.data());
        SetDirichlet(nN + a, h, n, Ke.data(), Fe.data());
        SetDirichlet(2 * nN + a, 0.0, n, Ke.data(), Fe.data());
    }
}
