// Variant input that can be read only once: a FIFO, named by one variant or
// by two, and a pipe on standard input. The run reads each such input once
// and ends with the results that the same text gives from a regular file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "run_case.h"

using namespace runcase;

namespace {

// 1.9 s: 11 whole steps of 1/6 s, no last step lost to rounding.
const std::string Input = VariantFile(300.0, 1.9);

// A two-variant case of a few steps whose variants read `name1` and `name2`;
// var1_input.txt and var2_input.txt both hold Input.
fs::path CaseReading(const std::string& dirName, const std::string& name1, const std::string& name2)
{
    const fs::path dir = FreshDir(dirName);
    std::string parameters = ParametersConst(3, 5, 6, 2, 2);
    parameters.replace(parameters.find("'var1_input.txt'"), 16, name1);
    parameters.replace(parameters.find("'var2_input.txt'"), 16, name2);
    WriteFile(dir / "ParametersConst.txt", parameters);
    WriteFile(dir / "var1_input.txt", Input);
    WriteFile(dir / "var2_input.txt", Input);
    return dir;
}

// The files a run writes, but for those that hold CPU times.
std::map<std::string, std::string> Results(const fs::path& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name == "opti.txt" || name.rfind("Var_", 0) == 0 ||
            (name.rfind("var", 0) == 0 && name.find("_input") == std::string::npos))
            files[name] = ReadBytes(entry.path());
    }
    return files;
}

// Writes Input into the FIFO once, from a process of its own: its open waits
// for the run to open the FIFO for reading.
pid_t FeedOnce(const fs::path& fifo)
{
    const std::string path = fifo.string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(path.c_str(), O_WRONLY);
        if (fd < 0) ::_exit(1);
        std::size_t done = 0;
        while (done < Input.size()) {
            const ssize_t n = ::write(fd, Input.data() + done, Input.size() - done);
            if (n <= 0) ::_exit(1);
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
        ::_exit(0);
    }
    return pid;
}

// A feeder the run never read from is still waiting in its open.
void EndFeeder(pid_t pid)
{
    if (pid <= 0) return;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
}

struct OnceCase {
    const char* name;
    const char* name1;  // variant 1's input as ParametersConst.txt names it
    const char* name2;
    bool pipeOnStandardInput;  // else a FIFO "in.fifo"
    friend void PrintTo(const OnceCase& c, std::ostream* os) { *os << c.name; }
};

class InputReadOnce : public ::testing::TestWithParam<OnceCase> {};

TEST_P(InputReadOnce, GivesTheResultsOfARegularFile)
{
    const OnceCase& c = GetParam();
    const fs::path regular = CaseReading("once_regular", "'var1_input.txt'", "'var2_input.txt'");
    const RunResult expected = RunProgram(regular, {}, 120);
    ASSERT_EQ(expected.status, 0) << expected.err;

    const fs::path dir = CaseReading("once", c.name1, c.name2);
    RunResult r;
    if (c.pipeOnStandardInput) {
        r = FinishProgram(StartIn(dir, {"/bin/sh", "-c", "cat var1_input.txt | \"$0\"", TUBE_EXE}, {}), 120);
    } else {
        ASSERT_EQ(::mkfifo((dir / "in.fifo").c_str(), 0600), 0);
        const pid_t feeder = FeedOnce(dir / "in.fifo");
        r = FinishProgram(StartProgram(dir), 120);
        EndFeeder(feeder);
    }
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto results = Results(dir);
    EXPECT_TRUE(results.count("opti.txt"));
    EXPECT_EQ(results, Results(regular));
    fs::remove_all(regular);
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Run, InputReadOnce,
    ::testing::Values(OnceCase{"OneVariantFromAFifo", "'in.fifo'", "'var2_input.txt'", false},
                      OnceCase{"TwoVariantsFromOneFifo", "'in.fifo'", "'in.fifo'", false},
                      OnceCase{"OneVariantFromAPipeOnStandardInput", "'/dev/stdin'", "'var2_input.txt'", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
