// Temperature system on a tube of about 50,000 nodes: time and memory of the
// pattern build, time of one assembly and of one direct solve. Also the
// pattern of the velocity-pressure system of the same mesh, the largest
// structure the pattern builder has to make.
//
// Usage: bench_heat [nx ny nz]   (default 5 100 100: 50,000 nodes)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/records.h"
#include "driver/run.h"
#include "fem/elemlib.h"
#include "heat/heat_element.h"
#include "heat/heat_solve.h"
#include "solver/solve_system.h"
#include "heat/heat_spot.h"
#include "mesh/boundary.h"
#include "mesh/grid.h"
#include "tube_fixture.h"

namespace {

// Seconds on the steady clock as a double; only the difference of two calls means anything, which
// is how every timing below uses it.
double Now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Peak resident set of the process so far; on Linux getrusage gives ru_maxrss in kilobytes, so
// dividing by 1024 gives MiB. The value never falls, so the "+" figures printed below are growth
// of the peak, not memory freed or held.
double PeakRssMiB()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

double MiB(std::size_t bytes)
{
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// Counts capacity rather than size, so space reserved but not yet used is included, at sizeof(int)
// per element of each of the three stores.
std::size_t PatternBytes(const SparsePattern& p)
{
    return (p.IA.v.capacity() + p.JA.v.capacity() + p.ElemPos.capacity()) * sizeof(int);
}

}  // namespace

int main(int argc, char** argv)
{
    KeepFreedMemory();  // as the program run does
    // The mesh size comes from the command line only when all three numbers are given; with fewer
    // arguments every default is used.
    const int nxg = argc > 3 ? std::atoi(argv[1]) : 5;
    const int nyg = argc > 3 ? std::atoi(argv[2]) : 100;
    const int nzg = argc > 3 ? std::atoi(argv[3]) : 100;

    // 1. The tube and its set-up state.
    Var v = TubeMesh(nxg, nyg, nzg, 10.0, 12.0, 100.0);
    GenBoundaryCondition(v);
    GenKontPov(v);
    v.Ymin = 0.0;
    v.Ymax = v.Length;
    v.Lambda0 = 25.0;
    v.Lambda1 = 0.012;
    v.Rho0 = 7800.0;
    v.Cp0 = 480.0;
    v.Alpha = 40.0;
    v.Eta = 0.8;
    v.dTauT = 0.05;
    // The angle step: about 2π over nzg, so the default nzg of 100 gives about 0.0628.
    v.DPhi = 6.283185005187988 / nzg;
    v.SpotX = v.Rout;
    v.SpotY = 50.0;
    v.SpotDiameter = 5.0;
    v.Power = 300.0;
    nKernels = 1;
    // Baseline peak after the mesh, against which the pattern's growth is printed.
    const double rssMesh = PeakRssMiB();
    std::printf("mesh: nx %d ny %d nz %d, %d nodes, %d elements, peak RSS %.1f MiB\n", nxg, nyg, nzg,
                v.NNode, v.NElem, rssMesh);

    // 2. Temperature pattern.
    double t0 = Now();
    Solver_T_Pardiso_MATRIX(v);
    const double tPattern = Now() - t0;
    const double rssPattern = PeakRssMiB();
    // The dense estimate takes 4 bytes per entry of an n by n table: 50,000 nodes give 1e10 bytes,
    // about 9,537 MiB.
    const double n = static_cast<double>(v.NNode);
    std::printf("temperature pattern: NNZ %d, %.3f s, held %.1f MiB (%.1f bytes per entry), "
                "peak RSS %.1f MiB (+%.1f); a dense position table would take %.1f MiB\n",
                PatT.NNZ, tPattern, MiB(PatternBytes(PatT)),
                static_cast<double>(PatternBytes(PatT)) / PatT.NNZ, rssPattern, rssPattern - rssMesh,
                4.0 * n * n / (1024.0 * 1024.0));

    // 3. Velocity-pressure pattern of the same mesh: 25 local unknowns, no
    //    pressure-pressure coupling.
    const std::int64_t nD = 3LL * v.NNode + v.NElem;
    SparsePattern patD;
    const double rssBefore = PeakRssMiB();
    t0 = Now();
    // Each element has 25 unknowns: three blocks of its 8 nodes, block i starting at i * NNode,
    // then one unknown of its own after all 3 * NNode node unknowns. The filter keeps every local
    // pair except (25, 25).
    BuildPattern(
        patD, nD, v.NElem, 25,
        [&v](int e, std::int64_t* dofs) {
            // For example i = 1, s = 3 writes dofs[10] = NNode + node 3 of element e.
            for (int i = 0; i < 3; ++i)
                for (int s = 1; s <= 8; ++s)
                    dofs[8 * i + s - 1] = static_cast<std::int64_t>(i) * v.NNode + v.Elem(e).N(s);
            dofs[24] = 3LL * v.NNode + e;
        },
        [](int r, int c) { return !(r == 25 && c == 25); });
    const double tPatternD = Now() - t0;
    const double rssD = PeakRssMiB();
    const double nd = static_cast<double>(nD);
    std::printf("flow pattern: n %lld, NNZ %d, %.3f s, held %.1f MiB, peak RSS %.1f MiB (+%.1f); "
                "a dense position table would take %.1f GiB\n",
                static_cast<long long>(nD), patD.NNZ, tPatternD, MiB(PatternBytes(patD)), rssD,
                rssD - rssBefore, 4.0 * nd * nd / (1024.0 * 1024.0 * 1024.0));

    // 4. One step: the spot, then assembly and solve timed apart.
    MarkHeatedNodes(v);
    // The same three calls, in the same order, start each step in bench_production before its heat
    // system is assembled.
    MoveHeatSource(v);
    HeatFluxDensity(v);
    // a holds one value per pattern entry, b and x one per node; all start at zero because
    // assembly only adds.
    Array1<double> a(PatT.NNZ, 0.0), b(v.NNode, 0.0), x(v.NNode, 0.0);
    t0 = Now();
    KeT Ke;
    FeT Fe;
    for (int e = 1; e <= v.NElem; ++e) {
        LocalMatrix_T_3d(e, v, Ke, Fe);
        for (int j = 1; j <= 8; ++j) {
            // ElemPosition maps the element's local pair (j, k) to its slot in a; neighbouring
            // elements share nodes and so add into the same slots.
            for (int k = 1; k <= 8; ++k) a(PatT.ElemPosition(e, j, k)) += Ke(j, k);
            b(v.Elem(e).N(j)) += Fe(j);
        }
    }
    const double tAssembly = Now() - t0;
    t0 = Now();
    SolveSparseSystem(0, "Heat", v.NNode, PatT.IA, PatT.JA, a, b, x);
    const double tSolve = Now() - t0;
    t0 = Now();
    // Times the program's own routine on the same state; the temperatures read below are the
    // nodes' T after this call.
    Solver_T_Pardiso(0, v);
    const double tStep = Now() - t0;
    // Starting far below any real temperature lets the first node replace it; with no nodes the
    // printed Tmax stays -1e30.
    double Tmax = -1e30;
    for (int i = 1; i <= v.NNode; ++i) Tmax = std::max(Tmax, v.Node(i).T);
    std::printf("temperature step: assembly %.3f s, solve %.3f s, whole Solver_T_Pardiso %.3f s, "
                "Tmax %.2f C, peak RSS %.1f MiB\n",
                tAssembly, tSolve, tStep, Tmax, PeakRssMiB());
    return 0;
}
