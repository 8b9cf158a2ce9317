// Boundary set-up and mesh measures.
#pragma once

#include "base/records.h"
#include "fem/elemlib.h"

// Starting temperature of every node at set-up, whatever the ambient is, C.
inline constexpr double StartTemperature = 20.0;

void GenBoundaryCondition(Var& v);
void GenKontPov(Var& v);
void Volume(Var& v);
void GenSensorsId(Var& v);
void GenMidPnt(Var& v);
void QuadArea(double x1, double x2, double x3, double x4, double y1, double y2, double y3,
              double y4, double z1, double z2, double z3, double z4, double& area);
double VolumeElem(const ElemTable& lib, const Fix1<double, 8>& x, const Fix1<double, 8>& y,
                  const Fix1<double, 8>& z);
