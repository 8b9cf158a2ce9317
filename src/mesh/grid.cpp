#include "mesh/grid.h"

#include <cmath>

namespace {

// 360/nz is formed in single precision and the degree-to-radian factor is a
// single-precision pi/180 widened to double, so nz steps fall just short of a
// full turn; the closing element layer reuses layer 0 instead.
constexpr double DegToRad = 0.017453291681077746;

// Starting strain rate of every element: 1e-6 as a single-precision literal.
constexpr double StartStrainRate = 9.999999974752427e-07;

// Tolerance of the position tests: 1e-4 mm as a single-precision literal.
constexpr double StatusEps = 9.999999747378752e-05;

std::size_t CountOf(int n)
{
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

}  // namespace

void InitBlock14(Block14& b)
{
    for (int i = 1; i <= Block14::size(); ++i) b(i) = 0.0;
}

void ElemNodeCoords(const Var& v, int e, Fix1<double, 8>& x, Fix1<double, 8>& y,
                    Fix1<double, 8>& z)
{
    const Elem& el = v.Elem(e);
    for (int k = 1; k <= 8; ++k) {
        const Node& nd = v.Node(el.N(k));
        x(k) = nd.X;
        y(k) = nd.Y;
        z(k) = nd.Z;
    }
}

void GenGrid_2d(Var& v)
{
    const int nxg = v.Nx2d, nyg = v.Ny2d;
    // A wall grid needs at least one node in each direction; the product of
    // two negative counts would otherwise pass for a grid with corner
    // numbers that name no node.
    const bool any = nxg >= 1 && nyg >= 1;
    v.NNode2d = any ? nxg * nyg : 0;
    v.NElem2d = any ? nxg * nyg - nxg - nyg + 1 : 0;
    v.NodesPerQuad = 4;
    v.Node2d.resize(CountOf(v.NNode2d));
    v.Quad2d.resize(CountOf(v.NElem2d));

    // A single row or column has no spacing; its increment is never stored.
    const double dr = nxg > 1 ? (v.Rout - v.Rin) / (nxg - 1) : 0.0;
    const double dy = nyg > 1 ? v.Length / (nyg - 1) : 0.0;

    // Positions by repeated addition, row by row from the inner radius.
    int n = 0;
    double radius = v.Rin;
    for (int a = 1; a <= nxg; ++a) {
        double axial = 0.0;
        for (int j = 1; j <= nyg; ++j) {
            Node2d& nd = v.Node2d(++n);
            nd.X = radius;
            nd.Y = axial;
            nd.Status = 0;
            axial += dy;
        }
        radius += dr;
    }

    // Corners (inner, lower), (outer, lower), (outer, upper), (inner, upper).
    int q = 0;
    for (int a = 1; a <= nxg - 1; ++a) {
        for (int j = 1; j <= nyg - 1; ++j) {
            Quad2d& quad = v.Quad2d(++q);
            quad.N(1) = (a - 1) * nyg + j;
            quad.N(2) = a * nyg + j;
            quad.N(3) = a * nyg + j + 1;
            quad.N(4) = (a - 1) * nyg + j + 1;
        }
    }
}

void GenGrid_3d(Var& v)
{
    const int nzg = v.Nz;
    v.NyGrid = v.Ny2d;
    v.NxGrid = v.Nx2d;
    v.NodesPerElem = 8;
    v.NNode = nzg > 0 ? nzg * v.NNode2d : 0;
    v.NElem = nzg > 0 ? nzg * v.NElem2d : 0;
    v.Elem.resize(CountOf(v.NElem));
    v.Node.resize(CountOf(v.NNode));

    // Layer 0 is the wall grid itself, in the half-plane Z = 0.
    for (int n = 1; n <= v.NNode2d && nzg > 0; ++n) {
        v.Node(n).X = v.Node2d(n).X;
        v.Node(n).Y = v.Node2d(n).Y;
        v.Node(n).Z = 0.0;
    }

    // Every further layer is turned about the Y axis from X towards Z; each
    // angle is one product k * step, so no rounding accumulates.
    const float stepDeg = nzg > 0 ? 360.0f / static_cast<float>(nzg) : 0.0f;
    const double step = static_cast<double>(stepDeg) * DegToRad;
    for (int k = 1; k <= nzg - 1; ++k) {
        const double angle = k * step;
        const double s = std::sin(angle), c = std::cos(angle);
        for (int n = 1; n <= v.NNode2d; ++n) {
            const double x0 = v.Node(n).X, y0 = v.Node(n).Y;
            Node& nd = v.Node(k * v.NNode2d + n);
            nd.X = x0 * c;
            nd.Y = y0;
            nd.Z = x0 * s;
        }
    }

    // Element layer i spans node layers i - 1 (slots 5-8) and i (slots 1-4);
    // the last layer closes the ring on layer 0.
    for (int i = 1; i <= nzg; ++i) {
        const int upper = (i == nzg ? 0 : i) * v.NNode2d;
        const int lower = (i - 1) * v.NNode2d;
        for (int q = 1; q <= v.NElem2d; ++q) {
            Elem& el = v.Elem((i - 1) * v.NElem2d + q);
            for (int s = 1; s <= 4; ++s) {
                el.N(s) = upper + v.Quad2d(q).N(s);
                el.N(s + 4) = lower + v.Quad2d(q).N(s);
            }
        }
    }

    for (int n = 1; n <= v.NNode; ++n) {
        Node& nd = v.Node(n);
        nd.T = v.TAmb;
        nd.TRate = 0.0;
        for (int d = 1; d <= 3; ++d) nd.V(d) = 0.0;
        nd.P = 0.0;
        nd.Strain = 0.0;
        nd.StrainRate = 0.0;
        nd.Gs = 1.0;
        nd.Psi = 0.0;
        nd.YeldStress = 0.0;
        nd.DuctilityStrain = 0.0;
        nd.TRx = 0.0;
        nd.Tau95 = 0.0;
        nd.StrainPrev = 0.0;
        nd.Grain = 20.0;
        nd.DtTau = 0.0;
        nd.Xst = 0.0;
        nd.Status = StatusInterior;
        InitBlock14(nd.StressBlk);
        InitBlock14(nd.StrainBlk);
        InitBlock14(nd.RateBlk);
    }
    for (int e = 1; e <= v.NElem; ++e) {
        Elem& el = v.Elem(e);
        el.Gs = 1.0;
        el.StrainRate = StartStrainRate;
        el.Strain = 0.0;
        el.TElem = v.TAmb;
        el.YeldStress = 1.0;
        el.P = 0.0;
        el.Psi = 0.0;
        el.DuctilityStrain = 0.0;
        el.FaceArea = 0.0;
        InitBlock14(el.StressBlk);
        InitBlock14(el.StrainBlk);
        InitBlock14(el.RateBlk);
    }
}

void GenLOK(Var& v)
{
    // One pass counts the slots that hold each node, a second appends the
    // element numbers; walking the elements in ascending order keeps every
    // list ascending, and an element holding a node in two slots (nz = 1)
    // is listed twice, once per slot.
    for (int n = 1; n <= v.NNode; ++n) v.Node(n).NElemOfNode = 0;
    for (int e = 1; e <= v.NElem; ++e)
        for (int k = 1; k <= v.NodesPerElem; ++k) ++v.Node(v.Elem(e).N(k)).NElemOfNode;

    for (int n = 1; n <= v.NNode; ++n) {
        Node& nd = v.Node(n);
        nd.ElemList.resize(CountOf(nd.NElemOfNode));
        nd.NElemOfNode = 0;
    }
    for (int e = 1; e <= v.NElem; ++e) {
        for (int k = 1; k <= v.NodesPerElem; ++k) {
            Node& nd = v.Node(v.Elem(e).N(k));
            nd.ElemList(++nd.NElemOfNode) = e;
        }
    }
}

void StatusCorrectGrid_3d(Var& v)
{
    // The ends take precedence over the surfaces, and the outer surface over
    // the inner one when the wall is thinner than twice the tolerance.
    for (int n = 1; n <= v.NNode; ++n) {
        Node& nd = v.Node(n);
        const double r = std::sqrt(nd.X * nd.X + nd.Z * nd.Z);
        if (nd.Y >= v.Length - StatusEps)
            nd.Status = StatusTop;
        else if (nd.Y <= StatusEps)
            nd.Status = StatusBottom;
        else if (r >= v.Rout - StatusEps)
            nd.Status = StatusOuter;
        else if (r <= v.Rin + StatusEps)
            nd.Status = StatusInner;
        else
            nd.Status = StatusInterior;
    }
}

void GenGrid_1elem(Var& v)
{
    v.NElem = 1;
    v.NodesPerElem = 8;
    v.NNode = 8;
    v.Elem.resize(1);
    v.Node.resize(8);
    // Corners of the unit cube in the order of the brick's natural coordinates.
    constexpr double corner[8][3] = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1},
                                     {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    for (int n = 1; n <= 8; ++n) {
        v.Node(n).X = corner[n - 1][0];
        v.Node(n).Y = corner[n - 1][1];
        v.Node(n).Z = corner[n - 1][2];
        v.Elem(1).N(n) = n;
    }
}
