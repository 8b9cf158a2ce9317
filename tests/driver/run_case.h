// Helpers for tests that run the built program on a small case in a
// temporary working directory.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "text_lines.h"

namespace runcase {

namespace fs = std::filesystem;

inline void WriteFile(const fs::path& p, const std::string& text)
{
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// A fresh empty working directory under the system's temporary folder.
inline fs::path FreshDir(const std::string& name)
{
    fs::path dir = fs::temp_directory_path() / ("tubestretch_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// "ParametersConst.txt" for nVarCase variants named var<i>_*.txt.
inline std::string ParametersConst(int nxC, int nyC, int nzC, int nOutC, int nVarCase)
{
    std::ostringstream s;
    s << nxC << "   nx\n" << nyC << "   ny\n" << nzC << "   nz\n"
      << "-- output\n" << nOutC << "   nOut\n1.0   KritGs0\n-- variants\n" << nVarCase << "   nVar\n";
    for (int v = 1; v <= nVarCase; ++v) {
        std::string p = "var" + std::to_string(v) + "_";
        s << "'" << p << "input.txt'\n'" << p << "solver.txt'\n'" << p << "monitor.txt'\n'"
          << p << "sensor1.txt'\n'" << p << "sensor2.txt'\n-----\n";
    }
    return s.str();
}

// A variant file of a small aluminium tube; power and end time vary.
inline std::string VariantFile(double power, double endTime, double rpm = 60.0)
{
    std::ostringstream s;
    s << "small test tube\n-- geometry\n8.0 Rin\n10.0 Rout\n20.0 Length\n-- table\n2 NTab\n"
      << "0.0 0.5 0.2 " << rpm << " " << power << "\n"
      << endTime << " 0.5 0.2 " << rpm << " " << power << "\n"
      << "-- spot\n--\n4.0 SpotDiameter\n10.0 SpotY0\n20.0 20.0 Alpha TAmb\n0.35 Eta\n--\n--\n--\n"
      << "250.0\n0.006\n0.05\n0.01\n-0.0001\n0.0\n0.0\n0.0\n0.0003\n0.0\n--\n--\n--\n"
      << "2.0\n1.5\n0.003\n0.05\n--\n--\n--\n"
      << "2700.0 -0.2\n900.0 0.45\n200.0 0.02\n--\n--\n"
      << "3.0E-14\n-2.0\n150000.0\n-0.693\n1.5\n";
    return s.str();
}

struct RunResult {
    int status = -1;     // exit status, or -1 when the program did not exit normally
    std::string out;     // standard output
    std::string err;     // standard error
};

// Runs the program in dir with the given environment settings prepended.
inline RunResult RunProgram(const fs::path& dir, const std::string& env = "")
{
    std::string cmd = "cd '" + dir.string() + "' && " + env + " '" + TUBE_EXE +
                      "' > stdout.txt 2> stderr.txt";
    int raw = std::system(cmd.c_str());
    RunResult r;
    if (raw != -1 && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
    r.out = ReadBytes(dir / "stdout.txt");
    r.err = ReadBytes(dir / "stderr.txt");
    return r;
}

}  // namespace runcase
