// Work buffers of the BLAS under the sparse solver, taken before the run
// needs them.
#pragma once

#include <cstddef>

// What the reservation is made for: OpenBLAS as Debian 12 builds it
// (0.3.21, libopenblas0-pthread), whose `blas_memory_alloc` hands out work
// buffers of 128 MiB and a page, by mmap or by malloc, and keeps them in a
// pool for the next caller once `blas_memory_free` gives them back. The probe
// before each buffer asks a little more address space, so that a buffer that
// passed it cannot fail.
constexpr std::size_t kBlasBufferProbeBytes = (std::size_t(128) << 20) + (std::size_t(64) << 10);

// Has the BLAS allocate the work buffers that `concurrentSolves` solves at
// the same time will use, while the run can still tell a failure: OpenBLAS
// retries a failed allocation of such a buffer for ever (a process under an
// address-space limit would spin without a word in the middle of a
// factorisation). Returns 0, or kSolverOutOfMemory when the buffers do not
// fit. Nothing to do with another BLAS. Call it before the solves begin,
// while no other thread uses the BLAS.
int SolverReserveWorkspace(int concurrentSolves);
