// Speed of the number fields and of file records, the hot path of the VTK
// writer (19 lines per node). Prints nanoseconds per call.
#include "output/textrec.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

template <class F>
double NanosPerCall(int n, F&& f)
{
    auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < n; ++k) f(k);
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / n;
}

}  // namespace

int main()
{
    const int n = 2000000;
    std::size_t sink = 0;
    double f = NanosPerCall(n, [&](int k) { sink += FieldF(k * 0.001234 - 500.0, 12, 3).size(); });
    double e = NanosPerCall(n, [&](int k) { sink += FieldE(k * 1.2345e-3 - 1000.0, 12, 5).size(); });
    double i = NanosPerCall(n, [&](int k) { sink += FieldI(k, 8).size(); });
    double t = NanosPerCall(n, [&](int k) {
        sink += Trim(AdjustL(TextBuild(20, FieldF(k * 0.5, 12, 6)))).size();
    });
    OutFile file;
    std::string path = "bench_textrec.tmp";
    OpenOutFile(file, path);
    std::string rec = " " + FieldE(1.5, 12, 5) + " " + FieldE(-2.5, 12, 5) + " " + FieldE(0.125, 12, 5);
    double w = NanosPerCall(n, [&](int) { WriteRecord(file, rec); });
    CloseOutFile(file);
    std::remove(path.c_str());
    // A result file: written under a temporary name, renamed when whole.
    OpenWholeOutFile(file, path);
    double wWhole = NanosPerCall(n, [&](int) { WriteRecord(file, rec); });
    CloseOutFile(file);
    std::remove(path.c_str());
    // A per-variant text file at the end of a time step: a few records, then
    // the flush that puts them on disk.
    OpenOutFile(file, path);
    const int steps = 20000;
    double step = NanosPerCall(steps, [&](int) {
        for (int k = 0; k < 6; ++k) WriteRecord(file, rec);
        FlushOutFile(file);
    });
    CloseOutFile(file);
    std::remove(path.c_str());
    std::printf("FieldF(12.3)            %8.1f ns\n", f);
    std::printf("FieldE(12.5)            %8.1f ns\n", e);
    std::printf("FieldI(8)               %8.1f ns\n", i);
    std::printf("TextBuild/AdjustL/Trim  %8.1f ns\n", t);
    std::printf("WriteRecord (39 chars)  %8.1f ns\n", w);
    std::printf("  the same, whole file  %8.1f ns\n", wWhole);
    std::printf("6 records + flush      %9.1f ns\n", step);
    return sink == 0;
}
