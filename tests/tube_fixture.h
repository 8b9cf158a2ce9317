// Small tube meshes built by the program's own set-up routines, for the tests
// and benchmarks that need a real grid.
#pragma once

#include "base/records.h"
#include "fem/elemlib.h"
#include "mesh/boundary.h"
#include "mesh/grid.h"
#include "text_lines.h"

// The shape functions are built once per process; the element routines read
// them from the shared library record.
inline void EnsureElemLib()
{
    if (ElemLib.nNodes == 0) GenShapeFunc_3d();
}

// The case parameters of a tube with nxg radial rows, nyg axial columns and
// nzg layers; nothing generated yet.
inline Var TubeParameters(int nxg, int nyg, int nzg, double rin = 10.0, double rout = 12.0,
                          double length = 40.0, double tamb = 20.0)
{
    Var v;
    v.Nx2d = nxg;
    v.Ny2d = nyg;
    v.Nz = nzg;
    v.Rin = rin;
    v.Rout = rout;
    v.Length = length;
    v.TAmb = tamb;
    return v;
}

// The grid, its adjacency and node statuses, with every node and element at
// the ambient temperature; no boundary values or outer faces yet.
inline Var TubeMesh(int nxg, int nyg, int nzg, double rin = 10.0, double rout = 12.0,
                    double length = 40.0, double tamb = 20.0)
{
    EnsureElemLib();
    Var v = TubeParameters(nxg, nyg, nzg, rin, rout, length, tamb);
    GenGrid_2d(v);
    GenGrid_3d(v);
    GenLOK(v);
    StatusCorrectGrid_3d(v);
    return v;
}

// A steel-like wall: heat data and a Hensel-Spittel law that softens strongly
// with temperature, with recrystallisation and ductility constants that let
// both happen within a few steps.
inline void SteelLikeMaterial(Var& v)
{
    v.Alpha = 10.0;
    v.Eta = 0.8;
    v.Rho0 = 7800.0;
    v.Cp0 = 500.0;
    v.Lambda0 = 30.0;
    const double hs[10] = {900.0, 0.006, 0.1, 0.1, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    for (int k = 1; k <= 10; ++k) v.HS(k) = hs[k - 1];
    v.Duct(1) = 0.8;
    v.Duct(2) = 1.0;
    v.Duct(3) = 0.003;
    v.Duct(4) = 0.0;
    v.RxA = 1e-3;
    v.RxP = -1.0;
    v.RxQ = 2e5;
    v.RxK = -0.693;
    v.RxN = 1.0;
    v.StrainCrit = 0.5;
    v.RateCrit = 0.1;
}
