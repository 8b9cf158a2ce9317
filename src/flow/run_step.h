// One coupled time step: heat solve, material update, Picard passes.
#pragma once

#include "driver/records.h"

void Run_3d(int iVar, int iTau, Var& v);
