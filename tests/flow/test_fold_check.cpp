// The fold check of the moved mesh: every element and every corner of it is
// looked at, a corner turned over by a small part of the element's size
// counts, and the element and corner are the ones named.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "fem/jacobian.h"
#include "flow/update.h"
#include "tube_fixture.h"

namespace {

// The unit cube with its corners in the brick's natural order.
const double UnitCube[8][3] = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1},
                               {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

constexpr int kBricks = 3;

// kBricks unit cubes side by side that share no node; element e's corner a
// is node 8 e + 1 - a, so that a node number is never its corner number.
Var SeparateBricks()
{
    EnsureElemLib();
    Var v;
    v.NElem = kBricks;
    v.NNode = 8 * kBricks;
    v.Elem.resize(v.NElem);
    v.Node.resize(v.NNode);
    for (int e = 1; e <= kBricks; ++e)
        for (int a = 1; a <= 8; ++a) {
            const int n = 8 * e + 1 - a;
            v.Elem(e).N(a) = n;
            v.Node(n).X = UnitCube[a - 1][0] + 2.0 * e;
            v.Node(n).Y = UnitCube[a - 1][1];
            v.Node(n).Z = UnitCube[a - 1][2];
        }
    return v;
}

// Corner a of element e moved a fraction t of the way along its cube's
// diagonal toward the opposite corner: the determinant at that corner is
// (1 - 3 t) / 8, zero when the corner reaches the plane of its three
// neighbours, while the Gauss points stay upright.
void MoveCorner(Var& v, int e, int a, double t)
{
    Node& n = v.Node(v.Elem(e).N(a));
    n.X = UnitCube[a - 1][0] + 2.0 * e + t * (1.0 - 2.0 * UnitCube[a - 1][0]);
    n.Y = UnitCube[a - 1][1] + t * (1.0 - 2.0 * UnitCube[a - 1][1]);
    n.Z = UnitCube[a - 1][2] + t * (1.0 - 2.0 * UnitCube[a - 1][2]);
}

// The determinant at corner a of element e, and the mean of the
// determinants at the element's Gauss points.
struct CornerDet {
    double corner, mean;
};

CornerDet CornerAndMean(const Var& v, int e, int a)
{
    Fix1<double, 8> x, y, z;
    ElemNodeCoords(v, e, x, y, z);
    Mat3 J;
    double sum = 0.0;
    for (int k = 1; k <= ElemLib.nGP; ++k)
        sum += JacobianDet_3d(J, k, 8, ElemLib.dNdXi, ElemLib.dNdEta, ElemLib.dNdZeta, x, y, z);
    return {JacobianDet_3d(J, a, 8, ElemLib.dNdXiCorner, ElemLib.dNdEtaCorner, ElemLib.dNdZetaCorner, x, y, z),
            sum / ElemLib.nGP};
}

// Corner a of the last element turned over by `ratio` times the mean of its
// Gauss-point determinants (a negative ratio); every other corner and element
// upright.
Var LastBrickWithCornerAt(int a, double ratio)
{
    Var v = SeparateBricks();
    // (1 - 3 t) / 8 = ratio * mean, with the mean taken at the t before.
    double t = 1.0 / 3.0;
    for (int pass = 0; pass < 3; ++pass) {
        MoveCorner(v, kBricks, a, t);
        t = (1.0 - 8.0 * ratio * CornerAndMean(v, kBricks, a).mean) / 3.0;
    }
    MoveCorner(v, kBricks, a, t);
    return v;
}

}  // namespace

// Each of the eight corners in turn is the only one turned over, in the last
// element of the mesh: just beyond the check's tolerance (1e-6 of the mean
// determinant) it is named, with the node at that corner and its
// determinant; just inside it is rounding, as on a corner collapsed by
// construction, and the mesh passes.
TEST(FoldCheck, EveryCornerOfTheLastElementAgainstTheTolerance)
{
    for (int a = 1; a <= 8; ++a) {
        SCOPED_TRACE("corner " + std::to_string(a));
        const Var beyond = LastBrickWithCornerAt(a, -1.5 * CornerRoundOff);
        const CornerDet d = CornerAndMean(beyond, kBricks, a);
        ASSERT_NEAR(d.corner / d.mean, -1.5 * CornerRoundOff, 0.01 * CornerRoundOff);
        const FoldedElement f = FirstFoldedElement(beyond);
        EXPECT_EQ(f.elem, kBricks);
        EXPECT_EQ(f.node, beyond.Elem(kBricks).N(a));
        EXPECT_EQ(f.gaussPoint, 0);
        EXPECT_EQ(f.detJ, d.corner);

        const Var inside = LastBrickWithCornerAt(a, -0.5 * CornerRoundOff);
        const CornerDet i = CornerAndMean(inside, kBricks, a);
        ASSERT_NEAR(i.corner / i.mean, -0.5 * CornerRoundOff, 0.01 * CornerRoundOff);
        EXPECT_EQ(FirstFoldedElement(inside).elem, 0);
    }
}

// The stop names the folded element with the node at its corner, and a fold
// at a Gauss point with that point: corner 8 is a corner, not Gauss point 0.
TEST(FoldCheckDeathTest, StopNamesTheElementAndTheCornerOrGaussPoint)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Var corner8 = LastBrickWithCornerAt(8, -1.5 * CornerRoundOff);
    Var mirrored = SeparateBricks();
    for (int a = 1; a <= 8; ++a) mirrored.Node(mirrored.Elem(kBricks).N(a)).Z *= -1.0;
    const struct {
        const char* name;
        Var& v;
        const char* where;
    } cases[] = {
        {"corner 8", corner8, " at its corner node 17): "},
        {"mirrored brick", mirrored, " at its Gauss point 1): "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(CheckStepResults(1, 4, c.v, FirstFoldedElement(c.v)), testing::ExitedWithCode(1),
                    testing::AllOf(testing::StartsWith("Variant 1, step 4: element 3 is turned inside out or flat "
                                                       "(Jacobian determinant -"),
                                   testing::HasSubstr(c.where)));
    }
}
