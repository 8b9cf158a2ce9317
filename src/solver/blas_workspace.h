// Work buffers of the BLAS under the sparse solver, taken before the run
// needs them.
#pragma once

// Has the BLAS allocate the work buffers that `concurrentSolves` solves at
// the same time will use, while the run can still tell a failure: OpenBLAS
// retries a failed allocation of such a buffer for ever (a process under an
// address-space limit would spin without a word in the middle of a
// factorisation). Returns 0, or kSolverOutOfMemory when the buffers do not
// fit. Nothing to do with another BLAS. Call it before the solves begin,
// while no other thread uses the BLAS.
int SolverReserveWorkspace(int concurrentSolves);
