// Temperature system: the assembly against a dense reference and a short
// heat-only run of a small tube.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <suitesparse/SuiteSparse_config.h>

#include "fem/elemlib.h"
#include "fem/jacobian.h"
#include "heat/heat_element.h"
#include "heat/heat_solve.h"
#include "heat/heat_spot.h"
#include "output/textfiles.h"
#include "tube_fixture.h"

namespace {

// The tube of the heat tests at its set-up state: 20 C everywhere, outer
// faces found; steel-like properties with constant heat capacity.
Var HeatTube(int nxg, int nyg, int nzg)
{
    Var v = TubeMesh(nxg, nyg, nzg, 10.0, 12.0, 40.0);
    GenBoundaryCondition(v);
    GenKontPov(v);
    v.Ymin = 0.0;
    v.Ymax = 40.0;
    v.Lambda0 = 25.0;
    v.Lambda1 = 0.012;
    v.Rho0 = 7800.0;
    v.Cp0 = 480.0;
    v.Alpha = 40.0;
    v.TAmb = 20.0;
    v.Eta = 0.8;
    v.dTauT = 0.05;
    v.DPhi = 6.283185005187988 / static_cast<double>(nzg);
    v.SpotX = v.Rout;
    v.SpotY = 20.0;
    v.SpotDiameter = 5.0;
    return v;
}

// Dense Gaussian elimination with partial pivoting, for small references.
std::vector<double> DenseSolve(std::vector<std::vector<double>> A, std::vector<double> b)
{
    const std::size_t n = b.size();
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t p = i;
        for (std::size_t r = i + 1; r < n; ++r)
            if (std::fabs(A[r][i]) > std::fabs(A[p][i])) p = r;
        std::swap(A[i], A[p]);
        std::swap(b[i], b[p]);
        for (std::size_t r = i + 1; r < n; ++r) {
            const double f = A[r][i] / A[i][i];
            for (std::size_t c = i; c < n; ++c) A[r][c] -= f * A[i][c];
            b[r] -= f * b[i];
        }
    }
    std::vector<double> x(n);
    for (std::size_t i = n; i-- > 0;) {
        double s = b[i];
        for (std::size_t c = i + 1; c < n; ++c) s -= A[i][c] * x[c];
        x[i] = s / A[i][i];
    }
    return x;
}

// Heat stored since the start, integral of rho c (T - T0) over the tube (J),
// for a constant rho c.
double StoredHeat(const Var& v, const std::vector<double>& T0)
{
    double q = 0.0;
    for (int e = 1; e <= v.NElem; ++e) {
        Fix1<double, 8> x, y, z;
        for (int j = 1; j <= 8; ++j) {
            const ::Node& n = v.Node(v.Elem(e).N(j));
            x(j) = n.X / 1000.0;
            y(j) = n.Y / 1000.0;
            z(j) = n.Z / 1000.0;
        }
        for (int g = 1; g <= 8; ++g) {
            Mat3 J, Jinv;
            double detJ = 0.0;
            Jacobian_3d(J, Jinv, g, 8, ElemLib.dNdXi, ElemLib.dNdEta, ElemLib.dNdZeta, x, y, z, detJ);
            double dT = 0.0;
            for (int j = 1; j <= 8; ++j) {
                const int n = v.Elem(e).N(j);
                dT += ElemLib.N(j, g) * (v.Node(n).T - T0[n]);
            }
            q += v.Rho0 * v.Cp0 * std::fabs(detJ) * dT;
        }
    }
    return q;
}

// Heat lost to the surroundings over one step (J), from the end-of-step
// temperatures: alpha (T - TAmb) through the outer faces not touched by the
// spot (faces within 8 mm of an end lose it to the grips). A face touched by
// the spot has no loss term but keeps the ambient share alpha TAmb A of the
// exchange load.
double ExchangeLoss(const Var& v)
{
    double q = 0.0;
    for (int e = 1; e <= v.NElem; ++e) {
        const ::Elem& el = v.Elem(e);
        if (el.iFace == 0) continue;
        double ymean = 0.0;
        for (int j = 1; j <= 8; ++j) ymean += v.Node(el.N(j)).Y / 8.0;
        const double alpha = (ymean <= 8.0 || ymean >= 32.0) ? 1000.0 : v.Alpha;
        if (HeatedFraction(v, e) > 0.0f) {
            q -= alpha * v.TAmb * el.FaceArea * v.dTauT;
            continue;
        }
        for (int l = 1; l <= 4; ++l) {
            double Tl = 0.0;
            for (int j = 1; j <= 8; ++j) Tl += FaceLib(el.iFace).N(j, l) * v.Node(el.N(j)).T;
            q += alpha * 0.25 * el.FaceArea * (Tl - v.TAmb) * v.dTauT;
        }
    }
    return q;
}

}  // namespace


