// End of a step: element results to the nodes, node motion, recrystallisation,
// strain and damage.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "flow/flow_case.h"
#include "flow/update.h"
#include "tube_fixture.h"

namespace {

// The 26 quantities that a node averages from its elements, in list order;
// nodes and elements carry them under the same names.
template <class Record>
std::vector<double*> Averaged(Record& r)
{
    std::vector<double*> q = {&r.Strain, &r.StrainRate, &r.Gs, &r.YeldStress, &r.Psi,
                              &r.DuctilityStrain, &r.P};
    for (int i = 1; i <= 6; ++i) q.push_back(&r.StressBlk(i));
    q.push_back(&r.StressBlk(14));
    for (int i = 1; i <= 6; ++i) q.push_back(&r.StrainBlk(i));
    for (int i = 1; i <= 6; ++i) q.push_back(&r.RateBlk(i));
    return q;
}

// Nodes and elements without geometry; lists set by hand.
Var Records(int nNode, int nElem)
{
    Var v;
    v.NNode = nNode;
    v.NElem = nElem;
    v.Node.resize(nNode);
    v.Elem.resize(nElem);
    for (int e = 1; e <= nElem; ++e)
        for (int a = 1; a <= 8; ++a) v.Elem(e).N(a) = 1 + (e + a) % nNode;
    return v;
}

void SetList(Node& n, std::vector<int> list)
{
    n.NElemOfNode = static_cast<int>(list.size());
    n.ElemList.resize(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) n.ElemList(i + 1) = list[i];
}

std::string Quiet(const std::function<void()>& f)
{
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(ElemToNode, PlainMeansOverTheNodeList)
{
    Var v = Records(4, 4);
    for (int e = 1; e <= 4; ++e) {
        auto q = Averaged(v.Elem(e));
        for (std::size_t i = 0; i < q.size(); ++i) *q[i] = 100.0 * e + i + 0.5;
        v.Elem(e).StressBlk(8) = 1e6;  // 3P and the other entries stay with the element
        v.Elem(e).RateBlk(7) = 1e6;
        v.Elem(e).TElem = 1e6;
    }
    // Strain values whose sum depends on the order: in list order it is 1.
    v.Elem(1).Strain = 1e16;
    v.Elem(2).Strain = 1.0;
    v.Elem(3).Strain = -1e16;
    v.Elem(4).Strain = 1.0;

    SetList(v.Node(1), {1, 2, 3, 4});
    SetList(v.Node(2), {3});
    SetList(v.Node(3), {2, 2, 4});  // an element listed twice counts twice
    SetList(v.Node(4), {});
    for (int k = 1; k <= 4; ++k) {
        for (int i = 1; i <= 14; ++i) {
            v.Node(k).StressBlk(i) = -5.0;
            v.Node(k).StrainBlk(i) = -5.0;
            v.Node(k).RateBlk(i) = -5.0;
        }
        for (double* q : Averaged(v.Node(k))) *q = -5.0;
        v.Node(k).T = -5.0;
    }
    ElemToNode_3d(v);

    const auto e1 = Averaged(v.Elem(1)), e2 = Averaged(v.Elem(2)), e3 = Averaged(v.Elem(3)),
               e4 = Averaged(v.Elem(4));
    const auto n1 = Averaged(v.Node(1)), n2 = Averaged(v.Node(2)), n3 = Averaged(v.Node(3)),
               n4 = Averaged(v.Node(4));
    ASSERT_EQ(n1.size(), 26u);
    EXPECT_EQ(*n1[0], 0.25);
    for (std::size_t i = 1; i < 26; ++i) {
        EXPECT_EQ(*n1[i], (((*e1[i] + *e2[i]) + *e3[i]) + *e4[i]) / 4.0) << "quantity " << i;
        EXPECT_EQ(*n2[i], *e3[i]) << "quantity " << i;
        EXPECT_EQ(*n3[i], ((*e2[i] + *e2[i]) + *e4[i]) / 3.0) << "quantity " << i;
        EXPECT_EQ(*n4[i], -5.0) << "quantity " << i;  // no element: left as it was
    }
    for (int k = 1; k <= 3; ++k) {
        for (int i = 7; i <= 13; ++i) EXPECT_EQ(v.Node(k).StressBlk(i), -5.0);
        for (int i = 7; i <= 14; ++i) {
            EXPECT_EQ(v.Node(k).StrainBlk(i), -5.0);
            EXPECT_EQ(v.Node(k).RateBlk(i), -5.0);
        }
        EXPECT_EQ(v.Node(k).T, -5.0);
    }
}

namespace {

// One node with the recrystallisation constants chosen so that TRx = 5 s
// and Tau95 = TRx: Grain 20 times RxA 0.25, strain exponent 0, no
// activation energy, RxK = ln 0.05 (qk = 1), RxN = 1.
Var RxNode()
{
    Var v = Records(1, 0);
    Node& n = v.Node(1);
    n.Grain = 20.0;
    n.T = 300.0;
    v.RxA = 0.25;
    v.RxP = 0.0;
    v.RxQ = 0.0;
    v.RxK = -2.995732307434082;
    v.RxN = 1.0;
    v.RateCrit = 0.01;
    v.StrainCrit = 0.1;
    return v;
}

}  // namespace

TEST(UpdateGrid, Recrystallisation)
{
    struct Case {
        const char* name;
        double dTau, rate, strain;
        double TRx, Tau95, Xst;
    };
    const Case cases[] = {
        {"Tau95 equal to the step", 5.0, 0.001, 0.5, 5.0, 5.0, 1.0},
        {"Tau95 below the step", 7.5, 0.001, 0.5, 5.0, 5.0, 1.0},
        {"Tau95 twice the step", 2.5, 0.001, 0.5, 5.0, 5.0, 0.5},
        {"on both thresholds", 2.5, 0.01, 0.1, 5.0, 5.0, 0.5},
        {"rate above RateCrit", 2.5, 0.02, 0.5, 0.0, 0.0, 0.0},
        {"strain below StrainCrit", 2.5, 0.001, 0.05, 0.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Var v = RxNode();
        v.dTau = c.dTau;
        Node& n = v.Node(1);
        n.StrainRate = c.rate;
        n.Strain = c.strain;
        n.TRx = n.Tau95 = n.DtTau = n.Xst = 9.0;  // last step's values do not carry over
        Quiet([&] { UpdateGrid_3d(v); });
        EXPECT_EQ(n.TRx, c.TRx);
        EXPECT_EQ(n.Tau95, c.Tau95);
        EXPECT_EQ(n.Xst, c.Xst);
        EXPECT_EQ(n.DtTau, c.Tau95 > 0 ? c.dTau / c.Tau95 : 0.0);
        EXPECT_EQ(n.StrainPrev, c.strain);
    }
}

// The Arrhenius term uses T + 273 and the single-precision gas constant; the
// strain enters with its exponent.
TEST(UpdateGrid, RecrystallisationTimeConstants)
{
    Var v = RxNode();
    v.dTau = 1.0;
    Node& n = v.Node(1);
    n.T = 100.0;
    n.Strain = 4.0;
    n.StrainRate = 0.0;
    v.RxP = 0.5;
    v.RxQ = (100.0 + 273.0) * 8.314459800720215;  // exp(RxQ / (R (T + 273))) = e
    Quiet([&] { UpdateGrid_3d(v); });
    EXPECT_EQ(n.TRx, 10.0 * std::exp(1.0));
    EXPECT_EQ(n.Tau95, n.TRx);

    // qk^qn with qk = ln 0.05 / RxK: RxK = ln(0.05) / 4 and RxN = 0.5 give 16.
    Var w = RxNode();
    w.dTau = 1.0;
    w.RxK = -2.995732307434082 / 4.0;
    w.RxN = 0.5;
    w.Node(1).Strain = 0.5;
    Quiet([&] { UpdateGrid_3d(w); });
    EXPECT_EQ(w.Node(1).Tau95, 5.0 * 16.0);
    EXPECT_EQ(w.Node(1).Xst, 1.0 / 80.0);
}

TEST(UpdateGrid, NodeMotionAndBoundingBox)
{
    Var v = Records(3, 0);
    v.dTau = 0.5;
    v.RxK = -1.0;
    v.RxN = 1.0;
    const double pos[3][3] = {{1, 0, 0}, {0, 10, 0}, {-2, 5, 3}};
    const double vel[3][3] = {{0, 2, 0}, {0, 4, 0}, {1, -2, -6}};
    for (int k = 1; k <= 3; ++k) {
        Node& n = v.Node(k);
        n.X = pos[k - 1][0];
        n.Y = pos[k - 1][1];
        n.Z = pos[k - 1][2];
        for (int i = 1; i <= 3; ++i) n.V(i) = vel[k - 1][i - 1];
    }
    const auto lines = CrLfLines(Quiet([&] { UpdateGrid_3d(v); }));
    EXPECT_EQ(v.Node(1).Y, 1.0);  // (0, 2, 0) mm/s for 0.5 s
    EXPECT_EQ(v.Node(1).X, 1.0);
    EXPECT_EQ(v.Node(2).Y, 12.0);
    EXPECT_EQ(v.Node(3).X, -1.5);
    EXPECT_EQ(v.Node(3).Y, 4.0);
    EXPECT_EQ(v.Node(3).Z, 0.0);
    // The bounding box is that of the moved nodes.
    EXPECT_EQ(v.Ymin, 1.0);
    EXPECT_EQ(v.Ymax, 12.0);
    EXPECT_EQ(v.Xmin, -1.5);
    EXPECT_EQ(v.Zmax, 0.0);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], " GenMidPnt >>> start ");
    EXPECT_EQ(lines[1], " GenMidPnt >>> finish ");
}

// Strain accumulates with the limited rate; damage only from 0.001 (single
// precision) on.
TEST(UpdateGrid, StrainAndDamage)
{
    struct Case {
        double rate;
        bool damage;
    };
    for (Case c : {Case{0.0009, false}, Case{0.0010000000474974513, true}, Case{0.5, true}}) {
        SCOPED_TRACE(c.rate);
        Var v = Records(8, 1);
        v.dTau = 0.25;
        v.RxK = -1.0;
        v.RxN = 1.0;
        Elem& e = v.Elem(1);
        e.StrainRate = c.rate;
        e.Strain = 0.125;
        e.Psi = 0.5;
        e.DuctilityStrain = 0.2;
        for (int i = 1; i <= 14; ++i) {
            e.RateBlk(i) = 0.5 * i;
            e.StrainBlk(i) = 1.0;
        }
        Quiet([&] { UpdateGrid_3d(v); });
        EXPECT_EQ(e.Strain, 0.125 + 0.25 * c.rate);
        EXPECT_EQ(e.Psi, c.damage ? (0.25 * c.rate) / 0.2 + 0.5 : 0.5);
        for (int i = 1; i <= 6; ++i) EXPECT_EQ(e.StrainBlk(i), 0.5 * i * 0.25 + 1.0);
        for (int i = 7; i <= 14; ++i) EXPECT_EQ(e.StrainBlk(i), 1.0);
    }
}

TEST(ResetStrain, ClearsStrainAndDamageOnly)
{
    Var v = Records(2, 1);
    for (int k = 1; k <= 2; ++k) {
        v.Node(k).Strain = 3.0;
        v.Node(k).Psi = 0.7;
        v.Node(k).Gs = 11.0;
    }
    Elem& e = v.Elem(1);
    e.Strain = 2.0;
    e.Psi = 0.4;
    e.Gs = 12.0;
    for (int i = 1; i <= 14; ++i) {
        e.StrainBlk(i) = 1.0;
        e.StressBlk(i) = 2.0;
        e.RateBlk(i) = 3.0;
    }
    ResetStrain(v);
    for (int k = 1; k <= 2; ++k) {
        EXPECT_EQ(v.Node(k).Strain, 0.0);
        EXPECT_EQ(v.Node(k).Psi, 0.0);
        EXPECT_EQ(v.Node(k).Gs, 11.0);
    }
    EXPECT_EQ(e.Strain, 0.0);
    EXPECT_EQ(e.Psi, 0.0);
    EXPECT_EQ(e.Gs, 12.0);
    for (int i = 1; i <= 14; ++i) {
        EXPECT_EQ(e.StrainBlk(i), i <= 6 ? 0.0 : 1.0);
        EXPECT_EQ(e.StressBlk(i), 2.0);
        EXPECT_EQ(e.RateBlk(i), 3.0);
    }
}

namespace {

// Tubes as users grid them, from the example's wall to fine and thin walls:
// every generated element is upright, so only a step can fold one.
TEST(FirstFoldedElement, NoneInAGeneratedTube)
{
    struct Grid {
        int nxg, nyg, nzg;
        double rin, rout, length;
    };
    for (const Grid g : {Grid{3, 21, 20, 8, 10, 60}, Grid{17, 21, 20, 8, 10, 60}, Grid{3, 61, 60, 9.9, 10, 20},
                         Grid{5, 41, 40, 1.5, 2, 20}, Grid{2, 2, 3, 0, 1, 1}}) {
        const Var v = TubeMesh(g.nxg, g.nyg, g.nzg, g.rin, g.rout, g.length);
        const FoldedElement f = FirstFoldedElement(v);
        EXPECT_EQ(f.elem, 0) << g.nxg << " x " << g.nyg << " x " << g.nzg << ", Rin " << g.rin << ": node "
                             << f.node << ", Gauss point " << f.gaussPoint << ", det " << f.detJ;
    }
}

// The first element that holds a node pushed through the axis, and the
// Gauss point where its determinant turned over.
TEST(FirstFoldedElement, NamesTheElementAndItsCorner)
{
    Var v = TubeMesh(3, 4, 6);
    const FoldedElement none = FirstFoldedElement(v);
    EXPECT_EQ(none.elem, 0);
    EXPECT_EQ(none.node, 0);
    EXPECT_EQ(none.gaussPoint, 0);

    // Element 5's third node pushed through the wall to the axis and beyond:
    // element 5 is the first to hold it.
    const int e = 5;
    const int node = v.Elem(e).N(3);
    v.Node(node).X = -v.Node(node).X;
    v.Node(node).Z = -v.Node(node).Z;
    int first = 0;
    for (int k = 1; k <= v.NElem && first == 0; ++k)
        for (int a = 1; a <= 8; ++a)
            if (v.Elem(k).N(a) == node) first = k;
    const FoldedElement f = FirstFoldedElement(v);
    EXPECT_EQ(f.elem, first);
    EXPECT_EQ(f.node, 0);
    EXPECT_GE(f.gaussPoint, 1);
    EXPECT_LE(f.detJ, 0.0);
}

}  // namespace
