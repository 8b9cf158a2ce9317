// The heat spot circling the outer surface.
#pragma once

#include "base/records.h"

void MarkHeatedNodes(Var& v);
void MoveHeatSource(Var& v);
void HeatFluxDensity(Var& v);

// Heated fraction of element e's outer face: a quarter per node of the element
// inside the spot, in single precision (exact for 0..8 nodes).
float HeatedFraction(const Var& v, int e);

// A step whose table power is above 0 while no node lies inside the spot
// heats nothing: counted in v.UnheatedSteps, the first such step of the
// variant said at once on standard error.
void CheckSpotHeats(int iVar, int iTau, Var& v);
// The end of the run: how many steps of the variant heated nothing, if any.
void ReportUnheatedSteps(int iVar, const Var& v);
