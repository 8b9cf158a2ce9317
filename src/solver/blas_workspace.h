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

// The buffers OpenBLAS keeps in its table: twice its precompiled thread count
// (MAX_THREADS in `openblas_get_config`), at least 50. More in use at once
// print "precompiled NUM_THREADS exceeded" on standard error, and 512 more end
// the program. 0 when the BLAS is not OpenBLAS or does not say.
int BlasBufferTable();

// Has the BLAS allocate the work buffers of the solves that run at the same
// time, while the run can still tell a failure: OpenBLAS retries a failed
// allocation of such a buffer for ever (a process under an address-space
// limit would spin without a word in the middle of a factorisation).
// Returns how many solves may run at once: `wanted`, at most the BLAS's
// table of buffers and at most as many as fit, each buffer with
// `threadBytes` beside it for the stack of the thread that calls the BLAS;
// 0 when not even one fits. With another BLAS, `wanted`. Call it before the
// solves begin, while no other thread uses the BLAS.
int SolverReserveWorkspace(int wanted, std::size_t threadBytes);
