// The solve sequence of a step's system and the program's answer to each
// of its failures.
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "failing_allocator.h"
#include "output/textfiles.h"
#include "output/textrec.h"
#include "scratch.h"
#include "solver/solve_system.h"
#include "text_lines.h"

namespace {

// A small system as the solve takes it: 1-based row starts and columns, the
// values, a right-hand side of ones and room for the solution.
struct SmallSystem {
    int n;
    Array1<int> rows, cols;
    Array1<double> a, b, x;

    SmallSystem(std::vector<int> ia, std::vector<int> ja, std::vector<double> values)
        : n(static_cast<int>(ia.size()) - 1), b(n, 1.0), x(n, 0.0)
    {
        rows.v = std::move(ia);
        cols.v = std::move(ja);
        a.v = std::move(values);
    }
    SolverReport Solve(int iVar = 0, const char* system = "Heat")
    {
        return SolveSparseSystem(iVar, system, n, rows, cols, a, b, x);
    }
};

// Row 2 without entries and b != 0: the diagonal shift makes the copy
// regular, so the singularity shows only in the solution's check.
SmallSystem EmptyRow()
{
    return {{1, 3, 3, 5}, {1, 2, 2, 3}, {2.0, 1.0, 1.0, 3.0}};
}

// A failed factorisation prints the solver's code and stops with status 1
// (the stop record "1" on standard error).
TEST(SolveSystemDeathTest, SingularSystemStopsWithStatus1)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SmallSystem singular({1, 3, 5}, {1, 2, 1, 2}, {1.0, 2.0, 2.0, 4.0});
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);  // the console line too, in the order written
            singular.Solve();
        },
        testing::ExitedWithCode(1),
        testing::Eq(std::string(" The following ERROR was detected:            1\r\n1\r\n")));
}

// A solution that fails the solver's check prints the layer's code for it
// and stops with status 1: after the factorisation with pivoting (an empty
// row with b != 0, which the diagonal shift hides from the factorisation), or
// at once (a right-hand side that is not a number).
TEST(SolveSystemDeathTest, SolutionFailingTheCheckStopsWithStatus1)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool numbers : {true, false}) {
        SmallSystem system = EmptyRow();
        if (!numbers) system.b(1) = std::nan("");
        EXPECT_EXIT(
            {
                std::fflush(stdout);
                dup2(2, 1);
                system.Solve();
            },
            testing::ExitedWithCode(1),
            testing::Eq(std::string(" The following ERROR was detected:          100\r\n1\r\n")))
            << (numbers ? "empty row" : "not a number");
    }
}

// The variant's solver log keeps the line of the second factorisation when
// its solution fails too: the last line before the stop. Row sums that
// overflow (0.4e308 times (1, 1, -1, -1) at x = 2.5) give a solution that is
// not a number under either pivoting.
TEST(SolveSystemDeathTest, FailedSecondFactorisationIsLogged)
{
    // The child forks from this test, so that it writes into this scratch folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    const ScratchFolder scratch("failed_pivot_log");
    const double q = 0.4e308;
    SmallSystem system({1, 5, 7, 9, 11}, {1, 2, 3, 4, 1, 2, 2, 3, 3, 4},
                       {q, q, -q, -q, 2.0, 1.0, 1.0, 1.0, 1.0, 1.0});
    system.b.v = {0.0, 7.5, 5.0, 5.0};
    EXPECT_EXIT(
        {
            TxtFiles.resize(1);
            OpenOutFile(TxtFiles(1).Solver, scratch.Path("solver.txt"));
            WriteRecord(TxtFiles(1).Solver, " it= 1");
            // As in the time loop: the failing variant's log keeps its lines.
            KeepOnErrorStop(&TxtFiles(1).Solver);
            system.Solve(1, "Flow");
        },
        testing::ExitedWithCode(1), testing::_);
    const std::vector<std::string> log = CrLfLines(ReadBytes(scratch.Path("solver.txt")));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].rfind(" Flow system refactorised with pivoting, backward error", 0), 0u) << log[1];
}

// The inserted diagonals can take a system past the 4-byte positions of the
// solver's copy: the run ends with the pattern's message for that limit
// (exit status 2). Row 2 of the two rows ends at position INT_MAX - 1 and
// lacks its diagonal; the solver refuses it from the row starts and the two
// column numbers it reads.
TEST(SolveSystemDeathTest, SystemTooLargeForTheSolverEndsWithThePatternsMessage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SmallSystem tooLarge({1, 1, INT_MAX}, {1, 3}, {1.0, 1.0});
    EXPECT_EXIT(tooLarge.Solve(), testing::ExitedWithCode(2),
                testing::HasSubstr("The grid is too large: its linear system has more entries than 4-byte "
                                   "positions can number"));
}