// The assembled system equals the dense sum of the element systems: one
// step on a small tube with heated nodes, checked against a dense solve.
TEST(HeatSolve, StepMatchesDenseAssembly)
{
    Var v = HeatTube(2, 5, 4);
    v.SpotDiameter = 12.0;
    v.Power = 400.0;
    for (int i = 1; i <= v.NNode; ++i) v.Node(i).T = 20.0 + 3.0 * i;  // a non-uniform start
    testing::internal::CaptureStdout();
    Solver_T_Pardiso_MATRIX(v);
    testing::internal::GetCapturedStdout();
    MarkHeatedNodes(v);
    MoveHeatSource(v);
    HeatFluxDensity(v);
    ASSERT_GT(v.FluxDensity, 0.0);

    const int n = v.NNode;
    std::vector<std::vector<double>> A(n, std::vector<double>(n, 0.0));
    std::vector<double> rhs(n, 0.0), Told(n + 1);
    for (int e = 1; e <= v.NElem; ++e) {
        KeT Ke;
        FeT Fe;
        LocalMatrix_T_3d(e, v, Ke, Fe);
        for (int j = 1; j <= 8; ++j) {
            const int r = v.Elem(e).N(j);
            for (int k = 1; k <= 8; ++k) A[r - 1][v.Elem(e).N(k) - 1] += Ke(j, k);
            rhs[r - 1] += Fe(j);
        }
    }
    for (int i = 1; i <= n; ++i) Told[i] = v.Node(i).T;
    const std::vector<double> ref = DenseSolve(A, rhs);

    Solver_T_Pardiso(0, v);
    for (int i = 1; i <= n; ++i) {
        EXPECT_NEAR(v.Node(i).T, ref[i - 1], 1e-10 * std::fabs(ref[i - 1])) << "node " << i;
        EXPECT_EQ(v.Node(i).TRate, (Told[i] - v.Node(i).T) / v.dTauT) << "node " << i;
    }
}

// Without heat input a tube at the ambient temperature stays there.
TEST(HeatSolve, TubeAtAmbientWithoutHeatStaysAtAmbient)
{
    Var v = HeatTube(2, 6, 8);
    testing::internal::CaptureStdout();
    Solver_T_Pardiso_MATRIX(v);
    testing::internal::GetCapturedStdout();
    v.SpotDiameter = 0.0;  // nothing heated
    v.Power = 300.0;
    for (int step = 1; step <= 3; ++step) {
        MarkHeatedNodes(v);
        MoveHeatSource(v);
        HeatFluxDensity(v);
        ASSERT_EQ(v.FluxDensity, 0.0);
        Solver_T_Pardiso(0, v);
    }
    for (int i = 1; i <= v.NNode; ++i) {
        EXPECT_NEAR(v.Node(i).T, v.TAmb, 1e-11) << "node " << i;
        EXPECT_NEAR(v.Node(i).TRate, 0.0, 1e-9) << "node " << i;
    }
}

