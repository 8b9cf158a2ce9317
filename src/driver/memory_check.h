// The run's memory against the machine's. A run refuses only what is certain
// not to fit (bytes it must hold before it can go on, more than the machine's
// memory and swap together); an estimate above the physical memory earns a
// warning, since the estimate may be pessimistic and the kernel may still
// find the room.
#pragma once

#include <string>

enum class MemoryVerdict { Fits, MayNotFit, CannotFit };
MemoryVerdict JudgeMemory(double certainBytes, double estimateBytes, double physicalBytes, double swapBytes);

// The machine's physical memory and swap, and what this process holds now.
double PhysicalMemoryBytes();
double SwapBytes();
double ResidentBytes();

// A size as the messages show it: whole megabytes (10^6 bytes), "N MB".
std::string Megabytes(double bytes);

// The memory this process may use by its limits: the smaller of the limits
// on its address space (ulimit -v) and on its data (ulimit -d, which counts
// the heap and every private mapping); 0 when neither is set.
double ProcessMemoryLimitBytes();
// The message of a failed allocation: the limit, when one is set (0: none),
// since the process meets it before the machine's memory runs out; the
// machine's memory otherwise.
std::string OutOfMemoryMessage(double limitBytes = ProcessMemoryLimitBytes());

// Before the set-up: what a case of nVar variants on the nx, ny, nz grid must
// certainly hold (the node and element records of every variant and the two
// sparsity patterns) against the machine's memory and swap. A case that
// cannot fit ends with the out-of-memory message and both figures, before
// the set-up fills the memory and the kernel kills the run without a word.
void CheckCaseMemory(double physicalBytes = PhysicalMemoryBytes(), double swapBytes = SwapBytes());

// Before the time loop: what the run will hold at its peak (what it holds
// now, with the records and both patterns, plus the peak of the larger of a
// variant's two solves, by the solver's own estimate, for every solve that
// runs at the same time) against the machine's physical memory. Above it, a
// warning on standard error with both figures; the run goes on.
void CheckRunMemory(int concurrentSolves, double physicalBytes = PhysicalMemoryBytes());
