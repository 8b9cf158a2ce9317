#include "flow/flow_system.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/cpuclock.h"
#include "fem/elemlib.h"
#include "flow/flow_element.h"
#include "heat/heat_solve.h"
#include "solver/solve_system.h"
#include "output/textrec.h"
#include "solver/sparse_solver.h"

SparsePattern PatD;

namespace {


// Global unknowns of element e in local order: x velocities of its nodes,
// then y, then z, then its pressure.
void ElemDofsD(const Var& v, int e, std::int64_t* dofs)
{
    const Elem& el = v.Elem(e);
    const std::int64_t nNode = v.NNode;
    const int nN = ElemLib.nNodes;
    for (int i = 1; i <= 3; ++i)
        for (int s = 1; s <= nN; ++s) dofs[nN * (i - 1) + s - 1] = (i - 1) * nNode + el.N(s);
    dofs[kLocalD - 1] = 3 * nNode + e;
}

}  // namespace

void Solver_D_Pardiso_MATRIX(const Var& v)
{
    ConsoleWrite({"Solver_D_Pardiso_MATRIX start... "});
    const double t0 = ProcessCpuSeconds();

    const std::int64_t n = 3 * static_cast<std::int64_t>(v.NNode) + v.NElem;
    // Every velocity pair of an element couples, and each velocity with the
    // element pressure both ways; pressures never couple with each other, so
    // the pressure block (and the pressure diagonal) stays empty. Positions
    // are kept per element instead of in a dense n x n table, whose 4 n^2
    // bytes would run to tens of GB on a production tube.
    BuildPattern(
        PatD, n, v.NElem, kLocalD,
        [&v](int e, std::int64_t* dofs) { ElemDofsD(v, e, dofs); },
        [](int r, int c) { return !(r == kLocalD && c == kLocalD); });

    const double t1 = ProcessCpuSeconds();
    ConsoleWrite({"Slv_D_Pardiso_MAT ok, time=", t1 - t0, " DOF=", n});
    ConsoleWrite({"NonZero elements % ",
                  static_cast<double>(PatD.NNZ) * 100.0 / static_cast<double>(n * n)});
}

void AssembleFlowSystem(const Var& v, Array1<double>& a, Array1<double>& b)
{
    const int nNode = v.NNode;
    const int nN = ElemLib.nNodes;
    a.resize(static_cast<std::size_t>(PatD.NNZ), 0.0);
    b.resize(static_cast<std::size_t>(3 * nNode + v.NElem), 0.0);

    // Assembly in element order; the pressure-pressure entry is never added
    // (the pattern has none and the element leaves it zero).
    KeD Ke;
    FeD Fe;
    for (int e = 1; e <= v.NElem; ++e) {
        const Elem& el = v.Elem(e);
        LocalMatrix_D_3d(e, v, Ke, Fe);
        BoundaryCondition_D_3d(e, v, Ke, Fe);
        const int p = kLocalD;
        for (int s = 1; s <= nN; ++s) {
            for (int t = 1; t <= nN; ++t)
                for (int i = 1; i <= 3; ++i)
                    for (int j = 1; j <= 3; ++j) {
                        const int r = nN * (i - 1) + s, c = nN * (j - 1) + t;
                        a(PatD.ElemPosition(e, r, c)) += Ke(r, c);
                    }
            for (int i = 1; i <= 3; ++i) {
                const int r = nN * (i - 1) + s;
                a(PatD.ElemPosition(e, r, p)) += Ke(r, p);
                a(PatD.ElemPosition(e, p, r)) += Ke(p, r);
                b((i - 1) * nNode + el.N(s)) += Fe(r);
            }
        }
        b(3 * nNode + e) += Fe(p);
    }
}

void StoreFlowSolution(Var& v, const Array1<double>& x)
{
    const int nNode = v.NNode;
    for (int k = 1; k <= nNode; ++k) {
        Node& nd = v.Node(k);
        nd.V(1) = x(k);
        nd.V(2) = x(nNode + k);
        nd.V(3) = x(2 * nNode + k);
    }
    for (int e = 1; e <= v.NElem; ++e) v.Elem(e).P = x(3 * nNode + e);
}

void Solver_D_Pardiso(int iVar, Var& v)
{
    const int n = 3 * v.NNode + v.NElem;
    Array1<double> a, b;
    AssembleFlowSystem(v, a, b);
    Array1<double> x(static_cast<std::size_t>(n), 0.0);
    Array1<int> ia = PatD.IA;  // the solver gets its own copies of the shared pattern
    Array1<int> ja = PatD.JA;

    SolveSparseSystem(iVar, "Flow", n, ia, ja, a, b, x);
    StoreFlowSolution(v, x);
}
