// The 8-node brick element tables: shape functions and their natural
// derivatives at the 2 x 2 x 2 Gauss points, the constant pressure function,
// and six face records. Filled once by GenShapeFunc_3d, read-only afterwards.
#pragma once

#include <cstdint>

#include "base/array1.h"

using NodeTable8 = Fix2<double, 8, 8>;  // (node j, Gauss point k), j fastest

struct ElemTable {
    int nNodes = 0;
    int nP = 0;
    int nGP = 0;
    NodeTable8 dNdXi, dNdEta, dNdZeta, N;
    // The natural derivatives at the corners (column k: the corner of node
    // k): with the Gauss points they show whether the map is one to one.
    NodeTable8 dNdXiCorner, dNdEtaCorner, dNdZetaCorner;
    Fix2<double, 1, 8> Np;
    Fix1<Fix1<double, 3>, 8> GP;
    Fix1<double, 8> W;
};

struct FaceTable {
    int nGPf = 0;
    int nNodesF = 0;
    Fix1<Fix1<double, 3>, 4> GP;
    Fix1<double, 4> W;
    Fix2<double, 8, 4> dNdXi, dNdEta, dNdZeta, N;  // (node j, face point l)
    Fix1<std::int8_t, 4> FaceNodes;
};

extern ElemTable ElemLib;
extern Fix1<FaceTable, 6> FaceLib;

void GenShapeFunc_3d();
