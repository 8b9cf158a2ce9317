// Small meshes, material constants and captured output for the flow tests.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

#include "scratch.h"
#include "base/records.h"
#include "output/textfiles.h"
#include "output/textrec.h"
#include "tube_fixture.h"

// Tube mesh with statuses, starting values (T = 20, end velocities) and the
// outer faces, as the set-up loop leaves it.
inline Var FlowTube(int nxg, int nyg, int nzg, double rin = 10.0, double rout = 12.0,
                    double length = 40.0, double vtop = 0.0, double vdown = 0.0)
{
    Var v = TubeMesh(nxg, nyg, nzg, rin, rout, length);
    v.Vtop = vtop;
    v.Vdown = vdown;
    GenBoundaryCondition(v);
    GenKontPov(v);
    return v;
}

// One brick element whose node a sits at (h xi_a, h eta_a, h zeta_a) + shift,
// with the natural coordinates of the brick's node table.
inline Var BrickElement(double h, double sx = 0.0, double sy = 0.0, double sz = 0.0)
{
    EnsureElemLib();
    static const int sign[8][3] = {{-1, -1, 1}, {1, -1, 1},  {1, 1, 1},  {-1, 1, 1},
                                   {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}};
    Var v;
    v.NNode = 8;
    v.NElem = 1;
    v.Node.resize(8);
    v.Elem.resize(1);
    for (int a = 1; a <= 8; ++a) {
        v.Node(a).X = h * sign[a - 1][0] + sx;
        v.Node(a).Y = h * sign[a - 1][1] + sy;
        v.Node(a).Z = h * sign[a - 1][2] + sz;
        v.Elem(1).N(a) = a;
    }
    v.Elem(1).Gs = 1.0;
    v.Elem(1).YeldStress = 1.0;
    return v;
}

// Sets every node velocity from its position.
inline void SetVelocity(Var& v, const std::function<void(const Node&, double&, double&, double&)>& f)
{
    for (int k = 1; k <= v.NNode; ++k) {
        Node& n = v.Node(k);
        f(n, n.V(1), n.V(2), n.V(3));
    }
}

// Amplitude of the element pressure checkerboard of a tube mesh: the mean of
// P times (-1)^(layer + radial row + axial row). A smooth pressure field gives
// almost nothing; the spurious mode of an even layer count gives its
// amplitude.
inline double CheckerboardAmplitude(const Var& v)
{
    const int nyq = v.Ny2d - 1;
    double s = 0.0;
    for (int e = 1; e <= v.NElem; ++e) {
        const int i = (e - 1) / v.NElem2d + 1, q = (e - 1) % v.NElem2d + 1;
        const int a = (q - 1) / nyq + 1, j = (q - 1) % nyq + 1;
        s += ((i + a + j) % 2 == 0 ? 1.0 : -1.0) * v.Elem(e).P;
    }
    return std::fabs(s) / v.NElem;
}

// The solver log of variant iVar, "solver.log" in a new scratch folder of the
// running test's own; RemoveSolverLog removes both.
inline std::string OpenSolverLog(int iVar, const std::string& tag)
{
    if (TxtFiles.size() < iVar) {
        for (int i = 1; i <= TxtFiles.size(); ++i) CloseOutFile(TxtFiles(i).Solver);
        TxtFiles.resize(iVar);
    }
    const std::string path = (NewScratchDir("flow_" + tag) / "solver.log").string();
    CloseOutFile(TxtFiles(iVar).Solver);
    OpenOutFile(TxtFiles(iVar).Solver, path);
    return path;
}

inline void RemoveSolverLog(const std::string& path)
{
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}
