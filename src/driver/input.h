// Case input: "ParametersConst.txt" and the variant input files.
#pragma once

#include "base/records.h"

void ReadParametersConst();
void ReadDataVar(int iVar, Var& v);
