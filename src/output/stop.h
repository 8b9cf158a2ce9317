// How the program ends before its time: the stop with code 1, a failure it
// cannot go on from, and the stop signals. Every stop finishes the open
// output files, writes its line on standard error and ends the process.
// Whatever stops the run, each file written in place keeps what its last
// flush left, the finished steps, except the file the failing thread keeps
// up to its error (KeepOnErrorStop); no file not yet whole is left.
#pragma once

#include <mutex>
#include <string>

// Stop with code 1: the record "1" on standard error, the output files
// finished, exit status 1.
[[noreturn]] void StopCode1();
// A failure the run cannot go on from (bad input, an output error): the
// message on standard error, the output files finished, exit status 2.
[[noreturn]] void FatalError(const std::string& message);
// A failure of the computation that leaves no sound result: the message on
// standard error, the output files finished, exit status 1.
[[noreturn]] void FatalComputationError(const std::string& message);
// A failed allocation, in the program or in the sparse solver: the
// out-of-memory message, exit status 2. It allocates nothing, so it may be
// the new-handler.
[[noreturn]] void FatalOutOfMemory();
// The out-of-memory message, made once at start-up before any thread (the
// stop that writes it has no memory left to make it). Until then it says
// that the case does not fit into this machine's memory.
void SetOutOfMemoryMessage(const std::string& message);

// A lock that every stop takes: the output files' registry, the console. A
// stop can begin on a thread that holds such a lock (an allocation that
// fails inside) and then goes on under it; a thread that holds one when it
// meets a stop begun by another thread lets it go before it waits for the
// end, so that the stop never waits for it.
class StopLock {
public:
    void lock();
    bool try_lock();
    void unlock();
    // The stop's own taking of the lock: at once when this thread holds it.
    void LockForStop();

private:
    std::mutex m_;
};

// The line on standard error after a stop by the signal sig, from the part of
// the program that knows how far the run came; called on a thread of the
// stop's own, never in a signal handler.
using SignalStopLine = std::string (*)(int sig);
// SIGINT, SIGTERM and SIGHUP stop the run: every file written in place keeps
// what its last flush left, every file not yet whole is removed, line(sig)
// goes to standard error and the exit status is 128 + sig. A further signal
// while that or any other stop is under way ends the program at once with
// its own status. A signal ignored when the program started stays ignored.
// SIGPIPE and SIGXFSZ are ignored, so that a closed pipe and a file-size
// limit show as write errors. Called at start-up before the program starts
// any thread.
void InstallStopSignals(SignalStopLine line);

// True once a stop has begun: no output file is opened from then on.
bool StopUnderWay();
