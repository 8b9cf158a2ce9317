// Legacy ASCII VTK result file of one variant at one step.
#pragma once

#include "base/records.h"

// The node fields of a result file, in the order of the file: the name in
// its SCALARS or VECTORS line and the value of a node.
struct NodeScalarField {
    const char* name;
    bool exponent;  // E12.5 for every value instead of F12.3
    double (*value)(const Node&);
};
struct NodeVectorField {
    const char* name;
    double (*component)(const Node&, int);  // components 1..3
};
extern const NodeScalarField NodeScalarFields[14];
extern const NodeVectorField NodeVectorFields[4];

void ParaViewWrite(int iVar, int step, const Var& v);
