// The coupled time step: Picard passes and their log lines, the step header,
// and a few steps of a heated tube run the way the time loop runs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "driver/schedule.h"
#include "flow/flow_case.h"
#include "flow/flow_system.h"
#include "flow/run_step.h"
#include "flow/update.h"
#include "heat/heat_solve.h"
#include "heat/heat_spot.h"

namespace {

// Free-form double fields of the values used below.
const std::map<double, std::string> kField = {
    {0.5, "  0.500000000000000     "},
    {0.3, "  0.300000000000000     "},
    {0.1, "  0.100000000000000     "},
    {0.0123, "  1.230000000000000E-002"},
    {0.015, "  1.500000000000000E-002"},
    {0.02, "  2.000000000000000E-002"},
    {0.019999999552965164, "  1.999999955296516E-002"},
};

std::string PassLine(int it, double krit)
{
    std::string n = std::to_string(it);
    return "  it=" + std::string(12 - n.size(), ' ') + n + "  KritGs=" + kField.at(krit);
}

struct Outcome {
    std::vector<std::string> console;
    std::string log;
    int calls = 0;
    int it = 0;
};

// Runs the passes with a pass that only hands out the next criterion.
Outcome Passes(const std::vector<double>& krit, int itMax)
{
    Outcome out;
    const std::string path = OpenSolverLog(1, "passes");
    Var v;
    v.itMax = itMax;
    v.it = 1;
    v.KritGs = 1e-9;  // what the update before the first pass left: ignored
    testing::internal::CaptureStdout();
    PicardPasses(1, v, [&](Var& w) {
        ASSERT_LT(static_cast<std::size_t>(out.calls), krit.size()) << "one pass too many";
        w.KritGs = krit[out.calls++];
    });
    PicardClosingLine(v);
    out.console = CrLfLines(testing::internal::GetCapturedStdout());
    CloseOutFile(TxtFiles(1).Solver);
    out.log = ReadBytes(path);
    RemoveSolverLog(path);
    out.it = v.it;
    return out;
}

}  // namespace

TEST(PicardLoop, ExitsAndLines)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<double> krit;
        int passes;
        bool converged;
    };
    const Case cases[] = {
        {"met on pass 1", {0.0123}, 1, true},
        {"met on pass 2 (the worked example)", {0.5, 0.0123}, 2, true},
        {"met on pass 4", {0.5, 0.3, 0.1, 0.0123}, 4, true},
        {"met only on pass 5", {0.5, 0.5, 0.5, 0.5, 0.015}, 5, false},
        {"never met", {0.5, 0.3, 0.5, 0.3, 0.1}, 5, false},
        {"single-precision 0.02 ends the loop", {0.5, 0.019999999552965164}, 2, true},
        {"double 0.02 does not", {0.02, 0.0123}, 2, true},
        {"not a number ends nothing", {nan, nan, nan, nan, nan}, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = Passes(c.krit, 5);
        EXPECT_EQ(out.calls, c.passes);
        EXPECT_EQ(out.it, c.passes + 1);
        ASSERT_EQ(out.console.size(), static_cast<std::size_t>(c.passes + 1));
        if (std::isnan(c.krit[0])) {
            EXPECT_EQ(out.console.back().substr(0, 33), "   limit of iterations, Krit_Gs =");
            continue;
        }
        std::string log;
        for (int i = 1; i <= c.passes; ++i) {
            const std::string line = PassLine(i, c.krit[i - 1]);
            EXPECT_EQ(out.console[i - 1], line);
            log += line.substr(1) + "\r\n";  // the file record loses its first column
        }
        EXPECT_EQ(out.log, log);
        const std::string last = kField.at(c.krit[c.passes - 1]);
        EXPECT_EQ(out.console.back(), (c.converged ? "   Run_3d>>ok, Krit_Gs =" : "   limit of iterations, Krit_Gs =") + last);
    }
}

