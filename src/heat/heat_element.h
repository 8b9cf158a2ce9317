// Heat element: conduction and capacity over the volume, exchange and spot
// heating over the outer face; backward Euler, SI units.
#pragma once

#include "base/records.h"

using KeT = Fix2<double, 8, 8>;
using FeT = Fix1<double, 8>;

void LocalMatrix_T_3d(int e, const Var& v, KeT& Ke, FeT& Fe);
void LocalMatrix_T_Volume_3d(int e, const Var& v, KeT& Ke, FeT& Fe);
void HeatExchange_T_3d(int e, const Var& v, KeT& Ke, FeT& Fe);
