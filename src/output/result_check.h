// The results a step prints must be numbers: a NaN or an infinity in the
// result files, the monitor, the sensors or the result table would be taken
// for a result by whoever reads them.
#pragma once

#include <string>

#include "base/records.h"

// The first printed result of the variant that is not a finite number, as
// "<quantity> ... (<value>)"; empty when every one is finite. Reads the node
// coordinates and fields of the result files and the monitor's measures as
// the record holds them.
std::string FirstNonFiniteResult(const Var& v);

// Measures the tube (MonitorMeasures) and ends the run with exit status 1 and
// a message naming the variant, the step and the quantity when a result of
// the step is not finite; called before any file is written with them.
void CheckStepResults(int iVar, int step, Var& v);