// A short heat-only run: the spot circles the tube at mid-length. The heat
// stored in the tube equals the absorbed spot energy less the exchange
// losses, and the hottest node lies on the outer surface where the spot
// passed last.
TEST(HeatSolve, ShortRunConservesEnergyAndHeatsTheSpotTrack)
{
    const int nzg = 24;
    Var v = HeatTube(3, 11, nzg);
    v.Power = 300.0;
    testing::internal::CaptureStdout();
    Solver_T_Pardiso_MATRIX(v);
    testing::internal::GetCapturedStdout();

    std::vector<double> T0(v.NNode + 1);
    for (int i = 1; i <= v.NNode; ++i) T0[i] = v.Node(i).T;
    const int nSteps = 30;
    double absorbed = 0.0, lost = 0.0;
    double lastAngle = 0.0;
    for (int step = 1; step <= nSteps; ++step) {
        lastAngle = v.Phi;  // the spot heats at the angle of the previous step
        MarkHeatedNodes(v);
        MoveHeatSource(v);
        HeatFluxDensity(v);
        ASSERT_GT(v.HeatedArea, 0.0) << "step " << step;
        Solver_T_Pardiso(0, v);
        for (int i = 1; i <= v.NNode; ++i) {
            if (v.Node(i).Status == StatusHeated) {
                ASSERT_LT(v.Node(i).TRate, 0.0) << "heated node " << i << " step " << step;
            }
        }
        absorbed += v.Eta * v.Power * v.dTauT;
        lost += ExchangeLoss(v);
    }
    const double stored = StoredHeat(v, T0);
    EXPECT_GT(lost, 0.0);
    EXPECT_NEAR(stored, absorbed - lost, 1e-6 * absorbed);

    int hottest = 1;
    for (int i = 1; i <= v.NNode; ++i)
        if (v.Node(i).T > v.Node(hottest).T) hottest = i;
    const ::Node& h = v.Node(hottest);
    EXPECT_GT(h.T, 100.0);
    EXPECT_NEAR(std::sqrt(h.X * h.X + h.Z * h.Z), v.Rout, 1e-9);
    EXPECT_NEAR(h.Y, v.SpotY, 2.0);
    // Within two layers behind the last heated position.
    const double layer = 6.283185005187988 / nzg;
    double behind = lastAngle - std::atan2(h.Z, h.X);
    if (behind < -0.5) behind += 6.283185307179586;
    EXPECT_GE(behind, -0.01) << "hottest node " << hottest;
    EXPECT_LE(behind, 2.01 * layer) << "hottest node " << hottest;
    // The end rings, 20 mm from the track, are still near the ambient.
    for (int i = 1; i <= v.NNode; ++i) {
        if (v.Node(i).Status == StatusBottom || v.Node(i).Status == StatusTop) {
            EXPECT_NEAR(v.Node(i).T, v.TAmb, 1.0) << "node " << i;
        }
    }
}

// The temperature warning over a run of steps: the first step with a node
// more than ColdTolerance below the surroundings names the step's coldest
// node (not the first one found below the bound), later steps add no line,
// and the end of the run gives the lowest temperature of the whole run.
TEST(HeatSolve, ColdWarningNamesTheColdestNodeAndTheEndTheLowestOfTheRun)
{
    struct Step {
        std::vector<std::pair<int, double>> temperatures;  // nodes away from 20 C
        std::string err;                                   // what the step writes
    };
    const std::string advice =
        " C, more than 10 K below 20 C, the least of the start and ambient temperatures, though heat only "
        "flows in: the heat scheme oscillates at the spot's front on a grid too coarse for this metal. More "
        "nodes along the axis and around together help; either alone, or more across the wall, makes it "
        "worse. Temperatures and their rates, in the result and sensor files, and the recrystallisation take "
        "the cold values as they are; velocities, diameters, loads and damage only through the mean "
        "temperature of each element, which the material laws take as 20 C when lower. The run goes on with "
        "these temperatures; its end gives the lowest they reach\r\n";
    const Step steps[] = {
        // Cold, but within the tolerance: silent.
        {{{2, 10.5}, {5, 12.0}}, ""},
        // Node 3 is the first below 10 C, node 7 the coldest.
        {{{3, 6.0}, {7, 0.98}, {8, 4.0}}, "Warning: variant 4, step 2: the coldest node, 7, is at 0.98" + advice},
        // Colder still, and equal at nodes 6 and 9: no further line.
        {{{6, -1.7}, {9, -1.7}}, ""},
        {{{4, 0.5}}, ""},
    };
    Var v;
    v.Node.resize(10);
    v.NNode = 10;
    v.TAmb = 20.0;
    for (int s = 0; s < 4; ++s) {
        for (int i = 1; i <= v.NNode; ++i) v.Node(i).T = 20.0;
        for (const auto& [node, t] : steps[s].temperatures) v.Node(node).T = t;
        testing::internal::CaptureStderr();
        WarnBelowSurroundings(4, s + 1, v);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), steps[s].err) << "step " << s + 1;
    }
    testing::internal::CaptureStderr();
    ReportColdestTemperature(4, v);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: variant 4: the lowest temperature of the run was -1.7 C, at node 6 in step 3, against "
              "20 C for the least of the start and ambient temperatures\r\n");

    // A variant that stayed within the tolerance says nothing at the end,
    // however cold its coldest node was.
    Var quiet;
    quiet.Node.resize(2);
    quiet.NNode = 2;
    quiet.TAmb = 20.0;
    quiet.Node(1).T = 20.0;
    quiet.Node(2).T = 10.0;
    testing::internal::CaptureStderr();
    WarnBelowSurroundings(1, 1, quiet);
    ReportColdestTemperature(1, quiet);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(quiet.ColdestNode, 2);
}
