#include "flow/update.h"

#include <cmath>

#include "fem/elemlib.h"
#include "fem/jacobian.h"
#include "mesh/boundary.h"
#include "mesh/grid.h"

namespace {

constexpr double kLn005 = -2.995732307434082;       // ln 0.05 as a single-precision literal
constexpr double kGasConstant = 8.314459800720215;  // J/(mol K), single-precision literal
constexpr double kKelvin = 273.0;
constexpr double kDamageRate = 0.0010000000474974513;  // 0.001f: slower zones gather no damage

// The element quantities that the nodes show, in one list so that the sum and
// the division below treat them alike.
template <class F>
void ForEachAveraged(Node& n, const Elem& e, F f)
{
    f(n.Strain, e.Strain);
    f(n.StrainRate, e.StrainRate);
    f(n.Gs, e.Gs);
    f(n.YeldStress, e.YeldStress);
    f(n.Psi, e.Psi);
    f(n.DuctilityStrain, e.DuctilityStrain);
    f(n.P, e.P);
    for (int i = 1; i <= 6; ++i) f(n.StressBlk(i), e.StressBlk(i));
    f(n.StressBlk(14), e.StressBlk(14));  // TriaxilityFactor
    for (int i = 1; i <= 6; ++i) f(n.StrainBlk(i), e.StrainBlk(i));
    for (int i = 1; i <= 6; ++i) f(n.RateBlk(i), e.RateBlk(i));
}

}  // namespace

void ElemToNode_3d(Var& v)
{
    const Elem zero{};
    for (int k = 1; k <= v.NNode; ++k) {
        Node& nd = v.Node(k);
        // A node outside every element keeps its values rather than 0/0.
        if (nd.NElemOfNode < 1) continue;
        ForEachAveraged(nd, zero, [](double& s, double) { s = 0.0; });
        for (int l = 1; l <= nd.NElemOfNode; ++l)
            ForEachAveraged(nd, v.Elem(nd.ElemList(l)), [](double& s, double x) { s += x; });
        const double cnt = static_cast<double>(nd.NElemOfNode);
        ForEachAveraged(nd, zero, [cnt](double& s, double) { s = s / cnt; });
    }
}

void UpdateGrid_3d(Var& v)
{
    const double dTau = v.dTau;

    // Nodes: move with the step's velocities; static recrystallisation
    // (Avrami time to 95 %) where the node rests and has strained enough.
    const double qk = kLn005 / v.RxK;
    const double qn = 1.0 / v.RxN;
    for (int k = 1; k <= v.NNode; ++k) {
        Node& nd = v.Node(k);
        nd.X = nd.V(1) * dTau + nd.X;
        nd.Y = nd.V(2) * dTau + nd.Y;
        nd.Z = nd.V(3) * dTau + nd.Z;
        nd.StrainPrev = nd.Strain;
        if (v.RateCrit >= nd.StrainRate && nd.Strain >= v.StrainCrit) {
            nd.TRx = ((nd.Grain * v.RxA) * std::pow(nd.Strain, v.RxP)) *
                     std::exp(v.RxQ / ((nd.T + kKelvin) * kGasConstant));
            nd.Tau95 = nd.TRx * std::pow(qk, qn);
            nd.DtTau = dTau / nd.Tau95;
            nd.Xst = std::fmin(1.0, nd.DtTau);
        } else {
            nd.TRx = 0.0;
            nd.Tau95 = 0.0;
            nd.DtTau = 0.0;
            nd.Xst = 0.0;
        }
    }

    // Elements: strain tensor and equivalent strain of the step, and the
    // ductility-based damage sum where the material flows.
    for (int e = 1; e <= v.NElem; ++e) {
        Elem& el = v.Elem(e);
        for (int i = 1; i <= 6; ++i) el.StrainBlk(i) = el.RateBlk(i) * dTau + el.StrainBlk(i);
        el.Strain = el.Strain + dTau * el.StrainRate;
        if (el.StrainRate >= kDamageRate)
            el.Psi = (dTau * el.StrainRate) / el.DuctilityStrain + el.Psi;
    }

    GenMidPnt(v);
}

void ResetStrain(Var& v)
{
    for (int k = 1; k <= v.NNode; ++k) {
        v.Node(k).Strain = 0.0;
        v.Node(k).Psi = 0.0;
    }
    for (int e = 1; e <= v.NElem; ++e) {
        Elem& el = v.Elem(e);
        el.Strain = 0.0;
        for (int i = 1; i <= 6; ++i) el.StrainBlk(i) = 0.0;
        el.Psi = 0.0;
    }
}

FoldedElement FirstFoldedElement(const Var& v)
{
    FoldedElement f;
    Fix1<double, 8> x, y, z;
    for (int e = 1; e <= v.NElem; ++e) {
        ElemNodeCoords(v, e, x, y, z);
        const int point = FirstFoldedPoint(ElemLib, x, y, z, f.detJ);
        if (point == 0) continue;
        f.elem = e;
        if (point <= 8)
            f.node = v.Elem(e).N(point);
        else
            f.gaussPoint = point - 8;
        return f;
    }
    f.detJ = 0.0;
    return f;
}
