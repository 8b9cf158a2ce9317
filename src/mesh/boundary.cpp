#include "mesh/boundary.h"

#include <cmath>

#include "fem/jacobian.h"
#include "mesh/grid.h"
#include "output/textrec.h"

namespace {

// Layer 0 is the half-plane Z = 0; the tolerance is 1e-7 as a
// single-precision literal.
constexpr double SensorPlaneEps = 1.0000000116860974e-07;

// Starting value of the search for the node nearest mid-length.
constexpr double NoDistance = 1e10;

// A node lies on the outer surface, heated or not.
bool OnOuterSurface(const Node& nd)
{
    return nd.Status == StatusOuter || nd.Status == StatusHeated;
}

double Side(double xa, double ya, double za, double xb, double yb, double zb)
{
    const double dx = xb - xa, dy = yb - ya, dz = zb - za;
    return std::sqrt((dx * dx + dy * dy) + dz * dz);
}

// One sensor line: node number, coordinates and status. A sensor that no node
// qualified for keeps number 0 and shows zeros rather than a node that does
// not exist.
void SensorLine(const Var& v, int n)
{
    const bool valid = n >= 1 && n <= v.NNode;
    const Node none;
    const Node& nd = valid ? v.Node(n) : none;
    ConsoleFormatted("(I6,3(' ',F10.3),' ',I2)", {n, nd.X, nd.Y, nd.Z, nd.Status});
}

}  // namespace

void GenBoundaryCondition(Var& v)
{
    // The end rings move with the grips; everything else starts at rest.
    for (int n = 1; n <= v.NNode; ++n) {
        Node& nd = v.Node(n);
        nd.P = 0.0;
        nd.T = StartTemperature;
        nd.V(1) = 0.0;
        nd.V(2) = nd.Status == StatusBottom ? v.Vdown : nd.Status == StatusTop ? v.Vtop : 0.0;
        nd.V(3) = 0.0;
    }
}

void QuadArea(double x1, double x2, double x3, double x4, double y1, double y2, double y3,
              double y4, double z1, double z2, double z3, double z4, double& area)
{
    // Brahmagupta's formula from the four sides in turn: exact for the
    // rectangular outer faces of the undeformed tube.
    const double a = Side(x1, y1, z1, x2, y2, z2);
    const double b = Side(x2, y2, z2, x3, y3, z3);
    const double c = Side(x3, y3, z3, x4, y4, z4);
    const double d = Side(x4, y4, z4, x1, y1, z1);
    const double s = (((a + b) + c) + d) * 0.5;
    area = std::sqrt((((s - a) * (s - b)) * (s - c)) * (s - d));
}

void GenKontPov(Var& v)
{
    v.ContactArea = 0.0;
    const int nNodes = ElemLib.nNodes;
    for (int e = 1; e <= v.NElem; ++e) {
        Elem& el = v.Elem(e);
        // Corners in m, for the heat exchange of the face.
        Fix1<double, 8> x, y, z;
        Fix1<bool, 8> outer;
        for (int k = 1; k <= nNodes; ++k) {
            const Node& nd = v.Node(el.N(k));
            x(k) = nd.X / 1000.0;
            y(k) = nd.Y / 1000.0;
            z(k) = nd.Z / 1000.0;
            outer(k) = OnOuterSurface(nd);
        }

        // The highest-numbered face with all four nodes on the outer surface.
        el.iFace = 0;
        for (int f = 1; f <= 6; ++f) {
            bool all = true;
            for (int l = 1; l <= 4; ++l) all = all && outer(FaceLib(f).FaceNodes(l));
            if (all) el.iFace = f;
        }

        el.FaceArea = 0.0;
        if (el.iFace > 0) {
            const Fix1<std::int8_t, 4>& fn = FaceLib(el.iFace).FaceNodes;
            QuadArea(x(fn(1)), x(fn(2)), x(fn(3)), x(fn(4)), y(fn(1)), y(fn(2)), y(fn(3)),
                     y(fn(4)), z(fn(1)), z(fn(2)), z(fn(3)), z(fn(4)), el.FaceArea);
            v.ContactArea += el.FaceArea * 1000000.0;  // m^2 to mm^2
        }
    }
}

double VolumeElem(const ElemTable& lib, const Fix1<double, 8>& x, const Fix1<double, 8>& y,
                  const Fix1<double, 8>& z)
{
    Mat3 J, Jinv;
    double detJ = 0.0;
    double vol = 0.0;
    for (int g = 1; g <= lib.nGP; ++g) {
        Jacobian_3d(J, Jinv, g, lib.nNodes, lib.dNdXi, lib.dNdEta, lib.dNdZeta, x, y, z, detJ);
        vol += detJ * lib.W(g);
    }
    return std::fabs(vol);
}

void Volume(Var& v)
{
    // Signed determinants: an inverted element would show as lost volume
    // rather than be hidden by an absolute value.
    Mat3 J, Jinv;
    double detJ = 0.0;
    double total = 0.0;
    Fix1<double, 8> x, y, z;
    for (int e = 1; e <= v.NElem; ++e) {
        ElemNodeCoords(v, e, x, y, z);
        double vol = 0.0;
        for (int g = 1; g <= ElemLib.nGP; ++g) {
            Jacobian_3d(J, Jinv, g, ElemLib.nNodes, ElemLib.dNdXi, ElemLib.dNdEta,
                        ElemLib.dNdZeta, x, y, z, detJ);
            vol += detJ * ElemLib.W(g);
        }
        total += vol;
    }
    v.MeshVolume = total;
}

void GenSensorsId(Var& v)
{
    // The inner- and outer-surface nodes of layer 0 nearest mid-length; of
    // two equally near nodes the later one wins.
    v.SensorY = 0.5 * v.Length;
    double best1 = NoDistance, best2 = NoDistance;
    for (int n = 1; n <= v.NNode; ++n) {
        const Node& nd = v.Node(n);
        if (!(std::fabs(nd.Z) <= SensorPlaneEps && nd.X >= 0.0)) continue;
        const double d = std::fabs(nd.Y - v.SensorY);
        if (nd.Status == StatusInner && d <= best1) {
            v.Sensor1 = n;
            best1 = d;
        } else if (nd.Status == StatusOuter && d <= best2) {
            v.Sensor2 = n;
            best2 = d;
        }
    }

    ConsoleWrite({" Sensors :"});
    SensorLine(v, v.Sensor1);
    SensorLine(v, v.Sensor2);
}

void GenMidPnt(Var& v)
{
    ConsoleWrite({"GenMidPnt >>> start "});
    v.Xmin = v.Ymin = v.Zmin = 1e10;
    v.Xmax = v.Ymax = v.Zmax = -1e10;
    // Comparisons that fail for NaN, so a coordinate that is not a number
    // moves no extreme.
    auto widen = [](double value, double& lo, double& hi) {
        if (lo >= value) lo = value;
        if (value >= hi) hi = value;
    };
    for (int n = 1; n <= v.NNode; ++n) {
        const Node& nd = v.Node(n);
        widen(nd.X, v.Xmin, v.Xmax);
        widen(nd.Y, v.Ymin, v.Ymax);
        widen(nd.Z, v.Zmin, v.Zmax);
    }
    ConsoleWrite({"GenMidPnt >>> finish "});
}
