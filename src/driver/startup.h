// What the run needs of its surroundings before it reads or writes a file:
// the three standard streams, a working folder of its own, stacks large
// enough, and room for the threads of its parallel loops.
#pragma once

#include <cstddef>

// Descriptors 0, 1 and 2 that were closed when the program started are
// opened on /dev/null, so that no file the run opens takes their place and
// receives the console or the error messages.
void OpenStandardStreams();

// Takes an advisory lock on the working folder for the rest of the run; a
// second run started in the same folder ends at once with exit status 2,
// before it has read, emptied or written anything, and so does a run in a
// folder it cannot read (list) or lock. The lock goes with the process,
// however it ends.
void LockWorkingFolder();

// The stack each thread of the run needs, with room to spare: about 45 KiB
// were measured for the main thread and about 105 KiB for the others, most of
// it the libraries' thread-local storage, which sits on each thread's stack;
// neither grows with the grid.
constexpr std::size_t kRunStackBytes = std::size_t(256) << 10;

// A stack size as the OpenMP runtime reads OMP_STACKSIZE: a number with an
// optional unit B, K, M or G (either case; kibibytes without one) and blanks
// around them. False for any other text or a size beyond the address range.
bool ParseStackSize(const char* text, std::size_t& bytes);

// The stack size the OpenMP runtime gives the threads of a team: the first
// valid one of OMP_STACKSIZE and GOMP_STACKSIZE; 0 without one or when the C
// library refuses it for a thread (below its minimum), for the default, which
// the C library takes from the stack size limit at start.
std::size_t TeamStackBytes();

// The address space each thread of a team takes before it holds any data:
// its stack (TeamStackBytes(), or the C library's default for a new thread)
// and the heap the C library reserves for a thread's allocations once it
// allocates (an arena of 64 MiB on a 64-bit system).
std::size_t ThreadAddressSpaceBytes();

// Refuses, with exit status 2 and the limit named, a stack smaller than the
// run needs: the main thread's (its limit, ulimit -s) or the team threads'
// (OMP_STACKSIZE or GOMP_STACKSIZE). The run would otherwise die of a
// segmentation fault halfway through its steps.
void CheckStackSizes();

// The size of the team a parallel region with the runtime's default thread
// count starts, from what the runtime reports (omp_get_max_threads(),
// omp_get_thread_limit()): the runtime keeps the first count of
// OMP_NUM_THREADS at full width but reports it cut to its low 32 bits, so a
// count beyond an int is read from the setting; at most the thread limit.
long long DefaultTeamThreads(int maxThreads, int threadLimit);

// Starts and joins `threads` - 1 threads alongside the calling one, all alive
// at once, with the stack size the OpenMP runtime uses; when that fails the
// run ends with "Cannot start <threads> threads: <reason>" and exit status 2,
// instead of the runtime's own stop halfway through a parallel loop. A count
// beyond what the kernel allows in all is refused without a try.
void CheckThreadsStart(long long threads);
