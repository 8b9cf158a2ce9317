#include <alloca.h>
#include <unistd.h>

#include "driver/run.h"

namespace {

// The solves get one BLAS thread each (the variants keep the cores busy), so
// a threaded OpenBLAS must not start its pool of threads when it is loaded:
// each of them takes a work buffer of 128 MiB of address space, and under an
// address-space limit they retry a failed buffer for ever or stop the
// process before main. The library reads its thread count from the
// environment only then, so before any library is initialised the program
// starts itself once more with the count set to 1 (without /proc it goes on
// as it is). Nothing here may use the C library's state yet: plain loops and
// a system call.
bool StartsWith(const char* s, const char* prefix)
{
    while (*prefix != '\0')
        if (*s++ != *prefix++) return false;
    return true;
}

void RestartWithOneBlasThread(int, char** argv, char** envp)
{
    static char oneThread[] = "OPENBLAS_NUM_THREADS=1";
    int n = 0;
    for (; envp[n] != nullptr; ++n)
        if (StartsWith(envp[n], oneThread) && envp[n][sizeof oneThread - 1] == '\0') return;
    char** env = static_cast<char**>(alloca((n + 2) * sizeof(char*)));
    int k = 0;
    for (int i = 0; i < n; ++i)
        if (!StartsWith(envp[i], "OPENBLAS_NUM_THREADS=")) env[k++] = envp[i];
    env[k++] = oneThread;
    env[k] = nullptr;
    ::execve("/proc/self/exe", argv, env);
}

[[gnu::used, gnu::section(".preinit_array")]] void (*const RestartAtLoad)(int, char**, char**) =
    RestartWithOneBlasThread;

}  // namespace

int main()
{
    MAIN__();
    return 0;
}
