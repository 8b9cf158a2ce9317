// Sparsity pattern: the compressed rows and every position must be those of
// the plain dense construction (mark every coupled pair in an n x n table,
// number the marks row by row), which the tests below rebuild.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "heat/heat_solve.h"
#include "heat/pattern.h"
#include "tube_fixture.h"

namespace {

// Global degrees of freedom of an element: its nodes (temperature), or the
// velocity-pressure numbering of the flow system.
std::vector<std::int64_t> ElemDofs(const Var& v, int e, bool flow)
{
    std::vector<std::int64_t> d;
    for (int i = 0; i < (flow ? 3 : 1); ++i)
        for (int s = 1; s <= 8; ++s) d.push_back(static_cast<std::int64_t>(i) * v.NNode + v.Elem(e).N(s));
    if (flow) d.push_back(3LL * v.NNode + e);
    return d;
}

// Flow couplings: velocities with velocities and with the pressure, both
// ways; no pressure-pressure entry.
bool FlowCoupled(int r, int c)
{
    return !(r == 25 && c == 25);
}

void Build(SparsePattern& pat, const Var& v, bool flow)
{
    const std::int64_t n = flow ? 3LL * v.NNode + v.NElem : v.NNode;
    BuildPattern(
        pat, n, v.NElem, flow ? 25 : 8,
        [&v, flow](int e, std::int64_t* dofs) {
            const auto d = ElemDofs(v, e, flow);
            for (std::size_t k = 0; k < d.size(); ++k) dofs[k] = d[k];
        },
        flow ? FlowCoupled : [](int, int) { return true; });
}

struct Dense {
    std::int64_t n = 0;
    std::vector<int> pos;  // (r, c) at (r - 1) n + c - 1
    std::vector<int> ia, ja;
    int& at(std::int64_t r, std::int64_t c) { return pos[(r - 1) * n + (c - 1)]; }
};

Dense DenseConstruction(const Var& v, bool flow)
{
    Dense d;
    d.n = flow ? 3LL * v.NNode + v.NElem : v.NNode;
    d.pos.assign(d.n * d.n, 0);
    const int nl = flow ? 25 : 8;
    for (int e = 1; e <= v.NElem; ++e) {
        const auto dofs = ElemDofs(v, e, flow);
        for (int j = 1; j <= nl; ++j)
            for (int k = 1; k <= nl; ++k)
                if (!flow || FlowCoupled(j, k)) d.at(dofs[j - 1], dofs[k - 1]) = 1;
    }
    d.ia.assign(d.n + 1, 0);
    int k = 0;
    for (std::int64_t r = 1; r <= d.n; ++r)
        for (std::int64_t c = 1; c <= d.n; ++c)
            if (d.at(r, c) == 1) {
                d.at(r, c) = ++k;
                d.ja.push_back(static_cast<int>(c));
                if (d.ia[r - 1] == 0) d.ia[r - 1] = k;
            }
    d.ia[d.n] = k + 1;
    return d;
}

}  // namespace

TEST(Pattern, TemperatureCountsAndConsoleLines)
{
    struct Case {
        int nx, ny, nz;
        int nnz;
        std::string fillLine;
    };
    const std::vector<Case> cases{
        {2, 3, 4, 336, " NonZero elements %    58.3333333333333     "},
        {2, 2, 3, 144, " NonZero elements %    100.000000000000     "},
        {3, 10, 12, 7056, " NonZero elements %    5.44444444444444     "},
    };
    for (const Case& c : cases) {
        const Var v = TubeMesh(c.nx, c.ny, c.nz);
        testing::internal::CaptureStdout();
        Solver_T_Pardiso_MATRIX(v);
        const auto lines = CrLfLines(testing::internal::GetCapturedStdout());
        const std::string tag = std::to_string(c.nx) + "x" + std::to_string(c.ny) + "x" + std::to_string(c.nz);
        EXPECT_EQ(PatT.NNZ, c.nnz) << tag;
        EXPECT_EQ(PatT.NNZ, 3 * c.nz * (3 * c.nx - 2) * (3 * c.ny - 2)) << tag;
        EXPECT_EQ(PatT.n, v.NNode) << tag;
        EXPECT_EQ(PatT.IA(v.NNode + 1), c.nnz + 1) << tag;
        ASSERT_EQ(lines.size(), 3u) << tag;
        EXPECT_EQ(lines[0], " Solver_T_Pardiso_MATRIX start... ") << tag;
        // The CPU time is a 15-column single-precision field; the rest is fixed.
        const std::string head = " Slv_T_Pardiso_MAT ok, time=";
        const std::string dof = "  DOF=" + std::string(22 - std::to_string(v.NNode).size(), ' ') +
                                std::to_string(v.NNode);
        ASSERT_EQ(lines[1].size(), head.size() + 15 + dof.size()) << tag;
        EXPECT_EQ(lines[1].substr(0, head.size()), head) << tag;
        EXPECT_EQ(lines[1].substr(head.size() + 15), dof) << tag;
        EXPECT_EQ(lines[2], c.fillLine) << tag;
    }
}