// A solver that runs out of memory ends the run with the program's
// out-of-memory message and exit status 2, not with the solver's code: in
// its analysis, and in its solve even when x already holds a solution that
// passes the check (as the last Picard pass leaves it).
TEST(SolveSystemDeathTest, SolverOutOfMemoryEndsWithTheMemoryMessage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SmallSystem regular({1, 3, 5}, {1, 2, 1, 2}, {4.0, 1.0, 1.0, 3.0});
    const int setUp = solvermemory::AllocationsOf([&] {
        SparseSolver s;
        ASSERT_EQ(SolverAnalyse(s, regular.n, regular.rows.data(), regular.cols.data(), regular.a.data()), 0);
        ASSERT_EQ(SolverFactorise(s), 0);
        SolverRelease(s);
    });
    const struct {
        const char* where;
        int failing;  // the solver's allocation that fails
    } cases[] = {{"analysis", 1}, {"solve", setUp + 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        EXPECT_EXIT(
            {
                regular.x(1) = 2.0 / 11.0;
                regular.x(2) = 3.0 / 11.0;
                solvermemory::CountFrom(c.failing);
                regular.Solve();
                std::_Exit(solvermemory::HasFailed ? 0 : 98);
            },
            testing::ExitedWithCode(2),
            testing::Eq(std::string("Out of memory: the case does not fit into this machine's memory\r\n")));
    }
}

// The line that tells of a second factorisation, with the backward error
// that failed the check and the one of the solution with pivoting, goes to
// the solver log of the variant named, and only there; no variant (0) has
// no log.
TEST(SolveSystem, PivotedAgainLineGoesToTheVariantsSolverLog)
{
    const std::filesystem::path dir = NewScratchDir("pivot_log");
    TxtFiles.resize(3);
    for (int iVar = 1; iVar <= 3; ++iVar)
        OpenOutFile(TxtFiles(iVar).Solver, (dir / ("solver" + std::to_string(iVar))).string());
    SolverReport redone;
    redone.pivotedAgain = true;
    redone.firstBackwardError = 0.5;
    redone.backwardError = 2.5e-16;
    LogPivotedAgain(2, "Flow", redone);
    LogPivotedAgain(3, "Heat", SolverReport{});  // solved without a second factorisation
    LogPivotedAgain(0, "Heat", redone);
    for (int iVar = 1; iVar <= 3; ++iVar) CloseOutFile(TxtFiles(iVar).Solver);

    auto content = [&dir](int iVar) { return ReadBytes(dir / ("solver" + std::to_string(iVar))); };
    EXPECT_EQ(content(1), "");
    EXPECT_EQ(content(2), " Flow system refactorised with pivoting, backward error 0.500E+00, then 0.250E-15\r\n");
    EXPECT_EQ(content(3), "");
    std::filesystem::remove_all(dir);
    TxtFiles.clear();
}

// After a real second factorisation the line shows the backward error that
// failed the factor check, above its limit, and the one of the solution
// returned, as the solver reported them: a saddle system whose first
// diagonal entry, 1e-12, is taken as the first pivot (its factors solve their
// own system to 2e-5).
TEST(SolveSystem, PivotedAgainLineShowsTheFailedAndTheFinalBackwardError)
{
    const std::filesystem::path dir = NewScratchDir("pivot_values");
    TxtFiles.resize(1);
    OpenOutFile(TxtFiles(1).Solver, (dir / "solver").string());
    SmallSystem saddle({1, 5, 9, 13, 16}, {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3},
                       {1e-12, 1.0, 1.0, 1.0, 1.0, 4.0, 1.0, 1.0, 1.0, 1.0, 4.0, -1.0, 1.0, 1.0, -1.0});
    saddle.b.v = {1.0, 2.0, 3.0, 4.0};
    const SolverReport report = saddle.Solve(1, "Flow");
    CloseOutFile(TxtFiles(1).Solver);
    TxtFiles.clear();

    const std::vector<std::string> log = CrLfLines(ReadBytes(dir / "solver"));
    std::filesystem::remove_all(dir);
    ASSERT_EQ(log.size(), 1u);
    const std::string head = " Flow system refactorised with pivoting, backward error";
    ASSERT_EQ(log[0].rfind(head, 0), 0u) << log[0];
    EXPECT_EQ(log[0], head + FieldE(report.firstBackwardError, 10, 3) + ", then" +
                          FieldE(report.backwardError, 10, 3));
    double first = 0, then = 0;
    ASSERT_EQ(std::sscanf(log[0].c_str() + head.size(), "%lf, then%lf", &first, &then), 2) << log[0];
    EXPECT_GT(first, kFactorBackwardErrorLimit);
    EXPECT_LT(first, 1e-3);
    EXPECT_LE(then, 1e-15);
}

// An accepted solution whose backward error the shift left above 1e-4 is
// shown once in the variant's solver log, with its value: the first such
// solve writes the line, later ones do not, whatever their value; a smaller
// backward error writes nothing, and no variant (0) has no log.
TEST(SolveSystem, AcceptedResidualIsShownOncePerVariant)
{
    const std::filesystem::path dir = NewScratchDir("residual_log");
    TxtFiles.resize(3);
    for (int iVar = 1; iVar <= 3; ++iVar)
        OpenOutFile(TxtFiles(iVar).Solver, (dir / ("solver" + std::to_string(iVar))).string());
    auto report = [](double backwardError) {
        SolverReport r;
        r.backwardError = backwardError;
        return r;
    };
    LogAcceptedResidual(1, "Flow", report(0.9e-4));
    LogAcceptedResidual(2, "Flow", report(6.58e-4));
    LogAcceptedResidual(2, "Flow", report(0.2));
    LogAcceptedResidual(3, "Flow", report(1e-12));
    LogAcceptedResidual(3, "Heat", report(2.5e-3));
    LogAcceptedResidual(0, "Flow", report(0.2));
    for (int iVar = 1; iVar <= 3; ++iVar) CloseOutFile(TxtFiles(iVar).Solver);

    auto content = [&dir](int iVar) { return ReadBytes(dir / ("solver" + std::to_string(iVar))); };
    EXPECT_EQ(content(1), "");
    EXPECT_EQ(content(2), " Flow system solution accepted with backward error 0.658E-03\r\n");
    EXPECT_EQ(content(3), " Heat system solution accepted with backward error 0.250E-02\r\n");
    std::filesystem::remove_all(dir);
    TxtFiles.clear();
}

}  // namespace
