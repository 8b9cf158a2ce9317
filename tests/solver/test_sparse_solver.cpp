// The sparse solver layer: 1-based compressed rows in, x = A^-1 b out, a
// nonzero code for anything it cannot factorise.
#include "solver/sparse_solver.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "failing_allocator.h"

namespace {

// A small matrix held as 1-based CSR.
struct Csr {
    int n = 0;
    std::vector<int> ia, ja;
    std::vector<double> a;
};

// From dense rows; entries marked absent (NaN) are left out of the pattern,
// every other entry, zeros included, is stored.
Csr FromDense(const std::vector<std::vector<double>>& rows)
{
    Csr m;
    m.n = static_cast<int>(rows.size());
    m.ia.push_back(1);
    for (const auto& row : rows) {
        for (int c = 1; c <= m.n; ++c) {
            if (std::isnan(row[c - 1])) continue;
            m.ja.push_back(c);
            m.a.push_back(row[c - 1]);
        }
        m.ia.push_back(static_cast<int>(m.ja.size()) + 1);
    }
    return m;
}

std::vector<double> Multiply(const Csr& m, const std::vector<double>& x)
{
    std::vector<double> b(m.n, 0.0);
    for (int r = 1; r <= m.n; ++r)
        for (int k = m.ia[r - 1]; k < m.ia[r]; ++k) b[r - 1] += m.a[k - 1] * x[m.ja[k - 1] - 1];
    return b;
}

// Full sequence; returns the first nonzero code, or 0 with x filled. The
// solver's report of the solve goes to *report when asked for.
int Solve(const Csr& m, const std::vector<double>& b, std::vector<double>& x, SolverReport* report = nullptr,
          SolverPivoting pivoting = SolverPivoting::DiagonalChecked)
{
    SparseSolver s;
    s.pivoting = pivoting;
    x.assign(m.n, 0.0);
    int code = SolverAnalyse(s, m.n, m.ia.data(), m.ja.data(), m.a.data());
    if (code == 0) code = SolverFactorise(s);
    if (code == 0) code = SolverSolve(s, b.data(), x.data());
    SolverRelease(s);
    EXPECT_EQ(s.impl, nullptr);
    if (report != nullptr) *report = s.report;
    return code;
}

double MaxError(const std::vector<double>& x, const std::vector<double>& ref)
{
    double e = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) e = std::fmax(e, std::fabs(x[i] - ref[i]));
    return e;
}

constexpr double kAbsent = NAN;

}  // namespace

// An unsymmetric matrix with an unsymmetric pattern: solving the transpose by
// mistake gives a visibly different answer.
TEST(SparseSolver, SolvesUnsymmetricSystem)
{
    const Csr m = FromDense({
        {4.0, 1.0, kAbsent, kAbsent, kAbsent},
        {kAbsent, 3.0, 2.0, kAbsent, kAbsent},
        {1.0, kAbsent, 5.0, kAbsent, -2.0},
        {kAbsent, kAbsent, 1.0, 2.0, kAbsent},
        {kAbsent, 7.0, kAbsent, -1.0, 6.0},
    });
    const std::vector<double> ref{1.0, -2.0, 3.0, 0.5, 4.0};
    const std::vector<double> b = Multiply(m, ref);
    std::vector<double> x;
    ASSERT_EQ(Solve(m, b, x), 0);
    EXPECT_LT(MaxError(x, ref), 1e-14);
}

TEST(SparseSolver, FailsOnSingularOrMalformedMatrix)
{
    struct Case {
        std::string name;
        Csr m;
    };
    Csr unsorted = FromDense({{1.0, 2.0}, {3.0, 4.0}});
    std::swap(unsorted.ja[0], unsorted.ja[1]);
    Csr outOfRange = FromDense({{1.0, 2.0}, {3.0, 4.0}});
    outOfRange.ja[3] = 3;
    Csr badStart = FromDense({{1.0, 2.0}, {3.0, 4.0}});
    badStart.ia[0] = 0;
    const std::vector<Case> cases{
        {"dependent rows", FromDense({{1.0, 2.0, 0.0}, {2.0, 4.0, 0.0}, {0.0, 0.0, 1.0}})},
        {"third row the sum of the others", FromDense({{1.0, 0.0, 1.0}, {0.0, 1.0, 1.0}, {1.0, 1.0, 2.0}})},
        {"columns not ascending", unsorted},
        {"column beyond n", outOfRange},
        {"row starts not 1-based", badStart},
    };
    for (const Case& c : cases) {
        std::vector<double> x;
        const std::vector<double> b(c.m.n, 1.0);
        EXPECT_NE(Solve(c.m, b, x), 0) << c.name;
    }
}