// The worked example of a step that ends after its second pass.
TEST(PicardLoop, WorkedExampleBytes)
{
    const Outcome out = Passes({0.5, 0.0123}, 5);
    ASSERT_EQ(out.console.size(), 3u);
    EXPECT_EQ(out.console[1], "  it=           2  KritGs=  1.230000000000000E-002");
    EXPECT_EQ(out.console[2], "   Run_3d>>ok, Krit_Gs =  1.230000000000000E-002");
    EXPECT_NE(out.log.find("\r\n it=           2  KritGs=  1.230000000000000E-002\r\n"), std::string::npos);
}

// A pass limit below one still runs the first pass.
TEST(PicardLoop, FirstPassAlwaysRuns)
{
    const Outcome out = Passes({0.5}, 0);
    EXPECT_EQ(out.calls, 1);
    EXPECT_EQ(out.it, 2);
    EXPECT_EQ(out.console.back(), "   limit of iterations, Krit_Gs =" + kField.at(0.5));
}

namespace {

// A tube with steel-like heat data and a Hensel-Spittel law that softens
// strongly with temperature, set up as the set-up loop leaves it, with the
// two patterns built. The process table holds one constant row pair.
struct HeatedTube {
    Var v;
    std::string logPath;

    HeatedTube(int nxg, int nyg, int nzg, double vtop, double vdown, double power)
    {
        v = FlowTube(nxg, nyg, nzg, 10.0, 12.0, 40.0, vtop, vdown);
        nx = nxg;
        ny = nyg;
        nz = nzg;
        v.TAmb = 20.0;
        SteelLikeMaterial(v);

        v.NTab = 2;
        v.TabTime.resize(2);
        v.TabVtop.resize(2);
        v.TabVdown.resize(2);
        v.TabRpm.resize(2);
        v.TabPower.resize(2);
        v.TabTime(1) = 0.0;
        v.TabTime(2) = 100.0;
        for (int i = 1; i <= 2; ++i) {
            v.TabVtop(i) = vtop;
            v.TabVdown(i) = vdown;
            v.TabRpm(i) = 60.0;
            v.TabPower(i) = power;
        }
        v.DPhi = 6.283185005187988 / nzg;
        v.OmegaMax = (60.0 * 3.141592502593994) / 30;
        v.dTau = v.DPhi / v.OmegaMax;
        v.dTauT = v.dTau;
        v.SpotDiameter = 10.0;
        v.SpotY0 = 20.0;
        v.SpotX = v.Rout;
        v.SpotY = v.SpotY0;
        v.SpotZ = 0.0;
        v.itMax = 5;
        v.KritGs = 1.0;
        v.Tmax = 20.0;

        logPath = OpenSolverLog(1, "tube");
        testing::internal::CaptureStdout();
        GenMidPnt(v);
        Solver_D_Pardiso_MATRIX(v);
        Solver_T_Pardiso_MATRIX(v);
        testing::internal::GetCapturedStdout();
    }
    ~HeatedTube()
    {
        CloseOutFile(TxtFiles(1).Solver);
        RemoveSolverLog(logPath);
    }

    // One step of the time loop, from the table to the mesh update.
    void Step(int iTau)
    {
        InterpolateProcessTable(v);
        MarkHeatedNodes(v);
        MoveHeatSource(v);
        HeatFluxDensity(v);
        Run_3d(1, iTau, v);
        UpdateGrid_3d(v);
        v.Tmax = 0.0;
        for (int k = 1; k <= v.NNode; ++k) v.Tmax = std::max(v.Tmax, v.Node(k).T);
        v.Tau = v.Tau + v.dTau;
        v.TimeSched = v.Tau;
    }
};

// Smallest outer diameter of the free outer surface, and where it lies.
double SmallestOuterDiameter(const Var& v, double& y)
{
    double r = 1e10;
    for (int k = 1; k <= v.NNode; ++k) {
        const Node& n = v.Node(k);
        if (n.Status != 2 && n.Status != 3) continue;
        const double rk = std::sqrt(n.X * n.X + n.Z * n.Z);
        if (rk < r) {
            r = rk;
            y = n.Y;
        }
    }
    return 2 * r;
}

double OuterDiameterOfRing(const Var& v, int status)
{
    double r = 1e10;
    const int outer = (nx - 1) * ny;  // radial row nx starts after this wall-grid node
    for (int k = 1; k <= v.NNode; ++k) {
        const Node& n = v.Node(k);
        if (n.Status != status || (k - 1) % (nx * ny) < outer) continue;
        r = std::min(r, std::sqrt(n.X * n.X + n.Z * n.Z));
    }
    return 2 * r;
}

}  // namespace

