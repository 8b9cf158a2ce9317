// Temperature system: one unknown per node (its temperature at the end of the
// step), assembled from the heat elements into the shared pattern and solved
// directly. No temperature is prescribed: every row carries a capacity term,
// so the matrix is regular and its diagonal positive.
#include "heat/heat_solve.h"

#include <algorithm>
#include <string>

#include "base/cpuclock.h"
#include "fem/elemlib.h"
#include "heat/heat_element.h"
#include "mesh/boundary.h"
#include "output/textrec.h"
#include "solver/solve_system.h"

SparsePattern PatT;

void Solver_T_Pardiso_MATRIX(const Var& v)
{
    ConsoleWrite({"Solver_T_Pardiso_MATRIX start... "});
    const float start = static_cast<float>(ProcessCpuSeconds());

    // Every node of an element couples with every node of it, itself included.
    const std::int64_t n = v.NNode;
    const int nNodes = ElemLib.nNodes;
    BuildPattern(
        PatT, n, v.NElem, nNodes,
        [&v, nNodes](int e, std::int64_t* dofs) {
            for (int j = 1; j <= nNodes; ++j) dofs[j - 1] = v.Elem(e).N(j);
        },
        [](int, int) { return true; });

    const float finish = static_cast<float>(ProcessCpuSeconds());
    ConsoleWrite({"Slv_T_Pardiso_MAT ok, time=", finish - start, " DOF=", n});
    ConsoleWrite({"NonZero elements % ", static_cast<double>(PatT.NNZ) * 100.0 / static_cast<double>(n * n)});
}

void AssembleHeatSystem(const Var& v, Array1<double>& a, Array1<double>& b)
{
    a.resize(static_cast<std::size_t>(PatT.NNZ), 0.0);
    b.resize(static_cast<std::size_t>(v.NNode), 0.0);

    // Element order: each entry is the sum of its element contributions in
    // ascending element number.
    const int nNodes = ElemLib.nNodes;
    KeT Ke;
    FeT Fe;
    for (int e = 1; e <= v.NElem; ++e) {
        LocalMatrix_T_3d(e, v, Ke, Fe);
        const ::Elem& el = v.Elem(e);
        for (int j = 1; j <= nNodes; ++j) {
            for (int k = 1; k <= nNodes; ++k) a(PatT.ElemPosition(e, j, k)) += Ke(j, k);
            b(el.N(j)) += Fe(j);
        }
    }
}

void StoreTemperatures(Var& v, const Array1<double>& x)
{
    // Temperature rate, positive where the node cools, then the new field.
    for (int i = 1; i <= v.NNode; ++i) {
        ::Node& node = v.Node(i);
        node.TRate = (node.T - x(i)) / v.dTauT;
        node.T = x(i);
    }
}

void Solver_T_Pardiso(int iVar, Var& v)
{
    // 1. Assembly of the step's system from the heat elements.
    const int n = v.NNode;
    Array1<double> a, b;
    AssembleHeatSystem(v, a, b);

    // 2. Direct solve for the end-of-step temperatures, with the solver's own
    //    copies of the row starts and column numbers.
    Array1<double> x(n, 0.0);
    Array1<int> ia = PatT.IA;
    Array1<int> ja = PatT.JA;
    SolveSparseSystem(iVar, "Heat", n, ia, ja, a, b, x);

    // 3. The new temperatures and their rates.
    StoreTemperatures(v, x);
}

namespace {

double ColdBound(const Var& v)
{
    return std::min(StartTemperature, v.TAmb);
}

}  // namespace

void WarnBelowSurroundings(int iVar, int iTau, Var& v)
{
    // The step's coldest node, the first of equals.
    int coldest = 0;
    for (int i = 1; i <= v.NNode; ++i)
        if (coldest == 0 || v.Node(i).T < v.Node(coldest).T) coldest = i;
    if (coldest == 0) return;
    const double t = v.Node(coldest).T;
    if (v.ColdestStep == 0 || t < v.ColdestT) {
        v.ColdestT = t;
        v.ColdestNode = coldest;
        v.ColdestStep = iTau;
    }

    const double bound = ColdBound(v);
    if (v.ColdWarned || !(t < bound - ColdTolerance)) return;
    v.ColdWarned = true;
    StderrRecord("Warning: variant " + std::to_string(iVar) + ", step " + std::to_string(iTau) +
                 ": the coldest node, " + std::to_string(coldest) + ", is at " + ShownNumber(t) +
                 " C, more than " + ShownNumber(ColdTolerance) + " K below " + ShownNumber(bound) +
                 " C, the least of the start and ambient temperatures, though heat only flows in: the heat "
                 "scheme oscillates at the spot's front on a grid too coarse for this metal. More nodes along "
                 "the axis and around together help; either alone, or more across the wall, makes it worse. "
                 "Temperatures and their rates, in the result and sensor files, and the recrystallisation take "
                 "the cold values as they are; velocities, diameters, loads and damage only through the mean temperature of "
                 "each element, which the material laws take as 20 C when lower. The run goes on with these "
                 "temperatures; its end gives the lowest they reach");
}

void ReportColdestTemperature(int iVar, const Var& v)
{
    if (!v.ColdWarned) return;
    StderrRecord("Warning: variant " + std::to_string(iVar) + ": the lowest temperature of the run was " +
                 ShownNumber(v.ColdestT) + " C, at node " + std::to_string(v.ColdestNode) + " in step " +
                 std::to_string(v.ColdestStep) + ", against " + ShownNumber(ColdBound(v)) +
                 " C for the least of the start and ambient temperatures");
}
