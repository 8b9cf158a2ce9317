#include "driver/input.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include "driver/listread.h"
#include "output/textrec.h"

namespace {

constexpr double TwoPi = 6.283185005187988;  // 2 pi as a single-precision literal
constexpr double Pi = 3.141592502593994;     // pi as a single-precision literal

// The flow system has 3 velocities per node and one pressure per element, and
// its size and counts are 4-byte integers.
constexpr std::int64_t LargestSystem = 2147483647;

std::string Str(std::int64_t n) { return std::to_string(n); }

// Grid counts that every later stage depends on: at least one element across
// the wall and along the axis, a ring of at least three layers, and a flow
// system whose size fits a 4-byte count.
void CheckGrid(const std::string& file)
{
    std::string counts = " (nx = " + Str(nx) + ", ny = " + Str(ny) + ", nz = " + Str(nz) + ")";
    if (nx < 2)
        FatalError(file + ": nx must be at least 2, the wall needs one element" + counts);
    if (ny < 2)
        FatalError(file + ": ny must be at least 2, the axis needs one element" + counts);
    if (nz < 3)
        FatalError(file + ": nz must be at least 3 for a closed ring of elements" + counts);
    std::int64_t layer = std::int64_t{nx} * ny;  // below 2^62
    bool tooLarge = layer > LargestSystem / nz;
    if (!tooLarge) {
        std::int64_t dof = 3 * layer * nz + std::int64_t{nz} * (nx - 1) * (ny - 1);
        tooLarge = dof > LargestSystem;
    }
    if (tooLarge)
        FatalError(file + ": the grid is too large, 3*nx*ny*nz + nz*(nx-1)*(ny-1) exceeds " +
                   Str(LargestSystem) + counts);
}

[[noreturn]] void OutOfMemory(const std::string& file, const std::string& what)
{
    FatalError(file + ": out of memory creating " + what);
}

}  // namespace

void ReadParametersConst()
{
    FileNameConst = Fixed("ParametersConst.txt", ListTextLength);
    const std::string name = FileNameOf(FileNameConst);
    ListFile f;
    ListOpen(f, name, name);

    ListRead(f, {{nx, "nx"}});
    ListRead(f, {{ny, "ny"}});
    ListRead(f, {{nz, "nz"}});
    ListSkip(f);
    ListRead(f, {{nOut, "nOut"}});
    ListRead(f, {{KritGs0, "KritGs0"}});
    ListSkip(f);
    ListRead(f, {{nVar, "nVar"}});

    CheckGrid(name);
    // The time loop writes result files every nOut steps (a negative interval
    // counts as well); there is no interval of zero steps.
    if (nOut == 0)
        FatalError(name + ": nOut must not be 0, it is the result-file interval in steps");
    if (nVar < 1)
        FatalError(name + ": nVar must be at least 1 (nVar = " + Str(nVar) + ")");

    // The name lists grow with the lines read, so a wrong count meets the end
    // of the file before it can ask for memory the file cannot fill.
    try {
        const std::string blank(ListTextLength, ' ');
        Array1<std::string>* lists[] = {&FileDataVar, &FileSolver, &FileMonitor, &FileSensor1,
                                        &FileSensor2};
        for (Array1<std::string>* list : lists)
            list->clear();
        for (int v = 1; v <= nVar; ++v) {
            std::string n = "(" + Str(v) + ")";
            for (Array1<std::string>* list : lists)
                list->v.push_back(blank);
            ListRead(f, {{FileDataVar(v), "FileDataVar" + n}});
            ListRead(f, {{FileSolver(v), "FileSolver" + n}});
            ListRead(f, {{FileMonitor(v), "FileMonitor" + n}});
            ListRead(f, {{FileSensor1(v), "FileSensor1" + n}});
            ListRead(f, {{FileSensor2(v), "FileSensor2" + n}});
            ListSkip(f);
        }
    } catch (const std::bad_alloc&) {
        OutOfMemory(name, "the file-name lists");
    }

    try {
        Vars = Array1<Var>(nVar);
    } catch (const std::bad_alloc&) {
        OutOfMemory(name, "the variant records");
    }
    ListClose(f);
}

