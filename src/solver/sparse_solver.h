// Sparse direct solver for a general real n x n matrix given in 1-based
// compressed-row form. The call sequence is analyse, factorise, solve,
// release; the first three return 0 on success and a nonzero code on failure
// (a singular matrix included). One handle per solve: handles of different
// threads may be used at the same time.
//
// A zero or absent diagonal entry (the pressure rows of the flow system) is
// replaced, in the layer's private copy, by -1e-13 times the largest absolute
// entry; the solve then refines twice against the unperturbed matrix.
//
// By default the factorisation takes the diagonal pivots as they come (no
// numerical pivoting), which keeps the fill and the work of every
// factorisation those of the pattern. The solve checks the refined
// solution's backward error against the true matrix; when it is too large,
// the same system is factorised again with threshold pivoting and solved that
// way, and the handle's report says so. A solution that still fails the check
// is a failed solve.
#pragma once

#include <cstdint>

struct SparseSolverImpl;

// What the program says of a system too large for the layer's 4-byte
// positions, whether its pattern or the layer finds it.
inline constexpr const char* kTooManyEntriesMessage =
    "The grid is too large: its linear system has more entries than 4-byte positions can number";

// Code of a factorisation (or analysis) that ran out of memory.
constexpr int kSolverOutOfMemory = -1;
// Codes of the layer's own, apart from UMFPACK's statuses (-911 to 3):
// a solve whose solution fails the backward-error check in the end, or whose
// system is not finite (a row without entries and b != 0, whose singularity
// the diagonal shift hides from the factorisation, ends here);
constexpr int kSolverNotAccurate = 100;
// a matrix whose private copy, the inserted diagonals included, would hold
// more entries than 4-byte positions can number.
constexpr int kSolverTooManyEntries = 101;

// Largest backward errors of an accepted solution. Beyond either, a solution
// without pivoting is computed again with pivoting, and a solution with
// pivoting is a failed solve.
// Of the solve against the factorised (shifted) matrix: the factors of the
// flow systems stay below 2e-10 (example tube, 25,000 and 75,000 unknowns),
// while a tiny pivot taken early in a small tube's system gave 1e-2, and the
// refinement against the true matrix then stopped at 2e-5 with velocities
// wrong in their sixth digit. The limit lies halfway between, on a log scale.
constexpr double kFactorBackwardErrorLimit = 1e-6;
// Of the refined solution against the true matrix: the flow systems reach
// 8e-7 on tubes of 75,000 unknowns (the shift is not wholly refined away),
// with or without threshold pivoting; a factorisation that lost the matrix
// lands near 1, and so does a system with a row without entries and b != 0,
// whatever the pivoting, once the shift has made its copy regular.
constexpr double kSolverBackwardErrorLimit = 1e-4;

// What the last factorisation and solve of a handle did.
struct SolverReport {
    bool pivotedAgain = false;    // the unpivoted solution failed the check
    double firstBackwardError = 0;  // the failed one of the unpivoted solution
    // Of the solve against the matrix that was factorised: for a shifted
    // system before the refinement against the caller's matrix; for one
    // without shift (the copy is the caller's matrix) after UMFPACK's own
    // refinement, and then the same as backwardError.
    double factorBackwardError = 0;
    double backwardError = 0;     // of the solution returned, against the caller's matrix
    double flops = 0;             // of the last numeric factorisation
    double peakBytes = 0;         // peak memory of analysis and last factorisation
};

// How the factorisation chooses its pivots.
enum class SolverPivoting {
    // Every nonzero diagonal entry is taken as pivot, in the order the
    // analysis chose for the pattern: the least fill and work. A solution
    // that fails the check is factorised again with Threshold.
    DiagonalChecked,
    // UMFPACK's threshold pivoting from the start: a diagonal entry small
    // against its column gives way to an off-diagonal one, at the price of
    // fill and work the analysis did not plan. The solution is checked; one
    // that fails is a failed solve, with no second factorisation.
    Threshold,
};

struct SparseSolver {
    SparseSolverImpl* impl = nullptr;
    SolverPivoting pivoting = SolverPivoting::DiagonalChecked;
    SolverReport report;
};

// ia: n + 1 row starts, ja: column numbers (both 1-based, ascending columns
// within a row), a: the values. The arrays must stay unchanged and alive
// until SolverRelease. A matrix too large for the private copy gives
// kSolverTooManyEntries.
int SolverAnalyse(SparseSolver& s, int n, const int* ia, const int* ja, const double* a);
int SolverFactorise(SparseSolver& s);
// x = A^-1 b (b is not changed). Returns 0 on success; on failure the code
// of UMFPACK's solve (kSolverOutOfMemory among them, whichever attempt ran
// out), or of the factorisation with pivoting that a failed check asks for,
// or kSolverNotAccurate when the solution fails the check in the end.
int SolverSolve(SparseSolver& s, const double* b, double* x);
void SolverRelease(SparseSolver& s);

// Peak memory in bytes that the factorisation of a matrix with this pattern
// needs by the solver's own estimate from its symbolic analysis, with the
// layer's private copy added; 0 when the analysis fails or the matrix is too
// large for the private copy. Only the pattern is read.
double SolverMemoryEstimate(int n, const int* ia, const int* ja);
