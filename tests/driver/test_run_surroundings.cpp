// The built program in unusual surroundings: closed standard streams, a
// second run in the same folder, and limits on its address space and stack.
// Each ends plainly: the run goes on where it can, otherwise it stops at once
// with its own message and exit status 2, and never writes one stream into
// another file.
#include <gtest/gtest.h>

#include <csignal>
#include <map>

#include "driver/startup.h"
#include "run_case.h"

using namespace runcase;

namespace {

constexpr int Nx = 3, Ny = 5, Nz = 6;

// A two-variant case of a few steps (11 of 1/6 s, the last one not lost
// to rounding), or of hours when `endTime` is large.
fs::path SmallCase(const std::string& name, double endTime = 1.9)
{
    const fs::path dir = FreshDir(name);
    WriteFile(dir / "ParametersConst.txt", ParametersConst(Nx, Ny, Nz, 2, 2));
    WriteFile(dir / "var1_input.txt", VariantFile(300.0, endTime));
    WriteFile(dir / "var2_input.txt", VariantFile(400.0, endTime));
    return dir;
}

// The program started through a shell that sets up its surroundings first:
// `setup` is shell text run before the program replaces the shell.
Program StartWith(const fs::path& dir, const std::string& setup, const std::vector<std::string>& env = {})
{
    return StartIn(dir, {"/bin/sh", "-c", setup + "; exec \"$0\"", TUBE_EXE}, env);
}

// ---- Standard streams --------------------------------------------------------

struct ClosedStream {
    const char* name;
    const char* redirection;  // of the program's descriptors, in shell syntax
    bool badCase;             // a case that ends with an error message
    friend void PrintTo(const ClosedStream& c, std::ostream* os) { *os << c.name; }
};

class ClosedStreams : public ::testing::TestWithParam<ClosedStream> {};

// A closed descriptor 1 or 2 must not become the first file the run opens:
// the console or the error message would land in CommmonInf.txt.
TEST_P(ClosedStreams, NoStreamLandsInAFile)
{
    const ClosedStream& c = GetParam();
    const fs::path dir = SmallCase("closed_stream");
    // A flow stress that overflows in the first step ends the run with a
    // message while CommmonInf.txt is open.
    if (c.badCase) {
        std::string input = ReadBytes(dir / "var2_input.txt");
        input.replace(input.find("\n250.0\n"), 7, "\n1e300\n");
        WriteFile(dir / "var2_input.txt", input);
    }
    const RunResult r = FinishProgram(StartWith(dir, c.redirection), 120);
    EXPECT_EQ(r.status, c.badCase ? 1 : 0) << r.err;
    const std::string summary = ReadBytes(dir / "CommmonInf.txt");
    EXPECT_EQ(summary.rfind(" Common information \r\n", 0), 0u) << summary;
    EXPECT_EQ(summary.find("ok, iVar="), std::string::npos) << "console text in CommmonInf.txt";
    EXPECT_EQ(summary.find("YeldStress"), std::string::npos) << "error text in CommmonInf.txt";
    if (!c.badCase) {
        EXPECT_TRUE(fs::exists(dir / "opti.txt"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Run, ClosedStreams,
    ::testing::Values(ClosedStream{"StdoutClosed", "exec 1>&-", false},
                      ClosedStream{"StdinAndStdoutClosed", "exec 0<&- 1>&-", false},
                      ClosedStream{"StderrClosedOnAnError", "exec 2>&-", true},
                      ClosedStream{"AllClosedOnAnError", "exec 0<&- 1>&- 2>&-", true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- One run per folder ------------------------------------------------------

// Whether the program `pid` has ended (and waits to be reaped).
bool Ended(pid_t pid)
{
    const std::string stat = ReadBytes("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || stat.compare(close, 4, ") Z ") == 0;
}

// Waits until the variant 1 monitor file shows a finished step; false if the
// program `pid` (when given) ends before.
bool WaitForFirstStep(const fs::path& dir, pid_t pid = 0)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        if (CrLfLines(ReadBytes(dir / "var1_monitor.txt")).size() >= 3) return true;
        if (pid > 0 && Ended(pid)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(OneRunPerFolder, SecondRunIsRefusedAndTheFolderIsFreedWhenTheFirstEnds)
{
    const fs::path dir = SmallCase("one_run", 10000.0);
    const Program first = StartProgram(dir);
    ASSERT_TRUE(WaitForFirstStep(dir));
    const std::string summaryBefore = ReadBytes(dir / "CommmonInf.txt");

    // The second run changes nothing: its own output goes elsewhere.
    const fs::path elsewhere = FreshDir("one_run_second");
    const Program second = StartIn(dir, {"/bin/sh", "-c", "exec \"$0\" >\"$1\"/out 2>\"$1\"/err", TUBE_EXE,
                                         elsewhere.string()},
                                   {});
    const RunResult refused = FinishProgram(second, 60);
    EXPECT_EQ(refused.status, 2);
    const std::string err = ReadBytes(elsewhere / "err");
    EXPECT_NE(err.find("Another run is working in the folder " + fs::canonical(dir).string()), std::string::npos)
        << err;
    EXPECT_EQ(ReadBytes(dir / "CommmonInf.txt"), summaryBefore);

    // A run in another folder at the same time is not affected.
    const RunResult neighbour = RunProgram(SmallCase("one_run_neighbour"), {}, 120);
    EXPECT_EQ(neighbour.status, 0) << neighbour.err;

    // A killed run frees the folder: the next one starts its steps.
    ::kill(first.pid, SIGKILL);
    FinishProgram(first, 60);
    fs::remove(dir / "var1_monitor.txt");
    const Program third = StartProgram(dir);
    EXPECT_TRUE(WaitForFirstStep(dir));
    ::kill(third.pid, SIGTERM);
    EXPECT_EQ(FinishProgram(third, 60).status, 128 + SIGTERM);
}

// ---- The BLAS threads ----------------------------------------------------------

// The dynamic loader, for a program started through it.
constexpr const char* Loader = "/lib64/ld-linux-x86-64.so.2";
constexpr const char* Valgrind = "/usr/bin/valgrind";

int ThreadCount(pid_t pid)
{
    int n = 0;
    for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) ++n;
    return n;
}

struct Start {
    const char* name;
    std::vector<std::string> launcher;  // before the program's path
    std::vector<std::string> env;
    friend void PrintTo(const Start& c, std::ostream* os) { *os << c.name; }
};

class BlasThreads : public ::testing::TestWithParam<Start> {};

// However it is started and whatever the caller set, the threaded OpenBLAS
// starts no pool of its own: the run has only its own threads, the main one,
// the other one of its team of two, the one that takes the stop signals and
// the one waiting to run a stop by a signal.
// The OpenMP runtime still reads the caller's team size.
TEST_P(BlasThreads, NoPoolHoweverTheProgramIsStarted)
{
    const Start& c = GetParam();
    if (sysconf(_SC_NPROCESSORS_ONLN) < 2) GTEST_SKIP() << "one core: the library starts no pool anyway";
    if (!c.launcher.empty() && !fs::exists(c.launcher.front())) GTEST_SKIP() << c.launcher.front() << " is missing";
#if defined(__SANITIZE_ADDRESS__)
    if (!c.launcher.empty() && c.launcher.front() == Valgrind) GTEST_SKIP() << "valgrind cannot run a sanitized program";
#endif
    const fs::path dir = SmallCase("blas_threads", 10000.0);
    std::vector<std::string> argv = c.launcher;
    argv.push_back(TUBE_EXE);
    const Program p = StartIn(dir, argv, c.env);
    const bool stepped = WaitForFirstStep(dir, p.pid);
    EXPECT_TRUE(stepped) << ReadBytes(dir / "stderr.txt");
    if (stepped) {
        EXPECT_EQ(ThreadCount(p.pid), 4);
        EXPECT_EQ(CrLfLines(ReadBytes(dir / "CommmonInf.txt")).at(1), "Numbers of avaible kernels =           2");
    }
    ::kill(p.pid, SIGKILL);
    FinishProgram(p, 60);
}

INSTANTIATE_TEST_SUITE_P(
    Run, BlasThreads,
    ::testing::Values(
        // Only the libraries' own settings: no entry to spare.
        Start{"PlainStart", {}, {"OMP_NUM_THREADS=2"}},
        Start{"PlainStartWithOtherSettings", {}, {"HOME=/", "OMP_NUM_THREADS=2"}},
        // The environment may hold a name twice; the library reads the first.
        Start{"SettingGivenTwice", {}, {"OPENBLAS_NUM_THREADS=8", "OMP_NUM_THREADS=2", "OPENBLAS_NUM_THREADS=1"}},
        Start{"ThroughTheLoader", {Loader}, {"OMP_NUM_THREADS=2"}},
        Start{"ThroughTheLoaderWithOtherSettings", {Loader}, {"OMP_NUM_THREADS=2", "HOME=/"}},
        Start{"UnderValgrind", {Valgrind, "-q"}, {"OMP_NUM_THREADS=2"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A stack size set by GOMP_STACKSIZE alone reaches the OpenMP runtime while
// the BLAS setting is put into the environment: that entry is not the one
// lent for it, so the runtime and the run's own check see the same size.
TEST(BlasThreads, LeaveTheRuntimesStackSizeInPlace)
{
    const fs::path dir = FreshDir("gomp_stack");
    const RunResult r = RunProgram(dir, {"OMP_DISPLAY_ENV=true", "GOMP_STACKSIZE=1024"}, 60);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("  OMP_STACKSIZE = '1048576'\n"), std::string::npos) << r.err;
    // The run's own check read the same setting and let it through.
    EXPECT_NE(r.err.find("ParametersConst.txt: the file cannot be opened"), std::string::npos) << r.err;
}

// ---- Memory and thread limits --------------------------------------------------

struct Limit {
    const char* name;
    const char* ulimits;      // shell ulimit commands
    const char* ompThreads;   // OMP_NUM_THREADS for the run
    const char* message;      // start of the message on standard error
    const char* setting = nullptr;  // one more "NAME=value" for the run
    friend void PrintTo(const Limit& c, std::ostream* os) { *os << c.name; }
};

class Limits : public ::testing::TestWithParam<Limit> {};

// Under limits that batch queues set, a run that cannot have its threads or
// memory says so at once instead of spinning or stopping without a word.
TEST_P(Limits, EndPromptlyWithTheProgramsMessage)
{
    const Limit& c = GetParam();
#if defined(__SANITIZE_ADDRESS__)
    if (std::string(c.ulimits) != ":")
        GTEST_SKIP() << "AddressSanitizer takes more address space and stack than any limit here allows";
#endif
    const fs::path dir = SmallCase("limits");
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> env = {std::string("OMP_NUM_THREADS=") + c.ompThreads};
    if (c.setting != nullptr) env.push_back(c.setting);
    const RunResult r = FinishProgram(StartWith(dir, c.ulimits, env), 60);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    // Refused before the run wrote anything.
    EXPECT_FALSE(fs::exists(dir / "CommmonInf.txt"));
    EXPECT_FALSE(fs::exists(dir / "var1_monitor.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Run, Limits,
    ::testing::Values(
        // Thread stacks of 1 GiB: the fourth thread finds no room.
        Limit{"ThreadStacksBeyondTheAddressSpace", "ulimit -s 1048576 && ulimit -v 2500000", "4",
              "Cannot start 4 threads: "},
        // The same stacks set for the OpenMP runtime alone.
        Limit{"TeamStacksBeyondTheAddressSpace", "ulimit -v 2500000", "4", "Cannot start 4 threads: ",
              "OMP_STACKSIZE=1G"},
        Limit{"TeamStacksOfTheOtherSetting", "ulimit -v 2500000", "4", "Cannot start 4 threads: ",
              "GOMP_STACKSIZE=1048576"},
        // More threads than any kernel has process ids, also a count beyond
        // an int, which the runtime reports cut to its low 32 bits.
        Limit{"ThreadsBeyondTheKernelsLimits", ":", "5000000", "Cannot start 5000000 threads: the kernel allows "},
        Limit{"ThreadsBeyondAnInt", ":", "9999999999", "Cannot start 9999999999 threads: the kernel allows "},
        // Stacks the run would overflow halfway through a step.
        Limit{"MainStackBelowTheRunsNeed", "ulimit -s 64", "2",
              "The stack size limit (ulimit -s) of 64 KiB is below the 256 KiB the run needs"},
        Limit{"TeamStacksBelowTheRunsNeed", ":", "2",
              "The threads' stack size (OMP_STACKSIZE) of 64 KiB is below the 256 KiB the run needs",
              "OMP_STACKSIZE=64K"},
        // Room for the threads, not for the BLAS work buffer of one solve.
        Limit{"AddressSpaceBelowTheSolversNeeds", "ulimit -v 200000", "2",
              "Out of memory: the case does not fit into the memory this process may use, 204 MB\r\n"},
        Limit{"AddressSpaceOfAFewThreads", "ulimit -v 150000", "8",
              "Out of memory: the case does not fit into the memory this process may use, 153 MB\r\n"},
        // A data-size limit counts the heap and private mappings, the BLAS
        // work buffers among them.
        Limit{"DataSizeOfAFewThreads", "ulimit -d 150000", "8",
              "Out of memory: the case does not fit into the memory this process may use, 153 MB\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct Crowd {
    const char* name;
    int nVar;
    const char* ulimits;     // shell ulimit commands
    const char* ompThreads;  // OMP_NUM_THREADS for the run
    friend void PrintTo(const Crowd& c, std::ostream* os) { *os << c.name; }
};

class Crowds : public ::testing::TestWithParam<Crowd> {};

// More variants than the BLAS keeps work buffers for, or than the memory
// holds buffers for, run to their end with nothing on standard error: the
// variant loops take as many threads as have a buffer, and each variant's
// files are those of a run of it alone.
TEST_P(Crowds, RunPlainlyToTheirEnd)
{
    const Crowd& c = GetParam();
#if defined(__SANITIZE_ADDRESS__)
    if (std::string(c.ulimits) != ":")
        GTEST_SKIP() << "AddressSanitizer takes more address space than any limit here allows";
#endif
    const fs::path dir = FreshDir("crowd");
    WriteFile(dir / "ParametersConst.txt", ParametersConst(Nx, Ny, Nz, 2, c.nVar));
    // One step of 1/6 s; every variant has a power of its own.
    for (int v = 1; v <= c.nVar; ++v)
        WriteFile(dir / ("var" + std::to_string(v) + "_input.txt"), VariantFile(300.0 + v, 0.2));
    const RunResult r = FinishProgram(StartWith(dir, c.ulimits, {std::string("OMP_NUM_THREADS=") + c.ompThreads}), 120);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    const fs::path alone = FreshDir("crowd_alone");
    WriteFile(alone / "ParametersConst.txt", ParametersConst(Nx, Ny, Nz, 2, 1));
    fs::copy_file(dir / ("var" + std::to_string(c.nVar) + "_input.txt"), alone / "var1_input.txt");
    ASSERT_EQ(RunProgram(alone, {}, 60).status, 0);
    for (const char* file : {"monitor.txt", "sensor1.txt", "sensor2.txt"})
        EXPECT_EQ(ReadBytes(dir / ("var" + std::to_string(c.nVar) + "_" + file)), ReadBytes(alone / ("var1_" + std::string(file))))
            << file;
}

INSTANTIATE_TEST_SUITE_P(
    Run, Crowds,
    ::testing::Values(
        // Beyond OpenBLAS's table of 128 buffers.
        Crowd{"BeyondTheBlasTable", 300, ":", "2"},
        // 32 buffers of 128 MiB and their threads do not fit into 4 GB.
        Crowd{"BeyondTheBuffersThatFit", 32, "ulimit -v 4000000", "4"},
        // Room for one thread's buffer.
        Crowd{"OneThreadsBufferFits", 2, "ulimit -v 300000", "2"}),
    [](const auto& info) { return std::string(info.param.name); });

// The least stack the run accepts, for the main thread and for the team's,
// carries it to its end.
TEST(Stacks, TheLeastAcceptedIsEnough)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer puts more on every stack than the program does";
#endif
    const fs::path dir = SmallCase("least_stack");
    const std::string kib = std::to_string(kRunStackBytes >> 10);
    const RunResult r = FinishProgram(StartWith(dir, "ulimit -s " + kib, {"OMP_STACKSIZE=" + kib + "K"}), 120);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "opti.txt"));
}

// ---- A refused case ------------------------------------------------------------

struct Refused {
    const char* name;
    const char* file;  // the case file changed
    const char* from;  // its text replaced
    const char* to;
    const char* mention;  // text standard error must hold
    friend void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }
};

class RefusedCases : public ::testing::TestWithParam<Refused> {};

// A case refused while its parameters or any variant's input are read leaves
// every file as it was: the files of the last run, and an input named like
// one of them.
TEST_P(RefusedCases, ChangeNoFile)
{
    const fs::path dir = SmallCase("refused");
    for (const char* name : {"CommmonInf.txt", "opti.txt", "Var_1_Quenvart_0.vtu", "var1_solver.txt", "var1_monitor.txt",
                             "var1_sensor1.txt", "var1_sensor2.txt", "var2_solver.txt", "var2_monitor.txt"})
        WriteFile(dir / name, std::string(name) + " of the last run\r\n");
    const fs::path changed = dir / GetParam().file;
    std::string text = ReadBytes(changed);
    text.replace(text.find(GetParam().from), std::string(GetParam().from).size(), GetParam().to);
    WriteFile(changed, text);
    std::map<std::string, std::string> before;
    for (const auto& entry : fs::directory_iterator(dir)) before[entry.path().filename().string()] = ReadBytes(entry.path());

    const RunResult r = RunProgram(dir, {}, 60);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(GetParam().mention), std::string::npos) << r.err;
    std::map<std::string, std::string> after;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name != "stdout.txt" && name != "stderr.txt") after[name] = ReadBytes(entry.path());
    }
    EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(
    Run, RefusedCases,
    ::testing::Values(Refused{"InputNamedLikeTheSummary", "ParametersConst.txt", "'var2_input.txt'", "'CommmonInf.txt'",
                              "the run summary CommmonInf.txt are the same file"},
                      Refused{"NoVariants", "ParametersConst.txt", "2   nVar", "0   nVar", "nVar must be at least 1"},
                      Refused{"SecondVariantOfNegativeInnerRadius", "var2_input.txt", "8.0 Rin", "-1 Rin",
                              "var2_input.txt, line 3: Rin, the inner radius, must not be below 0"},
                      Refused{"SecondVariantWithADecimalComma", "var2_input.txt", "0.35 Eta", "0,35 Eta",
                              "var2_input.txt, line 15: \"0,35 Eta\" is read as Eta = 0"},
                      Refused{"SecondVariantEndingEarly", "var2_input.txt", "\n-0.693\n1.5\n", "\n",
                              "var2_input.txt: the file ends after line 46, before RxK is read"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
