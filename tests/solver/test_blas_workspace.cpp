// The BLAS this program is linked with offers what the early reservation of
// its work buffers needs; with another one the reservation would take nothing
// and a run under a memory limit could spin in the middle of a factorisation.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "solver/blas_workspace.h"
#include "solver/sparse_solver.h"

namespace {

// The process's address space in bytes.
long long AddressSpace()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0) return std::stoll(line.substr(7)) * 1024;
    return -1;
}

struct Measured {
    long long growth = -1;       // address space taken by a new buffer
    long long reuseGrowth = -1;  // by the next one, after the buffers went back
    bool reused = false;         // that one was one of them
};

TEST(BlasWorkspace, TheLinkedBlasHandsOutBuffersThatTheProbeCovers)
{
    // The BLAS comes with the sparse solver, as in the program.
    const int ia[] = {1, 2}, ja[] = {1};
    ASSERT_GT(SolverMemoryEstimate(1, ia, ja), 0.0);

    using Alloc = void* (*)(int);
    using Free = void (*)(void*);
    const auto alloc = reinterpret_cast<Alloc>(dlsym(RTLD_DEFAULT, "blas_memory_alloc"));
    const auto release = reinterpret_cast<Free>(dlsym(RTLD_DEFAULT, "blas_memory_free"));
    ASSERT_NE(alloc, nullptr) << "the BLAS has no blas_memory_alloc: the reservation would take nothing";
    ASSERT_NE(release, nullptr) << "the BLAS has no blas_memory_free";

    // Measured in a child of one thread: the test process may have a BLAS
    // thread pool, which takes its buffers at moments of its choosing. The
    // library's pool may hold free buffers already: they are handed out first.
    auto* m = static_cast<Measured*>(
        mmap(nullptr, sizeof(Measured), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(m, MAP_FAILED);
    *m = Measured{};
    const pid_t child = fork();
    if (child == 0) {
        std::vector<void*> held;
        long long growth = 0;
        while (growth == 0 && held.size() < 100) {
            const long long before = AddressSpace();
            held.push_back(alloc(0));
            growth = AddressSpace() - before;
        }
        m->growth = growth;
        for (void* buffer : held) release(buffer);
        const long long before = AddressSpace();
        void* again = alloc(0);
        m->reuseGrowth = AddressSpace() - before;
        m->reused = std::find(held.begin(), held.end(), again) != held.end();
        _exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_GT(m->growth, 0) << "no buffer took address space of its own";
    EXPECT_LE(m->growth, static_cast<long long>(kBlasBufferProbeBytes))
        << "a buffer takes more than the probe before it asks";
    // A buffer given back is handed out again: the reserved buffers are the
    // ones the solves use.
    EXPECT_TRUE(m->reused);
    EXPECT_EQ(m->reuseGrowth, 0);
    munmap(m, sizeof(Measured));
}

}  // namespace
