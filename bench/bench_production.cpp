// Time steps of production-size tubes with the example's first variant
// (examples/tube/var1_input.txt) on larger meshes, the systems assembled by
// the program's own routines. Per Picard pass: analysis, factorisation and
// solve times, the factorisation's flop count and peak memory as the solver
// reports them, and the backward error. Per step: the whole step, the heat
// and flow sparse solves inside it, and the peak resident memory.
//
// Each case runs in a child process of its own, so that its peak memory is
// its own and a case that dies (out of memory, time limit) ends only itself.
// "threshold" is UMFPACK's default threshold pivoting on every factorisation
// (SolverPivoting::Threshold, which the program never selects); its solutions
// pass the same check, without a second factorisation.
//
//   bench_production                      the table: 3 meshes x both layers
//   bench_production diagonal|threshold nx ny nz steps [seconds]   one case
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/input.h"
#include "base/records.h"
#include "driver/run.h"
#include "driver/schedule.h"
#include "fem/elemlib.h"
#include "flow/flow_system.h"
#include "flow/material.h"
#include "flow/run_step.h"
#include "flow/update.h"
#include "heat/heat_solve.h"
#include "heat/heat_spot.h"
#include "mesh/boundary.h"
#include "mesh/grid.h"
#include "solver/sparse_solver.h"

namespace {

namespace fs = std::filesystem;

FILE* out = stdout;  // the report; the program's console lines go to /dev/null

double Now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Peak and current resident set of the process, MB.
double StatusMB(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == field) {
            double kb = 0;
            in >> kb;
            return kb / 1024.0;
        }
        in.ignore(1 << 20, '\n');
    }
    return 0.0;
}

struct SolveTimes {
    double analyse = 0, factorise = 0, solve = 0;
    SolverReport report;
    int status = 0;
    double Sparse() const { return analyse + factorise + solve; }
};

// The program's solve sequence on one system, timed phase by phase.
SolveTimes TimedSolve(bool threshold, int n, const Array1<int>& iaShared, const Array1<int>& jaShared,
                      const Array1<double>& a, const Array1<double>& b, Array1<double>& x)
{
    SolveTimes t;
    Array1<int> ia = iaShared, ja = jaShared;  // the solver's own copies, as in the program
    SparseSolver s;
    s.pivoting = threshold ? SolverPivoting::Threshold : SolverPivoting::DiagonalChecked;
    double t0 = Now();
    t.status = SolverAnalyse(s, n, ia.data(), ja.data(), a.data());
    t.analyse = Now() - t0;
    if (t.status == 0) {
        t0 = Now();
        t.status = SolverFactorise(s);
        t.factorise = Now() - t0;
    }
    if (t.status == 0) {
        t0 = Now();
        t.status = SolverSolve(s, b.data(), x.data());
        t.solve = Now() - t0;
    }
    t.report = s.report;
    SolverRelease(s);
    return t;
}