// Velocity-pressure form [K B^T; B 0]: the pressure rows have no diagonal
// (absent, or stored as an explicit zero). B's two rows are nearly parallel,
// so the pressure Schur complement has a small eigenvalue and the diagonal
// shift alone leaves an error far above rounding in the pressures: only the
// refinement against the true matrix brings them to the exact answer.
TEST(SparseSolver, SolvesSaddlePointWithZeroPressureBlock)
{
    const double d = 0.0009765625;  // 2^-10: every product below is exact
    for (const double pp : {kAbsent, 0.0}) {
        const Csr m = FromDense({
            {2.0, -1.0, kAbsent, kAbsent, 1.0, 1.0},
            {-1.0, 2.0, -1.0, kAbsent, kAbsent, d},
            {kAbsent, -1.0, 2.0, -1.0, kAbsent, kAbsent},
            {kAbsent, kAbsent, -1.0, 2.0, kAbsent, kAbsent},
            {1.0, kAbsent, kAbsent, kAbsent, pp, kAbsent},
            {1.0, d, kAbsent, kAbsent, kAbsent, pp},
        });
        // Pressures along the weak direction of the Schur complement.
        const std::vector<double> ref{1.0, 2.0, -1.0, 3.0, 1000.0, -1000.0};
        const std::vector<double> b = Multiply(m, ref);
        std::vector<double> x;
        SolverReport report;
        ASSERT_EQ(Solve(m, b, x, &report), 0) << "explicit zero diagonal: " << !std::isnan(pp);
        EXPECT_LT(MaxError(x, ref), 1e-9) << "explicit zero diagonal: " << !std::isnan(pp);
        // The shifted diagonal pivots are sound here: no second factorisation.
        EXPECT_FALSE(report.pivotedAgain) << "explicit zero diagonal: " << !std::isnan(pp);
        EXPECT_LE(report.backwardError, kSolverBackwardErrorLimit);
    }
}

// A dense matrix whose first diagonal entry is tiny: taken as the first
// pivot, it adds a rank-one update of size 1/d to the rest and wipes out every
// other entry, and no refinement brings the solution back. The check sees the
// backward error, the system is factorised again with pivoting and the answer
// is right; the same matrix with a sound diagonal needs no second
// factorisation.
TEST(SparseSolver, UnstableDiagonalPivotsAreRedoneWithPivoting)
{
    struct Case {
        const char* name;
        int n;
        double corner;
        bool redone;
    };
    const Case cases[] = {
        {"tiny diagonal, 6 x 6", 6, 1e-20, true},
        {"tiny negative diagonal, 10 x 10", 10, -1e-17, true},
        {"sound diagonal", 6, 4.0, false},
    };
    for (const Case& c : cases) {
        const int n = c.n;
        std::vector<std::vector<double>> rows(n, std::vector<double>(n));
        for (int r = 0; r < n; ++r)
            for (int k = 0; k < n; ++k) rows[r][k] = r == k ? 4.0 : std::sin(1.0 + 3 * r + 7 * k);
        rows[0][0] = c.corner;
        const Csr m = FromDense(rows);
        std::vector<double> ref(n);
        for (int i = 0; i < n; ++i) ref[i] = std::cos(1.0 + i);
        const std::vector<double> b = Multiply(m, ref);
        std::vector<double> x;
        SolverReport report;
        ASSERT_EQ(Solve(m, b, x, &report), 0) << c.name;
        EXPECT_LT(MaxError(x, ref), 1e-12) << c.name;
        EXPECT_EQ(report.pivotedAgain, c.redone) << c.name;
        EXPECT_LE(report.backwardError, 1e-15) << c.name;
        if (c.redone) {
            EXPECT_GT(report.firstBackwardError, 1e-3) << c.name;
        }
    }
}

