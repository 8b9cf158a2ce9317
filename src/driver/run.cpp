// The program run: one batch over every variant of the case in the working
// directory. Variants are independent; each runs on its own thread in the two
// parallel loops, and shares only the case parameters, the element tables and
// the two sparsity patterns, all read-only inside the loops.
#include "driver/run.h"

#include <malloc.h>

#include <new>

#include <omp.h>
#include <xmmintrin.h>

#include "driver/cpuclock.h"
#include "driver/input.h"
#include "driver/records.h"
#include "driver/schedule.h"
#include "fem/elemlib.h"
#include "flow/flow_system.h"
#include "flow/run_step.h"
#include "flow/update.h"
#include "heat/heat_solve.h"
#include "heat/heat_spot.h"
#include "mesh/boundary.h"
#include "mesh/grid.h"
#include "output/monitor.h"
#include "output/textfiles.h"
#include "output/textrec.h"
#include "output/vtk.h"

namespace {

// Flush-to-zero and denormals-are-zero: every thread computes with the same
// floating-point environment, so a variant's results do not depend on the
// thread that runs it.
void SetFlushToZero()
{
    _mm_setcsr(_mm_getcsr() | 0x8040);
}

void OutOfMemory()
{
    FatalError("Out of memory: the case does not fit into this machine's memory");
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
    ResultsMonitor(iVar, v);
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
    for (int iTau = 1; iTau <= v.NSteps; ++iTau) {
        InterpolateProcessTable(v);
        // The spot heats around its position of the previous step, then moves on.
        MarkHeatedNodes(v);
        MoveHeatSource(v);
        HeatFluxDensity(v);
        Run_3d(iVar, iTau, v);
        UpdateGrid_3d(v);
        if (iTau % nOut == 0) ParaViewWrite(iVar, iTau, v);
        ResultsMonitor(iVar, v);
        WriteSensors(iVar, v);
        v.Tau = v.Tau + v.dTau;
        v.TimeSched = v.Tau;
    }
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
    // 1. Start-up: floating-point environment and the run summary.
    SetFlushToZero();
    KeepFreedMemory();
    std::set_new_handler(OutOfMemory);
    OpenOutFile(CommonInf, "CommmonInf.txt");
    WriteFree(CommonInf, {" Common information "});

    // 2. Thread count: the size of the default thread team. From here on the
    //    sparse solver gets one thread, since the variants use the others.
    nKernels = 0;
#pragma omp parallel reduction(SumInt : nKernels)
    CountKernelsRegion(nKernels);
    WriteFree(CommonInf, {"Numbers of avaible kernels =", nKernels});
    nKernels = 1;

    // 3. Preparation: element tables and the case parameters.
    const double cpuStart = ProcessCpuSeconds();
    GenShapeFunc_3d();
    ReadParametersConst();
    WriteFree(CommonInf, {"DOF =", 3 * nx * ny * nz + nz * (nx - 1) * (ny - 1)});
    TxtFiles.resize(nVar);

    // 4. Set-up loop: one thread per variant, contiguous blocks when fewer.
    omp_set_num_threads(nVar);
#pragma omp parallel
    {
        SetFlushToZero();
#pragma omp for schedule(static)
        for (int iVar = 1; iVar <= nVar; ++iVar) SetupRegion(iVar);
    }

    // 5. Sparsity patterns from variant 1's mesh; every variant has its topology.
    Solver_D_Pardiso_MATRIX(Vars(1));
    Solver_T_Pardiso_MATRIX(Vars(1));

    // 6. Time loop.
    omp_set_num_threads(nVar);
#pragma omp parallel
    {
        SetFlushToZero();
#pragma omp for schedule(static)
        for (int iVar = 1; iVar <= nVar; ++iVar) TimeLoopRegion(iVar);
    }

    // 7. Shutdown: result table, CPU hours, and every file closed.
    WriteOpti();
    const double cpuEnd = ProcessCpuSeconds();
    WriteFree(CommonInf, {" Time of solution, h ", (cpuEnd - cpuStart) / 3600});
    CloseTxtFiles();
}