void ReadDataVar(int iVar, Var& v)
{
    // The variant's input file.
    const std::string name = FileNameOf(FileDataVar(iVar));
    if (name.empty())
        FatalError(FileNameOf(FileNameConst) + ": the input file name of variant " + Str(iVar) +
                   " is empty");
    ListFile f;
    ListOpen(f, name, name);

    // Tube geometry.
    ListSkip(f);
    ListSkip(f);
    ListRead(f, {{v.Rin, "Rin"}});
    ListRead(f, {{v.Rout, "Rout"}});
    ListRead(f, {{v.Length, "Length"}});

    // The spot advances by one element layer per step.
    v.DPhi = TwoPi / static_cast<double>(nz);
    v.Nx2d = nx;
    v.Ny2d = ny;
    v.Nz = nz;

    // Number of table rows; row 1 and row NTab are used below.
    ListSkip(f);
    ListRead(f, {{v.NTab, "NTab"}});
    if (v.NTab < 1)
        ListError(f, f.line,
                  "NTab must be at least 1, the process table needs a row (NTab = " + Str(v.NTab) +
                      ")");

    // The process table, new arrays replacing those of an earlier
    // reading. The thresholds below take the end velocities of the row with
    // the largest top velocity (the later of equal ones); the spot turns at
    // the largest rotation speed of the table.
    Array1<double> time, top, down, rpm, power;
    v.Vtop = 0;
    double m = 0;
    try {
        for (int i = 1; i <= v.NTab; ++i) {
            // Grown row by row, so a wrong row count meets the end of the
            // file before it can ask for memory the file cannot fill.
            time.v.push_back(0);
            top.v.push_back(0);
            down.v.push_back(0);
            rpm.v.push_back(0);
            power.v.push_back(0);
            std::string n = "(" + Str(i) + ")";
            ListRead(f, {{time(i), "TabTime" + n},
                         {top(i), "TabVtop" + n},
                         {down(i), "TabVdown" + n},
                         {rpm(i), "TabRpm" + n},
                         {power(i), "TabPower" + n}});
            if (top(i) >= v.Vtop) {
                v.Vtop = top(i);
                v.Vdown = down(i);
            }
            m = rpm(i) > m ? rpm(i) : m;
        }
    } catch (const std::bad_alloc&) {
        OutOfMemory(name, "the process table");
    }
    v.TabTime = std::move(time);
    v.TabVtop = std::move(top);
    v.TabVdown = std::move(down);
    v.TabRpm = std::move(rpm);
    v.TabPower = std::move(power);

    // Time step and step count at the largest rotation speed (rev/min).
    v.OmegaMax = (m * Pi) / 30;
    v.dTau = v.DPhi / v.OmegaMax;
    v.Phi = 0;
    const double steps = v.TabTime(v.NTab) / v.dTau;
    // Cut toward zero. A count beyond a 4-byte integer is refused rather
    // than wrapped; no rotation (m = 0) makes dTau infinite and the count 0,
    // and a negative count runs no step however negative it is.
    if (!(steps < 2147483648.0))
        FatalError(name + ": the process needs more time steps than a 4-byte count holds (" +
                   "last table time / dTau is not below 2147483648)");
    v.NSteps = steps > -2147483649.0 ? static_cast<int>(steps) : std::numeric_limits<int>::min();

    // Heat spot.
    ListSkip(f);
    ListSkip(f);
    ListRead(f, {{v.SpotDiameter, "SpotDiameter"}});

    // Recrystallisation thresholds from the fastest row: the strain of
    // the stretch and its rate while the spot passes a point.
    const double d = v.SpotDiameter;
    v.StrainCrit = (1 - v.Vdown / v.Vtop) * 0.5;
    v.RateCrit = (v.StrainCrit / ((2 * d) / (v.Vtop + v.Vdown))) * 0.5;

    // The run starts with the velocities of row 1.
    v.Vtop = v.TabVtop(1);
    v.Vdown = v.TabVdown(1);

    // The spot starts on the outer surface at angle 0.
    ListRead(f, {{v.SpotY0, "SpotY0"}});
    v.SpotX = v.Rout;
    v.SpotY = v.SpotY0;
    v.SpotZ = 0;

    // Heat exchange with the surroundings and absorption of the spot.
    ListRead(f, {{v.Alpha, "Alpha"}, {v.TAmb, "TAmb"}});
    ListRead(f, {{v.Eta, "Eta"}});

    // Hensel-Spittel flow stress law.
    ListSkip(f);
    ListSkip(f);
    ListSkip(f);
    for (int k = 1; k <= 10; ++k)
        ListRead(f, {{v.HS(k), "HS(" + Str(k) + ")"}});

    // Ductility law.
    ListSkip(f);
    ListSkip(f);
    ListSkip(f);
    for (int k = 1; k <= 4; ++k)
        ListRead(f, {{v.Duct(k), "Duct(" + Str(k) + ")"}});

    // Density, heat capacity and conductivity, linear in temperature.
    ListSkip(f);
    ListSkip(f);
    ListSkip(f);
    ListRead(f, {{v.Rho0, "Rho0"}, {v.Rho1, "Rho1"}});
    ListRead(f, {{v.Cp0, "Cp0"}, {v.Cp1, "Cp1"}});
    ListRead(f, {{v.Lambda0, "Lambda0"}, {v.Lambda1, "Lambda1"}});

    // Static recrystallisation.
    ListSkip(f);
    ListSkip(f);
    ListRead(f, {{v.RxA, "RxA"}});
    ListRead(f, {{v.RxP, "RxP"}});
    ListRead(f, {{v.RxQ, "RxQ"}});
    ListRead(f, {{v.RxK, "RxK"}});
    ListRead(f, {{v.RxN, "RxN"}});

    // Picard loop.
    v.KritGs = KritGs0;
    v.itMax = 5;

    // Done: one line per reading on the console.
    ConsoleWrite({"ReadDataVar >> finish"});
    ListClose(f);
}
