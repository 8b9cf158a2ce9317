// One linear system of a step from analysis to release, as both the heat
// and the flow solve run it, with the program's answer to every failure and
// the variant's solver log line when the system had to be factorised again.
#pragma once

#include "base/array1.h"
#include "solver/sparse_solver.h"

// Analyse, factorise, solve, release. A failed analysis or factorisation, or
// a solution that fails the layer's check, prints "The following ERROR was
// detected: " with the code and stops the program with stop code 1; one that
// ran out of memory ends it with the out-of-memory message and a system too
// large for 4-byte positions with the grid's message (exit status 2). A
// second factorisation is logged (LogPivotedAgain) in the solver log of
// variant iVar, the failed one before the stop, and so is the first accepted
// solution of the variant whose residual lies above kSolverBackwardErrorShown
// (LogAcceptedResidual). Returns what the solver reports.
SolverReport SolveSparseSystem(int iVar, const char* system, int n, const Array1<int>& ia,
                               const Array1<int>& ja, const Array1<double>& a, const Array1<double>& b,
                               Array1<double>& x);

// One line in the solver log of variant iVar when its solve of the named
// system ("Flow", "Heat") had to be factorised again with pivoting: the
// backward error that failed the first check and the final one. Nothing for
// a number that is not one of the run's variants (0 in tests) or whose files
// are not open.
void LogPivotedAgain(int iVar, const char* system, const SolverReport& report);

// One line in the solver log of variant iVar the first time one of its
// solves (of the named system) is accepted with a backward error above
// kSolverBackwardErrorShown: the value. The largest residuals come from the
// first Picard pass of the first step, so the first line shows the largest
// in every case measured. Nothing for a smaller one, for a number that is not
// one of the run's variants or whose files are not open, nor after the line
// has been written once.
void LogAcceptedResidual(int iVar, const char* system, const SolverReport& report);
