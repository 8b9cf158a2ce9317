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

// An element the mesh update has turned inside out or flat: its number (0 for
// none), the point where its Jacobian determinant is not positive (the corner
// of a global node, or a Gauss point 1..8) and the determinant there, mm^3.
struct FoldedElement {
    int elem = 0;
    int node = 0;
    int gaussPoint = 0;
    double detJ = 0;
};

// Measures the tube (MonitorMeasures) and ends the run with exit status 1 and
// a message naming the variant, the step and the quantity when a result of
// the step is impossible, or the element when one is folded; called before
// any file is written with them.
void CheckStepResults(int iVar, int step, Var& v, const FoldedElement& folded = {});
