// The stack size the run checks its threads with is the one the OpenMP
// runtime will give them: OMP_STACKSIZE, else GOMP_STACKSIZE, read as the
// runtime reads them.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

#include "driver/startup.h"

namespace {

struct SizeText {
    const char* text;
    std::optional<std::size_t> bytes;  // none: not a valid size
};

TEST(StackSize, ReadAsTheOpenMpRuntimeReadsIt)
{
    const SizeText cases[] = {
        {"100", std::size_t(100) << 10},  // kibibytes without a unit
        {"1G", std::size_t(1) << 30},
        {" 16 m ", std::size_t(16) << 20},
        {"300 K", std::size_t(300) << 10},
        {"4096b", 4096},
        {"+8k", std::size_t(8) << 10},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"1x", std::nullopt},
        {"8 k x", std::nullopt},
        {"k", std::nullopt},
        {"0x10", std::nullopt},
        {"-1", std::nullopt},                    // wraps to the largest number, beyond the address range
        {"17179869184g", std::nullopt},          // 2^64 bytes
        {"18446744073709551616", std::nullopt},  // beyond an unsigned long
    };
    for (const SizeText& c : cases) {
        std::size_t bytes = 0;
        const bool valid = ParseStackSize(c.text, bytes);
        EXPECT_EQ(valid, c.bytes.has_value()) << '"' << c.text << '"';
        if (valid && c.bytes) {
            EXPECT_EQ(bytes, *c.bytes) << '"' << c.text << '"';
        }
    }
}

struct Settings {
    const char* what;
    const char* omp;   // OMP_STACKSIZE, or nullptr for none
    const char* gomp;  // GOMP_STACKSIZE
    std::size_t bytes;
};

// The runtime takes the first setting it can read; one it cannot read is
// passed over, one below the C library's minimum for a thread leaves the
// default (0 here).
TEST(StackSize, TheTeamsComesFromTheFirstValidSetting)
{
    const Settings cases[] = {
        {"neither", nullptr, nullptr, 0},
        {"OMP_STACKSIZE first", "2M", "4M", std::size_t(2) << 20},
        {"GOMP_STACKSIZE alone", nullptr, "4M", std::size_t(4) << 20},
        {"OMP_STACKSIZE unreadable", "2 MB", "4M", std::size_t(4) << 20},
        {"OMP_STACKSIZE below the minimum", "100b", "4M", 0},
    };
    for (const Settings& c : cases) {
        for (const auto& [name, value] : {std::pair{"OMP_STACKSIZE", c.omp}, std::pair{"GOMP_STACKSIZE", c.gomp}}) {
            if (value != nullptr)
                ::setenv(name, value, 1);
            else
                ::unsetenv(name);
        }
        EXPECT_EQ(TeamStackBytes(), c.bytes) << c.what;
    }
    ::unsetenv("OMP_STACKSIZE");
    ::unsetenv("GOMP_STACKSIZE");
}

struct TeamCase {
    const char* what;
    const char* numThreads;  // OMP_NUM_THREADS, or nullptr
    int maxThreads;          // what omp_get_max_threads() reports
    int threadLimit;         // what omp_get_thread_limit() reports
    long long threads;
};

// The runtime reports a count beyond an int cut to its low 32 bits
// (9999999999 as 1410065407); the team it would start is the full count, at
// most the thread limit, which it reports as INT_MAX when it caps nothing.
TEST(DefaultTeam, IsTheCountTheRuntimeHoldsAtMostItsLimit)
{
    const TeamCase cases[] = {
        {"no setting", nullptr, 8, INT_MAX, 8},
        {"a count of an int", "4", 4, INT_MAX, 4},
        {"a count beyond an int", "9999999999", 1410065407, INT_MAX, 9999999999LL},
        {"the first of a list", " 9999999999 ,2", 1410065407, INT_MAX, 9999999999LL},
        {"beyond an int under a limit", "9999999999", 1410065407, 4, 4},
        {"a count under a limit", "16", 16, 4, 4},
        {"beyond what the runtime reads", "99999999999999999999", 8, INT_MAX, 8},
    };
    for (const TeamCase& c : cases) {
        if (c.numThreads != nullptr)
            ::setenv("OMP_NUM_THREADS", c.numThreads, 1);
        else
            ::unsetenv("OMP_NUM_THREADS");
        EXPECT_EQ(DefaultTeamThreads(c.maxThreads, c.threadLimit), c.threads) << c.what;
    }
    ::unsetenv("OMP_NUM_THREADS");
}

}  // namespace
