// One full time step of a production-size tube (about 20,000 nodes): where
// the time goes (flow assembly, material update, sparse analysis,
// factorisation and solve) and the peak memory of the process.
//
//   bench_step [nx ny nz]      default 4 100 50
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "base/records.h"
#include "driver/run.h"
#include "driver/schedule.h"
#include "fem/elemlib.h"
#include "flow/flow_element.h"
#include "flow/flow_system.h"
#include "flow/material.h"
#include "flow/run_step.h"
#include "flow/update.h"
#include "heat/heat_solve.h"
#include "heat/heat_spot.h"
#include "mesh/boundary.h"
#include "mesh/grid.h"
#include "output/textfiles.h"
#include "solver/sparse_solver.h"
#include "tube_fixture.h"

namespace {

double Now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Peak resident set of the process so far, in MB.
double PeakMB()
{
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == "VmHWM:") {
            double kb = 0;
            in >> kb;
            return kb / 1024.0;
        }
        in.ignore(1 << 20, '\n');
    }
    return 0.0;
}

// A heated steel-like tube after set-up, as the time loop starts it.
void SetUp(Var& v)
{
    v = TubeMesh(nx, ny, nz, 10.0, 12.0, 200.0);
    v.Vtop = 1.0;
    v.Vdown = -0.5;
    SteelLikeMaterial(v);
    v.NTab = 1;
    v.TabTime.resize(1, 100.0);
    v.TabVtop.resize(1, v.Vtop);
    v.TabVdown.resize(1, v.Vdown);
    v.TabRpm.resize(1, 60.0);
    v.TabPower.resize(1, 2500.0);
    v.DPhi = 6.283185005187988 / nz;
    v.OmegaMax = (60.0 * 3.141592502593994) / 30;
    v.dTau = v.DPhi / v.OmegaMax;
    v.dTauT = v.dTau;
    v.SpotDiameter = 10.0;
    v.SpotY0 = v.SpotY = 100.0;
    v.SpotX = v.Rout;
    v.itMax = 5;
    v.Tmax = 20.0;
    GenBoundaryCondition(v);
    GenKontPov(v);
    GenMidPnt(v);
}

}  // namespace

int main(int argc, char** argv)
{
    KeepFreedMemory();  // as the program run does
    nx = argc > 3 ? std::atoi(argv[1]) : 4;
    ny = argc > 3 ? std::atoi(argv[2]) : 100;
    nz = argc > 3 ? std::atoi(argv[3]) : 50;
    nKernels = 1;
    GenShapeFunc_3d();
    Vars.resize(1);
    Var& v = Vars(1);
    TxtFiles.resize(1);
    OpenOutFile(TxtFiles(1).Solver, "bench_step_solver.txt");

    double t0 = Now();
    SetUp(v);
    const double tSetUp = Now() - t0;
    const double memMesh = PeakMB();

    t0 = Now();
    Solver_D_Pardiso_MATRIX(v);
    const double tPatD = Now() - t0;
    t0 = Now();
    Solver_T_Pardiso_MATRIX(v);
    const double tPatT = Now() - t0;
    const double memPattern = PeakMB();

    // The step's heat input, then the parts of one step timed one by one on
    // the state the step would see.
    InterpolateProcessTable(v);
    MarkHeatedNodes(v);
    MoveHeatSource(v);
    HeatFluxDensity(v);
    Var probe = v;

    t0 = Now();
    Solver_T_Pardiso(0, probe);
    const double tHeat = Now() - t0;

    t0 = Now();
    CalcGs_3d(probe, ElemLib);
    const double tMaterial = Now() - t0;

    // Flow assembly as the solve does it.
    const int n = 3 * probe.NNode + probe.NElem;
    t0 = Now();
    Array1<double> a(PatD.NNZ, 0.0), b(n, 0.0), x(n, 0.0);
    KeD Ke;
    FeD Fe;
    for (int e = 1; e <= probe.NElem; ++e) {
        LocalMatrix_D_3d(e, probe, Ke, Fe);
        BoundaryCondition_D_3d(e, probe, Ke, Fe);
        const Elem& el = probe.Elem(e);
        for (int c = 1; c <= 25; ++c)
            for (int r = 1; r <= 25; ++r) {
                const int pos = PatD.ElemPosition(e, r, c);
                if (pos) a(pos) += Ke(r, c);
            }
        for (int i = 0; i < 3; ++i)
            for (int s = 1; s <= 8; ++s) b(i * probe.NNode + el.N(s)) += Fe(8 * i + s);
        b(3 * probe.NNode + e) += Fe(25);
    }
    const double tAssembly = Now() - t0;

    SparseSolver s;
    t0 = Now();
    const int rcA = SolverAnalyse(s, n, PatD.IA.data(), PatD.JA.data(), a.data());
    const double tAnalyse = Now() - t0;
    t0 = Now();
    const int rcF = SolverFactorise(s);
    const double tFactorise = Now() - t0;
    t0 = Now();
    const int rcS = SolverSolve(s, b.data(), x.data());
    const double tSolve = Now() - t0;
    const double memSolver = PeakMB();
    SolverRelease(s);

    // The whole step as the time loop runs it.
    t0 = Now();
    Run_3d(1, 1, v);
    UpdateGrid_3d(v);
    const double tStep = Now() - t0;
    const int passes = v.it - 1;

    // The checks of the moved mesh and its temperatures that follow every step.
    constexpr int checkRepeats = 100;
    int folded = 0;
    t0 = Now();
    for (int r = 0; r < checkRepeats; ++r) {
        folded += FirstFoldedElement(v).elem;
        WarnBelowSurroundings(1, 1, v);
    }
    const double tChecks = (Now() - t0) / checkRepeats;

    std::printf("\nmesh nx=%d ny=%d nz=%d: %d nodes, %d elements, flow unknowns %d, NNZ_D %d, NNZ_T %d\n",
                nx, ny, nz, v.NNode, v.NElem, n, PatD.NNZ, PatT.NNZ);
    std::printf("solver codes %d %d %d\n", rcA, rcF, rcS);
    std::printf("set-up %.3f s, flow pattern %.3f s, heat pattern %.3f s\n", tSetUp, tPatD, tPatT);
    std::printf("heat solve %.3f s\n", tHeat);
    std::printf("material update (CalcGs_3d) %.3f s\n", tMaterial);
    std::printf("flow assembly %.3f s\n", tAssembly);
    std::printf("flow analyse %.3f s, factorise %.3f s, solve %.3f s\n", tAnalyse, tFactorise, tSolve);
    std::printf("one full step (%d Picard passes) %.3f s\n", passes, tStep);
    std::printf("fold and temperature checks %.6f s per step (%.3f %% of the step; first folded element %d)\n",
                tChecks, 100.0 * tChecks / tStep, folded / checkRepeats);
    std::printf("peak memory: after mesh %.0f MB, after patterns %.0f MB, during flow solve %.0f MB, end %.0f MB\n",
                memMesh, memPattern, memSolver, PeakMB());
    CloseOutFile(TxtFiles(1).Solver);
    return 0;
}
