// Material law: strain-rate block, Hensel-Spittel flow stress, viscosity,
// ductility strain, stresses and the Picard criterion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>

#include "flow/flow_case.h"
#include "flow/material.h"

namespace {

constexpr double kRateFloor = 9.999999974752427e-07;
constexpr double kEqFactor = 0.4714045226573944;

// Unit-cube element (side 2, centred) at uniform temperature, fresh state.
Var Cube(double T = 20.0)
{
    Var v = BrickElement(1.0);
    for (int a = 1; a <= 8; ++a) v.Node(a).T = T;
    return v;
}

void SetHS(Var& v, std::initializer_list<std::pair<int, double>> coeffs)
{
    for (int k = 1; k <= 10; ++k) v.HS(k) = 0.0;
    for (auto [k, c] : coeffs) v.HS(k) = c;
}

}  // namespace

// The law sees the limited temperature, strain and rate; each case isolates
// one of them with a single power-law coefficient so that YeldStress equals
// the limited value itself.
TEST(MaterialLaw, LimitedStateEntersTheLaw)
{
    struct Case {
        const char* name;
        int hs;          // coefficient set to 1 besides HS(1) = 1
        double T;        // node temperature
        double strain;   // element strain
        bool shear;      // u = y, v = x instead of rest
        double yeld;     // expected YeldStress
        double telem;    // expected (unlimited) TElem
    };
    const double shearRate = kEqFactor * std::sqrt(6.0);
    const Case cases[] = {
        {"rest: rate floor", 4, 100.0, 0.0, false, kRateFloor, 100.0},
        {"fresh strain: strain floor", 3, 100.0, 0.0, false, 0.0010000000474974513, 100.0},
        {"strain inside the range", 3, 100.0, 0.25, false, 0.25, 100.0},
        {"strain above 1 is capped", 3, 100.0, 3.0, false, 1.0, 100.0},
        {"cold: temperature floor", 10, 5.0, 0.0, false, 20.0, 5.0},
        {"hot: temperature cap", 10, 600.0, 0.0, false, 450.0, 600.0},
        {"temperature inside the range", 10, 300.0, 0.0, false, 300.0, 300.0},
        {"shear flow: the equivalent rate", 4, 100.0, 0.0, true, shearRate, 100.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Var v = Cube(c.T);
        v.Elem(1).Strain = c.strain;
        if (c.shear) SetVelocity(v, [](const Node& n, double& u, double& w, double&) { u = n.Y; w = n.X; });
        SetHS(v, {{1, 1.0}, {c.hs, 1.0}});
        CalcGs_3d(v, ElemLib);
        const Elem& e = v.Elem(1);
        if (c.shear) {
            EXPECT_DOUBLE_EQ(e.YeldStress, c.yeld);
        } else {
            EXPECT_EQ(e.YeldStress, c.yeld);
        }
        EXPECT_EQ(e.TElem, c.telem);
        EXPECT_EQ(e.Strain, c.strain);  // the law does not accumulate strain
        if (!c.shear) {
            EXPECT_EQ(e.StrainRate, kRateFloor);
        }
    }
}

TEST(MaterialLaw, RestingElementHasZeroRatesAndTheFloorRate)
{
    Var v = Cube();
    for (int i = 1; i <= 14; ++i) v.Elem(1).RateBlk(i) = 7.0;
    SetHS(v, {{1, 100.0}});
    CalcGs_3d(v, ElemLib);
    const Elem& e = v.Elem(1);
    for (int i = 1; i <= 14; ++i) EXPECT_EQ(e.RateBlk(i), 0.0) << "RateBlk(" << i << ")";
    EXPECT_EQ(e.StrainRate, kRateFloor);
    EXPECT_EQ(e.YeldStress, 100.0);
    EXPECT_EQ(e.Gs, 200000.0);  // 100 / 1e-6 capped: rigid zone
}

// HS(1) = 100 alone gives 100 MPa whatever the state.
TEST(MaterialLaw, ConstantFlowStressInEveryState)
{
    struct State {
        double T, strain;
        bool shear;
    };
    for (State s : {State{20.0, 0.0, false}, State{800.0, 0.5, true}, State{-30.0, 4.0, true}}) {
        Var v = Cube(s.T);
        v.Elem(1).Strain = s.strain;
        if (s.shear) SetVelocity(v, [](const Node& n, double& u, double& w, double&) { u = 3 * n.Y; w = n.X; });
        SetHS(v, {{1, 100.0}});
        CalcGs_3d(v, ElemLib);
        EXPECT_EQ(v.Elem(1).YeldStress, 100.0) << "T=" << s.T;
    }
}

// Every coefficient of the law enters rounded to single precision and
// widened back. Each row sets one coefficient to 0.1 (0.10000000149011612 in
// single precision) beside a neutral rest of the law, on a resting element at
// Tc = 100, eps = 0.5 and the floor rate, and compares the law's value with
// the one the rounded coefficient gives, which differs from the one the raw
// double would give. A compiler that vectorises the rounding loop may skip it
// for the last coefficients; only a row per coefficient sees that.
TEST(MaterialLaw, CoefficientsEnterInSinglePrecision)
{
    constexpr double c = 0.1;
    const double s = static_cast<double>(static_cast<float>(c));
    const double Tc = 100.0, eps = 0.5, rate = kRateFloor;
    enum Field { Yeld, Ductility };
    struct Case {
        const char* name;
        bool duct;         // Duct(k) instead of HS(k)
        int k;
        Field field;
        double expected;   // with the coefficient rounded to single precision
        double unrounded;  // what the raw double would give
    };
    const Case cases[] = {
        {"HS(1) factor", false, 1, Yeld, s, c},
        {"HS(2) temperature", false, 2, Yeld, std::exp(-s * Tc), std::exp(-c * Tc)},
        {"HS(3) strain power", false, 3, Yeld, std::pow(eps, s), std::pow(eps, c)},
        {"HS(4) rate power", false, 4, Yeld, std::pow(rate, s), std::pow(rate, c)},
        {"HS(5) strain softening", false, 5, Yeld, std::exp(s / eps), std::exp(c / eps)},
        {"HS(6) strain-temperature", false, 6, Yeld, std::pow(1.0 + eps, s * Tc), std::pow(1.0 + eps, c * Tc)},
        {"HS(8) strain exponential", false, 8, Yeld, std::exp(s * eps), std::exp(c * eps)},
        {"HS(9) rate-temperature", false, 9, Yeld, std::pow(rate, s * Tc), std::pow(rate, c * Tc)},
        {"HS(10) temperature power", false, 10, Yeld, std::pow(Tc, s), std::pow(Tc, c)},
        {"Duct(1) factor", true, 1, Ductility, s, c},
        // The prefactor is a single-precision product as a whole.
        {"Duct(2) triaxiality", true, 2, Ductility,
         static_cast<double>(1.0f * std::exp(static_cast<float>(c) * -0.33f)), std::exp(c * -0.33)},
        {"Duct(3) temperature", true, 3, Ductility, std::exp(s * Tc), std::exp(c * Tc)},
        {"Duct(4) rate power", true, 4, Ductility, std::pow(rate, s), std::pow(rate, c)},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(row.expected, row.unrounded) << "the row cannot tell the rounding";
        Var v = Cube(Tc);
        v.Elem(1).Strain = eps;
        SetHS(v, {{1, 1.0}});
        v.Duct(1) = 1.0;
        for (int k = 2; k <= 4; ++k) v.Duct(k) = 0.0;
        (row.duct ? v.Duct(row.k) : v.HS(row.k)) = c;
        CalcGs_3d(v, ElemLib);
        const Elem& e = v.Elem(1);
        const double got = row.field == Yeld ? e.YeldStress : e.DuctilityStrain;
        EXPECT_EQ(got, row.expected) << std::setprecision(17) << "got " << got << ", rounded " << row.expected
                                     << ", unrounded " << row.unrounded;
    }
}

// HS(7) is not part of the law: every written field is the same bit for bit.
TEST(MaterialLaw, HS7ChangesNothing)
{
    auto run = [](double hs7) {
        Var v = FlowTube(2, 3, 4, 10.0, 12.0, 40.0, 1.0, -0.5);
        for (int k = 1; k <= v.NNode; ++k) v.Node(k).T = 20.0 + 17.0 * k;
        v.Elem(2).Strain = 0.3;
        const double hs[10] = {500.0, 0.003, 0.2, 0.15, -0.001, -0.0004, hs7, 0.1, 0.0001, 0.05};
        for (int k = 1; k <= 10; ++k) v.HS(k) = hs[k - 1];
        v.Duct(1) = 0.5;
        v.Duct(2) = 1.2;
        v.Duct(3) = 0.002;
        v.Duct(4) = 0.05;
        CalcGs_3d(v, ElemLib);
        return v;
    };
    const Var a = run(0.0), b = run(123.0);
    EXPECT_EQ(a.KritGs, b.KritGs);
    for (int e = 1; e <= a.NElem; ++e) {
        SCOPED_TRACE(e);
        const Elem &p = a.Elem(e), &q = b.Elem(e);
        EXPECT_EQ(p.Gs, q.Gs);
        EXPECT_EQ(p.StrainRate, q.StrainRate);
        EXPECT_EQ(p.TElem, q.TElem);
        EXPECT_EQ(p.YeldStress, q.YeldStress);
        EXPECT_EQ(p.DuctilityStrain, q.DuctilityStrain);
        for (int i = 1; i <= 14; ++i) {
            EXPECT_EQ(p.StressBlk(i), q.StressBlk(i));
            EXPECT_EQ(p.RateBlk(i), q.RateBlk(i));
        }
    }
}

TEST(MaterialLaw, DuctilityStrain)
{
    struct Case {
        const char* name;
        double d1, d2, d3, d4;
        double T;
        double expected;
    };
    // The prefactor d1 exp(-0.33 d2) is a single-precision product.
    const double prefactor = static_cast<double>(1.0f * std::exp(1.0f * -0.33f));
    const Case cases[] = {
        {"constant 0.1", 0.1, 0.0, 0.0, 0.0, 20.0, 0.10000000149011612},
        {"constant 0.1, hot", 0.1, 0.0, 0.0, 0.0, 400.0, 0.10000000149011612},
        {"below the floor", 1e-6, 0.0, 0.0, 0.0, 20.0, 9.999999747378752e-05},
        {"triaxiality factor in single precision", 1.0, 1.0, 0.0, 0.0, 20.0, prefactor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Var v = Cube(c.T);
        SetHS(v, {{1, 1.0}});
        v.Duct(1) = c.d1;
        v.Duct(2) = c.d2;
        v.Duct(3) = c.d3;
        v.Duct(4) = c.d4;
        CalcGs_3d(v, ElemLib);
        EXPECT_EQ(v.Elem(1).DuctilityStrain, c.expected);
    }
    EXPECT_NE(prefactor, std::exp(-0.33));
}

TEST(MaterialLaw, ViscosityLimits)
{
    Var low = Cube();
    SetHS(low, {{1, 1e-9}});  // 1e-9 / 1e-6 = 1e-3 MPa s
    CalcGs_3d(low, ElemLib);
    EXPECT_EQ(low.Elem(1).Gs, 0.10000000149011612);

    Var high = Cube();
    SetHS(high, {{1, 1.0}});  // 1 / 1e-6 = 1e6 MPa s
    CalcGs_3d(high, ElemLib);
    EXPECT_EQ(high.Elem(1).Gs, 200000.0);
}

// u = y, v = x: tensor shear rate 1 in the xy plane and nothing else.
TEST(MaterialLaw, PureShearField)
{
    Var v = Cube();
    SetVelocity(v, [](const Node& n, double& u, double& w, double&) { u = n.Y; w = n.X; });
    SetHS(v, {{1, 1.0}});
    CalcGs_3d(v, ElemLib);
    const Elem& e = v.Elem(1);
    EXPECT_DOUBLE_EQ(e.RateBlk(4), 1.0);
    for (int i : {1, 2, 3, 5, 6, 8}) EXPECT_NEAR(e.RateBlk(i), 0.0, 1e-15) << "RateBlk(" << i << ")";
    EXPECT_DOUBLE_EQ(e.RateBlk(7), kEqFactor * std::sqrt(6.0));
    EXPECT_DOUBLE_EQ(e.StressBlk(4), e.Gs);
    EXPECT_DOUBLE_EQ(e.Gs, 1.0 / (kEqFactor * std::sqrt(6.0)));
}

// Normal stresses carry the mean stress P, shear stresses only Gs d; P also
// sets entry 8 and the triaxiality; entries 7 and 9..13 are not written.
TEST(MaterialLaw, StressesAndTriaxiality)
{
    Var v = Cube();
    Elem& e = v.Elem(1);
    e.P = 6.0;
    for (int i = 1; i <= 14; ++i) e.StressBlk(i) = -99.0;
    // u = x, v = -y/2, w = -z/2 plus a yz shear: isochoric stretching along x.
    SetVelocity(v, [](const Node& n, double& vx, double& vy, double& vz) {
        vx = n.X;
        vy = -0.5 * n.Y + 0.25 * n.Z;
        vz = -0.5 * n.Z + 0.25 * n.Y;
    });
    SetHS(v, {{1, 2.0}});
    CalcGs_3d(v, ElemLib);
    const double Gs = e.Gs;
    EXPECT_EQ(e.YeldStress, 2.0);
    EXPECT_DOUBLE_EQ(e.StressBlk(1), 6.0 + Gs * 1.0);
    EXPECT_DOUBLE_EQ(e.StressBlk(2), 6.0 - Gs * 0.5);
    EXPECT_DOUBLE_EQ(e.StressBlk(3), 6.0 - Gs * 0.5);
    EXPECT_NEAR(e.StressBlk(4), 0.0, 1e-14);
    EXPECT_DOUBLE_EQ(e.StressBlk(5), Gs * 0.25);
    EXPECT_NEAR(e.StressBlk(6), 0.0, 1e-14);
    EXPECT_EQ(e.StressBlk(8), 18.0);
    EXPECT_EQ(e.StressBlk(14), 3.0);  // TriaxilityFactor = P / YeldStress
    for (int i : {7, 9, 10, 11, 12, 13}) EXPECT_EQ(e.StressBlk(i), -99.0) << "StressBlk(" << i << ")";
    EXPECT_NEAR(e.RateBlk(8), 0.0, 1e-15);
}

// KritGs is the largest relative change of Gs over the elements of this call.
TEST(MaterialLaw, PicardCriterion)
{
    Var v = FlowTube(2, 3, 4);
    for (int k = 1; k <= v.NNode; ++k) v.Node(k).T = 20.0 + 15.0 * k;
    SetHS(v, {{1, 1e-5}, {10, 1.0}});  // Gs = 10 TElem, different in every element
    v.KritGs = 123.0;                   // the value of the input has no effect

    // First call: every Gs_old is 1.
    CalcGs_3d(v, ElemLib);
    double expected = 0.0;
    for (int e = 1; e <= v.NElem; ++e) expected = std::max(expected, std::fabs(1.0 - v.Elem(e).Gs));
    EXPECT_EQ(v.KritGs, expected);
    EXPECT_GT(expected, 100.0);

    // Nothing changed: no relative change.
    CalcGs_3d(v, ElemLib);
    EXPECT_EQ(v.KritGs, 0.0);

    // A change that is not a number is passed over.
    const double gs1 = v.Elem(1).Gs;
    v.Elem(1).Gs = std::numeric_limits<double>::quiet_NaN();
    v.Elem(2).Gs = 2.0 * v.Elem(2).Gs;
    CalcGs_3d(v, ElemLib);
    EXPECT_EQ(v.Elem(1).Gs, gs1);
    EXPECT_EQ(v.KritGs, 0.5);

    // No element: the criterion is reset all the same.
    Var empty;
    empty.KritGs = 4.0;
    CalcGs_3d(empty, ElemLib);
    EXPECT_EQ(empty.KritGs, 0.0);
}

// A linear field x, y, z on the cube: unit normal rates, volumetric rate 3,
// the element volume, and all outputs reset before the sums.
TEST(StrainRate, LinearFieldVolumeAndTrace)
{
    const Var v = BrickElement(0.5, 0.5, 0.5, 0.5);  // unit cube
    Fix1<double, 8> x, y, z, u, w, s, rate;
    for (int a = 1; a <= 8; ++a) {
        x(a) = v.Node(a).X;
        y(a) = v.Node(a).Y;
        z(a) = v.Node(a).Z;
        u(a) = x(a);
        w(a) = y(a);
        s(a) = z(a);
        rate(a) = 42.0;
    }
    double vol = 42.0, rateVol = 42.0;
    StrainRate_3d(x, y, z, ElemLib, u, w, s, rate, vol, rateVol);
    for (int i = 1; i <= 3; ++i) EXPECT_DOUBLE_EQ(rate(i), 1.0);
    for (int i = 4; i <= 7; ++i) EXPECT_NEAR(rate(i), 0.0, 1e-15);
    EXPECT_DOUBLE_EQ(rate(8), 3.0);
    EXPECT_EQ(rateVol, rate(8));
    EXPECT_DOUBLE_EQ(vol, 1.0);
}
