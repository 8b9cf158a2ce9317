// A small tube mesh built by the set-up routines, for the heat tests.
#pragma once

#include <string>
#include <vector>

#include "driver/records.h"
#include "fem/elemlib.h"
#include "mesh/boundary.h"
#include "mesh/grid.h"

// The grid, its adjacency and node statuses; no boundary values yet.
inline Var TubeMesh(int nxg, int nyg, int nzg, double rin = 10.0, double rout = 12.0,
                    double length = 40.0)
{
    if (ElemLib.nNodes == 0) GenShapeFunc_3d();
    Var v;
    v.Nx2d = nxg;
    v.Ny2d = nyg;
    v.Nz = nzg;
    v.Rin = rin;
    v.Rout = rout;
    v.Length = length;
    v.TAmb = 20.0;
    GenGrid_2d(v);
    GenGrid_3d(v);
    GenLOK(v);
    StatusCorrectGrid_3d(v);
    return v;
}

// Splits captured console output into its CR LF records.
inline std::vector<std::string> ConsoleLines(const std::string& out)
{
    std::vector<std::string> lines;
    std::string::size_type pos = 0;
    while (pos < out.size()) {
        const auto end = out.find("\r\n", pos);
        if (end == std::string::npos) {
            lines.push_back(out.substr(pos));
            break;
        }
        lines.push_back(out.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}