// One case: the set-up of the program run for variant 1, then `steps` time
// steps in the order of the time loop, Run_3d's sequence spelled out with the
// program's assembly, material update and averaging around timed solves.
int RunCase(bool threshold, int nxg, int nyg, int nzg, int steps, const fs::path& caseDir)
{
    KeepFreedMemory();  // as the program run does
    nx = nxg;
    ny = nyg;
    nz = nzg;
    nVar = 1;
    nOut = 1000000;
    KritGs0 = 1.0;
    nKernels = 1;
    GenShapeFunc_3d();
    Vars.resize(1);
    FileDataVar.resize(1, "var1_input.txt");
    Var& v = Vars(1);
    const fs::path here = fs::current_path();
    fs::current_path(caseDir);
    ReadDataVar(1, v);
    GenGrid_2d(v);
    GenGrid_3d(v);
    GenLOK(v);
    StatusCorrectGrid_3d(v);
    GenBoundaryCondition(v);
    GenKontPov(v);
    Volume(v);
    GenSensorsId(v);
    v.Tmax = 20.0;
    Solver_D_Pardiso_MATRIX(v);
    Solver_T_Pardiso_MATRIX(v);
    ReadDataVar(1, v);
    fs::current_path(here);

    const int nD = 3 * v.NNode + v.NElem;
    const double estimate = SolverMemoryEstimate(nD, PatD.IA.data(), PatD.JA.data());
    std::fprintf(out, "\n== %s pivoting, nx %d ny %d nz %d: flow unknowns %d (NNZ %d), temperature unknowns %d; "
                 "solver's flow peak estimate %.0f MB, resident after set-up %.0f MB\n",
                 threshold ? "threshold" : "diagonal + check", nx, ny, nz, nD, PatD.NNZ, v.NNode,
                 estimate / 1e6, StatusMB("VmRSS:"));
    std::fflush(out);

    v.dTauT = v.dTau;
    v.Tau = 0;
    v.TimeSched = 0;
    double pass1Flops = 0, pass1Peak = 0;
    for (int iTau = 1; iTau <= steps && iTau <= v.NSteps; ++iTau) {
        const double stepStart = Now();
        InterpolateProcessTable(v);
        MarkHeatedNodes(v);
        MoveHeatSource(v);
        HeatFluxDensity(v);

        v.it = 1;
        Array1<double> a, b, x;
        AssembleHeatSystem(v, a, b);
        x.resize(v.NNode, 0.0);
        const SolveTimes heat = TimedSolve(threshold, v.NNode, PatT.IA, PatT.JA, a, b, x);
        if (heat.status != 0) {
            std::fprintf(out, "  step %d: heat solver failed, status %d\n", iTau, heat.status);
            return 3;
        }
        StoreTemperatures(v, x);
        CalcGs_3d(v, ElemLib);

        double flowSparse = 0, flowFactorise = 0, maxBackward = 0;
        double stepPass1Factorise = 0, stepPass1Flops = 0, stepPass1Peak = 0;
        double worstFactorise = 0, worstFlops = 0, worstPeak = 0, worstFlops1 = 0, worstPeak1 = 0;
        int again = 0;
        for (;;) {
            AssembleFlowSystem(v, a, b);
            x.resize(nD, 0.0);
            const double passStart = Now();
            const SolveTimes flow = TimedSolve(threshold, nD, PatD.IA, PatD.JA, a, b, x);
            if (flow.status != 0) {
                std::fprintf(out, "  step %d pass %d: solver failed, status %d (backward error %.1e), after %.1f s, "
                             "peak resident %.0f MB\n",
                             iTau, v.it, flow.status, flow.report.backwardError, Now() - passStart,
                             StatusMB("VmHWM:"));
                return 3;
            }
            StoreFlowSolution(v, x);
            CalcGs_3d(v, ElemLib);
            if (iTau == 1 && v.it == 1) {
                pass1Flops = flow.report.flops;
                pass1Peak = flow.report.peakBytes;
            }
            if (v.it == 1) {
                stepPass1Factorise = flow.factorise;
                stepPass1Flops = flow.report.flops;
                stepPass1Peak = flow.report.peakBytes;
            }
            flowSparse += flow.Sparse();
            flowFactorise += flow.factorise;
            maxBackward = std::fmax(maxBackward, flow.report.pivotedAgain ? flow.report.firstBackwardError
                                                                           : flow.report.backwardError);
            worstFactorise = std::fmax(worstFactorise, flow.factorise / stepPass1Factorise);
            worstFlops = std::fmax(worstFlops, flow.report.flops / stepPass1Flops);
            worstPeak = std::fmax(worstPeak, flow.report.peakBytes / stepPass1Peak);
            worstFlops1 = std::fmax(worstFlops1, flow.report.flops / pass1Flops);
            worstPeak1 = std::fmax(worstPeak1, flow.report.peakBytes / pass1Peak);
            again += flow.report.pivotedAgain ? 1 : 0;
            std::fprintf(out, "  step %d pass %d: analyse %.3f s, factorise %.3f s, solve %.3f s; "
                         "%.3g flops, solver peak %.0f MB; backward error %.1e",
                         iTau, v.it, flow.analyse, flow.factorise, flow.solve, flow.report.flops,
                         flow.report.peakBytes / 1e6, flow.report.backwardError);
            if (flow.report.pivotedAgain)
                std::fprintf(out, " (pivoted again; %.1e without pivoting)", flow.report.firstBackwardError);
            std::fprintf(out, "; KritGs %.4g\n", v.KritGs);
            std::fflush(out);
            v.it = v.it + 1;
            if (v.it > v.itMax) break;
            if (v.KritGs <= kKritGsTol) break;
        }
        ElemToNode_3d(v);
        UpdateGrid_3d(v);
        v.Tau = v.Tau + v.dTau;
        v.TimeSched = v.Tau;
        const double step = Now() - stepStart;
        const double sparse = heat.Sparse() + flowSparse;
        std::fprintf(out, "STEP %d | passes %d | step %.3f s | flow sparse %.3f s (factorise %.3f s) | "
                     "heat sparse %.4f s | step / sparse %.3f | worst pass vs pass 1 of this step: factorise "
                     "x%.2f, flops x%.2f, solver peak x%.2f | vs pass 1 of step 1: flops x%.2f, peak x%.2f | "
                     "peak resident %.0f MB | backward error <= %.1e | pivoted again %d\n",
                     iTau, v.it - 1, step, flowSparse, flowFactorise, heat.Sparse(), step / sparse,
                     worstFactorise, worstFlops, worstPeak, worstFlops1, worstPeak1, StatusMB("VmHWM:"),
                     maxBackward, again);
        std::fflush(out);
    }
    return 0;
}

