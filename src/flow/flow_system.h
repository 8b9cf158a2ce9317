// Flow (velocity-pressure) system: pattern, assembly and solve.
#pragma once

#include "base/records.h"
#include "heat/pattern.h"

// Unknowns of one flow element: 3 x 8 velocities and the element pressure.
constexpr int kLocalD = 25;

extern SparsePattern PatD;  // IA_D, JA_D, NNZ_D and the positions

void Solver_D_Pardiso_MATRIX(const Var& v);
// iVar: the variant whose solver log tells of a second factorisation.
void Solver_D_Pardiso(int iVar, Var& v);

// The two halves of Solver_D_Pardiso around the sparse solve: the system of
// the current Gs assembled from zero into the shared pattern (a sized NNZ_D,
// b sized n), and the solution stored as node velocities and element pressures.
void AssembleFlowSystem(const Var& v, Array1<double>& a, Array1<double>& b);
void StoreFlowSolution(Var& v, const Array1<double>& x);
