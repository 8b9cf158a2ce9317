// Stops: with code 1, by an error and by the stop signals; what each leaves
// in the output files, and the normal end of the program.
#include "output/stop.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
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

#include "text_layer.h"

using namespace textlayer;

namespace {

TEST(StopDeathTest, StopCode1)
{
    const Scratch scratch;
    std::string path = scratch.Path("stop.txt");
    EXPECT_EXIT(
        {
            OutFile file;
            OpenOutFile(file, path);
            WriteRecord(file, " abc");
            WriteRecord(file, " de");
            StopCode1();
        },
        testing::ExitedWithCode(1), testing::Eq("1\r\n"));
    // The stop flushed the open file and ended its last line.
    EXPECT_EQ(ReadBytes(path), "abc\r\nde\r\n");
}

TEST(StopDeathTest, FatalError)
{
    const Scratch scratch;
    std::string path = scratch.Path("fatal.txt");
    EXPECT_EXIT(
        {
            OutFile file;
            OpenOutFile(file, path);
            WriteRecord(file, " abc");
            FatalError("Cannot read file x.txt\nat line 3");
        },
        testing::ExitedWithCode(2), testing::Eq("Cannot read file x.txt at line 3\r\n"));
    EXPECT_EQ(ReadBytes(path), "abc\r\n");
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

// A stop that waits for a thread hanging in a write (here into a pipe that
// nobody reads, named as an output file) is ended at once by a further
// signal, with that signal's status; the files not yet whole are gone.
TEST(StopDeathTest, FurtherSignalEndsAStopThatWaits)
{
    const struct {
        const char* what;
        void (*begin)();
    } cases[] = {
        {"a stop by a signal", [] { ::kill(::getpid(), SIGTERM); }},
        {"a stop by an error", [] { std::thread([] { FatalError("stop"); }).detach(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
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
                std::thread([] {
                    for (;;) {
                        WriteRecord(piped, " " + std::string(70, 'p'));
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
