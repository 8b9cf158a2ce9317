// The results a step prints must be possible: a NaN or an infinity in the
// result files, the monitor, the sensors or the result table would be taken
// for a result by whoever reads them, and so would a temperature below
// absolute zero, which only a solution that has lost its way can give.
#pragma once

#include <string>

#include "base/records.h"

// The first printed result of the variant that no physical state can have,
// as "<quantity> ... (<value>) <why>": a value that is not a finite number,
// or one below the least its quantity can have (a temperature below absolute
// zero); empty when every one is possible. Reads the node coordinates and
// fields of the result files and the monitor's measures as the record holds
// them.
std::string FirstImpossibleResult(const Var& v);

// Measures the tube (MonitorMeasures) and ends the run with exit status 1 and
// a message naming the variant, the step and the quantity when a result of
// the step is impossible; called before any file is written with them.
void CheckStepResults(int iVar, int step, Var& v);
