// End of a step: element results to the nodes, mesh motion, strain, damage
// and recrystallisation.
#pragma once

#include "base/records.h"

void ElemToNode_3d(Var& v);
void UpdateGrid_3d(Var& v);
void ResetStrain(Var& v);
