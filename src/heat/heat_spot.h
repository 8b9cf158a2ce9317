// The heat spot circling the outer surface.
#pragma once

#include "base/records.h"

void MarkHeatedNodes(Var& v);
void MoveHeatSource(Var& v);
void HeatFluxDensity(Var& v);

// Heated fraction of element e's outer face: a quarter per node of the element
// inside the spot, in single precision (exact for 0..8 nodes).
float HeatedFraction(const Var& v, int e);
