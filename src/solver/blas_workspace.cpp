#include "solver/blas_workspace.h"

#include <dlfcn.h>
#include <sys/mman.h>

#include <vector>

#include "solver/sparse_solver.h"

int SolverReserveWorkspace(int concurrentSolves)
{
    using Alloc = void* (*)(int);
    using Free = void (*)(void*);
    const auto alloc = reinterpret_cast<Alloc>(dlsym(RTLD_DEFAULT, "blas_memory_alloc"));
    const auto release = reinterpret_cast<Free>(dlsym(RTLD_DEFAULT, "blas_memory_free"));
    if (alloc == nullptr || release == nullptr) return 0;

    // Buffers in use are not handed out twice, so taking them all at once
    // leaves `concurrentSolves` of them in the library's pool when they go
    // back.
    std::vector<void*> taken;
    int code = 0;
    for (int k = 0; k < concurrentSolves; ++k) {
        // Private and writable, as the buffer will be: such a mapping counts
        // against a data-size limit as well as an address-space limit. It
        // is never touched, so it takes no memory.
        void* probe = ::mmap(nullptr, kBlasBufferProbeBytes, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (probe == MAP_FAILED) {
            code = kSolverOutOfMemory;
            break;
        }
        ::munmap(probe, kBlasBufferProbeBytes);
        taken.push_back(alloc(0));
    }
    for (void* buffer : taken) release(buffer);
    return code;
}
