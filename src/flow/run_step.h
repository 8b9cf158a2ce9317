// One coupled time step: heat solve, material update, Picard passes.
#pragma once

#include <functional>

#include "base/records.h"

// Picard criterion on the relative change of Gs: 0.02 as a single-precision
// literal widened to double.
constexpr double kKritGsTol = 0.019999999552965164;

void Run_3d(int iVar, int iTau, Var& v);

// The Picard passes of one step: pass(v) (a flow solve and a material update
// that leaves KritGs) runs, its line goes to the console and to the solver log
// of iVar, it counts up; this repeats until it > itMax or KritGs <= kKritGsTol
// (a NaN criterion ends nothing). The first pass always runs.
void PicardPasses(int iVar, Var& v, const std::function<void(Var&)>& pass);
// Console line after the passes: converged, or the pass limit reached.
void PicardClosingLine(const Var& v);
