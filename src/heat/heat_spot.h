// The heat spot circling the outer surface.
#pragma once

#include "driver/records.h"

void MarkHeatedNodes(Var& v);
void MoveHeatSource(Var& v);
void HeatFluxDensity(Var& v);
