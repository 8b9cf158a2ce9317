// Heat element: the balances that any correct backward-Euler conduction,
// capacity and surface-exchange element must satisfy, on one box element.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "heat/heat_element.h"
#include "tube_fixture.h"

namespace {

// One box element of lx x ly x lz mm, lower corner at (x0, y0, z0), nodes in
// the brick's natural order; its face 2 (xi = +1) is the outer face.
Var Box(double lx, double ly, double lz, double x0 = 5.0, double y0 = 16.0, double z0 = 1.0)
{
    EnsureElemLib();
    const int xi[8] = {-1, 1, 1, -1, -1, 1, 1, -1};
    const int eta[8] = {-1, -1, 1, 1, -1, -1, 1, 1};
    const int zeta[8] = {1, 1, 1, 1, -1, -1, -1, -1};
    Var v;
    v.NNode = 8;
    v.NElem = 1;
    v.Node.resize(8);
    v.Elem.resize(1);
    for (int j = 1; j <= 8; ++j) {
        v.Elem(1).N(j) = j;
        v.Node(j).X = x0 + (xi[j - 1] > 0 ? lx : 0.0);
        v.Node(j).Y = y0 + (eta[j - 1] > 0 ? ly : 0.0);
        v.Node(j).Z = z0 + (zeta[j - 1] > 0 ? lz : 0.0);
        v.Node(j).T = 20.0;
        v.Node(j).Status = (j == 2 || j == 3 || j == 6 || j == 7) ? StatusOuter : StatusInterior;
    }
    v.Elem(1).iFace = 2;
    v.Elem(1).FaceArea = (ly / 1000.0) * (lz / 1000.0);
    v.Ymin = 0.0;
    v.Ymax = 40.0;
    // Steel-like properties with a temperature dependence.
    v.Lambda0 = 30.0;
    v.Lambda1 = 0.01;
    v.Rho0 = 7800.0;
    v.Rho1 = -0.3;
    v.Cp0 = 460.0;
    v.Cp1 = 0.2;
    v.dTauT = 0.05;
    v.Alpha = 25.0;
    v.TAmb = 20.0;
    v.Eta = 0.7;
    v.FluxDensity = 2.0e6;
    return v;
}

double Sum(const KeT& Ke)
{
    double s = 0.0;
    for (int k = 1; k <= 8; ++k)
        for (int j = 1; j <= 8; ++j) s += Ke(j, k);
    return s;
}

double Sum(const FeT& Fe)
{
    double s = 0.0;
    for (int j = 1; j <= 8; ++j) s += Fe(j);
    return s;
}

// The boundary part alone, added to zeros.
void Boundary(const Var& v, KeT& Ke, FeT& Fe)
{
    Ke.fill(0.0);
    for (int j = 1; j <= 8; ++j) Fe(j) = 0.0;
    HeatExchange_T_3d(1, v, Ke, Fe);
}

}  // namespace

// At TAmb everywhere and with no heated node, the step changes nothing:
// conduction vanishes, capacity and exchange loads balance their matrices.
TEST(HeatElement, UniformAmbientFieldIsSteady)
{
    for (const int iFace : {0, 2}) {
        Var v = Box(2.0, 3.0, 1.5);
        v.Elem(1).iFace = iFace;
        for (int j = 1; j <= 8; ++j) v.Node(j).T = v.TAmb;
        KeT Ke;
        FeT Fe;
        LocalMatrix_T_3d(1, v, Ke, Fe);
        for (int j = 1; j <= 8; ++j) {
            double KT = 0.0;
            for (int k = 1; k <= 8; ++k) KT += Ke(j, k) * v.TAmb;
            EXPECT_NEAR(KT, Fe(j), 1e-12 * std::fabs(Fe(j))) << "iFace " << iFace << " row " << j;
        }
    }
}

