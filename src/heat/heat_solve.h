// Temperature system: pattern, assembly and solve; and the sparse solver
// sequence that both systems use.
#pragma once

#include <cstdint>

#include "base/array1.h"
#include "base/records.h"
#include "heat/pattern.h"
#include "output/textrec.h"
#include "solver/sparse_solver.h"

extern SparsePattern PatT;  // IA_T, JA_T, NNZ_T and the positions

void Solver_T_Pardiso_MATRIX(const Var& v);
void Solver_T_Pardiso(Var& v);

// The two halves of Solver_T_Pardiso around the sparse solve: the step's
// system assembled from zero into the shared pattern (a sized NNZ_T, b sized
// NNode), and the solution stored as new temperatures and temperature rates.
void AssembleHeatSystem(const Var& v, Array1<double>& a, Array1<double>& b);
void StoreTemperatures(Var& v, const Array1<double>& x);

// Analyse, factorise, solve, release on one system. A failed analysis or
// factorisation, or a solution that fails the solver's accuracy check in the
// end (code kSolverNotAccurate), prints "The following ERROR was detected: "
// with the code and stops the program with stop code 1. A solver that ran out
// of memory ends the program with the out-of-memory message, and a system too
// large for the solver's 4-byte positions with the pattern's message for the
// same limit (exit status 2). Returns what the solver reports, among it
// whether the system had to be factorised again with pivoting.
SolverReport SolveSparseSystem(int n, const Array1<int>& ia, const Array1<int>& ja,
                               const Array1<double>& a, const Array1<double>& b, Array1<double>& x);

// The solver log of the variant whose record v is; nullptr for a record that
// is not one of the run's variants (a copy, a test's own record) or whose
// files are not open.
OutFile* VariantSolverLog(const Var& v);
// One line in the variant's solver log when its solve of the named system
// ("Flow", "Heat") had to be factorised again with pivoting: the backward
// error that failed the check, then that of the solution with pivoting.
void LogPivotedAgain(const Var& v, const char* system, const SolverReport& report);
