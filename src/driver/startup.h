// What the run needs of its surroundings before it reads or writes a file:
// the three standard streams, a working folder of its own, and room for the
// threads of its parallel loops.
#pragma once

// Descriptors 0, 1 and 2 that were closed when the program started are
// opened on /dev/null, so that no file the run opens takes their place and
// receives the console or the error messages.
void OpenStandardStreams();

// Takes an advisory lock on the working folder for the rest of the run; a
// second run started in the same folder ends at once with exit status 2,
// before it has read, emptied or written anything. The lock goes with the
// process, however it ends. On a file system without locks the run goes on
// unlocked.
void LockWorkingFolder();

// Starts and joins `threads` - 1 threads alongside the calling one, all alive
// at once, with the thread attributes the OpenMP runtime uses; when that
// fails the run ends with "Cannot start <threads> threads" and exit status
// 2, instead of the runtime's own stop halfway through a parallel loop.
void CheckThreadsStart(int threads);
