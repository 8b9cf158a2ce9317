// Material law: strain-rate block, Hensel-Spittel flow stress, viscosity Gs,
// stresses, ductility strain, triaxiality and the Picard criterion KritGs.
#pragma once

#include "base/records.h"
#include "fem/elemlib.h"

void CalcGs_3d(Var& v, const ElemTable& lib);
void StrainRate_3d(const Fix1<double, 8>& x, const Fix1<double, 8>& y, const Fix1<double, 8>& z,
                   const ElemTable& lib, const Fix1<double, 8>& vx, const Fix1<double, 8>& vy,
                   const Fix1<double, 8>& vz, Fix1<double, 8>& Rate, double& VolElem,
                   double& RateVol);
