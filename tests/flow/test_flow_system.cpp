// Flow system: pattern of the velocity-pressure unknowns, assembly and solve.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "flow/flow_case.h"
#include "flow/flow_system.h"
#include "heat/heat_solve.h"

namespace {

std::vector<std::string> BuildPatternD(const Var& v)
{
    testing::internal::CaptureStdout();
    Solver_D_Pardiso_MATRIX(v);
    return CrLfLines(testing::internal::GetCapturedStdout());
}

std::string Fill24(const std::string& digits)  // fixed-form double field
{
    return std::string(19 - digits.size(), ' ') + digits + "     ";
}

}  // namespace

// Counts of the tube meshes and of one hexahedron, and the three console
// lines: the timing line is exactly 80 characters.
TEST(FlowPattern, CountsAndConsoleLines)
{
    struct Case {
        const char* name;
        int nx, ny, nz;  // 0: one hexahedron
        std::int64_t n;
        int nnz;
        const char* fill;  // fill line digits, empty when not checked
    };
    const Case cases[] = {
        {"tube 2 x 3 x 4", 2, 3, 4, 80, 3408, "53.2500000000000"},
        {"tube 3 x 10 x 12", 3, 10, 12, 1296, 73872, ""},
        {"one hexahedron", 0, 0, 0, 25, 624, "99.8400000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Var v;
        if (c.nx == 0) {
            EnsureElemLib();
            GenGrid_1elem(v);
        } else {
            v = FlowTube(c.nx, c.ny, c.nz);
        }
        const auto lines = BuildPatternD(v);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], " Solver_D_Pardiso_MATRIX start... ");
        EXPECT_EQ(lines[1].size(), 80u);
        EXPECT_EQ(lines[1].substr(0, 28), " Slv_D_Pardiso_MAT ok, time=");
        EXPECT_EQ(lines[1].substr(52), "  DOF=" + std::string(22 - std::to_string(c.n).size(), ' ') +
                                           std::to_string(c.n));
        if (*c.fill) {
            EXPECT_EQ(lines[2], " NonZero elements % " + Fill24(c.fill));
        }

        EXPECT_EQ(PatD.n, c.n);
        EXPECT_EQ(PatD.NNZ, c.nnz);
        EXPECT_EQ(PatD.IA(c.n + 1), c.nnz + 1);
        if (c.nx >= 2) {  // tube formula for nz >= 3
            EXPECT_EQ(c.nnz, 27 * c.nz * (3 * c.nx - 2) * (3 * c.ny - 2) +
                                 48 * c.nz * (c.nx - 1) * (c.ny - 1));
        }
    }
}

// Every pressure row holds its element's 24 velocities and no diagonal;
// every velocity row holds its diagonal; columns ascend; the pattern is
// symmetric and nine times the temperature pattern plus the couplings.
TEST(FlowPattern, RowStructure)
{
    const Var v = FlowTube(3, 5, 6);
    testing::internal::CaptureStdout();
    Solver_D_Pardiso_MATRIX(v);
    Solver_T_Pardiso_MATRIX(v);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(PatD.NNZ, 9 * PatT.NNZ + 48 * v.NElem);

    const std::int64_t nVel = 3 * static_cast<std::int64_t>(v.NNode);
    for (std::int64_t r = 1; r <= PatD.n; ++r) {
        const int first = PatD.IA(r), last = PatD.IA(r + 1) - 1;
        for (int k = first; k < last; ++k) ASSERT_LT(PatD.JA(k), PatD.JA(k + 1)) << "row " << r;
        if (r > nVel) {
            const int e = static_cast<int>(r - nVel);
            ASSERT_EQ(last - first + 1, 24) << "pressure row " << e;
            ASSERT_EQ(PatD.Position(r, r), 0) << "pressure row " << e;
            for (int k = first; k <= last; ++k) ASSERT_LE(PatD.JA(k), nVel);
            for (int i = 0; i < 3; ++i)
                for (int s = 1; s <= 8; ++s)
                    ASSERT_NE(PatD.Position(r, i * v.NNode + v.Elem(e).N(s)), 0);
        } else {
            ASSERT_NE(PatD.Position(r, r), 0) << "velocity row " << r;
        }
        for (int k = first; k <= last; ++k) ASSERT_NE(PatD.Position(PatD.JA(k), r), 0);
    }
}

