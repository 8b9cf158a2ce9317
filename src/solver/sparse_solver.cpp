// Sparse direct solver layer on UMFPACK (unsymmetric multifrontal LU).
//
// The caller's matrix comes in 1-based compressed-row form. Read as
// compressed columns, the same three arrays describe the transpose A^T, so the
// layer factorises A^T and solves with UMFPACK's transposed system, which is
// A x = b again; no transposition of the values is needed.
//
// The velocity-pressure system has a zero pressure block: its pressure rows
// carry no diagonal entry at all. A pivot order chosen for the pattern alone
// can then meet an exact zero pivot, so the private copy gets a tiny negative
// diagonal in those rows (the sign of the pressure Schur complement) and the
// solution is then refined against the true, unperturbed matrix. The shift is
// small enough that two refinement steps remove its effect (larger shifts
// leave the pressures wrong or stall the refinement, smaller ones leave a
// pressure checkerboard).
//
// UMFPACK's default symmetric pivot tolerance (0.001) rejects those tiny
// shifted diagonals once the velocity block is no longer uniform (every
// Picard pass after the first) and pivots off the diagonal, with many times
// the fill, work and memory of the diagonal order its analysis planned. The
// factorisation therefore accepts every nonzero diagonal pivot, and the solve
// proves it: a backward error of the solve against the factorised matrix
// above its limit sends the same system through UMFPACK's default threshold
// pivoting. Only that can mend: the residual the refinement leaves against
// the true matrix comes from the shift, which pivoting does not change, so it
// is judged on its own. It is accepted unless it shows a singular system: the
// shift can make the copy of a singular system regular, so that the
// factorisation no longer reports it (a row without entries and b != 0 then
// comes back with a backward error of 1).
//
// UMFPACK's 4-byte interface keeps its factors and work memory within 2^31
// bytes and reports a factorisation that needs more as out of memory. The
// layer factorises with it wherever it can, and takes a system it cannot hold
// to the 8-byte interface: the same algorithm, but on the example tube its
// results differ from the 4-byte interface's in the last digits, so systems
// that fit keep the 4-byte interface and their results.
#include "solver/sparse_solver.h"

#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include <umfpack.h>

