// The built program stopped part-way: by SIGINT, SIGTERM or SIGHUP, by a
// closed pipe on its standard output, and by a file-size limit. Each leaves
// every finished step in whole text files and no partial result file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <regex>

#include "run_case.h"

using namespace runcase;

namespace {

// A two-variant case that would run for hours: the test ends it.
constexpr int Nx = 3, Ny = 9, Nz = 8;
constexpr int NNode = Nx * Ny * Nz, NElem = (Nx - 1) * (Ny - 1) * Nz;

fs::path LongCase()
{
    const fs::path dir = FreshDir("stop");
    WriteFile(dir / "ParametersConst.txt", ParametersConst(Nx, Ny, Nz, 2, 2));
    // 60 rev/min with 8 layers: 1/8 s per step, 80000 steps.
    WriteFile(dir / "var1_input.txt", VariantFile(300.0, 10000.0));
    WriteFile(dir / "var2_input.txt", VariantFile(400.0, 10000.0));
    return dir;
}

// Number of whole CR LF lines in the file as it stands.
std::size_t LinesOnDisk(const fs::path& p)
{
    const std::string bytes = ReadBytes(p);
    std::size_t n = 0;
    for (std::size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", at + 2)) ++n;
    return n;
}

// Waits until each variant's monitor file shows `steps` finished steps (the
// header and the set-up line come first); false when the deadline passes.
bool WaitForSteps(const fs::path& dir, std::size_t steps)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        if (LinesOnDisk(dir / "var1_monitor.txt") >= 2 + steps && LinesOnDisk(dir / "var2_monitor.txt") >= 2 + steps)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The lines of a text file that must be whole: every line ends with CR LF,
// the last one too.
std::vector<std::string> WholeLines(const fs::path& p)
{
    const std::string bytes = ReadBytes(p);
    EXPECT_TRUE(bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0)
        << p.filename() << " does not end with CR LF";
    return CrLfLines(bytes);
}

// Checks that the four text files of variant v hold whole records of at
// least `steps` steps, with nothing cut; returns the steps in its monitor file.
std::size_t CheckVariantFiles(const fs::path& dir, int v, std::size_t steps)
{
    SCOPED_TRACE("variant " + std::to_string(v));
    const std::string p = "var" + std::to_string(v) + "_";

    const std::vector<std::string> monitor = WholeLines(dir / (p + "monitor.txt"));
    EXPECT_GE(monitor.size(), 2 + steps);
    const std::regex monitorLine(R"(( {0,9}-?\d+\.\d{3} ){4} {0,7}\d+\.\d{2}( {0,5}-?\d+\.\d{2}){2} {0,7}-?\d+\.\d)");
    for (std::size_t k = 1; k < monitor.size(); ++k)
        EXPECT_TRUE(std::regex_match(monitor[k], monitorLine) && monitor[k].size() == 75) << monitor[k];

    for (const char* sensor : {"sensor1.txt", "sensor2.txt"}) {
        const std::vector<std::string> lines = WholeLines(dir / (p + sensor));
        EXPECT_GE(lines.size(), 2 + steps) << sensor;
        for (std::size_t k = 2; k < lines.size(); ++k) EXPECT_EQ(lines[k].size(), 80u) << sensor << ": " << lines[k];
    }

    const std::vector<std::string> solver = WholeLines(dir / (p + "solver.txt"));
    const std::regex header(R"(Run_3d>> iTau= {0,6}\d+ Tau= *\d+\.\d{2} Tmax= *\d+\.\d{2})");
    const std::regex pass(R"( it= {11}[1-5]  KritGs=.{24})");
    std::size_t headers = 0;
    for (std::size_t k = 1; k < solver.size(); ++k) {
        if (std::regex_match(solver[k], header)) ++headers;
        else EXPECT_TRUE(std::regex_match(solver[k], pass)) << solver[k];
    }
    EXPECT_GE(headers, steps);
    return monitor.size() - 2;
}

// Lines of a whole result file of the case.
constexpr std::size_t VtkLines = 8 + NNode + 2 * NElem + 14 * (NNode + 2) + 4 * (NNode + 1);

// Every result file present is whole; no temporary file is left.
void CheckResultFiles(const fs::path& dir)
{
    int whole = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.find(".part"), std::string::npos) << name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".vtu") == 0) {
            EXPECT_EQ(WholeLines(entry.path()).size(), VtkLines) << name;
            ++whole;
        }
    }
    EXPECT_GE(whole, 2) << "the step-0 files of both variants";
}

// What a stopped run leaves: both variants' text files whole with at least
// `steps` steps, the run summary's three lines, whole result files only.
void CheckStoppedRun(const fs::path& dir, std::size_t steps)
{
    for (int v = 1; v <= 2; ++v) EXPECT_LE(steps, CheckVariantFiles(dir, v, steps));
    EXPECT_EQ(WholeLines(dir / "CommmonInf.txt").size(), 3u);
    CheckResultFiles(dir);
}

TEST(RunStop, SignalEndsTheRunWithEveryFinishedStep)
{
    const struct {
        int sig;
        const char* name;
    } cases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = LongCase();
        const Program program = StartProgram(dir, {"OMP_NUM_THREADS=2"});
        const bool running = WaitForSteps(dir, 3);
        ::kill(program.pid, c.sig);
        const RunResult r = FinishProgram(program, 60);
        ASSERT_TRUE(running) << "no third step within the deadline; stderr: " << r.err;

        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 128 + c.sig);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(r.err, m,
                                     std::regex(std::string("Run stopped by ") + c.name +
                                                R"( after step (\d+) of 80000 in variant [12], the one furthest behind;)"
                                                R"( the text files hold every finished step\r\n)")))
            << r.err;
        const std::size_t steps = std::stoul(m[1]);
        EXPECT_GE(steps, 3u);

        // Both variants hold at least the steps the message names.
        CheckStoppedRun(dir, steps);
        EXPECT_FALSE(fs::exists(dir / "opti.txt"));
        fs::remove_all(dir);
    }
}

