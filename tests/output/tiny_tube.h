// Small hand-built tube meshes and file helpers for the result-file tests.
// The mesh follows the program's numbering (node of layer k, radial row a,
// axial column j is k*nx*ny + (a-1)*ny + j; element slots 1-4 on the upper
// layer, 5-8 on the lower one) without linking the mesh library.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/records.h"
#include "output/textrec.h"
#include "scratch.h"
#include "text_lines.h"

namespace tinytube {

// A tube with nxg radial rows, nyg axial columns and nzg layers, at set-up:
// 20 C everywhere, statuses from position (end rings 5 and 6, inner 1,
// outer 2, interior 0). Sets the case parameters nx, ny, nz.
inline Var Tube(int nxg, int nyg, int nzg, double rin, double rout, double length)
{
    nx = nxg;
    ny = nyg;
    nz = nzg;
    Var v;
    v.Rin = rin;
    v.Rout = rout;
    v.Length = length;
    v.Nx2d = nxg;
    v.Ny2d = nyg;
    v.Nz = nzg;
    v.NNode2d = nxg * nyg;
    v.NElem2d = (nxg - 1) * (nyg - 1);
    v.NNode = nzg * v.NNode2d;
    v.NElem = nzg * v.NElem2d;
    v.Node.resize(v.NNode);
    v.Elem.resize(v.NElem);
    const double dr = (rout - rin) / (nxg - 1);
    const double dy = length / (nyg - 1);
    const double step = 2.0 * std::acos(-1.0) / nzg;
    for (int k = 0; k < nzg; ++k) {
        for (int a = 1; a <= nxg; ++a) {
            for (int j = 1; j <= nyg; ++j) {
                Node& n = v.Node(k * v.NNode2d + (a - 1) * nyg + j);
                const double r = rin + (a - 1) * dr;
                n.X = k == 0 ? r : r * std::cos(k * step);
                n.Z = k == 0 ? 0.0 : r * std::sin(k * step);
                n.Y = (j - 1) * dy;
                n.T = 20.0;
                n.Gs = 1.0;
                n.Grain = 20.0;
                if (j == nyg) n.Status = StatusTop;
                else if (j == 1) n.Status = StatusBottom;
                else if (a == nxg) n.Status = StatusOuter;
                else if (a == 1) n.Status = StatusInner;
            }
        }
    }
    for (int i = 1; i <= nzg; ++i) {
        const int upper = (i == nzg ? 0 : i) * v.NNode2d;
        const int lower = (i - 1) * v.NNode2d;
        for (int a = 1; a < nxg; ++a) {
            for (int j = 1; j < nyg; ++j) {
                Elem& e = v.Elem((i - 1) * v.NElem2d + (a - 1) * (nyg - 1) + j);
                const int c[4] = {(a - 1) * nyg + j, a * nyg + j, a * nyg + j + 1,
                                  (a - 1) * nyg + j + 1};
                for (int s = 0; s < 4; ++s) {
                    e.N(s + 1) = upper + c[s];
                    e.N(s + 5) = lower + c[s];
                }
            }
        }
    }
    return v;
}

// A node appended to a hand-made variant (coordinates, status, 20 C).
inline Node& AddNode(Var& v, double x, double y, double z, int status)
{
    Node n;
    n.X = x;
    n.Y = y;
    n.Z = z;
    n.Status = status;
    n.T = 20.0;
    v.Node.v.push_back(n);
    v.NNode = v.Node.size();
    return v.Node(v.NNode);
}

// Runs a test inside a new directory of its own, since the result files are
// written to the working directory; two test runs at once never share one.
struct ScratchDir : ScratchFolder {
    explicit ScratchDir(const std::string& tag) : ScratchFolder("tube_" + tag, true) {}
};

}  // namespace tinytube
