#include "flow/material.h"

#include <algorithm>
#include <cmath>

#include "fem/jacobian.h"

namespace {

// The limits and factors below are single-precision literals widened to
// double; the law is calibrated with exactly these values.
constexpr double kDeqFactor = 0.4714045226573944;       // sqrt(2)/3 in single precision
constexpr double kTcMin = 20.0;                         // C, range of the fitted law
constexpr double kTcMax = 450.0;
constexpr double kEpsMin = 0.0010000000474974513;       // 0.001f, strain floor of the law
constexpr double kEpsMax = 1.0;
constexpr double kRateMin = 9.999999974752427e-07;      // 1e-6f, rigid-zone strain rate
constexpr double kGsMin = 0.10000000149011612;          // 0.1f, MPa s
constexpr double kGsMax = 200000.0;                     // MPa s, viscosity of rigid zones
constexpr double kDuctMin = 9.999999747378752e-05;      // 1e-4f, smallest limit strain
constexpr float kDuctTriax = -0.33f;                    // fixed triaxiality of the ductility fit

// Coefficients of the law enter in single precision.
double Single(double x) { return static_cast<double>(static_cast<float>(x)); }

}  // namespace

void StrainRate_3d(const Fix1<double, 8>& x, const Fix1<double, 8>& y, const Fix1<double, 8>& z,
                   const ElemTable& lib, const Fix1<double, 8>& vx, const Fix1<double, 8>& vy,
                   const Fix1<double, 8>& vz, Fix1<double, 8>& Rate, double& VolElem,
                   double& RateVol)
{
    Rate = Fix1<double, 8>{};
    VolElem = 0.0;
    RateVol = 0.0;
    Mat3 J, Jinv;
    for (int g = 1; g <= lib.nGP; ++g) {
        double detJ = 0.0;
        Jacobian_3d(J, Jinv, g, lib.nNodes, lib.dNdXi, lib.dNdEta, lib.dNdZeta, x, y, z, detJ);

        // Point tensor as a fixed 1/8 share of the element mean (det J does
        // not weight it); shear entries are tensor components.
        double dxx = 0.0, dyy = 0.0, dzz = 0.0, dxy = 0.0, dyz = 0.0, dxz = 0.0;
        for (int j = 1; j <= lib.nNodes; ++j) {
            const double ax = Jinv(1, 1) * lib.dNdXi(j, g) + Jinv(1, 2) * lib.dNdEta(j, g) +
                              Jinv(1, 3) * lib.dNdZeta(j, g);
            const double ay = Jinv(2, 1) * lib.dNdXi(j, g) + Jinv(2, 2) * lib.dNdEta(j, g) +
                              Jinv(2, 3) * lib.dNdZeta(j, g);
            const double az = Jinv(3, 1) * lib.dNdXi(j, g) + Jinv(3, 2) * lib.dNdEta(j, g) +
                              Jinv(3, 3) * lib.dNdZeta(j, g);
            dxx += 0.125 * ax * vx(j);
            dyy += 0.125 * ay * vy(j);
            dzz += 0.125 * az * vz(j);
            dxy += 0.0625 * (ax * vy(j) + ay * vx(j));
            dyz += 0.0625 * (ay * vz(j) + az * vy(j));
            dxz += 0.0625 * (az * vx(j) + ax * vz(j));
        }
        const double a = dxx - dyy, b = dyy - dzz, c = dzz - dxx;
        const double deq = kDeqFactor * std::sqrt((a * a + b * b + c * c) +
                                                  6.0 * ((dxy * dxy + dyz * dyz) + dxz * dxz));
        const double dvol = (dxx + dyy) + dzz;

        const double w = lib.W(g);
        Rate(1) += w * dxx;
        Rate(2) += w * dyy;
        Rate(3) += w * dzz;
        Rate(4) += w * dxy;
        Rate(5) += w * dyz;
        Rate(6) += w * dxz;
        Rate(7) += w * deq;
        Rate(8) += w * dvol;
        VolElem += w * detJ;
    }
    RateVol = Rate(8);
}

void CalcGs_3d(Var& v, const ElemTable& lib)
{
    double hs[11];
    for (int k = 1; k <= 10; ++k) hs[k] = Single(v.HS(k));
    const double du3 = Single(v.Duct(3));
    const double du4 = Single(v.Duct(4));
    // The ductility prefactor is evaluated wholly in single precision.
    const float du1f = static_cast<float>(v.Duct(1));
    const float du2f = static_cast<float>(v.Duct(2));
    const float sDuct = du1f * std::exp(du2f * kDuctTriax);

    v.KritGs = 0.0;
    Fix1<double, 8> x, y, z, vx, vy, vz, Rate;
    for (int e = 1; e <= v.NElem; ++e) {
        Elem& el = v.Elem(e);

        // 1. Gather the element's nodes.
        double tSum = 0.0;
        for (int a = 1; a <= 8; ++a) {
            const Node& nd = v.Node(el.N(a));
            x(a) = nd.X;
            y(a) = nd.Y;
            z(a) = nd.Z;
            vx(a) = nd.V(1);
            vy(a) = nd.V(2);
            vz(a) = nd.V(3);
            tSum += nd.T;
        }
        el.TElem = tSum * 0.125;

        // 2. Strain-rate block.
        double volElem = 0.0, rateVol = 0.0;
        StrainRate_3d(x, y, z, lib, vx, vy, vz, Rate, volElem, rateVol);
        for (int i = 1; i <= 8; ++i) el.RateBlk(i) = Rate(i);
        for (int i = 9; i <= 14; ++i) el.RateBlk(i) = 0.0;

        // 3. Hensel-Spittel flow stress and ductility at the limited state.
        const double Tc = std::min(kTcMax, std::max(kTcMin, el.TElem));
        const double eps = std::min(kEpsMax, std::max(kEpsMin, el.Strain));
        const double rate = std::max(kRateMin, Rate(7));
        el.StrainRate = rate;

        el.DuctilityStrain = std::max(
            kDuctMin, static_cast<double>(sDuct) * std::exp(du3 * Tc) * std::pow(rate, du4));

        el.YeldStress = hs[1] * std::exp(-hs[2] * Tc) * std::pow(eps, hs[3]) *
                        std::pow(rate, hs[4]) * std::exp(hs[5] / eps) *
                        std::pow(1.0 + eps, hs[6] * Tc) * std::exp(hs[8] * eps) *
                        std::pow(rate, hs[9] * Tc) * std::pow(Tc, hs[10]);

        // 4. Viscosity and the Picard criterion (a NaN change is ignored).
        const double gsNew = std::min(kGsMax, std::max(kGsMin, el.YeldStress / rate));
        const double rel = std::fabs((el.Gs - gsNew) / el.Gs);
        if (rel >= v.KritGs) v.KritGs = rel;
        el.Gs = gsNew;

        // 5. Stresses: viscous deviator plus the mean stress P (tension positive).
        el.StressBlk(1) = el.P + el.Gs * Rate(1);
        el.StressBlk(2) = el.P + el.Gs * Rate(2);
        el.StressBlk(3) = el.P + el.Gs * Rate(3);
        el.StressBlk(4) = el.Gs * Rate(4);
        el.StressBlk(5) = el.Gs * Rate(5);
        el.StressBlk(6) = el.Gs * Rate(6);
        el.StressBlk(8) = 3.0 * el.P;
        el.StressBlk(14) = el.P / el.YeldStress;  // TriaxilityFactor
    }
}
