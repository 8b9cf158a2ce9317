#pragma once

#include "driver/records.h"

void InterpolateProcessTable(Var& v);
