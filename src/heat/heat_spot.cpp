// The heat spot: a circle of given diameter whose centre runs around the
// undeformed outer radius at a fixed axial position, one layer per step, and
// whose power is spread evenly over the heated part of the outer surface.
#include "heat/heat_spot.h"

#include <cmath>

#include "fem/elemlib.h"

namespace {

// 2 pi as the single-precision literal 6.283185 widened to double; the spot
// angle wraps at this value, not at the double 2 pi.
constexpr double kTwoPi = 6.283185005187988;

}  // namespace

float HeatedFraction(const Var& v, int e)
{
    int heated = 0;
    for (int j = 1; j <= ElemLib.nNodes; ++j)
        if (v.Node(v.Elem(e).N(j)).Status == StatusHeated) ++heated;
    return 0.25f * static_cast<float>(heated);
}

void MarkHeatedNodes(Var& v)
{
    // Last step's marks first, so that a node leaves the spot before any test.
    for (int i = 1; i <= v.NNode; ++i)
        if (v.Node(i).Status == StatusHeated) v.Node(i).Status = StatusOuter;

    // Only free outer-surface nodes take heat; interior, inner and end nodes never do.
    const double radius = 0.5 * v.SpotDiameter;
    for (int i = 1; i <= v.NNode; ++i) {
        ::Node& node = v.Node(i);
        if (node.Status != StatusOuter) continue;
        const double dz = v.SpotZ - node.Z;
        const double dx = v.SpotX - node.X;
        const double dy = v.SpotY - node.Y;
        const double d = std::sqrt(dz * dz + dx * dx + dy * dy);
        if (d <= radius) node.Status = StatusHeated;
    }
}

void MoveHeatSource(Var& v)
{
    v.Phi = v.Phi + v.DPhi;
    if (v.Phi >= kTwoPi) v.Phi = v.Phi - kTwoPi;
    const double c = std::cos(v.Phi);
    const double s = std::sin(v.Phi);
    v.SpotX = v.Rout * c;
    v.SpotZ = v.Rout * s;
}

void HeatFluxDensity(Var& v)
{
    // Heated area in m^2; elements without an outer face have FaceArea 0.
    double area = 0.0;
    for (int e = 1; e <= v.NElem; ++e)
        area += static_cast<double>(HeatedFraction(v, e)) * v.Elem(e).FaceArea;
    v.HeatedArea = 1.0e6 * area;
    // With nothing heated the power has nowhere to go; a zero flux keeps the
    // heat element's load finite (it adds heat only on heated faces anyway).
    v.FluxDensity = area == 0.0 ? 0.0 : v.Power / area;
}