// Without capacity the matrix is pure conduction: symmetric, a uniform field
// carries no flux (zero row sums), and for a linear field T = g.x the energy
// T Ke T equals lambda |g|^2 V, which only holds with the right Cartesian
// gradients. The element is a sheared box (a parallelepiped of the box's
// volume) so that every Jacobian entry takes part.
TEST(HeatElement, ConductionOfLinearFieldOnShearedBox)
{
    Var v = Box(2.0, 3.0, 1.5);
    v.Rho0 = 0.0;
    v.Rho1 = 0.0;
    v.Lambda1 = 0.0;
    v.Elem(1).iFace = 0;
    const double g[3] = {4000.0, -1500.0, 2500.0};  // K/m
    for (int j = 1; j <= 8; ++j) {
        ::Node& n = v.Node(j);
        const double x = n.X, y = n.Y, z = n.Z;
        n.X = x + 0.3 * y;
        n.Y = y + 0.25 * z;
        n.Z = z;
        n.T = g[0] * n.X / 1000.0 + g[1] * n.Y / 1000.0 + g[2] * n.Z / 1000.0;
    }
    KeT Ke;
    FeT Fe;
    LocalMatrix_T_3d(1, v, Ke, Fe);
    double energy = 0.0;
    for (int j = 1; j <= 8; ++j) {
        double row = 0.0;
        for (int k = 1; k <= 8; ++k) {
            row += Ke(j, k);
            energy += v.Node(j).T * Ke(j, k) * v.Node(k).T;
            EXPECT_NEAR(Ke(j, k), Ke(k, j), 1e-14 * std::fabs(Ke(j, j))) << j << "," << k;
        }
        EXPECT_GT(Ke(j, j), 0.0);
        EXPECT_NEAR(row, 0.0, 1e-13 * Ke(j, j)) << "row " << j;
        EXPECT_EQ(Fe(j), 0.0);
    }
    const double volume = (2.0 / 1000.0) * (3.0 / 1000.0) * (1.5 / 1000.0);
    const double expected = v.Lambda0 * (g[0] * g[0] + g[1] * g[1] + g[2] * g[2]) * volume;
    EXPECT_NEAR(energy, expected, 1e-9 * expected);
}

// The capacity entries of a box sum to rho c V / dt (V in m^3), and the
// load is the capacity matrix applied to the old temperatures.
TEST(HeatElement, CapacityOfBoxSumsToRhoCVOverDt)
{
    // Also with the box mirrored in X: the volume counts with |detJ|.
    for (const bool mirrored : {false, true}) {
        Var v = Box(2.0, 3.0, 1.5);
        if (mirrored)
            for (int j = 1; j <= 8; ++j) v.Node(j).X = 12.0 - v.Node(j).X;
        v.Lambda0 = 0.0;
        v.Lambda1 = 0.0;
        v.Rho1 = 0.0;
        v.Cp1 = 0.0;
        v.Elem(1).iFace = 0;
        for (int j = 1; j <= 8; ++j) v.Node(j).T = 300.0 + 10.0 * j;
        KeT Ke;
        FeT Fe;
        LocalMatrix_T_3d(1, v, Ke, Fe);
        const double volume = (2.0 / 1000.0) * (3.0 / 1000.0) * (1.5 / 1000.0);
        const double expected = v.Rho0 * v.Cp0 * volume / v.dTauT;
        EXPECT_NEAR(Sum(Ke), expected, 1e-13 * expected) << "mirrored " << mirrored;
        for (int j = 1; j <= 8; ++j) {
            double MT = 0.0;
            for (int k = 1; k <= 8; ++k) MT += Ke(j, k) * v.Node(k).T;
            EXPECT_NEAR(Fe(j), MT, 1e-12 * MT) << "mirrored " << mirrored << " row " << j;
        }
    }
}

