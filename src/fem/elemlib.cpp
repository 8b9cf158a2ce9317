#include "fem/elemlib.h"

ElemTable ElemLib;
Fix1<FaceTable, 6> FaceLib;

namespace {

// 1/sqrt(3) as a single-precision literal, widened: every Gauss point of both
// tables sits at this abscissa, not at the double nearest to 1/sqrt(3).
constexpr double GaussAbscissa = 0.5773502588272095;

// Natural coordinates of the brick's corners: nodes 1-4 on zeta = +1, nodes
// 5-8 on zeta = -1, each face turning the same way.
constexpr int XiSign[8] = {-1, +1, +1, -1, -1, +1, +1, -1};
constexpr int EtaSign[8] = {-1, -1, +1, +1, -1, -1, +1, +1};
constexpr int ZetaSign[8] = {+1, +1, +1, +1, -1, -1, -1, -1};

// (1 + t) or (1 - t) by the node's sign in that direction.
double Factor(int sign, double t)
{
    return sign > 0 ? 1.0 + t : 1.0 - t;
}

// Trilinear function of node j and its natural derivatives at one point. The
// 1/8 is taken into one factor first; the products keep this order because
// the tables are compared bit for bit.
void EvalBrick(int j, const Fix1<double, 3>& p, double& n, double& dxi, double& deta,
               double& dzeta)
{
    const int sx = XiSign[j - 1], sy = EtaSign[j - 1], sz = ZetaSign[j - 1];
    const double fx = Factor(sx, p(1));
    const double fy = Factor(sy, p(2));
    const double fz = Factor(sz, p(3));
    n = ((fx * 0.125) * fy) * fz;
    const double gx = fz * (fy * 0.125);
    const double gy = fz * (fx * 0.125);
    const double gz = fy * (fx * 0.125);
    dxi = sx > 0 ? gx : -gx;
    deta = sy > 0 ? gy : -gy;
    dzeta = sz > 0 ? gz : -gz;
}

Fix1<double, 3> Point(double xi, double eta, double zeta)
{
    Fix1<double, 3> p;
    p(1) = xi;
    p(2) = eta;
    p(3) = zeta;
    return p;
}

}  // namespace

void GenShapeFunc_3d()
{
    const double g = GaussAbscissa;

    ElemLib.nNodes = 8;
    ElemLib.nP = 1;
    ElemLib.nGP = 8;
    for (int f = 1; f <= 6; ++f) {
        FaceLib(f).nGPf = 4;
        FaceLib(f).nNodesF = 4;
    }

    // Node lists of the six faces, running around each face's edge.
    constexpr std::int8_t faceNodes[6][4] = {
        {1, 2, 3, 4}, {2, 6, 7, 3}, {6, 5, 8, 7}, {5, 1, 4, 8}, {3, 7, 8, 4}, {5, 6, 2, 1}};
    for (int f = 1; f <= 6; ++f)
        for (int l = 1; l <= 4; ++l) FaceLib(f).FaceNodes(l) = faceNodes[f - 1][l - 1];

    // Gauss point k lies next to node k.
    for (int k = 1; k <= ElemLib.nGP; ++k) {
        ElemLib.GP(k) = Point(g * XiSign[k - 1], g * EtaSign[k - 1], g * ZetaSign[k - 1]);
        ElemLib.W(k) = 1.0;
    }
    for (int k = 1; k <= ElemLib.nGP; ++k) {
        for (int j = 1; j <= ElemLib.nNodes; ++j)
            EvalBrick(j, ElemLib.GP(k), ElemLib.N(j, k), ElemLib.dNdXi(j, k),
                      ElemLib.dNdEta(j, k), ElemLib.dNdZeta(j, k));
        ElemLib.Np(1, k) = 1.0;
    }
    for (int k = 1; k <= ElemLib.nNodes; ++k) {
        const Fix1<double, 3> corner = Point(XiSign[k - 1], EtaSign[k - 1], ZetaSign[k - 1]);
        double n = 0.0;
        for (int j = 1; j <= ElemLib.nNodes; ++j)
            EvalBrick(j, corner, n, ElemLib.dNdXiCorner(j, k), ElemLib.dNdEtaCorner(j, k),
                      ElemLib.dNdZetaCorner(j, k));
    }

    // Four points on the plane of each face.
    const Fix1<double, 3> facePoints[6][4] = {
        {Point(g, g, 1), Point(g, -g, 1), Point(-g, g, 1), Point(-g, -g, 1)},
        {Point(1, g, g), Point(1, -g, g), Point(1, g, -g), Point(1, -g, -g)},
        {Point(g, g, -1), Point(-g, g, -1), Point(g, -g, -1), Point(-g, -g, -1)},
        {Point(-1, g, g), Point(-1, -g, g), Point(-1, g, -g), Point(-1, -g, -g)},
        {Point(g, 1, g), Point(-g, 1, g), Point(g, 1, -g), Point(-g, 1, -g)},
        {Point(g, -1, g), Point(-g, -1, g), Point(g, -1, -g), Point(-g, -1, -g)}};
    for (int f = 1; f <= 6; ++f) {
        FaceTable& face = FaceLib(f);
        for (int l = 1; l <= face.nGPf; ++l) {
            face.GP(l) = facePoints[f - 1][l - 1];
            face.W(l) = 1.0;
        }
    }
    for (int f = 1; f <= 6; ++f) {
        FaceTable& face = FaceLib(f);
        for (int l = 1; l <= face.nGPf; ++l)
            for (int j = 1; j <= ElemLib.nNodes; ++j)
                EvalBrick(j, face.GP(l), face.N(j, l), face.dNdXi(j, l), face.dNdEta(j, l),
                          face.dNdZeta(j, l));
    }
}