// The name of a result file's temporary file in the folder, empty when none
// stands there now.
std::string TemporaryResultFile(const fs::path& dir)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) return name;
    }
    return {};
}

// Two signals 0.3 ms apart while a result file is being written: whichever
// ends the run, no temporary file stays behind, and every result file left is
// whole.
TEST(RunStop, TwoSignalsDuringAResultFileLeaveNoPartOfIt)
{
    const struct {
        int first, second;
    } cases[] = {{SIGTERM, SIGINT}, {SIGHUP, SIGTERM}, {SIGTERM, SIGINT}, {SIGHUP, SIGTERM}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
        const fs::path dir = LongCase();
        const Program program = StartProgram(dir, {"OMP_NUM_THREADS=2"});
        std::string writing;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (writing.empty() && std::chrono::steady_clock::now() < deadline) writing = TemporaryResultFile(dir);
        ::kill(program.pid, c.first);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        ::kill(program.pid, c.second);
        const RunResult r = FinishProgram(program, 60);
        ASSERT_FALSE(writing.empty()) << "no result file seen under way; stderr: " << r.err;
        EXPECT_EQ(r.signal, 0);
        EXPECT_TRUE(r.status == 128 + c.second || r.status == 128 + c.first) << r.status;
        EXPECT_EQ(TemporaryResultFile(dir), "") << "seen under way: " << writing;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().extension() == ".vtu") EXPECT_EQ(WholeLines(entry.path()).size(), VtkLines) << entry.path();
        fs::remove_all(dir);
    }
}

// True while the program has not ended; it is not reaped.
bool StillRunning(const Program& program)
{
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    return ::waitid(P_PID, program.pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// True once a thread of the program hangs in a write into a full pipe.
bool HangsInPipeWrite(const Program& program)
{
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(program.pid) + "/task", ec))
        if (ReadBytes(task.path() / "wchan").find("pipe_write") != std::string::npos) return true;
    return false;
}

// Standard output is a pipe that nobody reads: once it is full, the variants
// hang in their console lines, and the stop by SIGTERM waits to write its own.
// A second signal ends the run at once, with every finished step kept.
TEST(RunStop, SecondSignalEndsAStopThatWaits)
{
    const fs::path dir = LongCase();
    const fs::path console = dir / "console";
    ASSERT_EQ(::mkfifo(console.c_str(), 0600), 0);
    const int reader = ::open(console.c_str(), O_RDONLY | O_NONBLOCK);  // never read
    ASSERT_GE(reader, 0);
    const Program program = StartIn(dir, {"/bin/sh", "-c", R"(exec "$0" > console)", TUBE_EXE}, {"OMP_NUM_THREADS=2"});

    bool hangs = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!hangs && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        hangs = HangsInPipeWrite(program);
    }
    ::kill(program.pid, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const bool waited = StillRunning(program);
    ::kill(program.pid, SIGINT);
    const auto signalled = std::chrono::steady_clock::now();
    const RunResult r = FinishProgram(program, 20);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    ::close(reader);
    ASSERT_TRUE(hangs) << "no thread hung in a console line; stderr: " << r.err;

    EXPECT_TRUE(waited) << "the stop by SIGTERM did not wait for the console";
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 128 + SIGINT);
    EXPECT_LT(seconds, 5.0);
    CheckStoppedRun(dir, 0);
    fs::remove_all(dir);
}

// `tubestretch | head -c 5000`: once the reader is gone, the next console
// line fails; the run ends with the write error and keeps what it wrote.
TEST(RunStop, ClosedPipeOnStandardOutput)
{
    const fs::path dir = LongCase();
    const RunResult r = FinishProgram(
        StartIn(dir, {"/bin/sh", "-c", R"({ "$0"; echo $? > status.txt; } | head -c 5000 > /dev/null)", TUBE_EXE},
                {"OMP_NUM_THREADS=2"}),
        120);
    EXPECT_EQ(ReadBytes(dir / "status.txt"), "2\n");
    EXPECT_EQ(r.err, "Cannot write to standard output: Broken pipe\r\n");
    CheckStoppedRun(dir, 0);
    fs::remove_all(dir);
}

// Under a file-size limit the first result file does not fit: the run ends
// with the write error (not killed by SIGXFSZ) and leaves no part of it.
TEST(RunStop, FileSizeLimitIsAWriteError)
{
    const fs::path dir = LongCase();
    // 40 blocks of 512 bytes: the text files fit, a result file of this mesh does not.
    const RunResult r = FinishProgram(
        StartIn(dir, {"/bin/sh", "-c", R"(ulimit -f 40 && exec "$0")", TUBE_EXE}, {"OMP_NUM_THREADS=2"}), 120);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(std::regex_match(r.err, std::regex(R"(Cannot write output file Var_[12]_Quenvart_0\.vtu: File too large\r\n)")))
        << r.err;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.find("Quenvart"), std::string::npos) << name;
    }
    fs::remove_all(dir);
}

}  // namespace
