// Per-variant text files (solver log, monitor, two sensor histories), the
// run summary "CommmonInf.txt" and the result table "opti.txt".
#pragma once

#include "base/records.h"
#include "output/textrec.h"

struct VarFiles {
    OutFile Solver, Monitor, Sensor1, Sensor2;
    bool residualShown = false;  // the solver log shows an accepted residual
};

// One entry per variant; the program run sizes it to nVar before the set-up
// loop, so the entries never move while files are open.
extern Array1<VarFiles> TxtFiles;
// "CommmonInf.txt", opened at start-up by the program run.
extern OutFile CommonInf;

void OpenTxtFiles(int iVar);
void WriteSensors(int iVar, const Var& v);
// Hands what the variant's four files hold to the system, all four as one,
// so that a run stopped or killed later keeps every finished step in each.
void FlushTxtFiles(int iVar);
void WriteOpti();
void CloseTxtFiles();
