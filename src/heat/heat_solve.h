// Temperature system: pattern, assembly and solve.
#pragma once

#include <cstdint>

#include "base/array1.h"
#include "base/records.h"
#include "heat/pattern.h"

extern SparsePattern PatT;  // IA_T, JA_T, NNZ_T and the positions

void Solver_T_Pardiso_MATRIX(const Var& v);
// iVar: the variant whose solver log tells of a second factorisation.
void Solver_T_Pardiso(int iVar, Var& v);

// The two halves of Solver_T_Pardiso around the sparse solve: the step's
// system assembled from zero into the shared pattern (a sized NNZ_T, b sized
// NNode), and the solution stored as new temperatures and temperature rates.
void AssembleHeatSystem(const Var& v, Array1<double>& a, Array1<double>& b);
void StoreTemperatures(Var& v, const Array1<double>& x);
