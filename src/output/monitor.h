#pragma once

#include "base/records.h"
#include "output/textrec.h"

// The measures of the tube as it stands (extent, diameters, extremes, load),
// stored in the variant's record; the same every time for the same mesh.
void MonitorMeasures(Var& v);
// A measure as a column of a formatted record: no value when no node gave it.
FmtItem MeasureItem(double measure, int nodes);
// The measures and the variant's monitor line.
void ResultsMonitor(int iVar, Var& v);