// Rows, columns and every position, global and per element, equal the dense
// construction: for the temperature system, for the flow system's couplings
// (no pressure-pressure entry), and for a one-layer ring whose elements hold
// every node twice.
TEST(Pattern, EqualsDenseConstruction)
{
    struct Case {
        int nx, ny, nz;
        bool flow;
        int nnz;  // 0: not checked
    };
    const std::vector<Case> cases{
        {2, 3, 4, false, 336}, {3, 4, 5, false, 0}, {2, 3, 1, false, 0},
        {2, 3, 4, true, 3408}, {2, 2, 3, true, 0},
    };
    for (const Case& c : cases) {
        const Var v = TubeMesh(c.nx, c.ny, c.nz);
        const std::string tag = std::to_string(c.nx) + "x" + std::to_string(c.ny) + "x" +
                                std::to_string(c.nz) + (c.flow ? " flow" : " temperature");
        SparsePattern pat;
        Build(pat, v, c.flow);
        Dense d = DenseConstruction(v, c.flow);
        if (c.nnz != 0) {
            EXPECT_EQ(pat.NNZ, c.nnz) << tag;
        }
        ASSERT_EQ(pat.n, d.n) << tag;
        EXPECT_EQ(pat.IA.v, d.ia) << tag;
        EXPECT_EQ(pat.JA.v, d.ja) << tag;
        int wrong = 0;
        for (std::int64_t r = 1; r <= d.n; ++r)
            for (std::int64_t col = 1; col <= d.n; ++col)
                if (pat.Position(r, col) != d.at(r, col)) ++wrong;
        EXPECT_EQ(wrong, 0) << tag << ": global positions differing from the dense table";
        const int nl = c.flow ? 25 : 8;
        wrong = 0;
        for (int e = 1; e <= v.NElem; ++e) {
            const auto dofs = ElemDofs(v, e, c.flow);
            for (int j = 1; j <= nl; ++j)
                for (int k = 1; k <= nl; ++k) {
                    const int expected = (!c.flow || FlowCoupled(j, k)) ? d.at(dofs[j - 1], dofs[k - 1]) : 0;
                    if (pat.ElemPosition(e, j, k) != expected) ++wrong;
                }
        }
        EXPECT_EQ(wrong, 0) << tag << ": element positions differing from the dense table";
    }
}

TEST(Pattern, RowsAscendWithDiagonalAndSkipFarPairs)
{
    const Var v = TubeMesh(3, 5, 6);
    SparsePattern pat;
    Build(pat, v, false);
    for (int r = 1; r <= v.NNode; ++r) {
        ASSERT_LT(pat.IA(r), pat.IA(r + 1)) << "row " << r;
        for (int k = pat.IA(r) + 1; k < pat.IA(r + 1); ++k) {
            ASSERT_LT(pat.JA(k - 1), pat.JA(k)) << "row " << r;
        }
        const int diag = pat.Position(r, r);
        EXPECT_GE(diag, pat.IA(r)) << "row " << r;
        EXPECT_LT(diag, pat.IA(r + 1)) << "row " << r;
        EXPECT_EQ(pat.JA(diag), r);
    }
    // Node 1 shares no element with any node two layers away.
    for (int n = 1; n <= v.NNode2d; ++n) {
        EXPECT_EQ(pat.Position(1, 2 * v.NNode2d + n), 0) << "node " << 2 * v.NNode2d + n;
        EXPECT_EQ(pat.Position(2 * v.NNode2d + n, 1), 0) << "node " << 2 * v.NNode2d + n;
    }
}

// A grid with one radial row has nodes but no elements: the rows are empty,
// and the row starts must still describe them (not point at position 0).
TEST(Pattern, MeshWithoutElementsGivesEmptyValidRows)
{
    const Var v = TubeMesh(1, 3, 4);
    ASSERT_EQ(v.NElem, 0);
    ASSERT_GT(v.NNode, 0);
    SparsePattern pat;
    Build(pat, v, false);
    EXPECT_EQ(pat.NNZ, 0);
    for (int r = 1; r <= v.NNode + 1; ++r) EXPECT_EQ(pat.IA(r), 1) << "row " << r;
    EXPECT_EQ(pat.Position(1, 1), 0);
}

