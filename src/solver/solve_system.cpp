#include "solver/solve_system.h"

#include <string>

#include "output/textfiles.h"
#include "output/textrec.h"

SolverReport SolveSparseSystem(int iVar, const char* system, int n, const Array1<int>& ia,
                               const Array1<int>& ja, const Array1<double>& a, const Array1<double>& b,
                               Array1<double>& x)
{
    SparseSolver s;
    int code = SolverAnalyse(s, n, ia.data(), ja.data(), a.data());
    if (code == 0) code = SolverFactorise(s);
    // A solve that failed, ran out of memory or gave a solution that fails
    // the check ends the run, whatever x holds.
    if (code == 0) code = SolverSolve(s, b.data(), x.data());
    SolverRelease(s);
    LogPivotedAgain(iVar, system, s.report);
    if (code == kSolverOutOfMemory) FatalOutOfMemory();
    // The inserted diagonals can take a system the pattern let through past
    // the limit; it ends in the pattern's words.
    if (code == kSolverTooManyEntries) FatalError(kTooManyEntriesMessage);
    if (code != 0) {
        ConsoleWrite({"The following ERROR was detected: ", code});
        StopCode1();
    }
    LogAcceptedResidual(iVar, system, s.report);
    return s.report;
}

namespace {

bool HasSolverLog(int iVar)
{
    return iVar >= 1 && iVar <= TxtFiles.size() && TxtFiles(iVar).Solver.f != nullptr;
}

}  // namespace

void LogPivotedAgain(int iVar, const char* system, const SolverReport& report)
{
    if (!report.pivotedAgain || !HasSolverLog(iVar)) return;
    WriteFormatted(TxtFiles(iVar).Solver,
                   std::string("('  ") + system +
                       " system refactorised with pivoting, backward error',E10.3,', then',E10.3)",
                   {report.firstBackwardError, report.backwardError});
}

void LogAcceptedResidual(int iVar, const char* system, const SolverReport& report)
{
    if (!(report.backwardError > kSolverBackwardErrorShown) || !HasSolverLog(iVar) || TxtFiles(iVar).residualShown)
        return;
    TxtFiles(iVar).residualShown = true;
    WriteFormatted(TxtFiles(iVar).Solver,
                   std::string("('  ") + system + " system solution accepted with backward error',E10.3)",
                   {report.backwardError});
}
