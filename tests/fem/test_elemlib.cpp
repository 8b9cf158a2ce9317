#include <gtest/gtest.h>

#include "fem/elemlib.h"

namespace {

constexpr double g = 0.5773502588272095;  // single-precision 1/sqrt(3), widened

class ElemLibTest : public ::testing::Test {
protected:
    void SetUp() override { GenShapeFunc_3d(); }
};

TEST_F(ElemLibTest, CountsAndGaussPoints)
{
    EXPECT_EQ(ElemLib.nNodes, 8);
    EXPECT_EQ(ElemLib.nP, 1);
    EXPECT_EQ(ElemLib.nGP, 8);
    // Gauss point k lies next to node k.
    EXPECT_EQ(ElemLib.GP(1)(1), -g);
    EXPECT_EQ(ElemLib.GP(1)(2), -g);
    EXPECT_EQ(ElemLib.GP(1)(3), g);
    EXPECT_EQ(ElemLib.GP(7)(1), g);
    EXPECT_EQ(ElemLib.GP(7)(2), g);
    EXPECT_EQ(ElemLib.GP(7)(3), -g);
    for (int k = 1; k <= 8; ++k) {
        EXPECT_EQ(ElemLib.W(k), 1.0);
        EXPECT_EQ(ElemLib.Np(1, k), 1.0);
    }
    for (int f = 1; f <= 6; ++f) {
        EXPECT_EQ(FaceLib(f).nGPf, 4);
        EXPECT_EQ(FaceLib(f).nNodesF, 4);
        for (int l = 1; l <= 4; ++l) EXPECT_EQ(FaceLib(f).W(l), 1.0);
    }
}

TEST_F(ElemLibTest, ShapeFunctionsAtGaussPointOneBitExact)
{
    const double expected[8] = {0.4905626024940781,   0.13144585726148808, 0.03522081239655049,
                                0.13144585726148808,  0.13144585726148808, 0.03522081239655049,
                                0.009437388531806219, 0.03522081239655049};
    double sum = 0.0;
    for (int j = 1; j <= 8; ++j) {
        EXPECT_EQ(ElemLib.N(j, 1), expected[j - 1]) << "node " << j;
        sum += ElemLib.N(j, 1);
    }
    EXPECT_EQ(sum, 1.0);
    // Node 2 at Gauss point 1: both other factors are 1 + g, the 1/8 taken
    // into the eta factor first.
    const double onePlusG = 1.5773502588272095;
    EXPECT_EQ(1.0 + g, onePlusG);
    EXPECT_EQ(1.0 - g, 0.4226497411727905);
    EXPECT_EQ(ElemLib.dNdXi(2, 1), onePlusG * (onePlusG * 0.125));
    EXPECT_EQ(ElemLib.dNdXi(1, 1), -(onePlusG * (onePlusG * 0.125)));
}

// The two nodes of each pair differ only in the derivative's direction, so at
// every point each derivative table holds four values and their negatives
// (the first node of each pair listed is the one on the negative side).
TEST_F(ElemLibTest, DerivativesComeInExactlyOpposedPairs)
{
    struct Case {
        const char* name;
        const NodeTable8* elem;
        const Fix2<double, 8, 4> FaceTable::*face;
        int pairs[4][2];
    };
    const Case cases[] = {
        {"xi", &ElemLib.dNdXi, &FaceTable::dNdXi, {{1, 2}, {4, 3}, {5, 6}, {8, 7}}},
        {"eta", &ElemLib.dNdEta, &FaceTable::dNdEta, {{1, 4}, {2, 3}, {5, 8}, {6, 7}}},
        {"zeta", &ElemLib.dNdZeta, &FaceTable::dNdZeta, {{5, 1}, {6, 2}, {7, 3}, {8, 4}}},
    };
    for (const Case& c : cases) {
        for (int k = 1; k <= 8; ++k)
            for (const auto& p : c.pairs) {
                EXPECT_EQ((*c.elem)(p[0], k), -(*c.elem)(p[1], k)) << c.name << " point " << k;
                EXPECT_LT((*c.elem)(p[0], k), 0.0) << c.name;
            }
        for (int f = 1; f <= 6; ++f)
            for (int l = 1; l <= 4; ++l)
                for (const auto& p : c.pairs)
                    EXPECT_EQ((FaceLib(f).*c.face)(p[0], l), -(FaceLib(f).*c.face)(p[1], l))
                        << c.name << " face " << f << " point " << l;
    }
}

TEST_F(ElemLibTest, FaceNodeListsRunAroundEachFace)
{
    const int expected[6][4] = {{1, 2, 3, 4}, {2, 6, 7, 3}, {6, 5, 8, 7},
                                {5, 1, 4, 8}, {3, 7, 8, 4}, {5, 6, 2, 1}};
    for (int f = 1; f <= 6; ++f)
        for (int l = 1; l <= 4; ++l)
            EXPECT_EQ(FaceLib(f).FaceNodes(l), expected[f - 1][l - 1]) << "face " << f;
}

// On each face point the functions of the four nodes off the face vanish
// exactly; the face's own nodes take the 2-D bilinear values, largest at the
// node nearest the point.
TEST_F(ElemLibTest, FaceFunctionsVanishOffTheFace)
{
    const double nearest = 0.6220084597555662, edge = 0.16666666965803856,
                 opposite = 0.044658200928356706;
    // Corners' natural coordinates, to find the node nearest a face point.
    const int sign[8][3] = {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1},
                            {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}};
    for (int f = 1; f <= 6; ++f) {
        const FaceTable& face = FaceLib(f);
        for (int l = 1; l <= 4; ++l) {
            for (int j = 1; j <= 8; ++j) {
                bool onFace = false;
                for (int m = 1; m <= 4; ++m) onFace = onFace || face.FaceNodes(m) == j;
                // Number of coordinates in which node j and the point disagree
                // in sign: 0 at the nearest node, 1 along an edge, 2 opposite.
                int away = 0;
                for (int d = 0; d < 3; ++d)
                    if (sign[j - 1][d] * face.GP(l)(d + 1) < 0.0) ++away;
                const double expected =
                    !onFace ? 0.0 : away == 0 ? nearest : away == 1 ? edge : opposite;
                EXPECT_EQ(face.N(j, l), expected) << "face " << f << " point " << l << " node " << j;
            }
        }
    }
    // The worked case of the outer face: point 1 = (1, g, g).
    EXPECT_EQ(FaceLib(2).GP(1)(1), 1.0);
    EXPECT_EQ(FaceLib(2).GP(1)(2), g);
    EXPECT_EQ(FaceLib(2).GP(1)(3), g);
    EXPECT_EQ(FaceLib(2).N(3, 1), nearest);
    EXPECT_EQ(FaceLib(2).N(2, 1), edge);
    EXPECT_EQ(FaceLib(2).N(7, 1), edge);
    EXPECT_EQ(FaceLib(2).N(6, 1), opposite);
}

TEST_F(ElemLibTest, FacePointsMatchTheirPlanes)
{
    // Each face's points lie on its plane, in this order.
    const double points[6][4][3] = {
        {{g, g, 1}, {g, -g, 1}, {-g, g, 1}, {-g, -g, 1}},
        {{1, g, g}, {1, -g, g}, {1, g, -g}, {1, -g, -g}},
        {{g, g, -1}, {-g, g, -1}, {g, -g, -1}, {-g, -g, -1}},
        {{-1, g, g}, {-1, -g, g}, {-1, g, -g}, {-1, -g, -g}},
        {{g, 1, g}, {-g, 1, g}, {g, 1, -g}, {-g, 1, -g}},
        {{g, -1, g}, {-g, -1, g}, {g, -1, -g}, {-g, -1, -g}}};
    for (int f = 1; f <= 6; ++f)
        for (int l = 1; l <= 4; ++l)
            for (int d = 1; d <= 3; ++d)
                EXPECT_EQ(FaceLib(f).GP(l)(d), points[f - 1][l - 1][d - 1])
                    << "face " << f << " point " << l;
}

}  // namespace
