// How the program ends before its time: the stop with code 1, a failure it
// cannot go on from, and the stop signals, taken by one thread of their own.
// Every stop finishes the output files through their registry, writes its
// line on standard error and ends the process with its status.
#include "output/stop.h"

#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "output/outfile.h"
#include "output/textrec.h"

namespace {

// 0 while the program runs; 1 once a stop, by an error or by a signal, has
// begun. A second error leaves the first stop to end the program; a second
// signal ends it at once.
std::atomic<int> StopState{0};

bool ClaimStop()
{
    int expected = 0;
    return StopState.compare_exchange_strong(expected, 1);
}

// The stop locks this thread holds, innermost last. Two at most are nested
// (the registry, then the console); the table has room to spare.
constexpr int kMaxHeldLocks = 8;
thread_local StopLock* HeldLocks[kMaxHeldLocks];
thread_local int HeldCount = 0;

bool HeldHere(const StopLock* lock)
{
    for (int k = 0; k < HeldCount; ++k)
        if (HeldLocks[k] == lock) return true;
    return false;
}

// Another thread's stop ends the program: this thread lets go of the stop
// locks it holds, which that stop takes, and waits for the end. The state
// under them is whole: a stop begins there only at a failed allocation,
// which changes nothing.
[[noreturn]] void WaitForTheOtherStop()
{
    while (HeldCount > 0) HeldLocks[HeldCount - 1]->unlock();
    for (;;) ::pause();
}

// The line of a stop as it goes to standard error: one line (line breaks
// inside would split the record), other control characters (from a file
// name of the input, say) escaped, so that none reaches the terminal as a
// command. Made before the stop is claimed: should that run out of memory,
// the out-of-memory stop, which needs none, takes over.
std::string StopLine(const std::string& record)
{
    std::string line = record;
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    return ShownText(line);
}

// Ends the program once the stop is claimed: the files, then the line on
// standard error, then the exit with the status. Nothing here allocates.
[[noreturn]] void EndStop(const char* line, std::size_t size, int status)
{
    EndOutFilesForStop();
    EndConsoleForStop(line, size);
    // _Exit: threads still running must not see static destructors run.
    std::_Exit(status);
}

[[noreturn]] void Stop(const std::string& record, int status)
{
    const std::string line = StopLine(record);
    if (!ClaimStop()) WaitForTheOtherStop();
    EndStop(line.data(), line.size(), status);
}

// The out-of-memory line, ready before the memory runs out.
char OutOfMemoryLine[256] = "Out of memory: the case does not fit into this machine's memory";
std::size_t OutOfMemorySize = std::strlen(OutOfMemoryLine);

// ---- Stop signals --------------------------------------------------------

// The stop signals the program takes: SIGINT, SIGTERM and SIGHUP, less those
// ignored when it started.
sigset_t StopSignals;
pthread_t SignalThread;
SignalStopLine StopLineOf = nullptr;
// The first stop signal, 0 before it; written by the signal thread alone.
std::atomic<int> StopSignal{0};
// Posted by the signal thread at the first signal: the stop's thread,
// started in advance, then runs the stop, and nothing has to be created
// when the signal comes.
sem_t SignalStopBegins;

void* SignalStopThread(void*)
{
    while (sem_wait(&SignalStopBegins) != 0) {
    }
    const int sig = StopSignal.load();
    const std::string line = StopLine(StopLineOf(sig));
    if (!ClaimStop()) WaitForTheOtherStop();
    EndStop(line.data(), line.size(), 128 + sig);
}

// The one thread that takes the stop signals. The first starts the stop on
// the stop's own thread, so that this one is free for the next signal: one
// that comes while any stop is under way (which may wait for a thread that
// hangs in a write) ends the program at once, and removes the temporary
// files first, which the stop under way may not have reached yet.
void* TakeStopSignals(void*)
{
    for (;;) {
        int sig = 0;
        if (sigwait(&StopSignals, &sig) != 0) continue;
        if (StopSignal.load() != 0 || StopUnderWay()) {
            RemoveTemporaryFilesAtOnce();
            ::_exit(128 + sig);
        }
        StopSignal.store(sig);
        sem_post(&SignalStopBegins);
    }
}

// A thread that a library started before the program could block the stop
// signals (OpenBLAS's pool, on a system where its thread count could not be
// set before the library was loaded) may still receive one: it goes on to
// the signal thread.
extern "C" void ForwardStopSignal(int sig)
{
    pthread_kill(SignalThread, sig);
}

}  // namespace

void StopLock::lock()
{
    m_.lock();
    if (HeldCount < kMaxHeldLocks) HeldLocks[HeldCount++] = this;
}

bool StopLock::try_lock()
{
    if (!m_.try_lock()) return false;
    if (HeldCount < kMaxHeldLocks) HeldLocks[HeldCount++] = this;
    return true;
}

void StopLock::unlock()
{
    for (int k = HeldCount - 1; k >= 0; --k) {
        if (HeldLocks[k] != this) continue;
        for (int j = k; j + 1 < HeldCount; ++j) HeldLocks[j] = HeldLocks[j + 1];
        --HeldCount;
        break;
    }
    m_.unlock();
}

void StopLock::LockForStop()
{
    if (!HeldHere(this)) lock();
}

bool StopUnderWay()
{
    return StopState.load() != 0;
}

void StopCode1()
{
    Stop("1", 1);
}

void FatalError(const std::string& message)
{
    Stop(message, 2);
}

void FatalComputationError(const std::string& message)
{
    Stop(message, 1);
}

void FatalOutOfMemory()
{
    if (!ClaimStop()) WaitForTheOtherStop();
    EndStop(OutOfMemoryLine, OutOfMemorySize, 2);
}

void SetOutOfMemoryMessage(const std::string& message)
{
    OutOfMemorySize = message.copy(OutOfMemoryLine, sizeof OutOfMemoryLine - 1);
    OutOfMemoryLine[OutOfMemorySize] = '\0';
}

void InstallStopSignals(SignalStopLine line)
{
    StopLineOf = line;
    sigemptyset(&StopSignals);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old;
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaddset(&StopSignals, sig);
    }
    // Blocked before the program starts a thread: every later thread
    // inherits the mask, and only the signal thread takes them.
    pthread_sigmask(SIG_BLOCK, &StopSignals, nullptr);
    sem_init(&SignalStopBegins, 0, 0);
    pthread_attr_t detached;
    pthread_attr_init(&detached);
    pthread_attr_setdetachstate(&detached, PTHREAD_CREATE_DETACHED);
    pthread_t stopThread;
    int err = pthread_create(&stopThread, &detached, SignalStopThread, nullptr);
    pthread_attr_destroy(&detached);
    if (err == 0) err = pthread_create(&SignalThread, nullptr, TakeStopSignals, nullptr);
    if (err != 0)
        FatalError(std::string("Cannot start the threads that take the stop signals: ") + std::strerror(err));
    struct sigaction act;
    std::memset(&act, 0, sizeof act);
    act.sa_handler = ForwardStopSignal;
    act.sa_mask = StopSignals;
    act.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        if (sigismember(&StopSignals, sig)) ::sigaction(sig, &act, nullptr);
    // A closed pipe on standard output and a file-size limit then show as the
    // write errors they are (exit status 2 with a message).
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
}