namespace {

using Long = SuiteSparse_long;

static_assert(kSolverOutOfMemory == UMFPACK_ERROR_out_of_memory);
// UMFPACK's statuses are its errors (all negative), OK and three warnings.
static_assert(kSolverNotAccurate > UMFPACK_WARNING_determinant_overflow &&
              kSolverTooManyEntries > UMFPACK_WARNING_determinant_overflow &&
              UMFPACK_WARNING_determinant_overflow == 3);

// Relative size of the diagonal put into rows that have none.
constexpr double kZeroDiagonalShift = 1e-13;
// Refinement steps against the unperturbed matrix after a shifted factorisation.
constexpr int kRefineSteps = 2;

// The BLAS under UMFPACK. The variants already keep every core busy, so a
// threaded OpenBLAS is told to compute in the calling thread. An OpenBLAS
// built without thread support shares its work buffers between callers:
// factorisations of two variants at the same time corrupt each other's
// factors, so with such a library the factorisations and solves take turns.
struct BlasSetup {
    bool takeTurns = false;
};

const BlasSetup& Blas()
{
    static const BlasSetup setup = [] {
        BlasSetup b;
        using SetThreads = void (*)(int);
        using GetParallel = int (*)();
        if (auto set = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads")))
            set(1);
        if (auto get = reinterpret_cast<GetParallel>(dlsym(RTLD_DEFAULT, "openblas_get_parallel")))
            b.takeTurns = get() == 0;
        return b;
    }();
    return setup;
}

std::mutex blasTurn;

// Holds the BLAS for the calling thread when the library cannot be shared.
std::unique_lock<std::mutex> BlasTurn()
{
    std::unique_lock<std::mutex> lock(blasTurn, std::defer_lock);
    if (Blas().takeTurns) lock.lock();
    return lock;
}

}  // namespace

struct SparseSolverImpl {
    int n = 0;
    // The caller's matrix, 1-based CSR; used for the residuals of the refinement.
    const int* ia = nullptr;
    const int* ja = nullptr;
    const double* a = nullptr;
    // Private 0-based copy, read by UMFPACK as the compressed columns of A^T,
    // with every zero or absent diagonal entry replaced by the shift.
    std::vector<int> Ap, Ai;
    std::vector<double> Ax;
    // The same pattern in 8-byte positions, for a system too large for the
    // 4-byte interface (Ap and Ai are then released).
    bool wide = false;
    std::vector<Long> ApL, AiL;
    bool shifted = false;
    void* symbolic = nullptr;
    void* numeric = nullptr;
    double control[UMFPACK_CONTROL];  // UMFPACK's defaults
    double info[UMFPACK_INFO];
};

namespace {

// The caller's arrays must form a valid 1-based CSR matrix with strictly
// ascending columns; anything else would make UMFPACK read out of bounds.
// The row starts come first: they bound every read of the columns.
bool ValidRowStarts(int n, const int* ia, const int* ja)
{
    if (n < 1 || ia == nullptr || ja == nullptr || ia[0] != 1) return false;
    for (int r = 1; r <= n; ++r)
        if (ia[r] < ia[r - 1]) return false;
    return true;
}

bool ValidColumns(int n, const int* ia, const int* ja)
{
    for (int r = 1; r <= n; ++r) {
        for (int k = ia[r - 1]; k < ia[r]; ++k) {
            const int c = ja[k - 1];
            if (c < 1 || c > n) return false;
            if (k > ia[r - 1] && c <= ja[k - 2]) return false;
        }
    }
    return true;
}

// Entries of the private copy, counted in 8 bytes: the caller's nonzeros and
// one inserted diagonal for every row without one. A row's columns ascend, so
// its diagonal, if it has one, stands among its first r entries; the count
// reads no further, and sound row starts are all it needs to stay in bounds.
std::int64_t PrivateCopyEntries(int n, const int* ia, const int* ja)
{
    std::int64_t entries = static_cast<std::int64_t>(ia[n]) - 1;
    for (int r = 1; r <= n; ++r) {
        int k = ia[r - 1];
        while (k < ia[r] && ja[k - 1] < r) ++k;
        if (k == ia[r] || ja[k - 1] != r) ++entries;
    }
    return entries;
}

// The private copy's positions are 4-byte integers, as UMFPACK takes them.
bool CopyFits(std::int64_t entries)
{
    return entries <= std::numeric_limits<int>::max();
}

// The pattern of the private copy: row r of the caller's matrix (column r of
// A^T) with its entries as they are and a diagonal inserted in its place
// where the row has none. Ap gets the 0-based starts; entry(r, c, k) is
// called in order for every entry, with the 0-based row and column and the
// caller's 0-based position k, or -1 for an inserted diagonal. The count must
// have been checked to fit.
template <class Entry>
void PrivateCopyPattern(int n, const int* ia, const int* ja, std::vector<int>& Ap, Entry entry)
{
    Ap.assign(static_cast<std::size_t>(n) + 1, 0);
    int size = 0;
    auto put = [&](int r, int c, int k) {
        entry(r - 1, c - 1, k);
        ++size;
    };
    for (int r = 1; r <= n; ++r) {
        Ap[r - 1] = size;
        bool diagDone = false;
        for (int k = ia[r - 1]; k < ia[r]; ++k) {
            const int c = ja[k - 1];
            if (!diagDone && c >= r) {
                if (c > r) put(r, r, -1);
                diagDone = true;
            }
            put(r, c, k - 1);
        }
        if (!diagDone) put(r, r, -1);
    }
    Ap[n] = size;
}

// Copies the caller's matrix into 0-based form, inserting a diagonal entry in
// every row that lacks one and shifting every zero diagonal.
void BuildPrivateCopy(SparseSolverImpl& s, std::int64_t entries)
{
    double amax = 0.0;
    for (int k = 0; k < s.ia[s.n] - 1; ++k) amax = std::fmax(amax, std::fabs(s.a[k]));
    const double shift = -kZeroDiagonalShift * amax;

    s.Ai.clear();
    s.Ax.clear();
    s.Ai.reserve(static_cast<std::size_t>(entries));
    s.Ax.reserve(static_cast<std::size_t>(entries));
    s.shifted = false;
    PrivateCopyPattern(s.n, s.ia, s.ja, s.Ap, [&s, shift](int r, int c, int k) {
        double value = k < 0 ? 0.0 : s.a[k];
        if (c == r && value == 0.0) {
            value = shift;
            s.shifted = true;
        }
        s.Ai.push_back(c);
        s.Ax.push_back(value);
    });
}

// r = b - A x with the caller's (unshifted) entries.
void Residual(const SparseSolverImpl& s, const double* b, const double* x, double* r)
{
    for (int i = 1; i <= s.n; ++i) {
        double sum = 0.0;
        for (int k = s.ia[i - 1]; k < s.ia[i]; ++k) sum += s.a[k - 1] * x[s.ja[k - 1] - 1];
        r[i - 1] = b[i - 1] - sum;
    }
}

// A matrix by rows as the checks read it: the caller's 1-based arrays or the
// private 0-based copy.
template <class I>
struct Rows {
    int n;
    const I* start;
    const double* val;
    const I* col;
    int base;
};

Rows<int> CallerRows(const SparseSolverImpl& s)
{
    return {s.n, s.ia, s.a, s.ja, 1};
}

// Componentwise backward error of x for A x = b (Arioli, Demmel and Duff): a
// row is measured against |A||x| + |b| where that is not tiny, otherwise
// against |A||x| + |A_i| |x|max, so that rows whose terms cancel to nothing
// (a prescribed zero velocity) do not count as inaccurate. Infinity when x
// is not finite; NaN when the system itself is not (no factorisation can do
// better then).
template <class I>
double BackwardError(const Rows<I>& A, const double* b, const double* x)
{
    const double eps = std::numeric_limits<double>::epsilon();
    double xmax = 0.0;
    for (int i = 0; i < A.n; ++i) {
        if (!std::isfinite(x[i])) xmax = std::numeric_limits<double>::infinity();
        xmax = std::fmax(xmax, std::fabs(x[i]));
    }
    double omega1 = 0.0, omega2 = 0.0;
    bool finiteSystem = true;
    for (int i = 0; i < A.n; ++i) {
        double r = b[i], absAx = 0.0, rowNorm = 0.0;
        for (I k = A.start[i] - A.base; k < A.start[i + 1] - A.base; ++k) {
            const double aik = A.val[k], xk = x[A.col[k] - A.base];
            r -= aik * xk;
            absAx += std::fabs(aik) * std::fabs(xk);
            rowNorm += std::fabs(aik);
        }
        if (!std::isfinite(rowNorm) || !std::isfinite(b[i])) finiteSystem = false;
        const double d1 = absAx + std::fabs(b[i]);
        const double tau = 1000.0 * A.n * eps * (rowNorm * xmax + std::fabs(b[i]));
        if (d1 > tau) {
            omega1 = std::fmax(omega1, std::fabs(r) / d1);
        } else {
            const double d2 = absAx + rowNorm * xmax;
            if (d2 > 0.0) omega2 = std::fmax(omega2, std::fabs(r) / d2);
        }
    }
    if (!finiteSystem) return std::numeric_limits<double>::quiet_NaN();
    if (std::isinf(xmax)) return std::numeric_limits<double>::infinity();
    return omega1 + omega2;
}

// The backward error of x against the factorised (shifted) copy.
double FactorisedBackwardError(const SparseSolverImpl& s, const double* b, const double* x)
{
    if (s.wide) return BackwardError(Rows<Long>{s.n, s.ApL.data(), s.Ax.data(), s.AiL.data(), 0}, b, x);
    return BackwardError(Rows<int>{s.n, s.Ap.data(), s.Ax.data(), s.Ai.data(), 0}, b, x);
}

// UMFPACK's calls on the private copy, through the interface it is held in.
int Symbolic(SparseSolverImpl& m)
{
    if (m.wide)
        return static_cast<int>(umfpack_dl_symbolic(m.n, m.n, m.ApL.data(), m.AiL.data(), m.Ax.data(),
                                                     &m.symbolic, m.control, m.info));
    return umfpack_di_symbolic(m.n, m.n, m.Ap.data(), m.Ai.data(), m.Ax.data(), &m.symbolic, m.control,
                               m.info);
}

int Numeric(SparseSolverImpl& m, const double* control)
{
    if (m.wide)
        return static_cast<int>(
            umfpack_dl_numeric(m.ApL.data(), m.AiL.data(), m.Ax.data(), m.symbolic, &m.numeric, control, m.info));
    return umfpack_di_numeric(m.Ap.data(), m.Ai.data(), m.Ax.data(), m.symbolic, &m.numeric, control, m.info);
}

// x = A^-1 b with the factors of A^T, refined by UMFPACK as control says.
int SolveTransposed(SparseSolverImpl& m, double* x, const double* b, const double* control)
{
    if (m.wide)
        return static_cast<int>(umfpack_dl_solve(UMFPACK_At, m.ApL.data(), m.AiL.data(), m.Ax.data(), x, b,
                                                 m.numeric, control, m.info));
    return umfpack_di_solve(UMFPACK_At, m.Ap.data(), m.Ai.data(), m.Ax.data(), x, b, m.numeric, control,
                            m.info);
}

void FreeNumeric(SparseSolverImpl& m)
{
    if (m.numeric == nullptr) return;
    if (m.wide)
        umfpack_dl_free_numeric(&m.numeric);
    else
        umfpack_di_free_numeric(&m.numeric);
}

void FreeSymbolic(SparseSolverImpl& m)
{
    if (m.symbolic == nullptr) return;
    if (m.wide)
        umfpack_dl_free_symbolic(&m.symbolic);
    else
        umfpack_di_free_symbolic(&m.symbolic);
}

// The bound in force: the program's, or a lower one a test has set.
std::atomic<double> fourByteBound{kFourByteFactorisationBytes};

// Whether an out-of-memory report of the 4-byte factorisation can be its
// 2^31-byte bound rather than the machine: the analysis's estimate of the
// factorisation's peak (an upper bound) lies beyond it.
bool BeyondFourByteBound(const SparseSolverImpl& m)
{
    return !m.wide && m.info[UMFPACK_PEAK_MEMORY_ESTIMATE] * m.info[UMFPACK_SIZE_OF_UNIT] > fourByteBound;
}

// The size (order and entries of the private copy) of the last system the
// 4-byte interface could not hold: the flow system of a run keeps its
// pattern, so its later solves go to the 8-byte interface at once instead of
// failing there again.
std::mutex wideSizeTurn;
std::pair<int, std::size_t> wideSize{0, 0};

bool KnownTooLargeForFourBytes(const SparseSolverImpl& m)
{
    const std::lock_guard<std::mutex> lock(wideSizeTurn);
    return wideSize == std::pair<int, std::size_t>{m.n, m.Ai.size()};
}

// Moves the private copy to 8-byte positions and analyses it again there.
int Widen(SparseSolverImpl& m)
{
    {
        const std::lock_guard<std::mutex> lock(wideSizeTurn);
        wideSize = {m.n, m.Ai.size()};
    }
    FreeNumeric(m);
    FreeSymbolic(m);
    m.ApL.assign(m.Ap.begin(), m.Ap.end());
    m.AiL.assign(m.Ai.begin(), m.Ai.end());
    std::vector<int>().swap(m.Ap);
    std::vector<int>().swap(m.Ai);
    m.wide = true;
    return Symbolic(m);
}

int Factorise(SparseSolver& s, const double* control)
{
    SparseSolverImpl& m = *s.impl;
    FreeNumeric(m);
    const auto turn = BlasTurn();
    // UMFPACK reports an exactly singular matrix as a warning; for the caller
    // it is a failed factorisation like any other.
    int status = Numeric(m, control);
    if (status == UMFPACK_ERROR_out_of_memory && BeyondFourByteBound(m)) {
        FreeNumeric(m);
        status = Widen(m);
        if (status == UMFPACK_OK) status = Numeric(m, control);
    }
    s.report.eightByte = m.wide;
    s.report.flops = m.info[UMFPACK_FLOPS];
    s.report.peakBytes = m.info[UMFPACK_PEAK_MEMORY] * m.info[UMFPACK_SIZE_OF_UNIT];
    return status;
}

// Solves with the factors and refines. factorError gets the backward error
// of the solve against the matrix that was factorised, before any refinement
// against another: a stable factorisation solves its own system to rounding
// level whatever the shift did, while one that took a tiny pivot does not,
// even where the refinement later hides most of it.
int SolveWithFactors(SparseSolverImpl& m, const double* b, double* x, double& factorError)
{
    const auto turn = BlasTurn();
    if (!m.shifted) {
        // The copy is the caller's matrix: UMFPACK's own refinement is the right one.
        const int status = SolveTransposed(m, x, b, m.control);
        factorError = FactorisedBackwardError(m, b, x);
        return status;
    }
    // Shifted factors: plain solves with them, refined against the true matrix.
    double control[UMFPACK_CONTROL];
    for (int i = 0; i < UMFPACK_CONTROL; ++i) control[i] = m.control[i];
    control[UMFPACK_IRSTEP] = 0;
    int status = SolveTransposed(m, x, b, control);
    if (status != UMFPACK_OK) return status;
    factorError = FactorisedBackwardError(m, b, x);
    std::vector<double> r(m.n), dx(m.n);
    for (int step = 1; step <= kRefineSteps; ++step) {
        Residual(m, b, x, r.data());
        status = SolveTransposed(m, dx.data(), r.data(), control);
        if (status != UMFPACK_OK) return status;
        for (int i = 0; i < m.n; ++i) x[i] += dx[i];
    }
    return UMFPACK_OK;
}

// The factorisation's check: a NaN, from a system that is not finite, or
// infinity, from a solution that is not, fails it.
bool FactorsSound(const SolverReport& r)
{
    return r.factorBackwardError <= kFactorBackwardErrorLimit;
}

// The check of a solution: sound factors and a refined solution that
// satisfies the true system.
bool Accurate(const SolverReport& r)
{
    return FactorsSound(r) && r.backwardError <= kSolverBackwardErrorLimit;
}

}  // namespace

int SolverAnalyse(SparseSolver& s, int n, const int* ia, const int* ja, const double* a)
{
    SolverRelease(s);
    s.report = SolverReport{};
    if (!ValidRowStarts(n, ia, ja) || a == nullptr) return UMFPACK_ERROR_invalid_matrix;
    const std::int64_t entries = PrivateCopyEntries(n, ia, ja);
    if (!CopyFits(entries)) return kSolverTooManyEntries;
    if (!ValidColumns(n, ia, ja)) return UMFPACK_ERROR_invalid_matrix;
    s.impl = new SparseSolverImpl;
    SparseSolverImpl& m = *s.impl;
    m.n = n;
    m.ia = ia;
    m.ja = ja;
    m.a = a;
    umfpack_di_defaults(m.control);
    BuildPrivateCopy(m, entries);
    if (KnownTooLargeForFourBytes(m)) return Widen(m);
    return Symbolic(m);
}

int SolverFactorise(SparseSolver& s)
{
    if (s.impl == nullptr || s.impl->symbolic == nullptr) return UMFPACK_ERROR_invalid_matrix;
    if (s.pivoting == SolverPivoting::Threshold) return Factorise(s, s.impl->control);
    // Every nonzero diagonal entry is accepted as pivot; a zero one still
    // gives way to an off-diagonal entry of its column.
    double control[UMFPACK_CONTROL];
    for (int i = 0; i < UMFPACK_CONTROL; ++i) control[i] = s.impl->control[i];
    control[UMFPACK_SYM_PIVOT_TOLERANCE] = 0.0;
    return Factorise(s, control);
}

int SolverSolve(SparseSolver& s, const double* b, double* x)
{
    if (s.impl == nullptr || s.impl->numeric == nullptr) return UMFPACK_ERROR_invalid_matrix;
    SparseSolverImpl& m = *s.impl;
    int status = SolveWithFactors(m, b, x, s.report.factorBackwardError);
    // A solve that failed (out of memory) left no solution to check: its
    // cause is the answer, not a second factorisation.
    if (status != UMFPACK_OK) return status;
    s.report.backwardError = BackwardError(CallerRows(m), b, x);
    // A system that is not finite has no accurate solution, whatever the
    // pivoting; sound factors leave nothing that pivoting could mend, and
    // after threshold pivoting there is nothing left to try.
    if (std::isnan(s.report.backwardError) || FactorsSound(s.report) || s.pivoting == SolverPivoting::Threshold)
        return Accurate(s.report) ? UMFPACK_OK : kSolverNotAccurate;

    // The diagonal pivots were too small to trust: the same system again,
    // with UMFPACK's threshold pivoting, and its solution checked the same way.
    s.report.pivotedAgain = true;
    s.report.firstBackwardError = s.report.factorBackwardError;
    status = Factorise(s, m.control);
    if (status != UMFPACK_OK) return status;
    status = SolveWithFactors(m, b, x, s.report.factorBackwardError);
    s.report.backwardError = BackwardError(CallerRows(m), b, x);
    if (status != UMFPACK_OK) return status;
    return Accurate(s.report) ? UMFPACK_OK : kSolverNotAccurate;
}

void SolverSetFourByteBound(double bytes)
{
    fourByteBound = bytes;
    const std::lock_guard<std::mutex> lock(wideSizeTurn);
    wideSize = {0, 0};
}

void SolverRelease(SparseSolver& s)
{
    if (s.impl == nullptr) return;
    FreeNumeric(*s.impl);
    FreeSymbolic(*s.impl);
    delete s.impl;
    s.impl = nullptr;
}

double SolverMemoryEstimate(int n, const int* ia, const int* ja)
{
    if (!ValidRowStarts(n, ia, ja)) return 0.0;
    const std::int64_t entries = PrivateCopyEntries(n, ia, ja);
    if (!CopyFits(entries) || !ValidColumns(n, ia, ja)) return 0.0;
    std::vector<int> Ap, Ai;
    Ai.reserve(static_cast<std::size_t>(entries));
    PrivateCopyPattern(n, ia, ja, Ap, [&Ai](int, int c, int) { Ai.push_back(c); });

    double control[UMFPACK_CONTROL], info[UMFPACK_INFO];
    umfpack_di_defaults(control);
    void* symbolic = nullptr;
    const int status = umfpack_di_symbolic(n, n, Ap.data(), Ai.data(), nullptr, &symbolic, control, info);
    if (symbolic != nullptr) umfpack_di_free_symbolic(&symbolic);
    if (status != UMFPACK_OK) return 0.0;
    const double copyBytes = static_cast<double>(Ai.size()) * (sizeof(int) + sizeof(double)) +
                             static_cast<double>(n + 1) * sizeof(int);
    const double refineBytes = 2.0 * n * sizeof(double);
    return info[UMFPACK_PEAK_MEMORY_ESTIMATE] * info[UMFPACK_SIZE_OF_UNIT] + copyBytes + refineBytes;
}
