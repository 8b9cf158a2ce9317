/*
 * Measures the machine and this process and weighs a run's memory against them. JudgeMemory gives
 * every verdict. CheckCaseMemory adds the variants' records and both sparsity patterns to what the
 * process holds now, and ends the run only on CannotFit. CheckRunMemory adds one peak solve per
 * concurrent solve and warns on any other verdict than Fits. The size, swap and limit helpers feed
 * those figures and messages.
 */
#include "driver/memory_check.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "base/records.h"
#include "fem/elemlib.h"
#include "flow/flow_element.h"
#include "flow/flow_system.h"
#include "heat/heat_solve.h"
#include "heat/pattern.h"
#include "output/textrec.h"
#include "solver/sparse_solver.h"

MemoryVerdict JudgeMemory(double certainBytes, double estimateBytes, double physicalBytes, double swapBytes)
{
    // Worked case: 6 GB certain against 8 GB of memory and 2 GB of swap is not above 10 GB, so it
    // is never refused; an estimate of 9 GB then gives MayNotFit.
    if (certainBytes > physicalBytes + swapBytes) return MemoryVerdict::CannotFit;
    if (std::max(certainBytes, estimateBytes) > physicalBytes) return MemoryVerdict::MayNotFit;
    return MemoryVerdict::Fits;
}

double PhysicalMemoryBytes()
{
    return static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGE_SIZE));
}

double SwapBytes()
{
    struct sysinfo info {};
    // A failed query counts as no swap.
    if (sysinfo(&info) != 0) return 0.0;
    return static_cast<double>(info.totalswap) * info.mem_unit;
}

double ResidentBytes()
{
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        // The second field of statm is the resident page count; an unreadable file gives 0.
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGE_SIZE));
}

std::string Megabytes(double bytes)
{
    // Truncates toward zero, so 1.9e6 bytes shows as "1 MB".
    return std::to_string(static_cast<long long>(bytes / 1e6)) + " MB";
}

double ProcessMemoryLimitBytes()
{
    double limit = 0.0;
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit r {};
        // An unlimited or unreadable limit is skipped; of two set limits the smaller wins, so 4 GB
        // of address space and 2 GB of data give 2 GB.
        if (getrlimit(resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY) continue;
        const double bytes = static_cast<double>(r.rlim_cur);
        if (limit == 0.0 || bytes < limit) limit = bytes;
    }
    return limit;
}

std::string OutOfMemoryMessage(double limitBytes)
{
    if (limitBytes <= 0.0) return "Out of memory: the case does not fit into this machine's memory";
    return "Out of memory: the case does not fit into the memory this process may use, " + Megabytes(limitBytes);
}

namespace {

// Peak of one solve of a system: the solver's estimate for its pattern plus
// the solve's own work arrays (values, right-hand side, solution, index copies).
double SolveBytes(const SparsePattern& pat)
{
    const double n = static_cast<double>(pat.n), nnz = pat.NNZ;
    // For n = 1000 and NNZ = 10000: 10000 * 12 + 1000 * 16 + 1001 * 4 = 140004 bytes.
    const double work = nnz * (sizeof(double) + sizeof(int)) + n * 2 * sizeof(double) + (n + 1) * sizeof(int);
    return SolverMemoryEstimate(static_cast<int>(pat.n), pat.IA.data(), pat.JA.data()) + work;
}

}  // namespace

void CheckCaseMemory(double physicalBytes, double swapBytes)
{
    const double nNode = static_cast<double>(nx) * ny * nz;
    const double nElem = static_cast<double>(nx - 1) * (ny - 1) * nz;
    const double records = nVar * (nNode * sizeof(Node) + nElem * sizeof(Elem));
    // nD counts three per node plus one per element: nx = ny = 3 and nz = 2 give 18 nodes, 8
    // elements and nD = 62.
    const std::int64_t nT = static_cast<std::int64_t>(nNode), nD = 3 * nT + static_cast<std::int64_t>(nElem);
    const double patterns = PatternCertainBytes(nD, static_cast<int>(nElem), kLocalD) +
                            PatternCertainBytes(nT, static_cast<int>(nElem), ElemLib.nNodes);
    const double need = ResidentBytes() + records + patterns;
    // With an estimate of 0 only CannotFit can end the run here.
    if (JudgeMemory(need, 0.0, physicalBytes, swapBytes) != MemoryVerdict::CannotFit) return;
    FatalError("Out of memory: the case needs at least " + Megabytes(need) + " (" + Megabytes(records) +
               " of records for " + std::to_string(nVar) + " variants, " + Megabytes(patterns) +
               " of sparsity patterns), more than this machine's memory and swap of " +
               Megabytes(physicalBytes + swapBytes));
}

void CheckRunMemory(int concurrentSolves, double physicalBytes)
{
    const double perSolve = std::max(SolveBytes(PatD), SolveBytes(PatT));
    const double inUse = ResidentBytes();
    const double need = inUse + concurrentSolves * perSolve;
    if (JudgeMemory(inUse, need, physicalBytes, SwapBytes()) == MemoryVerdict::Fits) return;
    StderrRecord("Warning: the run may need about " + Megabytes(need) + " of memory (" + Megabytes(inUse) +
                 " held now and " + std::to_string(concurrentSolves) + " solves of " + Megabytes(perSolve) +
                 " at once), more than this machine's " + Megabytes(physicalBytes) + "; it goes on");
}
