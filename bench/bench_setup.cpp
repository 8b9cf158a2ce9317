// Set-up time of one variant's mesh: the grid, adjacency, status, boundary
// values, outer faces, volume and sensors of a tube with about 50,000 nodes,
// and the throughput of Jacobian_3d, the innermost call of every element
// routine. Usage: bench_setup [nx ny nz [repeats]].
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fem/elemlib.h"
#include "fem/jacobian.h"
#include "mesh/boundary.h"
#include "mesh/grid.h"
#include "tube_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// A timed set-up stage: the routine it runs on the mesh and one time per repeat.
struct Stage {
    const char* name;
    void (*run)(Var&);
    std::vector<double> times;
};

}  // namespace

int main(int argc, char** argv)
{
    // The mesh size is read only when all three numbers are given; repeats needs a fourth
    // argument.
    const int nxg = argc > 3 ? std::atoi(argv[1]) : 4;
    const int nyg = argc > 3 ? std::atoi(argv[2]) : 250;
    const int nzg = argc > 3 ? std::atoi(argv[3]) : 50;
    const int repeats = argc > 4 ? std::atoi(argv[4]) : 5;

    GenShapeFunc_3d();
    // The stages run in this order on one Var, each on the state the earlier ones left, so their
    // order cannot change.
    std::vector<Stage> stages = {
        {"GenGrid_2d", GenGrid_2d, {}},
        {"GenGrid_3d", GenGrid_3d, {}},
        {"GenLOK", GenLOK, {}},
        {"StatusCorrectGrid_3d", StatusCorrectGrid_3d, {}},
        {"GenBoundaryCondition", GenBoundaryCondition, {}},
        {"GenKontPov", GenKontPov, {}},
        {"Volume", Volume, {}},
        {"GenSensorsId", GenSensorsId, {}},
    };
    std::vector<double> totals;
    double volume = 0;
    int nNode = 0, nElem = 0;
    // Each repeat starts from fresh parameters, so every repeat times the whole set-up; the
    // printed volume and counts come from the last repeat.
    for (int r = 0; r < repeats; ++r) {
        Var v = TubeParameters(nxg, nyg, nzg, 10, 12, 100);
        double total = 0;
        for (Stage& s : stages) {
            const auto t0 = Clock::now();
            s.run(v);
            const double dt = Seconds(t0, Clock::now());
            s.times.push_back(dt);
            total += dt;
        }
        totals.push_back(total);
        volume = v.MeshVolume;
        nNode = v.NNode;
        nElem = v.NElem;
    }

    // Jacobian_3d over every Gauss point of every element of one mesh.
    Var v = TubeParameters(nxg, nyg, nzg, 10, 12, 100);
    // Only the grid is built here: the Jacobian loop needs nothing but node coordinates.
    GenGrid_2d(v);
    GenGrid_3d(v);
    std::vector<double> jacTimes;
    double checksum = 0;
    for (int r = 0; r < repeats; ++r) {
        Mat3 J, Jinv;
        double detJ = 0;
        Fix1<double, 8> x, y, z;
        const auto t0 = Clock::now();
        for (int e = 1; e <= v.NElem; ++e) {
            ElemNodeCoords(v, e, x, y, z);
            // ElemLib.nGP Gauss points per element; the printout counts 8 calls per element.
            for (int k = 1; k <= ElemLib.nGP; ++k) {
                Jacobian_3d(J, Jinv, k, ElemLib.nNodes, ElemLib.dNdXi, ElemLib.dNdEta,
                            ElemLib.dNdZeta, x, y, z, detJ);
                // Summing into checksum, which is printed, keeps the results of the loop in use.
                checksum += Jinv(1, 1) + detJ;
            }
        }
        jacTimes.push_back(Seconds(t0, Clock::now()));
    }

    // The fastest of the repeats, the run least disturbed by other work.
    auto best = [](const std::vector<double>& t) { return *std::min_element(t.begin(), t.end()); };
    std::printf("\nmesh nx=%d ny=%d nz=%d: %d nodes, %d elements, volume %.6f mm^3\n", nxg, nyg,
                nzg, nNode, nElem, volume);
    std::printf("best of %d runs, milliseconds:\n", repeats);
    for (const Stage& s : stages) std::printf("  %-22s %9.3f\n", s.name, 1e3 * best(s.times));
    std::printf("  %-22s %9.3f\n", "set-up total", 1e3 * best(totals));
    const double jt = best(jacTimes);
    std::printf("Jacobian_3d: %d calls in %.3f ms, %.1f ns per call (checksum %.6g)\n",
                8 * v.NElem, 1e3 * jt, 1e9 * jt / (8.0 * v.NElem), checksum);
    return 0;
}
