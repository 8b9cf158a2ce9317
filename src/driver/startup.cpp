#include "driver/startup.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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
    std::error_code ec;
    const std::string current = std::filesystem::current_path(ec).string();
    const std::string folder = ec ? std::string(".") : current;
    // Never closed: the lock lasts as long as the process. Opened for
    // reading, as the run lists the folder to find an earlier run's results.
    const int dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) FatalError("Cannot read the working folder " + folder + ": " + SystemErrorText(errno));
    if (::flock(dir, LOCK_EX | LOCK_NB) == 0) return;
    if (errno == EWOULDBLOCK)
        FatalError("Another run is working in the folder " + folder + "; one run at a time per folder");
    FatalError("Cannot lock the working folder " + folder + " for this run: " + SystemErrorText(errno));
}

bool ParseStackSize(const char* text, std::size_t& bytes)
{
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    if (*text == '\0') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (errno != 0 || end == text) return false;
    while (std::isspace(static_cast<unsigned char>(*end))) ++end;
    int shift = 10;
    if (*end != '\0') {
        switch (std::tolower(static_cast<unsigned char>(*end))) {
        case 'b': shift = 0; break;
        case 'k': break;
        case 'm': shift = 20; break;
        case 'g': shift = 30; break;
        default: return false;
        }
        ++end;
        while (std::isspace(static_cast<unsigned char>(*end))) ++end;
        if (*end != '\0') return false;
    }
    if (((value << shift) >> shift) != value) return false;
    bytes = value << shift;
    return true;
}

namespace {

// The setting the team's stack size comes from, or nullptr for the default.
// A size the C library refuses for a thread (below its minimum) leaves the
// runtime with the default too.
const char* TeamStackSetting(std::size_t& bytes)
{
    for (const char* name : {"OMP_STACKSIZE", "GOMP_STACKSIZE"}) {
        const char* text = std::getenv(name);
        if (text == nullptr || !ParseStackSize(text, bytes)) continue;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        const bool taken = pthread_attr_setstacksize(&attr, bytes) == 0;
        pthread_attr_destroy(&attr);
        if (taken) return name;
        break;
    }
    bytes = 0;
    return nullptr;
}

std::string Kibibytes(std::size_t bytes)
{
    return std::to_string(bytes >> 10) + " KiB";
}

}  // namespace

std::size_t TeamStackBytes()
{
    std::size_t bytes = 0;
    TeamStackSetting(bytes);
    return bytes;
}

std::size_t ThreadAddressSpaceBytes()
{
    constexpr std::size_t arena = std::size_t(64) << 20;
    std::size_t stack = TeamStackBytes();
    pthread_attr_t attr;
    if (stack == 0 && pthread_getattr_default_np(&attr) == 0) {
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
    }
    return stack + arena;
}

void CheckStackSizes()
{
    const std::string need = " is below the " + Kibibytes(kRunStackBytes) + " the run needs";
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < kRunStackBytes)
        FatalError("The stack size limit (ulimit -s) of " + Kibibytes(limit.rlim_cur) + need);
    std::size_t team = 0;
    if (const char* setting = TeamStackSetting(team); setting != nullptr && team < kRunStackBytes)
        FatalError("The threads' stack size (" + std::string(setting) + ") of " + Kibibytes(team) + need);
}

namespace {

// What the kernel allows in all, read from /proc/sys; a count beyond it
// cannot start, whatever else the machine holds. Every thread takes a process
// id and at least one memory map, its stack.
struct KernelLimit {
    const char* file;
    const char* what;
};
constexpr KernelLimit KernelLimits[] = {
    {"/proc/sys/kernel/threads-max", "threads in all (kernel.threads-max)"},
    {"/proc/sys/kernel/pid_max", "process ids (kernel.pid_max)"},
    {"/proc/sys/vm/max_map_count", "memory maps per process (vm.max_map_count)"},
};

// The first limit that `threads` exceeds, as the reason of the refusal.
std::string BeyondKernelLimit(long long threads)
{
    for (const KernelLimit& k : KernelLimits) {
        std::ifstream in(k.file);
        long long value = 0;
        if (in >> value && threads > value)
            return "the kernel allows " + std::to_string(value) + " " + k.what;
    }
    return {};
}

// The started threads wait for a read lock that the starting one holds for
// writing until every one exists, so that they hold their stacks at the same
// time as the team of a parallel loop does. Released, the readers all go on
// at once: none waits for another.
void* WaitAtGate(void* gate)
{
    pthread_rwlock_rdlock(static_cast<pthread_rwlock_t*>(gate));
    pthread_rwlock_unlock(static_cast<pthread_rwlock_t*>(gate));
    return nullptr;
}

// The first count of OMP_NUM_THREADS ("n" or "n,m,..." with blanks around),
// or 0 when the text is not one the runtime takes.
unsigned long long FirstThreadCount(const char* text)
{
    if (text == nullptr) return 0;
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    if (!std::isdigit(static_cast<unsigned char>(*text))) return 0;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0) return 0;
    while (std::isspace(static_cast<unsigned char>(*end))) ++end;
    return *end == '\0' || *end == ',' ? value : 0;
}

}  // namespace

long long DefaultTeamThreads(int maxThreads, int threadLimit)
{
    long long threads = maxThreads;
    if (const unsigned long long set = FirstThreadCount(std::getenv("OMP_NUM_THREADS")); set > INT_MAX)
        threads = set > LLONG_MAX ? LLONG_MAX : static_cast<long long>(set);
    // A limit beyond an int is reported as INT_MAX and caps nothing.
    if (threadLimit < INT_MAX && threads > threadLimit) threads = threadLimit;
    return threads;
}

void CheckThreadsStart(long long threads)
{
    const auto refuse = [threads](const std::string& reason) {
        FatalError("Cannot start " + std::to_string(threads) + " threads: " + reason);
    };
    if (const std::string beyond = BeyondKernelLimit(threads); !beyond.empty()) refuse(beyond);

    // The team's stacks.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (const std::size_t stack = TeamStackBytes(); stack != 0) pthread_attr_setstacksize(&attr, stack);

    pthread_rwlock_t gate = PTHREAD_RWLOCK_INITIALIZER;
    pthread_rwlock_wrlock(&gate);
    std::vector<pthread_t> started;
    int failure = 0;
    for (long long k = 1; k < threads; ++k) {
        pthread_t t;
        failure = ::pthread_create(&t, &attr, WaitAtGate, &gate);
        if (failure != 0) break;
        started.push_back(t);
    }
    pthread_rwlock_unlock(&gate);
    for (pthread_t t : started) ::pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    if (failure != 0) refuse(std::strerror(failure));
}
