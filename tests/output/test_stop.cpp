// Stops: with code 1, by an error and by the stop signals; what each leaves
// in the output files, and the normal end of the program.
#include "output/stop.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <new>
#include <optional>
#include <utility>

#include "text_layer.h"

using namespace textlayer;

// This test program's allocations: from the first one of a chosen size on,
// every allocation of the thread that asks for it fails as a full memory
// fails it, so that the new-handler runs where the program would run it,
// and whatever it allocates fails too.
namespace {
thread_local std::size_t FailingSize = 0;  // 0: none fails
thread_local bool MemoryFull = false;
// Runs just before the first failure, on the failing thread (nothing when empty).
thread_local void (*BeforeFailing)() = nullptr;
// Runs once at the thread's first allocation of this size, which then
// succeeds: a thread held at a chosen point (0: none).
thread_local std::size_t PausingSize = 0;
thread_local void (*AtPausingSize)() = nullptr;
}  // namespace

void* operator new(std::size_t n)
{
    if (PausingSize != 0 && n == PausingSize) {
        PausingSize = 0;
        AtPausingSize();
    }
    if (!MemoryFull && FailingSize != 0 && n == FailingSize) {
        MemoryFull = true;
        if (BeforeFailing) BeforeFailing();
    }
    if (MemoryFull) {
        if (std::new_handler handler = std::get_new_handler()) handler();
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
// The replacement new above takes its memory from malloc, so free is the
// matching release; the compiler cannot see that.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

// The table of open files grows from one entry to two: a 16-byte
// allocation under the registry's lock. The other allocations of an opening
// (the file's record, its buffer, names longer than 15 bytes) have other
// sizes.
constexpr std::size_t kRegistryGrowth = 2 * sizeof(void*);

// Every error stop leaves each file written in place with what its last
// flush left (the program flushes after every step, so the finished steps),
// except the file the stopping thread keeps up to its error (a variant's
// solver log, showing how the step failed), which gets every record and the
// closing line end. A stop that comes from another thread keeps no file of
// this one beyond its last flush.
TEST(StopDeathTest, ErrorStopKeepsFinishedStepsAndTheFailingLog)
{
    const struct {
        const char* what;
        void (*stop)();
        int status;
        const char* line;
        bool onThisThread;
    } cases[] = {
        {"code 1", [] { StopCode1(); }, 1, "1", true},
        {"an error", [] { FatalError("Cannot read file x.txt\nat line 3"); }, 2, "Cannot read file x.txt at line 3",
         true},
        {"a failed computation", [] { FatalComputationError("Variant 1, step 2: folded"); }, 1,
         "Variant 1, step 2: folded", true},
        {"out of memory", [] { FatalOutOfMemory(); }, 2,
         "Out of memory: the case does not fit into this machine's memory", true},
        {"a failed computation on another thread",
         [] {
             std::thread([] { FatalComputationError("Variant 2, step 2: folded"); }).detach();
             for (;;) ::pause();
         },
         1, "Variant 2, step 2: folded", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Scratch scratch;
        const std::string log = scratch.Path("log.txt");
        const std::string other = scratch.Path("other.txt");
        EXPECT_EXIT(
            {
                static OutFile logFile;
                static OutFile otherFile;
                OpenOutFile(logFile, log);
                OpenOutFile(otherFile, other);
                for (OutFile* f : {&logFile, &otherFile}) WriteRecord(*f, " step 1");
                FlushOutFiles({&logFile, &otherFile});
                for (OutFile* f : {&logFile, &otherFile}) WriteRecord(*f, " step 2, unfinished");
                KeepOnErrorStop(&logFile);
                c.stop();
            },
            testing::ExitedWithCode(c.status), testing::Eq(std::string(c.line) + "\r\n"));
        EXPECT_EQ(ReadBytes(log), c.onThisThread ? "step 1\r\nstep 2, unfinished\r\n" : "step 1\r\n");
        EXPECT_EQ(ReadBytes(other), "step 1\r\n");
    }
}

// Files flushed as one end at the same step whenever a stop comes: the
// stop waits for a group flush under way, and a group flush that comes after
// the stop has begun writes nothing.
TEST(StopDeathTest, FilesFlushedAsOneEndAtTheSameStep)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        const Scratch scratch;
        const std::string names[] = {scratch.Path("a.txt"), scratch.Path("b.txt"), scratch.Path("c.txt"),
                                     scratch.Path("d.txt")};
        EXPECT_EXIT(
            {
                static OutFile files[4];
                for (int k = 0; k < 4; ++k) OpenOutFile(files[k], names[k]);
                static std::atomic<int> steps{0};
                std::thread([] {
                    for (int step = 1;; ++step) {
                        for (OutFile& f : files) WriteRecord(f, " step " + std::to_string(step));
                        FlushOutFiles({&files[0], &files[1], &files[2], &files[3]});
                        steps.store(step);
                    }
                }).detach();
                while (steps.load() < 200) std::this_thread::yield();
                FatalError("Cannot go on");
            },
            testing::ExitedWithCode(2), testing::Eq("Cannot go on\r\n"));
        const std::string first = ReadBytes(names[0]);
        EXPECT_FALSE(first.empty());
        for (int k = 1; k < 4; ++k) ASSERT_EQ(ReadBytes(names[k]), first) << names[k];
    }
}

// A name from the input may hold control characters: the message shows
// them escaped, so that no terminal takes them for commands.
TEST(StopDeathTest, MessageShowsControlCharactersEscaped)
{
    EXPECT_EXIT(FatalError(std::string("Cannot create output file a\x1b[31mb\x07\x7f") + '\0' + "c: No such file"),
                testing::ExitedWithCode(2),
                testing::Eq("Cannot create output file a\\x1b[31mb\\x07\\x7f\\x00c: No such file\r\n"));
}

TEST(StopDeathTest, StopWhileAnotherThreadWrites)
{
    // The writer never closes its file; the stop must end it after a whole
    // record and keep the writer from adding anything behind the line end.
    const Scratch scratch;
    std::string path = scratch.Path("stop_busy.txt");
    EXPECT_EXIT(
        {
            static OutFile file;
            OpenOutFile(file, path);
            std::atomic<int> written{0};
            std::thread writer([&] {
                for (;;) {
                    WriteRecord(file, " record");
                    ++written;
                }
            });
            while (written < 20000) std::this_thread::yield();
            StopCode1();
        },
        testing::ExitedWithCode(1), testing::Eq("1\r\n"));
    std::string bytes = ReadBytes(path);
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(bytes.size() % 8, 0u);
    EXPECT_EQ(bytes, Repeat("record\r\n", static_cast<int>(bytes.size() / 8)));
}

TEST(StopDeathTest, NormalEndClosesOpenFiles)
{
    const Scratch scratch;
    std::string path = scratch.Path("normal_end.txt");
    EXPECT_EXIT(
        {
            static OutFile file;
            OpenOutFile(file, path);
            WriteRecord(file, " abc");
            std::exit(0);
        },
        testing::ExitedWithCode(0), testing::Eq(""));
    EXPECT_EQ(ReadBytes(path), "abc\r\n");
}

// A stop by a signal keeps in each file what its last flush left (the
// program flushes after every step, so the finished steps), removes every
// file not yet whole and exits with 128 + the signal's number.
TEST(StopDeathTest, SignalKeepsWhatTheLastFlushLeft)
{
    const struct {
        int sig;
        const char* name;
    } cases[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Scratch scratch;
        const std::string text = scratch.Path("steps.txt");
        const std::string result = scratch.Path("result.vtu");
        EXPECT_EXIT(
            {
                TakeStopSignals();
                OutFile file;
                OutFile whole;
                OpenOutFile(file, text);
                WriteRecord(file, " step 1");
                FlushOutFile(file);
                WriteRecord(file, " step 2, unfinished");
                OpenWholeOutFile(whole, result);
                WriteRecord(whole, " abc");
                ::kill(::getpid(), c.sig);
                AwaitTheStop();
            },
            testing::ExitedWithCode(128 + c.sig), testing::Eq("stopped by signal " + std::to_string(c.sig) + "\r\n"));
        EXPECT_EQ(ReadBytes(text), "step 1\r\n");
        EXPECT_FALSE(std::filesystem::exists(result));
        EXPECT_FALSE(std::filesystem::exists(result + ".part"));
    }
}

extern "C" void __libc_freeres();

// A stop leaves nothing buffered behind it: an exit that flushes every stream
// (as the C library's clean-up run by a memory checker at the process end
// does, without the streams' locks) adds no record of an unfinished step to
// a file that keeps what its last flush left, and cuts no line.
TEST(StopDeathTest, ExitAfterAStopFlushesNothingMore)
{
    const struct {
        bool kept;
        const char* expected;
    } cases[] = {
        {false, "step 1\r\n"},
        {true, "step 1\r\nstep 2, unfinished\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const Scratch scratch;
        const std::string text = scratch.Path("steps.txt");
        EXPECT_EXIT(
            {
                OutFile file;
                OpenOutFile(file, text);
                WriteRecord(file, " step 1");
                FlushOutFile(file);
                WriteRecord(file, " step 2, unfinished");
                KeepOnErrorStop(c.kept ? &file : nullptr);
                EndOutFilesForStop();
                __libc_freeres();
                std::_Exit(0);
            },
            testing::ExitedWithCode(0), "");
        EXPECT_EQ(ReadBytes(text), c.expected);
    }
}

// A second signal while the stop by the first has not yet removed the files
// not yet whole (it is still making its line, or another thread is opening
// one) removes them itself before it ends the program.
std::atomic<bool> MakingTheLine{false};
TEST(StopDeathTest, FurtherSignalRemovesTheFilesNotYetWhole)
{
    const struct {
        const char* what;
        void (*before)(const std::string& other);
    } cases[] = {
        {"while the stop makes its line", [](const std::string&) {}},
        {"while another thread opens a file written whole",
         [](const std::string& other) {
             static std::string name = other;
             static std::atomic<bool> inside{false};
             std::thread([] {
                 PausingSize = kRegistryGrowth;
                 AtPausingSize = [] {
                     inside.store(true);
                     std::this_thread::sleep_for(std::chrono::milliseconds(50));
                 };
                 static OutFile whole;
                 OpenWholeOutFile(whole, name);
                 for (;;) ::pause();
             }).detach();
             while (!inside.load()) std::this_thread::yield();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Scratch scratch;
        const std::string result = scratch.Path("result.vtu");
        const std::string other = scratch.Path("other.vtu");
        EXPECT_EXIT(
            {
                // The line of the stop by the first signal takes longer than
                // the test waits.
                InstallStopSignals(+[](int) -> std::string {
                    MakingTheLine.store(true);
                    for (;;) ::pause();
                });
                static OutFile whole;
                OpenWholeOutFile(whole, result);
                WriteRecord(whole, " abc");
                c.before(other);
                ::kill(::getpid(), SIGTERM);
                if (!WaitFor([] { return MakingTheLine.load(); })) std::_Exit(98);
                ::kill(::getpid(), SIGINT);
                AwaitTheStop();
            },
            testing::ExitedWithCode(128 + SIGINT), "");
        for (const std::string& name : {result, other}) {
            EXPECT_FALSE(std::filesystem::exists(name)) << name;
            EXPECT_FALSE(std::filesystem::exists(name + ".part")) << name;
        }
    }
}

// A thread that existed before the stop signals were set up (a library's
// pool) does not block them: a signal delivered to it goes on to the signal
// thread and stops the program as any other.
TEST(StopDeathTest, SignalToAThreadStartedBeforeTheSetUpStopsTheProgram)
{
    EXPECT_EXIT(
        {
            pthread_t early;
            pthread_create(&early, nullptr, [](void*) -> void* {
                for (;;) ::pause();
            }, nullptr);
            TakeStopSignals();
            pthread_kill(early, SIGTERM);
            AwaitTheStop();
        },
        testing::ExitedWithCode(128 + SIGTERM), testing::Eq("stopped by signal " + std::to_string(SIGTERM) + "\r\n"));
}

// Under nohup: a signal ignored when the program started stays ignored, and
// the other stop signals still stop it.
TEST(StopDeathTest, SignalIgnoredAtStartStaysIgnored)
{
    EXPECT_EXIT(
        {
            std::signal(SIGHUP, SIG_IGN);
            TakeStopSignals();
            ::kill(::getpid(), SIGHUP);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ::kill(::getpid(), SIGTERM);
            AwaitTheStop();
        },
        testing::ExitedWithCode(128 + SIGTERM), testing::Eq("stopped by signal " + std::to_string(SIGTERM) + "\r\n"));
}

// For a death test's child: the address space is capped at what the
// process holds now and a little more, so that no thread stack fits any
// more; exit status 96 when a thread can still start.
void LeaveNoRoomForAThread()
{
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGE_SIZE) + (256 << 10);
    if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(96);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr) == 0) std::_Exit(96);
}

// A stop that waits for a thread hanging in a write (here into a pipe that
// nobody reads, named as an output file), also in a flush of files as one,
// is ended at once by a further signal, with that signal's status; the files
// not yet whole are gone, removed before the stop began to wait.
TEST(StopDeathTest, FurtherSignalEndsAStopThatWaits)
{
#if defined(__SANITIZE_ADDRESS__)
    const bool capsTheAddressSpace = false;  // AddressSanitizer's reservations exceed any cap
#else
    const bool capsTheAddressSpace = true;
#endif
    const struct {
        const char* what;
        void (*begin)();
        bool asOne = false;
    } cases[] = {
        {"a stop by a signal", [] { ::kill(::getpid(), SIGTERM); }},
        {"a stop by an error", [] { std::thread([] { FatalError("stop"); }).detach(); }},
        {"a stop by an error while the files are flushed as one",
         [] { std::thread([] { FatalError("stop"); }).detach(); }, true},
        {"a stop by a signal when no thread can start any more",
         [] {
             LeaveNoRoomForAThread();
             ::kill(::getpid(), SIGTERM);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!capsTheAddressSpace && std::string(c.what).find("no thread") != std::string::npos) continue;
        const Scratch scratch;
        const std::string pipe = scratch.Path("pipe");
        const std::string result = scratch.Path("result.vtu");
        const std::string waited = scratch.Path("waited.txt");
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        EXPECT_EXIT(
            {
                TakeStopSignals();
                [[maybe_unused]] const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
                static OutFile piped;
                static OutFile whole;
                OpenOutFile(piped, pipe);
                OpenWholeOutFile(whole, result);
                WriteRecord(whole, " abc");
                std::thread([asOne = c.asOne] {
                    for (;;) {
                        WriteRecord(piped, " " + std::string(70, 'p'));
                        if (asOne)
                            FlushOutFiles({&piped});
                        else
                            FlushOutFile(piped);
                    }
                }).detach();
                if (!WaitFor([] { return SomeThreadHangsInPipeWrite(); })) std::_Exit(97);
                c.begin();
                // The stop has begun once the temporary file is gone.
                if (!WaitFor([&] { return !std::filesystem::exists(result + ".part"); })) std::_Exit(98);
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                std::ofstream(waited) << "the stop still waits";
                ::kill(::getpid(), SIGINT);
                AwaitTheStop();
            },
            testing::ExitedWithCode(128 + SIGINT), "");
        EXPECT_EQ(ReadBytes(waited), "the stop still waits");
        EXPECT_FALSE(std::filesystem::exists(result));
        EXPECT_FALSE(std::filesystem::exists(result + ".part"));
    }
}

}  // namespace

namespace {

// For a death test's child: a stop that hangs shows as exit status 99.
void EndIfHanging()
{
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(10));
        std::_Exit(99);
    }).detach();
}

