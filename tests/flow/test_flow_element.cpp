// Velocity-pressure element and the prescribed end velocities.
#include <gtest/gtest.h>

#include <cmath>

#include "flow/flow_case.h"
#include "flow/flow_element.h"

namespace {

const int kSign[8][3] = {{-1, -1, 1}, {1, -1, 1},  {1, 1, 1},  {-1, 1, 1},
                         {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}};

// A skewed brick with positive det J everywhere: no symmetry of the cube
// hides a wrongly oriented block.
Var SkewedBrick()
{
    Var v = BrickElement(1.0);
    const double d[8][3] = {{0.1, -0.05, 0.2}, {0.3, 0.1, -0.1}, {-0.2, 0.25, 0.05}, {0.05, 0.0, 0.1},
                            {0.0, 0.15, -0.2}, {0.1, -0.1, 0.3}, {0.2, 0.05, 0.0},  {-0.15, 0.2, -0.05}};
    for (int a = 1; a <= 8; ++a) {
        v.Node(a).X += d[a - 1][0] + 0.3 * v.Node(a).Y;
        v.Node(a).Y += d[a - 1][1];
        v.Node(a).Z += d[a - 1][2];
    }
    v.Elem(1).Gs = 2.5;
    return v;
}

void Element(const Var& v, KeD& Ke, FeD& Fe)
{
    LocalMatrix_D_3d(1, v, Ke, Fe);
}

// U^T Ke U over the velocity part for a velocity field given at the nodes.
double Energy(const Var& v, const KeD& Ke, void (*field)(const Node&, double*))
{
    double U[25] = {};
    for (int a = 1; a <= 8; ++a) {
        double u[3];
        field(v.Node(a), u);
        for (int i = 0; i < 3; ++i) U[8 * i + a - 1] = u[i];
    }
    double s = 0.0;
    for (int r = 1; r <= 24; ++r)
        for (int c = 1; c <= 24; ++c) s += U[r - 1] * Ke(r, c) * U[c - 1];
    return s;
}

void ExpectSymmetric(const KeD& Ke)
{
    for (int r = 1; r <= 25; ++r)
        for (int c = r + 1; c <= 25; ++c) ASSERT_EQ(Ke(r, c), Ke(c, r)) << "(" << r << "," << c << ")";
}

// The matrix and load of the brick before (K0, F0) and after (Ke, Fe) its
// end conditions; eliminating a prescribed velocity must keep the matrix
// symmetric.
void WithEndConditions(const Var& v, KeD& K0, FeD& F0, KeD& Ke, FeD& Fe)
{
    Element(v, K0, F0);
    Ke = K0;
    Fe = F0;
    BoundaryCondition_D_3d(1, v, Ke, Fe);
    ExpectSymmetric(Ke);
}

}  // namespace

// Side-2 cube with Gs = 1: the Gauss abscissa is 1/sqrt(3) in single
// precision, so the values differ from 8/9, -2/9 and 1/6 in the eighth digit.
TEST(FlowElement, CubeValues)
{
    const Var v = BrickElement(1.0);
    KeD Ke;
    FeD Fe;
    Element(v, Ke, Fe);
    const double t = 0.5773502588272095;
    EXPECT_NEAR(Ke(1, 1), 0.8888888729349054, 1e-15);
    EXPECT_NEAR(Ke(1, 1), (1 + t * t) * (1 + t * t) / 2, 1e-15);
    EXPECT_NEAR(Ke(1, 2), -0.22222221225098265, 1e-15);
    EXPECT_NEAR(Ke(1, 9), 0.16666666517098072, 1e-15);
    EXPECT_EQ(Ke(9, 1), Ke(1, 9));

    // The viscous part scales with Gs, the pressure coupling does not.
    Var w = BrickElement(1.0);
    w.Elem(1).Gs = 3.0;
    KeD K3;
    Element(w, K3, Fe);
    EXPECT_DOUBLE_EQ(K3(1, 1), 3.0 * Ke(1, 1));
    EXPECT_DOUBLE_EQ(K3(1, 9), 3.0 * Ke(1, 9));
    EXPECT_EQ(K3(1, 25), Ke(1, 25));
}

