// End of a step: element results to the nodes, mesh motion, strain, damage
// and recrystallisation.
#pragma once

#include "base/records.h"
#include "output/result_check.h"

void ElemToNode_3d(Var& v);
void UpdateGrid_3d(Var& v);
// The first element of the moved mesh turned inside out or flat at a Gauss
// point or a corner (FirstFoldedPoint); elem 0 when every one is upright.
FoldedElement FirstFoldedElement(const Var& v);
void ResetStrain(Var& v);