// A standard output whose first write runs `inside`: on the thread that
// writes a console line, under the console's lock. The stream has neither a
// buffer nor a lock of its own, so that the console's lock alone keeps a
// record together.
void (*InsideConsoleWrite)() = nullptr;
void ConsoleRunsInsideItsLock(void (*inside)())
{
    InsideConsoleWrite = inside;
    cookie_io_functions_t io {};
    io.write = [](void*, const char*, std::size_t n) -> ssize_t {
        if (auto inside = std::exchange(InsideConsoleWrite, nullptr)) inside();
        return static_cast<ssize_t>(n);
    };
    stdout = fopencookie(nullptr, "w", io);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    __fsetlocking(stdout, FSETLOCKING_BYCALLER);
}

// Another thread that stops with an error once released; started in advance.
std::atomic<bool> OtherMayStop{false};
void StartOtherStop()
{
    std::thread([] {
        while (!OtherMayStop.load()) std::this_thread::yield();
        FatalError("the other thread's error");
    }).detach();
}

// A stop that begins on a thread that holds a lock the stop takes ends the
// process with its message and status, and the files that were open end as
// after any stop: out of memory (the new-handler) and a plain error, while
// the output files' registry grows (for a file written in place and for one
// written whole, whose temporary file must not outlive the stop), under the
// console's lock, and under an open file's own lock. A thread whose
// allocation fails under the registry's lock while another thread's stop
// waits for that lock gives it way, and that stop ends the process.
TEST(StopDeathTest, StopFromInsideALockTheStopTakes)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string outOfMemory = "Out of memory: the case does not fit into this machine's memory";
    const struct {
        const char* what;
        void (*inside)(OutFile& open, const std::string& next);
        std::string message;
    } cases[] = {
        {"out of memory while the registry grows",
         [](OutFile&, const std::string& next) {
             static OutFile file;
             FailingSize = kRegistryGrowth;
             OpenOutFile(file, next);
         },
         outOfMemory},
        {"out of memory while the registry grows for a file written whole",
         [](OutFile&, const std::string& next) {
             static OutFile file;
             FailingSize = kRegistryGrowth;
             OpenWholeOutFile(file, next);
         },
         outOfMemory},
        {"an error while the registry grows",
         [](OutFile&, const std::string& next) {
             std::set_new_handler([] { FatalError("Cannot go on"); });
             static OutFile file;
             FailingSize = kRegistryGrowth;
             OpenOutFile(file, next);
         },
         "Cannot go on"},
        {"out of memory under the console's lock",
         [](OutFile&, const std::string&) {
             ConsoleRunsInsideItsLock([] {
                 [[maybe_unused]] static void* volatile kept;
                 FailingSize = 24;
                 kept = ::operator new(24);
             });
             ConsoleWrite({"a console line"});
         },
         outOfMemory},
        {"an error under the console's lock",
         [](OutFile&, const std::string&) {
             ConsoleRunsInsideItsLock([] { FatalError("Cannot go on"); });
             ConsoleWrite({"a console line"});
         },
         "Cannot go on"},
        {"an error under an open file's lock",
         [](OutFile& open, const std::string&) {
             flockfile(open.f);
             FatalError("Cannot go on");
         },
         "Cannot go on"},
        {"out of memory under the registry's lock while another thread's stop waits for it",
         [](OutFile&, const std::string& next) {
             StartOtherStop();
             BeforeFailing = [] {
                 OtherMayStop.store(true);
                 while (!StopUnderWay()) std::this_thread::yield();
                 std::this_thread::sleep_for(std::chrono::milliseconds(100));
             };
             static OutFile file;
             FailingSize = kRegistryGrowth;
             OpenOutFile(file, next);
         },
         "the other thread's error"},
    };
    // Each child starts this test again in a process of its own (so that the
    // registry is new there): it finds the parent's folder in the environment.
    std::optional<Scratch> scratch;
    if (std::getenv("TUBE_STOP_TEST_DIR") == nullptr) {
        scratch.emplace();
        ::setenv("TUBE_STOP_TEST_DIR", scratch->Path("").c_str(), 1);
    }
    const std::filesystem::path dir = std::getenv("TUBE_STOP_TEST_DIR");
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++k;
        const std::string open = (dir / ("open" + std::to_string(k) + ".txt")).string();
        const std::string next = (dir / ("next" + std::to_string(k) + ".vtu")).string();
        EXPECT_EXIT(
            {
                EndIfHanging();
                std::set_new_handler(FatalOutOfMemory);
                static OutFile file;
                OpenOutFile(file, open);
                WriteRecord(file, " abc");
                FlushOutFile(file);
                WriteRecord(file, " de");
                KeepOnErrorStop(&file);
                c.inside(file, next);
                std::_Exit(98);  // no stop came
            },
            testing::ExitedWithCode(2), testing::Eq(c.message + "\r\n"));
        // The stopping thread's kept file gets its last record; another
        // thread's stop keeps what the last flush left.
        EXPECT_EQ(ReadBytes(open), c.message == "the other thread's error" ? "abc\r\n" : "abc\r\nde\r\n");
        // A file written in place stands from its opening on, empty here.
        EXPECT_TRUE(!std::filesystem::exists(next) || ReadBytes(next).empty());
        EXPECT_FALSE(std::filesystem::exists(next + ".part"));
    }
    ::unsetenv("TUBE_STOP_TEST_DIR");
}

