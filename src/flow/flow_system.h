// Flow (velocity-pressure) system: pattern, assembly and solve.
#pragma once

#include "driver/records.h"
#include "heat/pattern.h"

extern SparsePattern PatD;  // IA_D, JA_D, NNZ_D and the positions

void Solver_D_Pardiso_MATRIX(const Var& v);
void Solver_D_Pardiso(Var& v);
