#pragma once

// The whole run: start-up, thread count, preparation, set-up loop, patterns,
// time loop, shutdown.
void MAIN__();

// Writes the start line and the default thread team size to "CommmonInf.txt"
// (which must be open); leaves nKernels at 0. The run does not call it.
void SYSTEMINI();

// Keeps freed memory in the heap, so that the work arrays and sparse factors
// that every solve allocates anew are not mapped, faulted in and zeroed again
// each time. Called at start-up, before any thread exists.
void KeepFreedMemory();
