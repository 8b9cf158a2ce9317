// UMFPACK takes all its memory through SuiteSparse's allocator, a table of
// function pointers in the library's configuration: the tests put a counting
// allocator there, which can fail one chosen call, so that a failed
// allocation comes at a known point of a solve instead of after a slow
// squeeze through a capped address space.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>
#include <suitesparse/SuiteSparse_config.h>

namespace solvermemory {

// Allocations since the count began, the one that fails (0: none), and
// whether every one after it fails too.
inline int Calls = 0;
inline int FailingCall = 0;
inline bool FailingOnwards = false;
inline bool HasFailed = false;

inline bool FailsNow()
{
    ++Calls;
    if (FailingCall == 0 || Calls < FailingCall || (Calls > FailingCall && !FailingOnwards)) return false;
    HasFailed = true;
    return true;
}

inline void* Malloc(std::size_t n)
{
    return FailsNow() ? nullptr : std::malloc(n);
}
inline void* Calloc(std::size_t n, std::size_t size)
{
    return FailsNow() ? nullptr : std::calloc(n, size);
}
inline void* Realloc(void* p, std::size_t n)
{
    return FailsNow() ? nullptr : std::realloc(p, n);
}

// The configuration of the solver library, found where the program loaded it.
inline SuiteSparse_config_struct* Config()
{
    return static_cast<SuiteSparse_config_struct*>(dlsym(RTLD_DEFAULT, "SuiteSparse_config"));
}

// From now on the library allocates through the counter; call `failing` (1
// for the first allocation from now) fails, 0 for none, and with `onwards`
// every call after it as well: a memory that has run out.
inline void CountFrom(int failing, bool onwards = false)
{
    SuiteSparse_config_struct* config = Config();
    ASSERT_NE(config, nullptr) << "the solver library's allocator table is not where SuiteSparse 5 keeps it";
    config->malloc_func = Malloc;
    config->calloc_func = Calloc;
    config->realloc_func = Realloc;
    config->free_func = std::free;
    Calls = 0;
    FailingCall = failing;
    FailingOnwards = onwards;
    HasFailed = false;
}

// How many allocations of the solver library `work` makes.
inline int AllocationsOf(const std::function<void()>& work)
{
    CountFrom(0);
    work();
    return Calls;
}

}  // namespace solvermemory
