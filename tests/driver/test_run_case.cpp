// The helper that starts the program for the run-level tests: no shell, the
// case folder as working directory, and only the environment a test asks for.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "run_case.h"

using namespace runcase;

namespace {

// Sets an environment variable for the scope of a test and puts back what
// was there before.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

std::vector<std::string> SortedLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// A temporary folder whose path holds an apostrophe and blanks, the kind
// that broke a shell command quoted with '...'.
class AwkwardTmpDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        outer_ = FreshDir("tmpdir");
        awkward_ = outer_ / "it's a tmp dir";
        fs::create_directory(awkward_);
        tmpdir_.emplace("TMPDIR", awkward_.string());
    }
    void TearDown() override
    {
        tmpdir_.reset();
        fs::remove_all(outer_);
    }

    fs::path outer_, awkward_;
    std::optional<ScopedEnv> tmpdir_;
};

TEST_F(AwkwardTmpDir, ProgramStartsInItsCaseFolder)
{
    const fs::path dir = FreshDir("case");
    ASSERT_EQ(dir.parent_path(), awkward_);

    const RunResult pwd = FinishProgram(StartIn(dir, {"/usr/bin/pwd"}, {}), 60);
    EXPECT_EQ(pwd.status, 0) << pwd.err;
    EXPECT_EQ(pwd.out, fs::canonical(dir).string() + "\n");

    // The program itself, in a folder without its parameter file: its own
    // message, not a shell's.
    const RunResult r = RunProgram(dir, {}, 60);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("ParametersConst.txt"), std::string::npos) << r.err;
}

TEST(RunCase, ProgramSeesOnlyTheSettingsItIsGiven)
{
    // Settings of the caller that would change a run if they leaked through.
    ScopedEnv limit("OMP_THREAD_LIMIT", "2");
    ScopedEnv dynamic("OMP_DYNAMIC", "true");
    ScopedEnv lsan("LSAN_OPTIONS", "report_objects=1");
    const fs::path dir = FreshDir("env");

    std::vector<std::string> expected = {"OMP_NUM_THREADS=3", "LSAN_OPTIONS=report_objects=1"};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) expected.push_back(std::string(name) + "=" + value);
    std::sort(expected.begin(), expected.end());

    const RunResult r = FinishProgram(StartIn(dir, {"/usr/bin/env"}, {"OMP_NUM_THREADS=3"}), 60);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(SortedLines(r.out), expected);

    // A sanitizer setting the test gives replaces the inherited one.
    const RunResult own = FinishProgram(StartIn(dir, {"/usr/bin/env"}, {"LSAN_OPTIONS=verbosity=1"}), 60);
    std::vector<std::string> ownExpected = expected;
    ownExpected.erase(std::find(ownExpected.begin(), ownExpected.end(), "OMP_NUM_THREADS=3"));
    std::replace(ownExpected.begin(), ownExpected.end(), std::string("LSAN_OPTIONS=report_objects=1"),
                 std::string("LSAN_OPTIONS=verbosity=1"));
    std::sort(ownExpected.begin(), ownExpected.end());
    EXPECT_EQ(SortedLines(own.out), ownExpected);
    fs::remove_all(dir);
}

TEST(RunCase, ProgramThatOverrunsIsKilledAndFailsTheTest)
{
    static fs::path dir;
    static RunResult r;
    dir = FreshDir("overrun");
    EXPECT_NONFATAL_FAILURE(r = FinishProgram(StartIn(dir, {"/usr/bin/sleep", "60"}, {}), 1), "was killed");
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.signal, SIGKILL);
    fs::remove_all(dir);
}

TEST(RunCase, FreshDirsAreNewAndEmpty)
{
    const fs::path a = FreshDir("same");
    const fs::path b = FreshDir("same");
    EXPECT_NE(a, b);
    EXPECT_TRUE(fs::is_empty(a));
    EXPECT_NE(a.filename().string().find("RunCase_FreshDirsAreNewAndEmpty"), std::string::npos) << a;
    fs::remove_all(a);
    fs::remove_all(b);
}

}  // namespace
