// Case input: "ParametersConst.txt" and the variant input files.
#pragma once

#include "driver/records.h"

void ReadParametersConst();
void ReadDataVar(int iVar, Var& v);
