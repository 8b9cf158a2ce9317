// Heat element: backward Euler with a consistent capacity matrix over the
// brick's volume, and over its outer face either the Newton exchange with the
// surroundings or the spot's heat input. SI units: coordinates in m, Ke in
// W/K, Fe in W; properties are taken at the temperatures of the step's start.
#include "heat/heat_element.h"

#include <cmath>

#include "fem/elemlib.h"
#include "fem/jacobian.h"
#include "heat/heat_spot.h"

namespace {

// The clamped ends of the tube lose heat to the grips: faces whose mean axial
// position lies within this distance (mm) of either end exchange heat with
// kGripAlpha instead of the free-surface coefficient.
constexpr double kGripZone = 8.0;
constexpr double kGripAlpha = 1000.0;

// A face counts as unheated up to this heated fraction: the single-precision
// literal 0.001 (0.0010000000474974513 as a double).
constexpr float kUnheatedFraction = 0.001f;

}  // namespace

void LocalMatrix_T_Volume_3d(int e, const Var& v, KeT& Ke, FeT& Fe)
{
    const ::Elem& el = v.Elem(e);
    const int nNodes = ElemLib.nNodes;
    Fix1<double, 8> x, y, z, T;
    for (int j = 1; j <= nNodes; ++j) {
        const ::Node& node = v.Node(el.N(j));
        x(j) = node.X / 1000.0;
        y(j) = node.Y / 1000.0;
        z(j) = node.Z / 1000.0;
        T(j) = node.T;
    }

    Mat3 J, Jinv;
    double detJ = 0.0;
    Fix2<double, 8, 3> dN;  // (node j, direction c): dN_j/dx_c
    for (int g = 1; g <= ElemLib.nGP; ++g) {
        Jacobian_3d(J, Jinv, g, nNodes, ElemLib.dNdXi, ElemLib.dNdEta, ElemLib.dNdZeta, x, y, z, detJ);
        for (int j = 1; j <= nNodes; ++j)
            for (int c = 1; c <= 3; ++c)
                dN(j, c) = Jinv(c, 1) * ElemLib.dNdXi(j, g) + Jinv(c, 2) * ElemLib.dNdEta(j, g) +
                           Jinv(c, 3) * ElemLib.dNdZeta(j, g);

        double Tg = 0.0;  // old temperature at the Gauss point
        for (int j = 1; j <= nNodes; ++j) Tg += ElemLib.N(j, g) * T(j);
        const double w = std::fabs(detJ) * ElemLib.W(g);
        const double lambda = v.Lambda0 + v.Lambda1 * Tg;
        const double rho = v.Rho0 + v.Rho1 * Tg;
        const double cp = v.Cp0 + v.Cp1 * Tg;

        for (int j = 1; j <= nNodes; ++j) {
            for (int k = 1; k <= nNodes; ++k) {
                const double m = w * rho * cp * ElemLib.N(j, g) * ElemLib.N(k, g) / v.dTauT;
                const double grad = dN(j, 1) * dN(k, 1) + dN(j, 2) * dN(k, 2) + dN(j, 3) * dN(k, 3);
                Ke(j, k) += lambda * w * grad + m;
                Fe(k) += m * Tg;
            }
        }
    }
}

void HeatExchange_T_3d(int e, const Var& v, KeT& Ke, FeT& Fe)
{
    const ::Elem& el = v.Elem(e);
    const int nNodes = ElemLib.nNodes;

    const float u = HeatedFraction(v, e);
    double ysum = 0.0;
    for (int j = 1; j <= nNodes; ++j) ysum += v.Node(el.N(j)).Y;
    const double ymean = 0.125 * ysum;
    const double alpha =
        (ymean <= v.Ymin + kGripZone || ymean >= v.Ymax - kGripZone) ? kGripAlpha : v.Alpha;

    // Each of the four face points carries a quarter of the face area.
    const double A4 = 0.25 * el.FaceArea;
    const double q = v.TAmb * alpha * A4 + v.Eta * static_cast<double>(u) * v.FluxDensity * A4;
    const auto& Nf = FaceLib(el.iFace).N;
    // A face touched by the spot takes its heat input instead of the exchange
    // term in the matrix; the ambient part of the load stays.
    const bool unheated = u <= kUnheatedFraction;
    for (int l = 1; l <= 4; ++l) {
        for (int j = 1; j <= nNodes; ++j) {
            if (unheated)
                for (int k = 1; k <= nNodes; ++k) Ke(j, k) += alpha * A4 * Nf(j, l) * Nf(k, l);
            Fe(j) += Nf(j, l) * q;
        }
    }
}

void LocalMatrix_T_3d(int e, const Var& v, KeT& Ke, FeT& Fe)
{
    Ke.fill(0.0);
    for (int j = 1; j <= 8; ++j) Fe(j) = 0.0;
    LocalMatrix_T_Volume_3d(e, v, Ke, Fe);
    if (v.Elem(e).iFace > 0) HeatExchange_T_3d(e, v, Ke, Fe);
}