// Runs one case in a child process; a time limit of 0 means none.
void Spawn(const char* self, const std::string& layer, int nxg, int nyg, int nzg, int steps, int seconds)
{
    const double t0 = Now();
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string a[] = {layer, std::to_string(nxg), std::to_string(nyg), std::to_string(nzg),
                                 std::to_string(steps), std::to_string(seconds)};
        execl("/proc/self/exe", self, a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str(), a[4].c_str(), a[5].c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
        std::printf("  stopped at the time limit of %d s\n", seconds);
    else if (WIFSIGNALED(status))
        std::printf("  ended by signal %d after %.1f s\n", WTERMSIG(status), Now() - t0);
    else if (WEXITSTATUS(status) != 0)
        std::printf("  ended with exit status %d after %.1f s\n", WEXITSTATUS(status), Now() - t0);
    std::printf("  case wall time %.1f s\n", Now() - t0);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    const fs::path caseDir = fs::path(__FILE__).parent_path().parent_path() / "examples" / "tube";
    if (argc >= 6) {
        const bool threshold = std::strcmp(argv[1], "threshold") == 0;
        const int seconds = argc >= 7 ? std::atoi(argv[6]) : 0;
        if (seconds > 0) alarm(static_cast<unsigned>(seconds));
        // The program's console lines would drown the report.
        out = fdopen(dup(1), "w");
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 1);
        return RunCase(threshold, std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                       caseDir);
    }
    // About 5k, 25k and 75k flow unknowns; 3 steps each. The threshold layer
    // at 75k gets a time limit: it is known to run out of memory on pass 2.
    struct Mesh {
        int nx, ny, nz;
    };
    const Mesh meshes[] = {{3, 21, 20}, {4, 52, 32}, {4, 100, 50}};
    const int steps = argc > 1 ? std::atoi(argv[1]) : 3;
    const int limit75k = argc > 2 ? std::atoi(argv[2]) : 300;
    for (const Mesh& m : meshes)
        for (const char* layer : {"diagonal", "threshold"}) {
            const bool capped = std::strcmp(layer, "threshold") == 0 && m.nx * m.ny * m.nz > 15000;
            Spawn(argv[0], layer, m.nx, m.ny, m.nz, steps, capped ? limit75k : 0);
        }
    return 0;
}