// The pressure column of a cube of side L holds xi_a L^2/4, eta_a L^2/4,
// zeta_a L^2/4, the pressure row the same values.
TEST(FlowElement, PressureCouplingOfCubes)
{
    for (double L : {2.0, 6.0, 0.5}) {
        SCOPED_TRACE(L);
        const Var v = BrickElement(L / 2.0, 3.0, -1.0, 7.0);
        KeD Ke;
        FeD Fe;
        Element(v, Ke, Fe);
        for (int i = 0; i < 3; ++i) {
            double sum = 0.0;
            for (int a = 1; a <= 8; ++a) {
                const int r = 8 * i + a;
                EXPECT_NEAR(Ke(r, 25), kSign[a - 1][i] * L * L / 4.0, 1e-14 * L * L) << "row " << r;
                EXPECT_EQ(Ke(25, r), Ke(r, 25));
                sum += Ke(r, 25);
            }
            EXPECT_NEAR(sum, 0.0, 1e-14 * L * L);
        }
    }
}

// Whatever the arrays held, the load is zero and the pressure diagonal empty.
TEST(FlowElement, OverwritesLoadAndPressureDiagonal)
{
    const Var v = SkewedBrick();
    KeD Ke;
    FeD Fe;
    Ke.fill(7.0);
    for (int i = 1; i <= 25; ++i) Fe(i) = 7.0;
    Element(v, Ke, Fe);
    for (int i = 1; i <= 25; ++i) EXPECT_EQ(Fe(i), 0.0);
    EXPECT_EQ(Ke(25, 25), 0.0);
    ExpectSymmetric(Ke);
}

// The bilinear form is Gs (grad u : grad w + div u div w): for linear fields
// on the cube it integrates exactly, and a shear and a rotation of the same
// magnitude carry the same energy 2 Gs V; the symmetric-gradient form, or
// off-diagonal blocks taken the other way round, would tell them apart.
TEST(FlowElement, ViscousFormOnLinearFields)
{
    const Var v = BrickElement(1.0);  // V = 8, Gs = 1
    KeD Ke;
    FeD Fe;
    Element(v, Ke, Fe);
    struct Case {
        const char* name;
        void (*field)(const Node&, double*);
        double energy;
    };
    const Case cases[] = {
        {"shear u = (y, x, 0)", [](const Node& n, double* u) { u[0] = n.Y; u[1] = n.X; u[2] = 0; }, 16.0},
        {"rotation u = (y, -x, 0)", [](const Node& n, double* u) { u[0] = n.Y; u[1] = -n.X; u[2] = 0; }, 16.0},
        {"stretch u = (x, 0, 0)", [](const Node& n, double* u) { u[0] = n.X; u[1] = 0; u[2] = 0; }, 16.0},
        {"translation u = (1, 2, 3)", [](const Node&, double* u) { u[0] = 1; u[1] = 2; u[2] = 3; }, 0.0},
    };
    for (const Case& c : cases) EXPECT_NEAR(Energy(v, Ke, c.field), c.energy, 1e-12) << c.name;

    // The pressure row integrates div u: 8 for the stretch, 0 for the shear.
    double div = 0.0;
    for (int a = 1; a <= 8; ++a) div += Ke(25, a) * v.Node(a).X;
    EXPECT_NEAR(div, 8.0, 1e-12);
}

// Mirroring x negates det J, the x derivatives and every x row and column:
// with the signed det J the matrix is exactly -s_r s_c times the original.
TEST(FlowElement, MirroredElementGivesTheNegatedMatrix)
{
    const Var v = SkewedBrick();
    Var m = v;
    for (int a = 1; a <= 8; ++a) m.Node(a).X = -m.Node(a).X;
    KeD K, Km;
    FeD Fe;
    Element(v, K, Fe);
    Element(m, Km, Fe);
    auto s = [](int r) { return r <= 8 ? -1.0 : 1.0; };
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 25; ++c)
            ASSERT_EQ(Km(r, c), -(s(r) * s(c)) * K(r, c)) << "(" << r << "," << c << ")";
}