// Header lines of the console and of the solver log, overflowing fields
// included, and the record counts of a whole step.
TEST(RunStep, HeaderLines)
{
    struct Case {
        int iVar, iTau;
        double tau, tmax;
        const char* console;
        const char* log;
    };
    const Case cases[] = {
        {1, 1, 0.0, 20.0, " Run_3d>>iVar= 1 iTau=      1 Tau=   0.00 Tmax=  20.00",
         "Run_3d>> iTau=      1 Tau=    0.00 Tmax=   20.00"},
        // Counts too wide stay asterisks; times and temperatures turn to
        // exponent form in the same columns.
        {100, 10000000, 12345.678, -1000.004, " Run_3d>>iVar=** iTau=******* Tau=1.23E+4 Tmax=-1.0E+3",
         "Run_3d>> iTau=******* Tau=12345.68 Tmax=-1000.00"},
        {1, 1, 123456.78, -10000.004, " Run_3d>>iVar= 1 iTau=      1 Tau=1.23E+5 Tmax=-1.0E+4",
         "Run_3d>> iTau=      1 Tau=1.23E+05 Tmax=-1.00E+4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iVar);
        HeatedTube t(2, 5, 6, 1.0, 0.0, 0.0);
        const std::string path = OpenSolverLog(c.iVar, "header");
        t.v.Tau = c.tau;
        t.v.Tmax = c.tmax;
        testing::internal::CaptureStdout();
        Run_3d(c.iVar, c.iTau, t.v);
        const auto lines = CrLfLines(testing::internal::GetCapturedStdout());
        CloseOutFile(TxtFiles(c.iVar).Solver);
        const std::string log = ReadBytes(path);
        RemoveSolverLog(path);

        const int passes = t.v.it - 1;
        ASSERT_GE(passes, 1);
        ASSERT_LE(passes, 5);
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(passes + 2));
        EXPECT_EQ(lines[0], c.console);
        // The log repeats the pass lines; the closing line is the console's only.
        std::string expected = std::string(c.log) + "\r\n";
        for (int i = 1; i <= passes; ++i) {
            EXPECT_EQ(lines[i].substr(0, 5), "  it=");
            expected += lines[i].substr(1) + "\r\n";
        }
        EXPECT_EQ(log, expected);
        EXPECT_EQ(lines.back().substr(0, 3), "   ");

        // The element results reached the nodes.
        const Node& n = t.v.Node(1);
        double gs = 0.0;
        for (int l = 1; l <= n.NElemOfNode; ++l) gs += t.v.Elem(n.ElemList(l)).Gs;
        EXPECT_EQ(n.Gs, gs / n.NElemOfNode);
    }
}

// A material whose viscosity sits at its cap whatever the rate: the first
// pass changes no Gs, so the real step converges on it.
TEST(RunStep, RigidMaterialConvergesOnTheFirstPass)
{
    HeatedTube t(2, 5, 6, 1.0, 0.0, 0.0);
    for (int k = 1; k <= 10; ++k) t.v.HS(k) = 0.0;
    t.v.HS(1) = 1e6;
    testing::internal::CaptureStdout();
    Run_3d(1, 3, t.v);
    const auto lines = CrLfLines(testing::internal::GetCapturedStdout());
    EXPECT_EQ(t.v.it, 2);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "  it=           1  KritGs=  0.000000000000000E+000");
    EXPECT_EQ(lines[2], "   Run_3d>>ok, Krit_Gs =  0.000000000000000E+000");
    for (int e = 1; e <= t.v.NElem; ++e) ASSERT_EQ(t.v.Elem(e).Gs, 200000.0);
}

