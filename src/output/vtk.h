// Legacy ASCII VTK result file of one variant at one step.
#pragma once

#include "driver/records.h"

void ParaViewWrite(int iVar, int step, const Var& v);
