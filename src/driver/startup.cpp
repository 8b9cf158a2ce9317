#include "driver/startup.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "output/textrec.h"

void OpenStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open() takes the lowest free descriptor, which is this one.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != fd)
            FatalError("Cannot open /dev/null in place of the closed standard stream " + std::to_string(fd));
    }
}

void LockWorkingFolder()
{
    // Never closed: the lock lasts as long as the process.
    const int dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    if (::flock(dir, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return;
    std::error_code ec;
    const std::string folder = std::filesystem::current_path(ec).string();
    FatalError("Another run is working in the folder " + (ec ? std::string(".") : folder) +
               "; one run at a time per folder");
}

namespace {

// The started threads wait until every one exists, so that they take their
// stacks at the same time as the team of a parallel loop does.
struct StartGate {
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t open = PTHREAD_COND_INITIALIZER;
    bool released = false;
};

void* WaitAtGate(void* arg)
{
    StartGate& gate = *static_cast<StartGate*>(arg);
    pthread_mutex_lock(&gate.m);
    while (!gate.released) pthread_cond_wait(&gate.open, &gate.m);
    pthread_mutex_unlock(&gate.m);
    return nullptr;
}

}  // namespace

void CheckThreadsStart(int threads)
{
    StartGate gate;
    std::vector<pthread_t> started;
    int failure = 0;
    for (int k = 1; k < threads; ++k) {
        pthread_t t;
        failure = ::pthread_create(&t, nullptr, WaitAtGate, &gate);
        if (failure != 0) break;
        started.push_back(t);
    }
    pthread_mutex_lock(&gate.m);
    gate.released = true;
    pthread_cond_broadcast(&gate.open);
    pthread_mutex_unlock(&gate.m);
    for (pthread_t t : started) ::pthread_join(t, nullptr);
    if (failure != 0)
        FatalError("Cannot start " + std::to_string(threads) + " threads: " + std::strerror(failure));
}
