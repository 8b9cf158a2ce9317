// Temperature system: pattern, assembly and solve; and the sparse solver
// sequence that both systems use.
#pragma once

#include <cstdint>

#include "driver/array1.h"
#include "driver/records.h"
#include "heat/pattern.h"

extern SparsePattern PatT;  // IA_T, JA_T, NNZ_T and the positions

void Solver_T_Pardiso_MATRIX(const Var& v);
void Solver_T_Pardiso(Var& v);

// Analyse, factorise, solve, release on one system. A failed analysis or
// factorisation prints "The following ERROR was detected: " with the code and
// stops the program with stop code 1.
void SolveSparseSystem(int n, const Array1<int>& ia, const Array1<int>& ja,
                       const Array1<double>& a, const Array1<double>& b, Array1<double>& x);
