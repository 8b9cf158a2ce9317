// Temperature system: one unknown per node (its temperature at the end of the
// step), assembled from the heat elements into the shared pattern and solved
// directly. No temperature is prescribed: every row carries a capacity term,
// so the matrix is regular and its diagonal positive.
#include "heat/heat_solve.h"

#include "driver/cpuclock.h"
#include "fem/elemlib.h"
#include "heat/heat_element.h"
#include "output/textrec.h"
#include "solver/sparse_solver.h"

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

void SolveSparseSystem(int n, const Array1<int>& ia, const Array1<int>& ja,
                       const Array1<double>& a, const Array1<double>& b, Array1<double>& x)
{
    SparseSolver s;
    int code = SolverAnalyse(s, n, ia.data(), ja.data(), a.data());
    if (code == 0) code = SolverFactorise(s);
    if (code != 0) {
        SolverRelease(s);
        ConsoleWrite({"The following ERROR was detected: ", code});
        StopCode1();
    }
    // A failed solve leaves x as the solver wrote it; the step goes on with it.
    SolverSolve(s, b.data(), x.data());
    SolverRelease(s);
}

void Solver_T_Pardiso(Var& v)
{
    // 1. Work arrays of this call, and its own copies of the row starts and
    //    column numbers for the solver.
    const int n = v.NNode;
    Array1<double> b(n, 0.0);
    Array1<double> x(n, 0.0);
    Array1<double> a(PatT.NNZ, 0.0);
    Array1<int> ia = PatT.IA;
    Array1<int> ja = PatT.JA;

    // 2. Assembly in element order: each entry is the sum of its element
    //    contributions in ascending element number.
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

    // 3. Direct solve for the end-of-step temperatures.
    SolveSparseSystem(n, ia, ja, a, b, x);

    // 4. Temperature rate, positive where the node cools, then the new field.
    for (int i = 1; i <= v.NNode; ++i) {
        ::Node& node = v.Node(i);
        node.TRate = (node.T - x(i)) / v.dTauT;
        node.T = x(i);
    }
}