// Nodes of the end rings get (0, Vdown, 0) or (0, Vtop, 0); all other
// statuses leave the element system alone.
TEST(FlowElement, EndConditions)
{
    struct Case {
        int status;
        bool prescribed;
        double h;
    };
    const double vtop = 1.75, vdown = -0.5;
    const Case cases[] = {{0, false, 0}, {1, false, 0}, {2, false, 0}, {3, false, 0},
                          {5, true, vdown}, {6, true, vtop}};
    const int a = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        Var v = SkewedBrick();
        v.Vtop = vtop;
        v.Vdown = vdown;
        v.Node(a).Status = c.status;
        KeD K0, Ke;
        FeD F0, Fe;
        WithEndConditions(v, K0, F0, Ke, Fe);
        if (!c.prescribed) {
            for (int r = 1; r <= 25; ++r) {
                EXPECT_EQ(Fe(r), 0.0);
                for (int k = 1; k <= 25; ++k) ASSERT_EQ(Ke(r, k), K0(r, k));
            }
            continue;
        }
        const int dofs[3] = {a, 8 + a, 16 + a};
        const double h[3] = {0.0, c.h, 0.0};
        for (int d = 0; d < 3; ++d) {
            const int o = dofs[d];
            EXPECT_EQ(Ke(o, o), K0(o, o));  // the diagonal keeps its value
            EXPECT_EQ(Fe(o), K0(o, o) * h[d]);
            for (int k = 1; k <= 25; ++k) {
                if (k == o) continue;
                EXPECT_EQ(Ke(o, k), 0.0);
                EXPECT_EQ(Ke(k, o), 0.0);
            }
        }
        for (int k = 1; k <= 25; ++k) {
            if (k == dofs[0] || k == dofs[1] || k == dofs[2]) continue;
            EXPECT_EQ(Fe(k), -(K0(k, 8 + a) * c.h)) << "load " << k;
        }
        EXPECT_NE(Fe(25), 0.0);  // the pressure row takes its share
    }
}

// Two end nodes: the loads of the free unknowns sum the eliminated columns
// of the original matrix in elimination order.
TEST(FlowElement, EndConditionsOfBothEnds)
{
    Var v = SkewedBrick();
    v.Vtop = 2.0;
    v.Vdown = 0.5;
    v.Node(1).Status = 5;
    v.Node(2).Status = 6;
    KeD K0, Ke;
    FeD F0, Fe;
    WithEndConditions(v, K0, F0, Ke, Fe);
    EXPECT_EQ(Fe(9), K0(9, 9) * 0.5);
    EXPECT_EQ(Fe(10), K0(10, 10) * 2.0);
    for (int k : {3, 4, 5, 6, 7, 8, 11, 12, 16, 19, 24, 25})
        EXPECT_EQ(Fe(k), (0.0 - K0(k, 9) * 0.5) - K0(k, 10) * 2.0) << "load " << k;
}

TEST(SetDirichlet, EliminatesOneUnknown)
{
    // 3 x 3, column by column.
    double K[9] = {4, 1, 2, 1, 5, 3, 2, 3, 6};
    double F[3] = {1, 2, 3};
    SetDirichlet(2, 2.0, 3, K, F);
    const double Kx[9] = {4, 0, 2, 0, 5, 0, 2, 0, 6};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(K[i], Kx[i]) << i;
    EXPECT_EQ(F[0], -1.0);
    EXPECT_EQ(F[1], 10.0);
    EXPECT_EQ(F[2], -3.0);

    // h = 0 leaves the other loads and sets F(o) = 0.
    double K2[9] = {4, 1, 2, 1, 5, 3, 2, 3, 6};
    double F2[3] = {1, 2, 3};
    SetDirichlet(3, 0.0, 3, K2, F2);
    EXPECT_EQ(F2[0], 1.0);
    EXPECT_EQ(F2[1], 2.0);
    EXPECT_EQ(F2[2], 0.0);
    EXPECT_EQ(K2[8], 6.0);

    // Order 1: only the load.
    double K1[1] = {3.0};
    double F1[1] = {9.0};
    SetDirichlet(1, 0.5, 1, K1, F1);
    EXPECT_EQ(K1[0], 3.0);
    EXPECT_EQ(F1[0], 1.5);
}
