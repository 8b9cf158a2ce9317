// Velocity-pressure element (25 x 25) and the prescribed end velocities.
#pragma once

#include "base/records.h"

using KeD = Fix2<double, 25, 25>;
using FeD = Fix1<double, 25>;

void LocalMatrix_D_3d(int e, const Var& v, KeD& Ke, FeD& Fe);
void BoundaryCondition_D_3d(int e, const Var& v, KeD& Ke, FeD& Fe);
// Eliminates degree of freedom o with value h from the n x n system (K stored
// column by column, entry (r, c) at K[(c - 1) n + r - 1]).
void SetDirichlet(int o, double h, int n, double* K, double* F);
