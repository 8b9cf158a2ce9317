#pragma once

#include "driver/records.h"

void ResultsMonitor(int iVar, Var& v);
