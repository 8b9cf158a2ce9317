// Sparse direct solver for a general real n x n matrix given in 1-based
// compressed-row form. The call sequence is analyse, factorise, solve,
// release; analyse and factorise return 0 on success and a nonzero code on
// failure (a singular matrix included). One handle per solve: handles of
// different threads may be used at the same time.
//
// A zero or absent diagonal entry (the pressure rows of the flow system) is
// replaced, in the layer's private copy, by -1e-13 times the largest absolute
// entry; the solve then refines twice against the unperturbed matrix.
#pragma once

#include <cstdint>

struct SparseSolverImpl;

struct SparseSolver {
    SparseSolverImpl* impl = nullptr;
};

// ia: n + 1 row starts, ja: column numbers (both 1-based, ascending columns
// within a row), a: the values. The arrays must stay unchanged and alive
// until SolverRelease.
int SolverAnalyse(SparseSolver& s, int n, const int* ia, const int* ja, const double* a);
int SolverFactorise(SparseSolver& s);
// x = A^-1 b (b is not changed). Returns 0 on success.
int SolverSolve(SparseSolver& s, const double* b, double* x);
void SolverRelease(SparseSolver& s);
