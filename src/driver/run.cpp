// The program run: one batch over every variant of the case in the working
// directory. Variants are independent; each runs on its own thread in the two
// parallel loops, and shares only the case parameters, the element tables and
// the two sparsity patterns, all read-only inside the loops.
#include "driver/run.h"

#include <malloc.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <new>

#include <omp.h>
#include <xmmintrin.h>

#include "base/cpuclock.h"
#include "base/records.h"
#include "driver/input.h"
#include "driver/memory_check.h"
#include "driver/schedule.h"
#include "driver/startup.h"
#include "fem/elemlib.h"
#include "flow/flow_system.h"
#include "flow/run_step.h"
#include "flow/update.h"
#include "heat/heat_solve.h"
#include "heat/heat_spot.h"
#include "mesh/boundary.h"
#include "mesh/grid.h"
#include "output/monitor.h"
#include "output/outfile.h"
#include "output/result_check.h"
#include "output/textfiles.h"
#include "output/textrec.h"
#include "output/vtk.h"
#include "solver/blas_workspace.h"

namespace {

// Flush-to-zero and denormals-are-zero: every thread computes with the same
// floating-point environment, so a variant's results do not depend on the
// thread that runs it.
void SetFlushToZero()
{
    _mm_setcsr(_mm_getcsr() | 0x8040);
}

// ---- Stops by a signal -------------------------------------------------------

// How far each variant has come, for the line of a stop by a signal, which
// the stop's thread reads while the variants run on. Allocated once nVar is
// known and never freed, since a signal may come while the program exits.
struct VarProgress {
    std::atomic<int> total{-1};  // the variant's NSteps once its time loop began
    std::atomic<int> done{0};    // its finished steps, every one flushed to its files
};
std::atomic<VarProgress*> Progress{nullptr};
std::atomic<int> ProgressCount{0};

// SIGINT, SIGTERM and SIGHUP end the run with what the files hold: since
// every variant flushes its files after each step, the text files hold every
// finished step. The line says how far the run came.
std::string SignalStopText(int sig)
{
    std::string m = "Run stopped by ";
    m += sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP";
    // The variant furthest behind among those not yet through their steps:
    // every one of them has at least its finished steps in its files.
    const VarProgress* p = Progress.load();
    const int n = p ? ProgressCount.load() : 0;
    int behind = -1, behindDone = 0, behindTotal = -1;
    bool started = false;
    for (int k = 0; k < n; ++k) {
        const int total = p[k].total.load();
        const int done = p[k].done.load();
        if (total >= 0) started = true;
        if (total >= 0 && done >= total) continue;
        if (behind < 0 || done < behindDone) {
            behind = k;
            behindDone = done;
            behindTotal = total;
        }
    }
    if (!started) {
        m += " before the first time step";
    } else if (behind < 0) {
        m += " after the last time step, before the end of the run";
    } else {
        m += " after step " + std::to_string(behindDone);
        if (behindTotal >= 0) m += " of " + std::to_string(behindTotal);
        if (n > 1) m += " in variant " + std::to_string(behind + 1) + ", the one furthest behind";
        m += "; the text files hold every finished step";
    }
    return m;
}

// A line of the run summary, on disk at once: a stopped run keeps it.
void SummaryLine(const FreeList& items)
{
    WriteFree(CommonInf, items);
    FlushOutFile(CommonInf);
}

void ReduceSumInt(int& a, const int& b)
{
    a += b;
}
#pragma omp declare reduction(SumInt : int : ReduceSumInt(omp_out, omp_in)) initializer(omp_priv = 0)

void CountKernelsRegion(int& count)
{
    SetFlushToZero();
    count += 1;
}

// Set-up of one variant: input, text files, mesh, boundary values, measures,
// the first monitor line and the step-0 result file.
void SetupRegion(int iVar)
{
    Var& v = Vars(iVar);
    ReadDataVar(iVar, v);
    OpenTxtFiles(iVar);
    ConsoleWrite({"OpenTxtFiles ok, iVar=", iVar});
    GenGrid_2d(v);
    ConsoleWrite({"GenGrid_2d ok, iVar=", iVar});
    GenGrid_3d(v);
    ConsoleWrite({"GenGrid_3d ok, iVar=", iVar});
    GenLOK(v);
    ConsoleWrite({"GenLOK ok, iVar=", iVar});
    StatusCorrectGrid_3d(v);
    ConsoleWrite({"StatusCorrectGrid_3d ok, iVar=", iVar});
    GenBoundaryCondition(v);
    ConsoleWrite({"GenBoundaryCondition ok, iVar=", iVar});
    GenKontPov(v);
    ConsoleWrite({"GenKontPov ok, iVar=", iVar});
    Volume(v);
    ConsoleWrite({"Volume ok, iVar=", iVar, v.MeshVolume});
    GenSensorsId(v);
    ConsoleWrite({"GenSensorsId ok, iVar=", iVar});
    CheckStepResults(iVar, 0, v);
    ResultsMonitor(iVar, v);
    FlushTxtFiles(iVar);
    ParaViewWrite(iVar, 0, v);
}

// The time steps of one variant. Its constants and process table are read
// afresh; the mesh and its state carry over from the set-up.
void TimeLoopRegion(int iVar)
{
    Var& v = Vars(iVar);
    ReadDataVar(iVar, v);
    ConsoleWrite({"ReadDataVar ok, iVar=", iVar});
    v.dTauT = v.dTau;
    v.Tau = 0;
    v.TimeSched = 0;
    VarProgress& progress = Progress.load()[iVar - 1];
    progress.total.store(std::max(v.NSteps, 0));
    // A step that fails here ends the run with every text file at its last
    // finished step, but this variant's solver log keeps the failed step's
    // lines, which show how it came to fail.
    KeepOnErrorStop(&TxtFiles(iVar).Solver);
    for (int iTau = 1; iTau <= v.NSteps; ++iTau) {
        InterpolateProcessTable(v);
        // The spot heats around its position of the previous step, then moves on.
        MarkHeatedNodes(v);
        MoveHeatSource(v);
        HeatFluxDensity(v);
        CheckSpotHeats(iVar, iTau, v);
        Run_3d(iVar, iTau, v);
        UpdateGrid_3d(v);
        // Results that are not numbers, and elements turned inside out, end
        // the run before the monitor, the sensors or a result file show them.
        CheckStepResults(iVar, iTau, v, FirstFoldedElement(v));
        WarnBelowSurroundings(iVar, iTau, v);
        if (iTau % nOut == 0) ParaViewWrite(iVar, iTau, v);
        ResultsMonitor(iVar, v);
        WriteSensors(iVar, v);
        v.Tau = v.Tau + v.dTau;
        v.TimeSched = v.Tau;
        // The step's records on disk: a stopped or killed run keeps them.
        FlushTxtFiles(iVar);
        progress.done.store(iTau);
    }
    KeepOnErrorStop(nullptr);
    ParaViewWrite(iVar, v.NSteps, v);
    ConsoleWrite({"ParaViewWrite ok, iVar=", iVar});
    Volume(v);
    ConsoleWrite({"Volume ok, iVar=", iVar, v.MeshVolume});
}

void SystemIniRegion(int& count)
{
    SetFlushToZero();
    count += 1;
}

void ReduceSumInt2(int& a, const int& b)
{
    a += b;
}
#pragma omp declare reduction(SumInt2 : int : ReduceSumInt2(omp_out, omp_in)) initializer(omp_priv = 0)

}  // namespace

