// The heat spot: a circle of given diameter whose centre runs around the
// undeformed outer radius at a fixed axial position, one layer per step, and
// whose power is spread evenly over the heated part of the outer surface.
#include "heat/heat_spot.h"

#include <cmath>
#include <string>

#include "fem/elemlib.h"
#include "output/textrec.h"

namespace {

// 2 pi as the single-precision literal 6.283185 widened to double; the spot
// angle wraps at this value, not at the double 2 pi.
constexpr double kTwoPi = 6.283185005187988;

// A value as an Fw.d field shows it, without the field's blanks.
std::string Shown(double x, int d)
{
    return Trim(AdjustL(FieldF(x, 24, d)));
}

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

void CheckSpotHeats(int iVar, int iTau, Var& v)
{
    if (!(v.Power > 0)) return;
    for (int i = 1; i <= v.NNode; ++i)
        if (v.Node(i).Status == StatusHeated) return;
    // The spot lies between node rows (nodes far apart along the axis, or a
    // wall thinned and stretched under it) or off the tube: its power is lost.
    if (++v.UnheatedSteps > 1) return;
    StderrRecord("Warning: variant " + std::to_string(iVar) + ", step " + std::to_string(iTau) + " (t = " +
                 Shown(v.TimeSched, 3) + " s): no node of the outer surface lies inside the heat spot, so its " +
                 Shown(v.Power, 1) + " W heat nothing; a finer grid along the axis (larger ny) or a larger "
                 "SpotDiameter lets it reach nodes. The end of the run says how many steps this happened in.");
}

void ReportUnheatedSteps(int iVar, const Var& v)
{
    if (v.UnheatedSteps == 0) return;
    StderrRecord("Warning: variant " + std::to_string(iVar) + ": the heat spot heated no node in " +
                 std::to_string(v.UnheatedSteps) + " of " + std::to_string(v.NSteps) +
                 " steps, its power in the table lost in each of them");
}
