// Flow (velocity-pressure) system: pattern, assembly and solve.
#pragma once

#include "base/records.h"
#include "heat/pattern.h"

extern SparsePattern PatD;  // IA_D, JA_D, NNZ_D and the positions

void Solver_D_Pardiso_MATRIX(const Var& v);
// iVar: the variant whose solver log tells of a second factorisation.
void Solver_D_Pardiso(int iVar, Var& v);

// The two halves of Solver_D_Pardiso around the sparse solve: the system of
// the current Gs assembled from zero into the shared pattern (a sized NNZ_D,
// b sized n), and the solution stored as node velocities and element pressures.
void AssembleFlowSystem(const Var& v, Array1<double>& a, Array1<double>& b);
void StoreFlowSolution(Var& v, const Array1<double>& x);

// Before the set-up: what a case of nVar variants on the nx, ny, nz grid must
// certainly hold (the node and element records of every variant and the two
// sparsity patterns) against the machine's memory and swap. A case that
// cannot fit ends with the out-of-memory message and both figures, before
// the set-up fills the memory and the kernel kills the run without a word.
void CheckCaseMemory(double physicalBytes = PhysicalMemoryBytes(), double swapBytes = SwapBytes());

// Before the time loop: what the run will hold at its peak (what it holds
// now, with the records and both patterns, plus the peak of the larger of a
// variant's two solves, by the solver's own estimate, for every solve that
// runs at the same time) against the machine's physical memory. Above it, a
// warning on standard error with both figures; the run goes on.
void CheckRunMemory(int concurrentSolves, double physicalBytes = PhysicalMemoryBytes());
