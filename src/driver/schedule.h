/*
 * Sets a variant's speeds and power for its current schedule time.
 */
#pragma once

#include "base/records.h"

void InterpolateProcessTable(Var& v);