// Exchange and heat input over the outer face, by number of heated nodes:
// none keeps the exchange matrix alpha A; one already removes all of it;
// the load always keeps TAmb alpha A and adds Eta u q A on heated faces.
TEST(HeatElement, ExchangeAndHeatInputSums)
{
    struct Case {
        std::vector<int> heated;
        double u;
    };
    const std::vector<Case> cases{{{}, 0.0}, {{6}, 0.25}, {{2, 3}, 0.5}, {{2, 3, 6, 7}, 1.0}};
    for (const Case& c : cases) {
        Var v = Box(2.0, 3.0, 1.5);
        for (int j : c.heated) v.Node(j).Status = StatusHeated;
        const double A = v.Elem(1).FaceArea;
        KeT Ke;
        FeT Fe;
        Boundary(v, Ke, Fe);
        const std::string tag = "heated nodes: " + std::to_string(c.heated.size());
        const double keSum = c.heated.empty() ? v.Alpha * A : 0.0;
        EXPECT_NEAR(Sum(Ke), keSum, 1e-14 * v.Alpha * A) << tag;
        if (!c.heated.empty()) {
            for (int k = 1; k <= 8; ++k)
                for (int j = 1; j <= 8; ++j) EXPECT_EQ(Ke(j, k), 0.0) << tag;
        }
        const double feSum = v.TAmb * v.Alpha * A + v.Eta * c.u * v.FluxDensity * A;
        EXPECT_NEAR(Sum(Fe), feSum, 1e-13 * feSum) << tag;
        // Only the four nodes of the face take part.
        for (int j : {1, 4, 5, 8}) {
            EXPECT_EQ(Fe(j), 0.0) << tag << " node " << j;
            for (int k = 1; k <= 8; ++k) EXPECT_EQ(Ke(j, k), 0.0) << tag;
        }

        // The full element is the volume part plus exactly this boundary part.
        KeT Kv, Kf;
        FeT Fv, Ff;
        Kv.fill(0.0);
        for (int j = 1; j <= 8; ++j) Fv(j) = 0.0;
        LocalMatrix_T_Volume_3d(1, v, Kv, Fv);
        LocalMatrix_T_3d(1, v, Kf, Ff);
        for (int j = 1; j <= 8; ++j) {
            EXPECT_NEAR(Ff(j), Fv(j) + Fe(j), 1e-13 * std::fabs(Ff(j))) << tag;
            for (int k = 1; k <= 8; ++k)
                EXPECT_NEAR(Kf(j, k), Kv(j, k) + Ke(j, k), 1e-13 * std::fabs(Kf(j, j))) << tag;
        }
    }
}

// Faces whose mean axial position lies within 8 mm of either end of the
// mesh exchange heat with the grip coefficient 1000, bounds included.
TEST(HeatElement, GripZoneCoefficientAtTheEnds)
{
    struct Case {
        double y0, ly;  // the box spans y0 .. y0 + ly; Ymin 0, Ymax 40
        double alpha;
    };
    const std::vector<Case> cases{
        {7.0, 2.0, 1000.0},    // mean exactly Ymin + 8
        {7.5, 2.0, 25.0},      // mean 8.5
        {31.0, 2.0, 1000.0},   // mean exactly Ymax - 8
        {30.0, 1.5, 25.0},     // mean 30.75
        {18.0, 4.0, 25.0},     // mid-length
        {0.0, 2.0, 1000.0},    // at the bottom end
        {38.0, 2.0, 1000.0},   // at the top end
    };
    for (const Case& c : cases) {
        Var v = Box(2.0, c.ly, 1.5, 5.0, c.y0);
        const double A = v.Elem(1).FaceArea;
        KeT Ke;
        FeT Fe;
        Boundary(v, Ke, Fe);
        EXPECT_NEAR(Sum(Ke), c.alpha * A, 1e-14 * c.alpha * A) << "y0 " << c.y0;
        EXPECT_NEAR(Sum(Fe), v.TAmb * c.alpha * A, 1e-13 * v.TAmb * c.alpha * A) << "y0 " << c.y0;
    }
}
