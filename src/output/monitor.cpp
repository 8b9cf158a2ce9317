// Results monitor: diameters over the whole tube and in a band around
// mid-length, the largest strain, temperature and damage, and the axial load
// carried by the end rings; one monitor line per call.
#include "output/monitor.h"

#include <cmath>

#include "output/textfiles.h"
#include "output/textrec.h"

namespace {

// pi as a single-precision literal widened to double (a little below pi).
constexpr double PiSingle = 3.141592502593994;

// Start value of every running minimum and (negated) maximum.
constexpr double Huge = 1e10;

}  // namespace

void MonitorMeasures(Var& v)
{
    // 1. Axial extent of the tube as it stands.
    v.Ymin = Huge;
    v.Ymax = -Huge;
    for (int i = 1; i <= v.NNode; ++i) {
        const Node& n = v.Node(i);
        if (n.Y >= v.Ymax) v.Ymax = n.Y;
        if (n.Y <= v.Ymin) v.Ymin = n.Y;
    }

    // 2. The mid-length band reaches one axial node spacing to each side of
    //    mid-length and follows the tube as it stretches.
    const double mid = (v.Ymax + v.Ymin) * 0.5;
    const double band = (v.Ymax - v.Ymin) / static_cast<double>(ny - 1);

    // 3. One pass over the nodes. Every test is written so that a NaN fails
    //    it and replaces no extreme. Only nodes of the inner (1) and outer (2)
    //    surface enter the diameters: not the end rings, nor the outer nodes
    //    under the heat spot (3).
    v.EpsMax = 0;
    v.Eps05 = 0;
    v.Tmax = 0;
    v.Dmax = -Huge;
    v.Din05 = Huge;
    v.Dout05 = Huge;
    v.Xst05 = Huge;
    v.InnerNodes = 0;
    v.OuterNodes = 0;
    v.Band05Nodes = 0;
    v.Band05Inner = 0;
    v.Band05Outer = 0;
    v.HeatedNodes = 0;
    v.Band05Heated = 0;
    double rIn = Huge, rOut = Huge;
    double endStressSum = 0;
    int endNodes = 0;
    for (int i = 1; i <= v.NNode; ++i) {
        const Node& n = v.Node(i);
        const double r = std::sqrt(n.X * n.X + n.Z * n.Z);
        const double d = r + r;
        if (n.Strain >= v.EpsMax) v.EpsMax = n.Strain;
        if (mid - band <= n.Y && n.Y <= mid + band) {
            v.Band05Nodes = v.Band05Nodes + 1;
            if (n.Strain >= v.Eps05) v.Eps05 = n.Strain;
            // On equal diameters the later node wins.
            if (n.Status == StatusOuter) {
                v.Band05Outer = v.Band05Outer + 1;
                if (d <= v.Dout05) {
                    v.Dout05 = d;
                    v.Xst05 = n.Xst;
                }
            }
            if (n.Status == StatusInner) {
                v.Band05Inner = v.Band05Inner + 1;
                if (d <= v.Din05) v.Din05 = d;
            }
            if (n.Status == StatusHeated) v.Band05Heated = v.Band05Heated + 1;
        }
        if (n.Status == StatusHeated) v.HeatedNodes = v.HeatedNodes + 1;
        if (n.Status == StatusOuter) {
            v.OuterNodes = v.OuterNodes + 1;
            if (r < rOut) rOut = r;
        }
        if (n.Status == StatusInner) {
            v.InnerNodes = v.InnerNodes + 1;
            if (r < rIn) rIn = r;
        }
        if (n.T > v.Tmax) v.Tmax = n.T;
        if (n.Psi > v.Dmax) v.Dmax = n.Psi;
        if (n.Status == StatusBottom || n.Status == StatusTop) {
            endStressSum = endStressSum + n.StressBlk(2);
            endNodes = endNodes + 1;
        }
    }

    // 4. Diameters and the axial load: the mean axial stress of the end rings
    //    times the cross-section of the tube as given in the input. A mesh
    //    without end nodes carries no load.
    v.DinMin = rIn + rIn;
    v.DoutMin = rOut + rOut;
    v.EndStressMean = endNodes > 0 ? endStressSum / static_cast<double>(endNodes) : 0.0;
    v.Load = v.EndStressMean * ((v.Rout * v.Rout - v.Rin * v.Rin) * PiSingle);
}

FmtItem MeasureItem(double measure, int nodes)
{
    return nodes > 0 ? FmtItem(measure) : FmtItem::None();
}

void ResultsMonitor(int iVar, Var& v)
{
    MonitorMeasures(v);
    WriteFormatted(TxtFiles(iVar).Monitor,
                   "(' ',F10.3,' ',F10.3,' ',F10.3,' ',F10.3,' ',F8.2,' ',F6.2,' ',F6.2,' ',F8.1)",
                   {v.Tau, MeasureItem(v.DinMin, v.InnerNodes), MeasureItem(v.DoutMin, v.OuterNodes), v.Dmax,
                    v.Tmax, v.Vtop, v.Vdown, v.Load});
}
