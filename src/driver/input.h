// Case input: "ParametersConst.txt" and the variant input files.
#pragma once

#include "base/records.h"

void ReadParametersConst();
// After every other check of the case, CheckDataVars among them, before the
// run changes any file: the run can write CommmonInf.txt and every output
// file that ParametersConst.txt names, and its result files, all open at
// once, and no earlier result in the working folder stands in its way or is
// a file of the run (ReserveOutFiles).
void CheckOutputFiles();

// Each variant input file is read from disk once, at its first reading, and
// every later reading parses the same text: a file changed during the run
// does not change the run, and a pipe or FIFO reads like a regular file.

// Reads every variant's input file as ReadDataVar does, without a word on
// the console, so that a refused file ends the run before any file is
// written. A variant whose last step is lost to rounding gets a warning on
// standard error, once, in variant order.
void CheckDataVars();
// One reading of variant iVar's input file into v: its constants and process
// table, replacing those of an earlier reading; the mesh and step state stay.
void ReadDataVar(int iVar, Var& v);
// Forgets the texts read so far: the next reading of each file reads it from
// disk again, as for a new case.
void ForgetVariantTexts();
