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

// Heat only flows into the tube, so no temperature can fall below the least
// of the start and ambient temperatures; the heat scheme (consistent capacity
// matrix, backward Euler) can swing below it where the grid is coarse for the
// spot's front. Every step notes the variant's coldest node of the run so
// far; the first step whose coldest node lies more than ColdTolerance below
// the bound writes one warning line on standard error with that node and its
// value; the temperatures stay as computed. Good conductors on coarse grids
// dip a few kelvin at the spot's first step (aluminium 0.4 to 2.8 K on
// test-size grids at 300 W, 6 K at 1500 W, the dip growing with the power),
// the example not at all; on the example grid a carbon steel goes 9 K below,
// stainless steel 21 K and titanium 41 K over the run, and worse conductors
// more. Only more nodes along the axis and around together lessen the swing;
// either alone, or more across the wall, deepens it. The material laws take
// an element's mean node temperature, limited to 20 C and above, so the cold
// nodes reach the flow only through that mean.
inline constexpr double ColdTolerance = 10.0;  // K
void WarnBelowSurroundings(int iVar, int iTau, Var& v);
// The end of the run, for a variant that warned: the lowest temperature it
// reached, at which node and in which step.
void ReportColdestTemperature(int iVar, const Var& v);
