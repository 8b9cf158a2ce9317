// How the program ends before its time: the stop with code 1, a failure it
// cannot go on from, and the stop signals, taken by one thread of their own.
// Every stop finishes the output files through their registry, writes its
// line on standard error and ends the process with its status.
#include "output/stop.h"

#include <pthread.h>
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

// Ends the program once the stop is claimed: the files, then the message on
// standard error, then the exit with the status.
[[noreturn]] void EndStop(const std::string& record, int status, StopFiles files)
{
    EndOutFilesForStop(files);
    // A message of one line: line breaks inside it would split the record.
    // Other control characters (from a file name of the input, say) are
    // shown escaped, so that none reaches the terminal as a command.
    std::string line = record;
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    line = ShownText(line);
    StderrRecord(line);
    FlushConsole();
    // _Exit: threads still running must not see static destructors run.
    std::_Exit(status);
}

[[noreturn]] void Stop(const std::string& record, int status)
{
    if (!ClaimStop()) {
        // Another stop ends the program.
        for (;;) ::pause();
    }
    EndStop(record, status, StopFiles::Close);
}

// ---- Stop signals --------------------------------------------------------

// The stop signals the program takes: SIGINT, SIGTERM and SIGHUP, less those
// ignored when it started.
sigset_t StopSignals;
pthread_t SignalThread;
SignalStopLine StopLineOf = nullptr;
std::atomic<int> StopSignal{0};

void* SignalStopThread(void*)
{
    const int sig = StopSignal.load();
    EndStop(StopLineOf(sig), 128 + sig, StopFiles::KeepFlushed);
}

// The one thread that takes the stop signals. A first signal starts the stop
// on a thread of its own, so that this one is free for the next signal: one
// that comes while any stop is under way (which may wait for a thread that
// hangs in a write) ends the program at once.
void* TakeStopSignals(void*)
{
    for (;;) {
        int sig = 0;
        if (sigwait(&StopSignals, &sig) != 0) continue;
        if (!ClaimStop()) ::_exit(128 + sig);
        StopSignal.store(sig);
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_t stopThread;
        if (pthread_create(&stopThread, &attr, SignalStopThread, nullptr) != 0) SignalStopThread(nullptr);
        pthread_attr_destroy(&attr);
    }
}

// A thread that a library started before the program could block the stop
// signals (OpenBLAS's pool, when the program could not start itself again
// without it) may still receive one: it goes on to the signal thread.
extern "C" void ForwardStopSignal(int sig)
{
    pthread_kill(SignalThread, sig);
}

}  // namespace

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
    FatalError("Out of memory: the case does not fit into this machine's memory");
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
    if (const int err = pthread_create(&SignalThread, nullptr, TakeStopSignals, nullptr); err != 0)
        FatalError(std::string("Cannot start the thread that takes the stop signals: ") + std::strerror(err));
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