namespace {

// Uniform Gs, end velocities prescribed, everything else free.
void SolveTube(Var& v)
{
    testing::internal::CaptureStdout();
    Solver_D_Pardiso_MATRIX(v);
    Solver_D_Pardiso(0, v);
    testing::internal::GetCapturedStdout();
}

}  // namespace

// Both ends moving alike: the whole tube translates, and with free inner and
// outer surfaces the mean stress is zero. An even layer count leaves the
// pressures a checkerboard mode that the equations do not see; the solver
// keeps it at rounding-noise level instead of letting it blow up.
TEST(FlowSolve, RigidTranslation)
{
    for (int nzg : {7, 6}) {
        SCOPED_TRACE(nzg);
        Var v = FlowTube(2, 5, nzg, 10.0, 12.0, 40.0, 1.5, 1.5);
        for (int k = 1; k <= v.NNode; ++k) v.Node(k).P = 77.0;
        SolveTube(v);
        for (int k = 1; k <= v.NNode; ++k) {
            const Node& n = v.Node(k);
            ASSERT_NEAR(n.V(1), 0.0, 1e-10) << "node " << k;
            ASSERT_NEAR(n.V(2), 1.5, 1e-10) << "node " << k;
            ASSERT_NEAR(n.V(3), 0.0, 1e-10) << "node " << k;
            ASSERT_EQ(n.P, 77.0);  // node pressures come from the averaging only
        }
        const double tol = nzg % 2 ? 1e-12 : 1e-2;
        for (int e = 1; e <= v.NElem; ++e) ASSERT_NEAR(v.Elem(e).P, 0.0, tol) << "element " << e;
    }
}

// Stretching: the end rings move with their prescribed velocities, the tube
// between them stretches and necks, and the pressure is a smooth tension,
// the same in every layer of the axisymmetric problem.
TEST(FlowSolve, StretchingHonoursTheEnds)
{
    for (int nzg : {7, 8}) {  // odd and even layer counts
        SCOPED_TRACE(nzg);
        Var v = FlowTube(3, 9, nzg, 10.0, 12.0, 40.0, 2.0, -1.0);
        for (int e = 1; e <= v.NElem; ++e) v.Elem(e).Gs = 10.0;
        SolveTube(v);
        for (int k = 1; k <= v.NNode; ++k) {
            const Node& n = v.Node(k);
            if (n.Status == 5 || n.Status == 6) {
                const double h = n.Status == 5 ? -1.0 : 2.0;
                ASSERT_NEAR(n.V(1), 0.0, 1e-12) << "node " << k;
                ASSERT_NEAR(n.V(2), h, 1e-12) << "node " << k;
                ASSERT_NEAR(n.V(3), 0.0, 1e-12) << "node " << k;
            } else {
                ASSERT_GT(n.V(2), -1.0 - 1e-9);
                ASSERT_LT(n.V(2), 2.0 + 1e-9);
            }
        }
        double pmin = 1e300, pmax = -1e300;
        for (int e = 1; e <= v.NElem; ++e) {
            pmin = std::min(pmin, v.Elem(e).P);
            pmax = std::max(pmax, v.Elem(e).P);
        }
        EXPECT_GT(pmin, 0.0);
        // The checkerboard stays far below the physical pressure; with an
        // odd layer count there is none, and neighbouring layers agree.
        EXPECT_LT(CheckerboardAmplitude(v), (nzg % 2 ? 1e-9 : 2e-2) * pmax);
        if (nzg % 2) {
            for (int e = 1; e <= v.NElem; ++e) {
                const int next = e + v.NElem2d <= v.NElem ? e + v.NElem2d : e + v.NElem2d - v.NElem;
                ASSERT_NEAR(v.Elem(e).P, v.Elem(next).P, 1e-6 * v.Elem(e).P) << "elements " << e << ", " << next;
            }
        }
        RecordProperty(nzg % 2 ? "checkerboard_odd" : "checkerboard_even",
                       std::to_string(CheckerboardAmplitude(v) / pmax));
    }
}

