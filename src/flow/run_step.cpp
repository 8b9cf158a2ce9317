#include "flow/run_step.h"

#include "fem/elemlib.h"
#include "flow/flow_system.h"
#include "flow/material.h"
#include "flow/update.h"
#include "heat/heat_solve.h"
#include "output/textfiles.h"
#include "output/textrec.h"

void PicardPasses(int iVar, Var& v, const std::function<void(Var&)>& pass)
{
    for (;;) {
        pass(v);
        ConsoleWrite({" it=", v.it, " KritGs=", v.KritGs});
        WriteFree(TxtFiles(iVar).Solver, {" it=", v.it, " KritGs=", v.KritGs});
        v.it = v.it + 1;
        if (v.it > v.itMax) break;
        if (v.KritGs <= kKritGsTol) break;
    }
}

void PicardClosingLine(const Var& v)
{
    if (v.it <= v.itMax)
        ConsoleWrite({"  Run_3d>>ok, Krit_Gs =", v.KritGs});
    else
        ConsoleWrite({"  limit of iterations, Krit_Gs =", v.KritGs});
}

void Run_3d(int iVar, int iTau, Var& v)
{
    // 1. Step header: the time at the start of the step and the hottest node
    //    of the last monitor.
    ConsoleFormatted("(' Run_3d>>iVar=',I2,' iTau=',I7,' Tau=',F7.2,' Tmax=',F7.2)",
                     {iVar, iTau, v.Tau, v.Tmax});
    WriteFormatted(TxtFiles(iVar).Solver, "(' Run_3d>> iTau=',I7,' Tau=',F8.2,' Tmax=',F8.2)",
                   {iTau, v.Tau, v.Tmax});
    v.it = 1;

    // 2. Temperatures of the new time level (backward Euler, one solve).
    Solver_T_Pardiso(iVar, v);

    // 3. Material state at the new temperatures with the last velocities; the
    //    criterion it leaves is not tested.
    CalcGs_3d(v, ElemLib);

    // 4. Picard iteration on the viscosity: velocity-pressure solve with the
    //    current Gs, then Gs from the new strain rates, without relaxation.
    PicardPasses(iVar, v, [iVar](Var& w) {
        Solver_D_Pardiso(iVar, w);
        CalcGs_3d(w, ElemLib);
    });

    // 5. Element results to the nodes, whether or not the passes converged.
    ElemToNode_3d(v);
    PicardClosingLine(v);
}
