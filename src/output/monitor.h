#pragma once

#include "base/records.h"

// The measures of the tube as it stands (extent, diameters, extremes, load),
// stored in the variant's record; the same every time for the same mesh.
void MonitorMeasures(Var& v);
// The measures and the variant's monitor line.
void ResultsMonitor(int iVar, Var& v);