// Another thread held inside a lock that every stop takes: it says on
// standard error when it leaves, 300 ms after it went in.
std::atomic<bool> OtherInside{false};
void HoldTheOtherThread()
{
    OtherInside.store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const char left[] = "the other thread left\r\n";
    [[maybe_unused]] ssize_t n = ::write(2, left, sizeof left - 1);
}

// A stop waits for another thread inside the output files' registry or the
// console's lock before it finishes the files and writes its line, also when
// the stopping thread held that lock earlier (as a variant does that opened
// its files and wrote console lines before its error); otherwise the stop
// would walk the registry while it changes, or put its line inside the other
// thread's record.
TEST(StopDeathTest, StopWaitsForAThreadInsideALockTheStopTakes)
{
    GTEST_FLAG_SET(death_test_style, "fast");  // each child a copy of this process, its registry empty
    const struct {
        const char* what;
        void (*earlier)(const std::string& dir);
        void (*other)(const std::string& dir);
    } cases[] = {
        {"the registry, held earlier by the stopping thread",
         [](const std::string& dir) {
             static OutFile mine;
             OpenOutFile(mine, dir + "/mine.txt");
             WriteRecord(mine, " abc");
         },
         [](const std::string& dir) {
             PausingSize = kRegistryGrowth;
             AtPausingSize = HoldTheOtherThread;
             static OutFile theirs;
             OpenOutFile(theirs, dir + "/theirs.txt");
         }},
        {"the console, held earlier by the stopping thread",
         [](const std::string&) {
             ConsoleRunsInsideItsLock(nullptr);
             ConsoleWrite({"my line"});
         },
         [](const std::string&) {
             InsideConsoleWrite = HoldTheOtherThread;
             ConsoleWrite({"their line"});
         }},
        {"the console, never held by the stopping thread",
         [](const std::string&) { ConsoleRunsInsideItsLock(nullptr); },
         [](const std::string&) {
             InsideConsoleWrite = HoldTheOtherThread;
             ConsoleWrite({"their line"});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Scratch scratch;
        const std::string dir = scratch.Path("");
        EXPECT_EXIT(
            {
                EndIfHanging();
                c.earlier(dir);
                std::thread([&] {
                    c.other(dir);
                    for (;;) ::pause();
                }).detach();
                while (!OtherInside.load()) std::this_thread::yield();
                FatalError("Cannot go on");
            },
            testing::ExitedWithCode(2), testing::Eq("the other thread left\r\nCannot go on\r\n"));
    }
}

}  // namespace

namespace {

// A write that fails in a flush of files as one while another thread's stop
// waits for that flush ends the run: the failing thread lets the group go
// before it reaches for the registry, which the stop holds. Pipe A hangs
// the flush until the stop waits; then pipe B loses its reader, and A is
// drained, so that B's flush fails right after.
TEST(StopDeathTest, FailedWriteInAGroupFlushWhileAStopWaits)
{
    const Scratch scratch;
    const std::string a = scratch.Path("a");
    const std::string b = scratch.Path("b");
    const std::string result = scratch.Path("result.vtu");
    ASSERT_EQ(::mkfifo(a.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(b.c_str(), 0600), 0);
    EXPECT_EXIT(
        {
            EndIfHanging();
            TakeStopSignals();  // SIGPIPE ignored: B's write fails
            const int readerA = ::open(a.c_str(), O_RDONLY | O_NONBLOCK);
            const int readerB = ::open(b.c_str(), O_RDONLY | O_NONBLOCK);
            static OutFile fileA;
            static OutFile fileB;
            static OutFile whole;
            OpenOutFile(fileA, a);
            OpenOutFile(fileB, b);
            OpenWholeOutFile(whole, result);
            std::thread([] {
                for (;;) {
                    WriteRecord(fileA, " " + std::string(70, 'a'));
                    WriteRecord(fileB, " " + std::string(70, 'b'));
                    FlushOutFiles({&fileA, &fileB});
                }
            }).detach();
            if (!WaitFor([] { return SomeThreadHangsInPipeWrite(); })) std::_Exit(97);
            std::thread([] { FatalError("stop"); }).detach();
            if (!WaitFor([&] { return !std::filesystem::exists(result + ".part"); })) std::_Exit(98);
            ::close(readerB);
            char drain[4096];
            for (;;)
                if (::read(readerA, drain, sizeof drain) <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        testing::ExitedWithCode(2), testing::Eq("stop\r\n"));
}

}  // namespace