// The factor check's limit against the backward error of the factors' own
// solve. A saddle system whose first diagonal entry d is small, taken as the
// first pivot: without pivoting, the factors of its shifted copy solve it to
// 2e-5 at d = 1e-12 and 1.4e-4 at d = 1e-13, above the limit but below 1e-3,
// and the system is factorised again with pivoting; at d = 1e-9 they reach
// 4e-8, within the limit, and the factors are kept.
TEST(SparseSolver, FactorsBetweenTheLimitAndAThousandthAreRedoneWithPivoting)
{
    const struct {
        double d;
        bool redone;
    } cases[] = {{1e-13, true}, {1e-12, true}, {1e-9, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("d = " + std::to_string(c.d));
        const Csr m =
            FromDense({{c.d, 1.0, 1.0, 1.0}, {1.0, 4.0, 1.0, 1.0}, {1.0, 1.0, 4.0, -1.0}, {1.0, 1.0, -1.0, kAbsent}});
        std::vector<double> x;
        SolverReport report;
        ASSERT_EQ(Solve(m, {1.0, 2.0, 3.0, 4.0}, x, &report), 0);
        EXPECT_EQ(report.pivotedAgain, c.redone);
        if (c.redone) {
            EXPECT_GT(report.firstBackwardError, kFactorBackwardErrorLimit);
            EXPECT_LT(report.firstBackwardError, 1e-3);
        } else {
            EXPECT_GT(report.factorBackwardError, 1e-9);
        }
        EXPECT_LE(report.factorBackwardError, kFactorBackwardErrorLimit);
        EXPECT_LE(report.backwardError, 1e-15);
    }
}

// Factors with pivoting that fail their check are a failed solve, however
// well the refinement against the true matrix then does. Row 1 holds a
// single entry, 1e-12, ten times the diagonal shift put in its place: the
// factors of the shifted copy, with threshold pivoting from the start or
// after the diagonal pivots failed, solve their own system only to 5e-4,
// while two refinement steps reach the true system's solution.
TEST(SparseSolver, PivotedFactorsFailingTheirCheckAreAFailedSolve)
{
    const Csr m = FromDense({{kAbsent, -1e-12, kAbsent}, {-1.0, 1e-12, kAbsent}, {-1.0, -1.0, -1.0}});
    for (const SolverPivoting pivoting : {SolverPivoting::DiagonalChecked, SolverPivoting::Threshold}) {
        const bool diagonal = pivoting == SolverPivoting::DiagonalChecked;
        SCOPED_TRACE(diagonal ? "diagonal pivots first" : "threshold pivoting");
        std::vector<double> x;
        SolverReport report;
        EXPECT_EQ(Solve(m, {1.0, 1.0, 1.0}, x, &report, pivoting), kSolverNotAccurate);
        EXPECT_EQ(report.pivotedAgain, diagonal);
        EXPECT_GT(report.factorBackwardError, kFactorBackwardErrorLimit);
        EXPECT_LE(report.backwardError, 1e-15);
    }
}

// Each thread its own handle: concurrent solves do not disturb each other.
// A 3D convection-diffusion matrix on a k x k x k grid (7-point stencil,
// unsymmetric): large enough that the factorisation works on dense fronts
// through the BLAS.
Csr Grid3d(int k, double shift)
{
    Csr m;
    m.n = k * k * k;
    m.ia.push_back(1);
    auto id = [k](int i, int j, int l) { return (l * k + j) * k + i + 1; };
    for (int l = 0; l < k; ++l)
        for (int j = 0; j < k; ++j)
            for (int i = 0; i < k; ++i) {
                const int r = id(i, j, l);
                auto put = [&](int c, double v) {
                    m.ja.push_back(c);
                    m.a.push_back(v);
                };
                if (l > 0) put(id(i, j, l - 1), -1.0);
                if (j > 0) put(id(i, j - 1, l), -1.0);
                if (i > 0) put(id(i - 1, j, l), -1.2);
                put(r, 6.0 + shift);
                if (i + 1 < k) put(id(i + 1, j, l), -0.8);
                if (j + 1 < k) put(id(i, j + 1, l), -1.0);
                if (l + 1 < k) put(id(i, j, l + 1), -1.0);
                m.ia.push_back(static_cast<int>(m.ja.size()) + 1);
            }
    return m;
}

// Several variants factorise at the same time, each with its own handle: each
// gets bit for bit the solution it gets when it solves alone.
TEST(SparseSolver, ConcurrentSolvesMatchSolvingAlone)
{
    const int nThreads = 4;
    std::vector<Csr> mats;
    std::vector<std::vector<double>> rhs, alone(nThreads);
    for (int t = 0; t < nThreads; ++t) {
        mats.push_back(Grid3d(18, 0.1 * t));
        std::vector<double> ref(mats[t].n);
        for (int i = 0; i < mats[t].n; ++i) ref[i] = std::sin(0.01 * i + t);
        rhs.push_back(Multiply(mats[t], ref));
        ASSERT_EQ(Solve(mats[t], rhs[t], alone[t]), 0);
        EXPECT_LT(MaxError(alone[t], ref), 1e-10);
    }
    std::vector<int> mismatches(nThreads, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < nThreads; ++t) {
        threads.emplace_back([&, t] {
            int bad = 0;
            std::vector<double> x;
            for (int rep = 0; rep < 6; ++rep)
                if (Solve(mats[t], rhs[t], x) != 0 || x != alone[t]) ++bad;
            mismatches[t] = bad;
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < nThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

// The memory estimate is the solver's own peak estimate in bytes, not in its
// internal units: it covers what a factorisation of the pattern really takes,
// and it grows with the problem.
TEST(SparseSolver, MemoryEstimateCoversTheFactorisation)
{
    double previous = 0.0;
    for (int k : {8, 16, 24}) {
        const Csr m = Grid3d(k, 0.0);
        const double estimate = SolverMemoryEstimate(m.n, m.ia.data(), m.ja.data());
        std::vector<double> x;
        SolverReport report;
        ASSERT_EQ(Solve(m, std::vector<double>(m.n, 1.0), x, &report), 0);
        EXPECT_GE(estimate, report.peakBytes) << "grid " << k;
        EXPECT_LT(estimate, 4 * report.peakBytes + 1e6) << "grid " << k;
        EXPECT_GT(estimate, previous) << "grid " << k;
        previous = estimate;
    }
    Csr bad = Grid3d(4, 0.0);
    bad.ia[0] = 0;
    EXPECT_EQ(SolverMemoryEstimate(bad.n, bad.ia.data(), bad.ja.data()), 0.0);
}

// The solution is checked in the end, after the factorisation with pivoting
// and with threshold pivoting from the start alike. The shift puts a tiny
// diagonal into every row that has none, which makes the copy of a singular
// system regular: an empty row with b != 0 then comes back with x near 1e13
// and the row unsatisfied (backward error 1), and since the factors solve
// their own system well, pivoting is not tried: it cannot mend that. Rows
// (0, 1, 0) and (0, 1, d) make a system whose determinant d lies near the
// shift (-1e-13): at d = 1e-12 two refinement steps leave a backward error of
// 7e-4 under either pivoting, at d = 1e-11 5e-7; both are what the shift
// leaves of a regular system and are accepted, without a second
// factorisation. A system that is not finite (its right-hand side here: a
// matrix entry that is not finite already fails the factorisation) is
// refused at once, without a second factorisation. A sound system whose row
// sums overflow on the way (row 1, 0.4e308 times (1, 1, -1, -1), at x = 2.5:
// its second partial sum is beyond the largest double) comes back with x not
// a number: no such solution passes, however the rows that compute to NaN are
// weighed. Sound systems, those that need the shift or the second
// factorisation among them, are solved.
TEST(SparseSolver, SolutionFailingTheCheckInTheEndIsAFailedSolve)
{
    const SolverPivoting diagonal = SolverPivoting::DiagonalChecked, threshold = SolverPivoting::Threshold;
    const double inf = std::numeric_limits<double>::infinity();
    const Csr emptyRow = FromDense({{2.0, 1.0, kAbsent}, {kAbsent, kAbsent, kAbsent}, {kAbsent, 1.0, 3.0}});
    auto nearlyDependent = [](double d) {
        return FromDense({{kAbsent, 1.0, kAbsent}, {kAbsent, 1.0, d}, {1.0, kAbsent, 1.0}});
    };
    const Csr saddle = FromDense({{2.0, 1.0, 1.0}, {1.0, 3.0, -1.0}, {1.0, -1.0, kAbsent}});
    const Csr saddleZero = FromDense({{2.0, 1.0, 1.0}, {1.0, 3.0, -1.0}, {1.0, -1.0, 0.0}});
    const Csr tinyPivot = FromDense({{1e-20, 1.0, 1.0}, {1.0, 4.0, 1.0}, {1.0, 1.0, 4.0}});
    const double q = 0.4e308;
    const Csr overflowing = FromDense(
        {{q, q, -q, -q}, {2.0, 1.0, kAbsent, kAbsent}, {kAbsent, 1.0, 1.0, kAbsent}, {kAbsent, kAbsent, 1.0, 1.0}});
    const std::vector<double> b{1.0, 2.0, 3.0}, notANumber{1.0, NAN, 3.0}, infinite{1.0, 2.0, -inf};
    const std::vector<double> overflowingB{0.0, 7.5, 5.0, 5.0};  // A times 2.5 everywhere

    struct Case {
        const char* name;
        Csr m;
        std::vector<double> b;
        SolverPivoting pivoting;
        int code;
        bool pivotedAgain;
    };
    const Case cases[] = {
        {"empty row", emptyRow, b, diagonal, kSolverNotAccurate, false},
        {"empty row, threshold pivoting", emptyRow, b, threshold, kSolverNotAccurate, false},
        {"determinant 1e-12", nearlyDependent(1e-12), b, diagonal, 0, false},
        {"determinant 1e-12, threshold pivoting", nearlyDependent(1e-12), b, threshold, 0, false},
        {"determinant 1e-11", nearlyDependent(1e-11), b, diagonal, 0, false},
        {"right-hand side not a number", saddle, notANumber, diagonal, kSolverNotAccurate, false},
        {"right-hand side not a number, threshold pivoting", saddle, notANumber, threshold, kSolverNotAccurate, false},
        {"infinite right-hand side", tinyPivot, infinite, diagonal, kSolverNotAccurate, false},
        {"row sums overflow", overflowing, overflowingB, diagonal, kSolverNotAccurate, true},
        {"row sums overflow, threshold pivoting", overflowing, overflowingB, threshold, kSolverNotAccurate, false},
        {"saddle, absent diagonal", saddle, b, diagonal, 0, false},
        {"saddle, zero diagonal", saddleZero, b, diagonal, 0, false},
        {"saddle, threshold pivoting", saddle, b, threshold, 0, false},
        {"tiny first pivot", tinyPivot, b, diagonal, 0, true},
        {"tiny first pivot, threshold pivoting", tinyPivot, b, threshold, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> x;
        SolverReport report;
        EXPECT_EQ(Solve(c.m, c.b, x, &report, c.pivoting), c.code);
        EXPECT_EQ(report.pivotedAgain, c.pivotedAgain);
        if (c.code == 0) {
            if (report.backwardError <= kSolverBackwardErrorShown) {
                EXPECT_LT(MaxError(Multiply(c.m, x), c.b), 1e-5);
            }
            EXPECT_LE(report.backwardError, kSolverBackwardErrorLimit);
            EXPECT_LE(report.factorBackwardError, kFactorBackwardErrorLimit);
        } else if (std::isfinite(report.backwardError)) {
            EXPECT_GT(report.backwardError, kSolverBackwardErrorLimit);
            EXPECT_LE(report.backwardError, 1.0);
        } else {
            // NaN for a system that is not finite, infinite for a solution that is not.
            EXPECT_FALSE(std::isfinite(report.backwardError));
        }
    }
}

// The private copy numbers its entries in 4 bytes, and the inserted
// diagonals come on top of the caller's nonzeros, which the caller's row
// starts already number in 4 bytes. Two rows whose nonzeros end at position
// INT_MAX - 1: the copy needs INT_MAX + 1 entries when row 2 lacks its
// diagonal and is refused before anything is copied; with its diagonal it
// needs INT_MAX and is not refused for its size (its third column number, a
// repeated 2, makes it invalid instead). The count reads no column beyond a
// row's diagonal place, so two or three stored column numbers stand for the
// rows.
TEST(SparseSolver, CopyTooLargeForFourBytePositionsIsRefused)
{
    const std::vector<int> ia{1, 1, INT_MAX};
    const std::vector<double> a{1.0, 1.0, 1.0};
    const std::vector<int> withoutDiagonal{1, 3}, withDiagonal{1, 2, 2};

    SparseSolver s;
    EXPECT_EQ(SolverAnalyse(s, 2, ia.data(), withoutDiagonal.data(), a.data()), kSolverTooManyEntries);
    EXPECT_EQ(s.impl, nullptr);
    EXPECT_EQ(SolverMemoryEstimate(2, ia.data(), withoutDiagonal.data()), 0.0);

    const int code = SolverAnalyse(s, 2, ia.data(), withDiagonal.data(), a.data());
    EXPECT_NE(code, 0);
    EXPECT_NE(code, kSolverTooManyEntries);
    EXPECT_EQ(s.impl, nullptr);
}

// Any allocation of the solver library that fails, in the analysis, either
// factorisation or either solve, ends the solve with the out-of-memory code,
// or not at all where the library finds another way (its factorisation
// retries with less memory); a solve it lets through is the solve without
// the failure. Each allocation of the sequence fails once in turn, on a
// sound system (a failed solve must not pass for unstable pivots and be
// factorised again) and on one that needs the second factorisation (whose
// own failure must not be solved with).
TEST(SparseSolver, FailedAllocationAnywhereEndsAsOutOfMemory)
{
    const struct {
        const char* name;
        Csr m;
        bool pivotedAgain;
    } cases[] = {
        {"sound diagonal", FromDense({{4.0, 1.0, kAbsent}, {1.0, 3.0, 1.0}, {kAbsent, 1.0, 5.0}}), false},
        {"tiny first pivot", FromDense({{1e-20, 1.0, 1.0}, {1.0, 4.0, 1.0}, {1.0, 1.0, 4.0}}), true},
    };
    const std::vector<double> b{1.0, 2.0, 3.0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> x;
        SolverReport report;
        const int allocations = solvermemory::AllocationsOf([&] { ASSERT_EQ(Solve(c.m, b, x, &report), 0); });
        ASSERT_EQ(report.pivotedAgain, c.pivotedAgain);
        ASSERT_GT(allocations, 3);
        int outOfMemory = 0;
        for (int failing = 1; failing <= allocations; ++failing) {
            SCOPED_TRACE("allocation " + std::to_string(failing) + " of " + std::to_string(allocations));
            solvermemory::CountFrom(failing);
            const int code = Solve(c.m, b, x, &report);
            EXPECT_TRUE(solvermemory::HasFailed);
            if (code == kSolverOutOfMemory) {
                ++outOfMemory;
                continue;
            }
            ASSERT_EQ(code, 0);
            EXPECT_EQ(report.pivotedAgain, c.pivotedAgain);
            EXPECT_LT(MaxError(Multiply(c.m, x), b), 1e-12);
        }
        EXPECT_GT(outOfMemory, 0);
        solvermemory::CountFrom(0);
    }
}

namespace {

// How many allocations the analysis of m makes: the next one is the first
// of its 4-byte factorisation.
int AnalysisAllocations(const Csr& m)
{
    return solvermemory::AllocationsOf([&m] {
        SparseSolver s;
        ASSERT_EQ(SolverAnalyse(s, m.n, m.ia.data(), m.ja.data(), m.a.data()), 0);
        SolverRelease(s);
    });
}

// Puts the program's bound back, and with it forgets every size found too
// large, whatever the test leaves.
struct DefaultFourByteBound {
    ~DefaultFourByteBound()
    {
        solvermemory::CountFrom(0);
        SolverSetFourByteBound(kFourByteFactorisationBytes);
    }
};

double MaxAbs(const std::vector<double>& x)
{
    double m = 0.0;
    for (double v : x) m = std::fmax(m, std::fabs(v));
    return m;
}

}  // namespace

// A factorisation the 4-byte interface cannot hold is done with 8-byte
// positions. With the bound lowered to nothing, a failed first allocation of
// the 4-byte factorisation stands for the bound: the small system is
// factorised again in 8 bytes, a factorisation that fails its check and the
// one with pivoting after it included, and its solution agrees with the
// 4-byte one to rounding (1.1e-16 of the largest entry on the grid, none on
// the others; 1e-15 allowed). The run's later solves of a system of that size
// go straight to 8 bytes, without a failure; a system of another size stays
// in 4 bytes, and so does everything once the bound is back.
TEST(SparseSolver, FactorisationBeyondTheFourByteBoundIsDoneInEightBytes)
{
    const DefaultFourByteBound restore;
    const struct {
        const char* name;
        Csr m;
        bool pivotedAgain;
    } cases[] = {
        {"grid 8 x 8 x 8", Grid3d(8, 0.1), false},
        {"saddle", FromDense({{2.0, 1.0, 1.0}, {1.0, 3.0, -1.0}, {1.0, -1.0, kAbsent}}), false},
        {"tiny first pivot", FromDense({{1e-20, 1.0, 1.0}, {1.0, 4.0, 1.0}, {1.0, 1.0, 4.0}}), true},
    };
    const Csr otherSize = Grid3d(5, 0.1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> b(c.m.n);
        for (int i = 0; i < c.m.n; ++i) b[i] = std::cos(1.0 + i);
        std::vector<double> x4, x8, x;
        SolverReport report;
        ASSERT_EQ(Solve(c.m, b, x4, &report), 0);
        EXPECT_FALSE(report.eightByte);
        const int analysis = AnalysisAllocations(c.m);

        SolverSetFourByteBound(0.0);
        solvermemory::CountFrom(analysis + 1);
        ASSERT_EQ(Solve(c.m, b, x8, &report), 0);
        EXPECT_TRUE(solvermemory::HasFailed);
        EXPECT_TRUE(report.eightByte);
        EXPECT_EQ(report.pivotedAgain, c.pivotedAgain);
        EXPECT_LE(report.factorBackwardError, kFactorBackwardErrorLimit);
        EXPECT_LE(MaxError(x8, x4), 1e-15 * MaxAbs(x4));

        solvermemory::CountFrom(0);
        ASSERT_EQ(Solve(c.m, b, x, &report), 0);
        EXPECT_TRUE(report.eightByte) << "a later solve of the same size";
        EXPECT_EQ(x, x8);
        ASSERT_EQ(Solve(otherSize, std::vector<double>(otherSize.n, 1.0), x, &report), 0);
        EXPECT_FALSE(report.eightByte) << "a system of another size";

        SolverSetFourByteBound(kFourByteFactorisationBytes);
        ASSERT_EQ(Solve(c.m, b, x, &report), 0);
        EXPECT_FALSE(report.eightByte) << "the program's bound";
        EXPECT_EQ(x, x4);
    }
}

// At the program's bound: a factorisation estimated within 2^31 bytes that
// runs out of memory has run out of the machine's and ends as out of memory
// at once; one estimated at 1.4 times 2^31 is taken to 8 bytes first, and
// only when that fails too (the memory here is gone from the factorisation
// on) is it out of memory. The larger one is a random pattern of 22,000 rows
// with up to three entries beside the diagonal, whose fill the analysis
// estimates in a fraction of a second and which is never factorised.
TEST(SparseSolver, OutOfMemoryIsRetriedInEightBytesOnlyBeyondTheBound)
{
    const DefaultFourByteBound restore;
    Csr large;
    large.n = 22000;
    large.ia.push_back(1);
    unsigned seed = 3;
    for (int r = 1; r <= large.n; ++r) {
        std::vector<int> cols{r};
        for (int k = 0; k < 3; ++k) {
            seed = seed * 1103515245u + 12345u;
            cols.push_back(1 + static_cast<int>((seed >> 8) % large.n));
        }
        std::sort(cols.begin(), cols.end());
        cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
        for (int c : cols) {
            large.ja.push_back(c);
            large.a.push_back(c == r ? 4.0 : 1.0);
        }
        large.ia.push_back(static_cast<int>(large.ja.size()) + 1);
    }
    const double estimate = SolverMemoryEstimate(large.n, large.ia.data(), large.ja.data());
    const double twoGiB = std::ldexp(1.0, 31);
    ASSERT_GT(estimate, 1.2 * twoGiB);
    ASSERT_LT(estimate, 1.8 * twoGiB);

    const struct {
        const char* name;
        Csr m;
        bool eightByte;
    } cases[] = {
        {"within the bound", Grid3d(8, 0.1), false},
        {"beyond the bound", large, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int analysis = AnalysisAllocations(c.m);
        solvermemory::CountFrom(analysis + 1, true);
        std::vector<double> x;
        SolverReport report;
        EXPECT_EQ(Solve(c.m, std::vector<double>(c.m.n, 1.0), x, &report), kSolverOutOfMemory);
        EXPECT_TRUE(solvermemory::HasFailed);
        EXPECT_EQ(report.eightByte, c.eightByte);
        solvermemory::CountFrom(0);
    }
}
