// The tube mesh: wall grid, rotational sweep, node-to-element lists, status.
#pragma once

#include "base/records.h"

void GenGrid_2d(Var& v);
void GenGrid_3d(Var& v);
void GenLOK(Var& v);
void StatusCorrectGrid_3d(Var& v);
void InitBlock14(Block14& b);
void GenGrid_1elem(Var& v);

// Coordinates of element e's nodes 1..8 in element order (mm, as stored).
void ElemNodeCoords(const Var& v, int e, Fix1<double, 8>& x, Fix1<double, 8>& y,
                    Fix1<double, 8>& z);