// A few steps of an even-layered tube stretched while the spot heats it:
// the pressures stay physical (the solver layer picks the smooth solution
// of the singular checkerboard mode), volume is kept, the ends move as
// prescribed, and the hot band necks while the ends keep their diameter.
TEST(RunStep, HeatedTubeStretches)
{
    const double vtop = 1.0, vdown = -0.5;
    HeatedTube t(3, 11, 12, vtop, vdown, 2500.0);
    Var& v = t.v;
    testing::internal::CaptureStdout();
    Volume(v);
    testing::internal::GetCapturedStdout();
    const double vol0 = v.MeshVolume;
    const double len0 = v.Ymax - v.Ymin;
    const double dBottom0 = OuterDiameterOfRing(v, 5), dTop0 = OuterDiameterOfRing(v, 6);
    double ySpot = 0.0;
    const double dSpot0 = SmallestOuterDiameter(v, ySpot);

    const int steps = 6;
    testing::internal::CaptureStdout();
    for (int iTau = 1; iTau <= steps; ++iTau) t.Step(iTau);
    Volume(v);
    const auto lines = CrLfLines(testing::internal::GetCapturedStdout());
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind(" Run_3d>>iVar= 1 iTau=", 0) == 0; }),
              steps);

    // Ends: prescribed velocities exactly (to rounding).
    for (int k = 1; k <= v.NNode; ++k) {
        const Node& n = v.Node(k);
        if (n.Status != 5 && n.Status != 6) continue;
        const double h = n.Status == 5 ? vdown : vtop;
        ASSERT_NEAR(n.V(1), 0.0, 1e-9) << "node " << k;
        ASSERT_NEAR(n.V(2), h, 1e-9) << "node " << k;
        ASSERT_NEAR(n.V(3), 0.0, 1e-9) << "node " << k;
    }
    EXPECT_NEAR((v.Ymax - v.Ymin) - len0, steps * v.dTau * (vtop - vdown), 1e-9);

    // Incompressible flow moved explicitly: the volume changes by a small
    // fraction of a percent only.
    EXPECT_LT(std::fabs(v.MeshVolume - vol0) / vol0, 1e-3);

    // Physical pressures: no alternating thousands of MPa, and a mean stress
    // that is a modest multiple of the flow stress.
    double pmax = 0.0;
    for (int e = 1; e <= v.NElem; ++e) pmax = std::max(pmax, std::fabs(v.Elem(e).P));
    const double jump = CheckerboardAmplitude(v);
    EXPECT_LT(pmax, 1000.0);
    EXPECT_LT(jump, 1e-2 * pmax);
    double triax = 0.0;
    for (int k = 1; k <= v.NNode; ++k) triax = std::max(triax, std::fabs(v.Node(k).StressBlk(14)));
    EXPECT_LT(triax, 5.0);
    RecordProperty("max_abs_P", std::to_string(pmax));
    RecordProperty("checkerboard_P", std::to_string(jump));
    RecordProperty("Tmax", std::to_string(v.Tmax));

    // Heat and necking under the spot, none at the ends.
    EXPECT_GT(v.Tmax, 300.0);
    const double dSpot = SmallestOuterDiameter(v, ySpot);
    EXPECT_LT(dSpot, dSpot0 - 0.01);
    EXPECT_NEAR(ySpot, 20.0, 8.0);
    EXPECT_NEAR(OuterDiameterOfRing(v, 5), dBottom0, 1e-9);
    EXPECT_NEAR(OuterDiameterOfRing(v, 6), dTop0, 1e-9);
}
