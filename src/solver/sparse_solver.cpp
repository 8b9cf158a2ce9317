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
#include "solver/sparse_solver.h"

#include <dlfcn.h>

#include <cmath>
#include <cstddef>
#include <mutex>
#include <vector>

#include <umfpack.h>

namespace {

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
    bool shifted = false;
    void* symbolic = nullptr;
    void* numeric = nullptr;
    double control[UMFPACK_CONTROL];
    double info[UMFPACK_INFO];
};

namespace {

// The caller's arrays must form a valid 1-based CSR matrix with strictly
// ascending columns; anything else would make UMFPACK read out of bounds.
bool ValidCsr(int n, const int* ia, const int* ja)
{
    if (n < 1 || ia == nullptr || ja == nullptr || ia[0] != 1) return false;
    for (int r = 1; r <= n; ++r) {
        if (ia[r] < ia[r - 1]) return false;
        for (int k = ia[r - 1]; k < ia[r]; ++k) {
            const int c = ja[k - 1];
            if (c < 1 || c > n) return false;
            if (k > ia[r - 1] && c <= ja[k - 2]) return false;
        }
    }
    return true;
}

// Copies the caller's matrix into 0-based form, inserting a diagonal entry in
// every row that lacks one and shifting every zero diagonal.
void BuildPrivateCopy(SparseSolverImpl& s)
{
    const int n = s.n;
    double amax = 0.0;
    int missing = 0;
    for (int r = 1; r <= n; ++r) {
        bool hasDiag = false;
        for (int k = s.ia[r - 1]; k < s.ia[r]; ++k) {
            amax = std::fmax(amax, std::fabs(s.a[k - 1]));
            if (s.ja[k - 1] == r) hasDiag = true;
        }
        if (!hasDiag) ++missing;
    }
    const double shift = -kZeroDiagonalShift * amax;

    const std::size_t nnz = static_cast<std::size_t>(s.ia[n] - 1) + missing;
    s.Ap.assign(n + 1, 0);
    s.Ai.clear();
    s.Ax.clear();
    s.Ai.reserve(nnz);
    s.Ax.reserve(nnz);
    s.shifted = false;
    for (int r = 1; r <= n; ++r) {
        s.Ap[r - 1] = static_cast<int>(s.Ai.size());
        bool diagDone = false;
        for (int k = s.ia[r - 1]; k < s.ia[r]; ++k) {
            const int c = s.ja[k - 1];
            double value = s.a[k - 1];
            if (!diagDone && c > r) {
                s.Ai.push_back(r - 1);
                s.Ax.push_back(shift);
                s.shifted = true;
                diagDone = true;
            }
            if (c == r) {
                diagDone = true;
                if (value == 0.0) {
                    value = shift;
                    s.shifted = true;
                }
            }
            s.Ai.push_back(c - 1);
            s.Ax.push_back(value);
        }
        if (!diagDone) {
            s.Ai.push_back(r - 1);
            s.Ax.push_back(shift);
            s.shifted = true;
        }
    }
    s.Ap[n] = static_cast<int>(s.Ai.size());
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

}  // namespace

int SolverAnalyse(SparseSolver& s, int n, const int* ia, const int* ja, const double* a)
{
    SolverRelease(s);
    if (!ValidCsr(n, ia, ja) || a == nullptr) return UMFPACK_ERROR_invalid_matrix;
    s.impl = new SparseSolverImpl;
    SparseSolverImpl& m = *s.impl;
    m.n = n;
    m.ia = ia;
    m.ja = ja;
    m.a = a;
    umfpack_di_defaults(m.control);
    BuildPrivateCopy(m);
    return umfpack_di_symbolic(n, n, m.Ap.data(), m.Ai.data(), m.Ax.data(), &m.symbolic,
                               m.control, m.info);
}

int SolverFactorise(SparseSolver& s)
{
    if (s.impl == nullptr || s.impl->symbolic == nullptr) return UMFPACK_ERROR_invalid_matrix;
    SparseSolverImpl& m = *s.impl;
    const auto turn = BlasTurn();
    // UMFPACK reports an exactly singular matrix as a warning; for the caller
    // it is a failed factorisation like any other.
    return umfpack_di_numeric(m.Ap.data(), m.Ai.data(), m.Ax.data(), m.symbolic, &m.numeric,
                              m.control, m.info);
}

int SolverSolve(SparseSolver& s, const double* b, double* x)
{
    if (s.impl == nullptr || s.impl->numeric == nullptr) return UMFPACK_ERROR_invalid_matrix;
    SparseSolverImpl& m = *s.impl;
    const auto turn = BlasTurn();
    if (!m.shifted) {
        // The copy is the caller's matrix: UMFPACK's own refinement is the right one.
        return umfpack_di_solve(UMFPACK_At, m.Ap.data(), m.Ai.data(), m.Ax.data(), x, b,
                                m.numeric, m.control, m.info);
    }
    // Shifted factors: plain solves with them, refined against the true matrix.
    double control[UMFPACK_CONTROL];
    for (int i = 0; i < UMFPACK_CONTROL; ++i) control[i] = m.control[i];
    control[UMFPACK_IRSTEP] = 0;
    int status = umfpack_di_solve(UMFPACK_At, m.Ap.data(), m.Ai.data(), m.Ax.data(), x, b,
                                  m.numeric, control, m.info);
    if (status != UMFPACK_OK) return status;
    std::vector<double> r(m.n), dx(m.n);
    for (int step = 1; step <= kRefineSteps; ++step) {
        Residual(m, b, x, r.data());
        status = umfpack_di_solve(UMFPACK_At, m.Ap.data(), m.Ai.data(), m.Ax.data(), dx.data(),
                                  r.data(), m.numeric, control, m.info);
        if (status != UMFPACK_OK) return status;
        for (int i = 0; i < m.n; ++i) x[i] += dx[i];
    }
    return UMFPACK_OK;
}

void SolverRelease(SparseSolver& s)
{
    if (s.impl == nullptr) return;
    if (s.impl->numeric != nullptr) umfpack_di_free_numeric(&s.impl->numeric);
    if (s.impl->symbolic != nullptr) umfpack_di_free_symbolic(&s.impl->symbolic);
    delete s.impl;
    s.impl = nullptr;
}
