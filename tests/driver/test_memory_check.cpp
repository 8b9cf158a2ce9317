// The run's memory against the machine's: the judgement, the refusal of a
// case that cannot fit, and the warning before the time loop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <string>

#include "driver/memory_check.h"
#include "flow/flow_system.h"
#include "flow/flow_case.h"
#include "heat/heat_solve.h"

// The memory decision, with the machine's figures given: only what the run
// must hold beyond memory and swap together is refused; an estimate above
// the physical memory (or a certain need that only fits with swap) is a
// warning.
TEST(MemoryCheck, JudgesAgainstTheGivenMachine)
{
    const double GB = 1e9;
    struct Case {
        const char* name;
        double certain, estimate, physical, swap;
        MemoryVerdict verdict;
    };
    const Case cases[] = {
        {"both well inside", 1 * GB, 2 * GB, 24 * GB, 0, MemoryVerdict::Fits},
        {"estimate just at the memory", 1 * GB, 24 * GB, 24 * GB, 0, MemoryVerdict::Fits},
        {"estimate above the memory", 1 * GB, 30 * GB, 24 * GB, 0, MemoryVerdict::MayNotFit},
        {"certain need only fits with swap", 26 * GB, 0, 24 * GB, 8 * GB, MemoryVerdict::MayNotFit},
        {"certain need above memory, no swap", 25 * GB, 0, 24 * GB, 0, MemoryVerdict::CannotFit},
        {"certain need above memory and swap", 40 * GB, 50 * GB, 24 * GB, 8 * GB, MemoryVerdict::CannotFit},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JudgeMemory(c.certain, c.estimate, c.physical, c.swap), c.verdict) << c.name;
}

// Before the time loop the run compares its estimated peak with the
// machine's memory: silent when it fits, a warning with both figures on
// standard error when it may not, and the run goes on either way.
TEST(MemoryCheck, RunMemoryWarningNamesBothFigures)
{
    const Var v = FlowTube(3, 10, 12);
    testing::internal::CaptureStdout();
    Solver_D_Pardiso_MATRIX(v);
    Solver_T_Pardiso_MATRIX(v);
    testing::internal::GetCapturedStdout();

    testing::internal::CaptureStderr();
    CheckRunMemory(4, 1e15);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    testing::internal::CaptureStderr();
    CheckRunMemory(4, 1e6);
    const std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_NE(warning.find("Warning: the run may need about "), std::string::npos) << warning;
    EXPECT_NE(warning.find("4 solves of "), std::string::npos) << warning;
    EXPECT_NE(warning.find("more than this machine's 1 MB; it goes on"), std::string::npos) << warning;
}

// Before the set-up the case is weighed by what it must certainly hold: the
// grid that the kernel killed after 21 GB (two variants of 12 million nodes)
// ends at once with the out-of-memory message; the example's grid, and a
// grid that fits only with the swap, go on without a word.
TEST(MemoryCheckDeathTest, CaseMemoryRefusesOnlyWhatCannotFit)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EnsureElemLib();
    const struct {
        int nx, ny, nz, nVar;
        double physical, swap;
        bool refused;
    } cases[] = {
        {3, 2001, 2000, 2, 24e9, 0.0, true},
        {3, 2001, 2000, 1, 24e9, 0.0, true},
        {3, 21, 20, 2, 24e9, 0.0, false},
        {4, 100, 50, 8, 1e8, 0.0, true},  // about 190 MB of records and patterns
        {4, 100, 50, 8, 1e8, 4e8, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.nx) + " x " + std::to_string(c.ny) + " x " + std::to_string(c.nz) + ", " +
                     std::to_string(c.nVar) + " variants");
        nx = c.nx;
        ny = c.ny;
        nz = c.nz;
        nVar = c.nVar;
        if (c.refused) {
            EXPECT_EXIT(CheckCaseMemory(c.physical, c.swap), testing::ExitedWithCode(2),
                        testing::HasSubstr("Out of memory: the case needs at least "));
        } else {
            testing::internal::CaptureStderr();
            CheckCaseMemory(c.physical, c.swap);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        }
    }
}

// A failed allocation names what ran out: the limit set on the process
// (address space or data, the smaller of the two when both are set), or the
// machine's memory when no limit is set. The limits are set far above what
// this test uses, on the soft side only, and put back.
TEST(MemoryCheck, OutOfMemoryMessageNamesTheProcessLimit)
{
    const double TB = 1e12;
    const struct {
        const char* name;
        double addressSpace, data;  // 0: not set
        double limit;
        const char* message;
    } cases[] = {
        {"no limit", 0, 0, 0, "Out of memory: the case does not fit into this machine's memory"},
        {"address space", 60 * TB, 0, 60 * TB,
         "Out of memory: the case does not fit into the memory this process may use, 60000000 MB"},
        {"data", 0, 50 * TB, 50 * TB,
         "Out of memory: the case does not fit into the memory this process may use, 50000000 MB"},
        {"both, data the smaller", 60 * TB, 50 * TB, 50 * TB,
         "Out of memory: the case does not fit into the memory this process may use, 50000000 MB"},
        {"both, address space the smaller", 40 * TB, 50 * TB, 40 * TB,
         "Out of memory: the case does not fit into the memory this process may use, 40000000 MB"},
    };
    rlimit savedAs {}, savedData {};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &savedAs), 0);
    ASSERT_EQ(getrlimit(RLIMIT_DATA, &savedData), 0);
    if (savedAs.rlim_max != RLIM_INFINITY || savedData.rlim_max != RLIM_INFINITY)
        GTEST_SKIP() << "a hard memory limit is set: the test cannot lift the limits it sets";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rlimit as = savedAs, data = savedData;
        as.rlim_cur = c.addressSpace > 0 ? static_cast<rlim_t>(c.addressSpace) : RLIM_INFINITY;
        data.rlim_cur = c.data > 0 ? static_cast<rlim_t>(c.data) : RLIM_INFINITY;
        ASSERT_EQ(setrlimit(RLIMIT_AS, &as), 0);
        ASSERT_EQ(setrlimit(RLIMIT_DATA, &data), 0);
        const double limit = ProcessMemoryLimitBytes();
        const std::string message = OutOfMemoryMessage();
        ASSERT_EQ(setrlimit(RLIMIT_AS, &savedAs), 0);
        ASSERT_EQ(setrlimit(RLIMIT_DATA, &savedData), 0);
        EXPECT_EQ(limit, c.limit);
        EXPECT_EQ(message, c.message);
    }
}
