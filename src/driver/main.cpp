#include <alloca.h>
#include <sys/auxv.h>
#include <unistd.h>

#include "driver/run.h"

namespace {

// The solves get one BLAS thread each (the variants keep the cores busy), so
// a threaded OpenBLAS must not start its pool of threads when it is loaded:
// each of them takes a work buffer of 128 MiB of address space, and under an
// address-space limit they retry a failed buffer for ever before main. The
// library reads its thread count from the environment only then, whatever
// the caller set, so the count of 1 must be in the environment before any
// library is initialised.
//
// The executable's pre-initialiser runs first, with the process's own array
// of environment entries. A setenv here is lost (the C library takes that
// array as its environment when it is initialised), but an entry replaced in
// place is what every library's initialiser reads. Nothing here may use the
// C library's state yet: plain loops, the auxiliary vector and a system call.

char OneBlasThread[] = "OPENBLAS_NUM_THREADS=1";
constexpr char BlasThreadsName[] = "OPENBLAS_NUM_THREADS=";

// What the libraries of this program read from the environment while they are
// loaded: the OpenMP runtime (OMP_, GOMP_, ACC_), OpenBLAS (OPENBLAS_, GOTO_)
// and the Fortran runtime under it (GFORTRAN_). The loader has read its own
// settings (LD_, GLIBC_TUNABLES) before the pre-initialiser runs.
constexpr const char* ReadWhileLoading[] = {"OMP_", "GOMP_", "ACC_", "OPENBLAS_", "GOTO_", "GFORTRAN_"};

// The entry whose place the BLAS setting takes while the libraries load; main
// puts it back.
char* LentEntry = nullptr;

bool StartsWith(const char* s, const char* prefix)
{
    while (*prefix != '\0')
        if (*s++ != *prefix++) return false;
    return true;
}

bool ReadByALibrary(const char* entry)
{
    for (const char* prefix : ReadWhileLoading)
        if (StartsWith(entry, prefix)) return true;
    return false;
}

// With no entry to spare (an empty environment, or only the libraries' own
// settings) the program starts itself again with the setting added. Started
// by the kernel, /proc/self/exe is this program; started through the dynamic
// loader (no interpreter in the auxiliary vector), it is the loader, which is
// given the program's file again. Without /proc the run goes on as it is.
void RestartWithOneBlasThread(int argc, char** argv, char** envp, int nEnv)
{
    char** env = static_cast<char**>(alloca((nEnv + 2) * sizeof(char*)));
    for (int i = 0; i < nEnv; ++i) env[i] = envp[i];
    env[nEnv] = OneBlasThread;
    env[nEnv + 1] = nullptr;
    if (getauxval(AT_BASE) != 0) {
        ::execve("/proc/self/exe", argv, env);
        return;
    }
    char* program = reinterpret_cast<char*>(getauxval(AT_EXECFN));
    if (program == nullptr) return;
    char** args = static_cast<char**>(alloca((argc + 2) * sizeof(char*)));
    args[0] = program;
    args[1] = program;
    for (int i = 1; i < argc; ++i) args[i + 1] = argv[i];
    args[argc + 1] = nullptr;
    ::execve("/proc/self/exe", args, env);
}

// Every entry of the BLAS thread count, however many the caller passed, now
// reads 1; without one, an entry that no library reads while loading lends
// its place.
void SetOneBlasThread(int argc, char** argv, char** envp)
{
    int n = 0, spare = -1;
    bool set = false;
    for (; envp[n] != nullptr; ++n) {
        if (StartsWith(envp[n], BlasThreadsName)) {
            envp[n] = OneBlasThread;
            set = true;
        } else if (!ReadByALibrary(envp[n])) {
            spare = n;
        }
    }
    if (set) return;
    if (spare < 0) {
        RestartWithOneBlasThread(argc, argv, envp, n);
        return;
    }
    LentEntry = envp[spare];
    envp[spare] = OneBlasThread;
}

[[gnu::used, gnu::section(".preinit_array")]] void (*const SetAtLoad)(int, char**, char**) = SetOneBlasThread;

// Once the libraries are loaded the lent entry goes back where it was, also
// when an initialiser has moved the environment to an array of its own.
void PutBackLentEntry()
{
    if (LentEntry == nullptr) return;
    for (char** e = environ; *e != nullptr; ++e)
        if (*e == OneBlasThread) {
            *e = LentEntry;
            return;
        }
}

}  // namespace

int main()
{
    PutBackLentEntry();
    MAIN__();
    return 0;
}
