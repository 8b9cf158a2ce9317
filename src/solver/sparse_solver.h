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
// factorisation those of the pattern. The solve checks the factorisation by
// the backward error of its solve against the matrix it factorised; when a
// tiny pivot shows there, the same system is factorised again with threshold
// pivoting and solved that way, and the handle's report says so. The refined
// solution is then checked against the true matrix: a backward error near 1
// (a singular system, or factors that lost the matrix) or a system that is
// not finite is a failed solve; a smaller one is accepted.
#pragma once

#include <cstdint>

struct SparseSolverImpl;

// What the program says of a system too large for the layer's 4-byte
// positions, whether its pattern or the layer finds it.
inline constexpr const char* kTooManyEntriesMessage =
    "The grid is too large: its linear system has more entries than 4-byte positions can number";

// Code of a factorisation (or analysis) that ran out of memory. A
// factorisation larger than 2^31 bytes is not one of them: the layer then
// numbers it in 8 bytes.
constexpr int kSolverOutOfMemory = -1;
// The largest peak, in bytes by the analysis's estimate, of a factorisation
// that UMFPACK's 4-byte interface can hold: one whose 4-byte factorisation
// runs out of memory beyond it is done again in 8 bytes, one within it has
// run out of the machine's memory.
constexpr double kFourByteFactorisationBytes = 2147483647.0;  // 2^31 - 1
// Sets that bound for the rest of the process and forgets the sizes found
// too large so far; the program keeps kFourByteFactorisationBytes. A test
// lowers it so that a small system takes the 8-byte path.
void SolverSetFourByteBound(double bytes);
// Codes of the layer's own, apart from UMFPACK's statuses (-911 to 3):
// a solve whose solution fails the backward-error check in the end, or whose
// system is not finite (a row without entries and b != 0, whose singularity
// the diagonal shift hides from the factorisation, ends here);
constexpr int kSolverNotAccurate = 100;
// a matrix whose private copy, the inserted diagonals included, would hold
// more entries than 4-byte positions can number.
constexpr int kSolverTooManyEntries = 101;

// Largest backward error of the solve against the factorised (shifted)
// matrix: beyond it the factorisation took a pivot too small to trust, and a
// factorisation without pivoting is done again with pivoting; after pivoting
// it is a failed solve. The factors of the flow systems stay below 2e-10
// (example tube, 25,000 and 75,000 unknowns; thin walls and fine grids below
// 1e-11), while a tiny pivot taken early in a small tube's system gave 1e-2,
// and the refinement against the true matrix then stopped at 2e-5 with
// velocities wrong in their sixth digit. The limit lies halfway between, on a
// log scale.
constexpr double kFactorBackwardErrorLimit = 1e-6;
// Largest backward error of the refined solution against the true matrix.
// The shift is not wholly refined away in two steps where the pressure Schur
// complement is weak against it: the incompressibility rows of the first
// Picard pass (uniform starting viscosity) keep 1e-11 to 1e-4 on the example
// tube and its finer grids through the wall, and up to 0.22 on a 4 x 0.1 mm
// tube with 17 nodes across the wall, whatever the pivoting; the Picard passes
// that follow solve to 1e-6 and below. A row without entries and b != 0 comes
// back with exactly 1, whatever the pivoting, once the shift has made its copy
// regular. The limit lies between.
constexpr double kSolverBackwardErrorLimit = 0.5;
// An accepted backward error above this one (what the flow systems of the
// example leave at most, 8e-7 on 75,000 unknowns, with a wide margin) is
// shown in the variant's solver log.
constexpr double kSolverBackwardErrorShown = 1e-4;

// What the last factorisation and solve of a handle did.
struct SolverReport {
    bool pivotedAgain = false;    // the unpivoted factorisation failed its check
    double firstBackwardError = 0;  // the failed factor backward error of the unpivoted one
    // Of the solve against the matrix that was factorised: for a shifted
    // system before the refinement against the caller's matrix; for one
    // without shift (the copy is the caller's matrix) after UMFPACK's own
    // refinement, and then the same as backwardError.
    double factorBackwardError = 0;
    double backwardError = 0;     // of the solution returned, against the caller's matrix
    bool eightByte = false;       // the factorisation went to the 8-byte interface
    double flops = 0;             // of the last numeric factorisation
    double peakBytes = 0;         // peak memory of analysis and last factorisation
};

// How the factorisation chooses its pivots.
enum class SolverPivoting {
    // Every nonzero diagonal entry is taken as pivot, in the order the
    // analysis chose for the pattern: the least fill and work. A
    // factorisation that fails its own check is done again with Threshold.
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
// out), or of the factorisation with pivoting that a failed factor check asks
// for, or kSolverNotAccurate when the solution fails a check in the end.
int SolverSolve(SparseSolver& s, const double* b, double* x);
void SolverRelease(SparseSolver& s);

// Peak memory in bytes that the factorisation of a matrix with this pattern
// needs by the solver's own estimate from its symbolic analysis, with the
// layer's private copy added; 0 when the analysis fails or the matrix is too
// large for the private copy. Only the pattern is read.
double SolverMemoryEstimate(int n, const int* ia, const int* ja);
