#include "solver/blas_workspace.h"

#include <dlfcn.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <vector>

int BlasBufferTable()
{
    using Config = const char* (*)();
    const auto config = reinterpret_cast<Config>(dlsym(RTLD_DEFAULT, "openblas_get_config"));
    if (config == nullptr) return 0;
    const char* text = config();
    const char* setting = text == nullptr ? nullptr : std::strstr(text, "MAX_THREADS=");
    if (setting == nullptr) return 0;
    const int threads = std::atoi(setting + std::strlen("MAX_THREADS="));
    return threads > 0 ? std::max(50, 2 * threads) : 0;
}

namespace {

// Whether `bytes` more of private writable memory fit now, as the buffers and
// stacks will be: such a mapping counts against a data-size limit as well as
// an address-space limit. It is never touched, so it takes no memory.
bool Fits(std::size_t bytes)
{
    void* probe = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (probe == MAP_FAILED) return false;
    ::munmap(probe, bytes);
    return true;
}

}  // namespace

int SolverReserveWorkspace(int wanted, std::size_t threadBytes)
{
    using Alloc = void* (*)(int);
    using Free = void (*)(void*);
    const auto alloc = reinterpret_cast<Alloc>(dlsym(RTLD_DEFAULT, "blas_memory_alloc"));
    const auto release = reinterpret_cast<Free>(dlsym(RTLD_DEFAULT, "blas_memory_free"));
    if (alloc == nullptr || release == nullptr) return wanted;

    // Beyond its table the library prints a warning at every run and, 512
    // buffers further, ends the program.
    int solves = wanted;
    if (const int table = BlasBufferTable(); table > 0) solves = std::min(solves, table);
    const std::size_t share = kBlasBufferProbeBytes + threadBytes;
    while (solves > 0 && !Fits(share * static_cast<std::size_t>(solves))) --solves;

    // Buffers in use are not handed out twice, so taking them all at once
    // leaves `solves` of them in the library's pool when they go back.
    std::vector<void*> taken;
    for (int k = 0; k < solves; ++k) {
        if (!Fits(kBlasBufferProbeBytes)) {
            solves = k;
            break;
        }
        taken.push_back(alloc(0));
    }
    for (void* buffer : taken) release(buffer);
    return solves;
}
