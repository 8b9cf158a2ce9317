// Temperature system: the solve sequence and its failure stop, the assembly
// against a dense reference, and a short heat-only run of a small tube.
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

// A failed factorisation prints the solver's code and stops with status 1
// (the stop record "1" on standard error).
TEST(HeatSolveDeathTest, SingularSystemStopsWithStatus1)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Array1<int> rows, cols;
    rows.v = {1, 3, 5};
    cols.v = {1, 2, 1, 2};
    Array1<double> a, b(2, 1.0), x(2, 0.0);
    a.v = {1.0, 2.0, 2.0, 4.0};
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);  // the console line too, in the order written
            SolveSparseSystem(2, rows, cols, a, b, x);
        },
        testing::ExitedWithCode(1),
        testing::Eq(std::string(" The following ERROR was detected:            1\r\n1\r\n")));
}

// A solution that fails the solver's check prints the layer's code for it
// and stops with status 1: after the factorisation with pivoting (an empty
// row with b != 0, which the diagonal shift hides from the factorisation), or
// at once (a right-hand side that is not a number).
TEST(HeatSolveDeathTest, SolutionFailingTheCheckStopsWithStatus1)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Array1<int> rows, cols;
    rows.v = {1, 3, 3, 5};
    cols.v = {1, 2, 2, 3};
    Array1<double> a, x(3, 0.0);
    a.v = {2.0, 1.0, 1.0, 3.0};
    Array1<double> ones(3, 1.0), notANumber(3, 1.0);
    notANumber(1) = std::nan("");
    for (const Array1<double>* b : {&ones, &notANumber}) {
        EXPECT_EXIT(
            {
                std::fflush(stdout);
                dup2(2, 1);
                SolveSparseSystem(3, rows, cols, a, *b, x);
            },
            testing::ExitedWithCode(1),
            testing::Eq(std::string(" The following ERROR was detected:          100\r\n1\r\n")))
            << (b == &ones ? "empty row" : "not a number");
    }
}

// The inserted diagonals can take a system past the 4-byte positions of the
// solver's copy: the run ends with the pattern's message for that limit
// (exit status 2). Row 2 of the two rows ends at position INT_MAX - 1 and
// lacks its diagonal; the solver refuses it from the row starts and the two
// column numbers it reads.
TEST(HeatSolveDeathTest, SystemTooLargeForTheSolverEndsWithThePatternsMessage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Array1<int> rows, cols;
    rows.v = {1, 1, INT_MAX};
    cols.v = {1, 3};
    Array1<double> a, b(2, 1.0), x(2, 0.0);
    a.v = {1.0, 1.0};
    EXPECT_EXIT(SolveSparseSystem(2, rows, cols, a, b, x), testing::ExitedWithCode(2),
                testing::HasSubstr("The grid is too large: its linear system has more entries than 4-byte "
                                   "positions can number"));
}

// A solver that runs out of memory ends the run with the program's
// out-of-memory message and exit status 2, not with the solver's code. The
// solver's allocator is made to fail in the dying child, so that the failure
// comes at once instead of after a slow squeeze through a capped memory.
void* NoMemory(std::size_t)
{
    return nullptr;
}

TEST(HeatSolveDeathTest, SolverOutOfMemoryEndsWithTheMemoryMessage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Array1<int> rows, cols;
    rows.v = {1, 3, 5};
    cols.v = {1, 2, 1, 2};
    Array1<double> a, b(2, 1.0), x(2, 0.0);
    a.v = {4.0, 1.0, 1.0, 3.0};
    auto solveWithoutMemory = [&] {
        // The configuration of the solver library, found where the program loaded it.
        auto* config = static_cast<SuiteSparse_config_struct*>(dlsym(RTLD_DEFAULT, "SuiteSparse_config"));
        if (config == nullptr) std::_Exit(99);
        config->malloc_func = NoMemory;
        SolveSparseSystem(2, rows, cols, a, b, x);
    };
    EXPECT_EXIT(solveWithoutMemory(), testing::ExitedWithCode(2), testing::HasSubstr("Out of memory"));
}

// The line that tells of a second factorisation, with the backward error
// that failed the check and the one of the solution with pivoting, goes to
// the solver log of the variant whose record was solved, and only there; a
// record that is not one of the run's variants (a copy) has no log.
TEST(HeatSolve, PivotedAgainLineGoesToTheVariantsSolverLog)
{
    const std::string dir = testing::TempDir() + "pivot_log_" + std::to_string(getpid()) + "_" +
                            testing::UnitTest::GetInstance()->current_test_info()->name();
    mkdir(dir.c_str(), 0700);
    Vars.resize(3);
    TxtFiles.resize(3);
    for (int iVar = 1; iVar <= 3; ++iVar) OpenOutFile(TxtFiles(iVar).Solver, dir + "/solver" + std::to_string(iVar));
    SolverReport redone;
    redone.pivotedAgain = true;
    redone.firstBackwardError = 0.5;
    redone.backwardError = 2.5e-16;
    LogPivotedAgain(Vars(2), "Flow", redone);
    LogPivotedAgain(Vars(3), "Heat", SolverReport{});  // solved without a second factorisation
    const Var copy = Vars(1);
    LogPivotedAgain(copy, "Heat", redone);
    for (int iVar = 1; iVar <= 3; ++iVar) CloseOutFile(TxtFiles(iVar).Solver);

    auto content = [&dir](int iVar) {
        std::ifstream in(dir + "/solver" + std::to_string(iVar), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(content(1), "");
    EXPECT_EQ(content(2), " Flow system refactorised with pivoting, backward error 0.500E+00, then 0.250E-15\r\n");
    EXPECT_EQ(content(3), "");
    for (int iVar = 1; iVar <= 3; ++iVar) std::remove((dir + "/solver" + std::to_string(iVar)).c_str());
    rmdir(dir.c_str());
    TxtFiles.clear();
    Vars.clear();
}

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

    Solver_T_Pardiso(v);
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
        Solver_T_Pardiso(v);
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
        Solver_T_Pardiso(v);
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
