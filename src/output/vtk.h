// Legacy ASCII VTK result file of one variant at one step.
#pragma once

#include <limits>

#include "base/records.h"

// Absolute zero in degrees Celsius: no temperature of a physical state lies
// below it.
constexpr double AbsoluteZeroC = -273.15;

// The node fields of a result file, in the order of the file: the name in
// its SCALARS or VECTORS line and the value of a node; and the least value
// that the quantity can physically have, where a bound is certain.
struct NodeScalarField {
    const char* name;
    bool exponent;  // E12.5 for every value instead of F12.3
    double (*value)(const Node&);
    double least = -std::numeric_limits<double>::infinity();
};
struct NodeVectorField {
    const char* name;
    double (*component)(const Node&, int);  // components 1..3
};
extern const NodeScalarField NodeScalarFields[14];
extern const NodeVectorField NodeVectorFields[4];

void ParaViewWrite(int iVar, int step, const Var& v);