// Every solve allocates and frees its work arrays and the sparse factors. Kept
// in the heap instead of being mapped and unmapped each time, that memory is
// not faulted in and zeroed by the kernel again at every Picard pass.
void KeepFreedMemory()
{
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
}

void SYSTEMINI()
{
    WriteFree(CommonInf, {"PARALLEL CALCULATION START "});
    nKernels = 0;
    int kernels = 0;
#pragma omp parallel reduction(SumInt2 : kernels)
    SystemIniRegion(kernels);
    WriteFree(CommonInf, {"Numbers of avaible kernels =", kernels});
}

void MAIN__()
{
    // 1. Start-up: the process's surroundings (standard streams, the working
    //    folder for this run alone, stacks large enough), the floating-point
    //    environment and the stop signals (before any thread exists).
    OpenStandardStreams();
    LockWorkingFolder();
    CheckStackSizes();
    SetFlushToZero();
    KeepFreedMemory();
    SetOutOfMemoryMessage(OutOfMemoryMessage());
    std::set_new_handler(FatalOutOfMemory);
    InstallStopSignals(SignalStopText);

    // 2. The case parameters and every variant's input, and whether this
    //    machine can run the case: a case refused here has not changed any
    //    file. Each input file is read from disk here, once; the set-up and
    //    the time loop parse the same text again.
    const double cpuStart = ProcessCpuSeconds();
    ReadParametersConst();
    CheckDataVars();
    // One thread per variant, fewer when the runtime's limit, the BLAS's
    // table of work buffers or the memory do not allow as many: each thread
    // of the variant loops holds a buffer, a stack and a heap.
    // Stacks too large for even one more thread are named as such.
    const int variantThreads = SolverReserveWorkspace(std::min(nVar, omp_get_thread_limit()), ThreadAddressSpaceBytes());
    CheckThreadsStart(std::max(DefaultTeamThreads(omp_get_max_threads(), omp_get_thread_limit()),
                               static_cast<long long>(std::max(variantThreads, 1))));
    if (variantThreads == 0) FatalOutOfMemory();
    GenShapeFunc_3d();
    CheckCaseMemory();
    // The last check: every output can be written, all at once.
    CheckOutputFiles();

    // 3. The case is accepted: the earlier run's results go and the new text
    //    files are made, all or none, so that the folder never shows two runs
    //    as one; then the run summary.
    ReplaceEarlierRun();
    OpenOutFile(CommonInf, "CommmonInf.txt");
    SummaryLine({" Common information "});

    // 4. Thread count: the size of the default thread team. From here on the
    //    sparse solver gets one thread, since the variants use the others.
    nKernels = 0;
#pragma omp parallel reduction(SumInt : nKernels)
    CountKernelsRegion(nKernels);
    SummaryLine({"Numbers of avaible kernels =", nKernels});
    nKernels = 1;

    // 5. Preparation: the element tables and the case's memory were checked
    //    above.
    SummaryLine({"DOF =", 3 * nx * ny * nz + nz * (nx - 1) * (ny - 1)});
    TxtFiles.resize(nVar);
    Progress.store(new VarProgress[nVar]);
    ProgressCount.store(nVar);

    // 6. Set-up loop: one thread per variant, contiguous blocks when fewer.
    omp_set_num_threads(variantThreads);
#pragma omp parallel
    {
        SetFlushToZero();
#pragma omp for schedule(static)
        for (int iVar = 1; iVar <= nVar; ++iVar) SetupRegion(iVar);
    }

    // 7. Sparsity patterns from variant 1's mesh; every variant has its topology.
    Solver_D_Pardiso_MATRIX(Vars(1));
    Solver_T_Pardiso_MATRIX(Vars(1));
    // Every variant solves at the same time: warn now if that may not fit.
    CheckRunMemory(variantThreads);

    // 8. Time loop.
    omp_set_num_threads(variantThreads);
#pragma omp parallel
    {
        SetFlushToZero();
#pragma omp for schedule(static)
        for (int iVar = 1; iVar <= nVar; ++iVar) TimeLoopRegion(iVar);
    }

    // 9. Shutdown: the steps whose spot heated nothing and the lowest
    //    temperatures of the variants that swung below their surroundings,
    //    result table, CPU hours, and every file closed.
    for (int iVar = 1; iVar <= nVar; ++iVar) {
        ReportUnheatedSteps(iVar, Vars(iVar));
        ReportColdestTemperature(iVar, Vars(iVar));
    }
    WriteOpti();
    const double cpuEnd = ProcessCpuSeconds();
    SummaryLine({" Time of solution, h ", (cpuEnd - cpuStart) / 3600});
    CloseTxtFiles();
}
