// Output files: carriage control, flushes that leave a whole file on disk,
// files written whole under a temporary name, and output errors.
#include "output/outfile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "text_layer.h"

using namespace textlayer;

namespace {

TEST(OutputFile, CarriageControl)
{
    struct Case {
        const char* what;
        std::vector<std::string> records;
        std::string expected;
    } cases[] = {
        {"free-form records lose their blank", {" abc", " de"}, "abc\r\nde\r\n"},
        {"0 adds an empty line", {" a", "0b"}, "a\r\n\nb\r\n"},
        {"0 as the first record", {"0b"}, "\nb\r\n"},
        {"1 puts a form feed; the line before ends with CR", {" a", "1b", " c"}, "a\r\fb\r\nc\r\n"},
        {"+ overprints the line before", {" a", "+b", " c"}, "a\rb\r\nc\r\n"},
        {"any other first character acts as a blank", {"xa", "2b"}, "a\r\nb\r\n"},
        {"an empty record is an empty line", {" a", ""}, "a\r\n\r\n"},
    };
    const Scratch scratch;
    std::string path = scratch.Path("cc.txt");
    for (const Case& c : cases) {
        OutFile file;
        OpenOutFile(file, path);
        for (const std::string& r : c.records) WriteRecord(file, r);
        CloseOutFile(file);
        EXPECT_EQ(file.f, nullptr);
        EXPECT_EQ(ReadBytes(path), c.expected) << c.what;
    }
}

TEST(OutputFile, FreeAndFormattedWrites)
{
    const Scratch scratch;
    std::string path = scratch.Path("writes.txt");
    OutFile file;
    OpenOutFile(file, path + "   ");  // trailing blanks of a fixed-length name
    EXPECT_EQ(file.name, path);
    WriteFree(file, {" Sensor 1 "});
    WriteFormatted(file, "(F10.2,' ',F6.2)", {0.5, 12.0});
    WriteFree(file, {"it=", 2});
    CloseOutFile(file);
    CloseOutFile(file);  // a second close does nothing
    EXPECT_EQ(ReadBytes(path), B("␣Sensor␣1␣\r\n␣␣␣␣␣0.50␣␣12.00\r\nit=␣␣␣␣␣␣␣␣␣␣␣2\r\n"));
}

TEST(OutputFile, OpeningReplacesALongerFile)
{
    const Scratch scratch;
    std::string path = scratch.Path("replace.txt");
    {
        std::ofstream old(path, std::ios::binary);
        old << std::string(5000, 'o');
    }
    OutFile file;
    OpenOutFile(file, path);
    WriteRecord(file, " new");
    CloseOutFile(file);
    EXPECT_EQ(ReadBytes(path), "new\r\n");
}

TEST(OutputFileDeathTest, OutputErrorsEndTheRun)
{
    const Scratch scratch;
    std::string missingDir = scratch.Path("no_such_dir/out.txt");
    EXPECT_EXIT(
        {
            OutFile file;
            OpenOutFile(file, missingDir);
        },
        testing::ExitedWithCode(2), testing::HasSubstr("Cannot create output file " + missingDir));
    // A full disk shows when the buffered records reach the device.
    EXPECT_EXIT(
        {
            OutFile file;
            OpenOutFile(file, "/dev/full");
            WriteRecord(file, " abc");
            CloseOutFile(file);
        },
        testing::ExitedWithCode(2), testing::HasSubstr("Cannot write output file /dev/full"));
}

// What stands on disk after a flush is what a close at that point would
// leave, for every kind of carriage control; flushing changes no final byte.
TEST(OutputFile, FlushLeavesWhatACloseWould)
{
    struct Case {
        const char* what;
        std::vector<std::string> records;
        std::string expected;  // after the close
    } cases[] = {
        {"free-form records", {" abc", " de", " f"}, "abc\r\nde\r\nf\r\n"},
        {"0 after a flushed line", {" a", "0b"}, "a\r\n\nb\r\n"},
        {"1 turns the flushed line end into CR alone", {" a", "1b", " c"}, "a\r\fb\r\nc\r\n"},
        {"+ overprints the flushed line", {" a", "+b", " c"}, "a\rb\r\nc\r\n"},
        {"+ with nothing to write", {" a", "+"}, "a\r\r\n"},
    };
    const Scratch scratch;
    const std::string path = scratch.Path("flushed.txt");
    const std::string reference = scratch.Path("closed.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OutFile file;
        OpenOutFile(file, path);
        for (std::size_t k = 0; k < c.records.size(); ++k) {
            WriteRecord(file, c.records[k]);
            FlushOutFile(file);
            OutFile closed;
            OpenOutFile(closed, reference);
            for (std::size_t j = 0; j <= k; ++j) WriteRecord(closed, c.records[j]);
            CloseOutFile(closed);
            EXPECT_EQ(ReadBytes(path), ReadBytes(reference)) << "after record " << k + 1;
        }
        CloseOutFile(file);
        EXPECT_EQ(ReadBytes(path), c.expected);
    }
}

TEST(OutputFileDeathTest, KilledProgramKeepsEveryFlushedRecord)
{
    const Scratch scratch;
    const std::string path = scratch.Path("killed.txt");
    EXPECT_EXIT(
        {
            OutFile file;
            OpenOutFile(file, path);
            WriteRecord(file, " step 1");
            FlushOutFile(file);
            WriteRecord(file, " step 2");
            WriteRecord(file, "1step 2, second line");
            FlushOutFile(file);
            WriteRecord(file, " step 3, not flushed");
            std::raise(SIGKILL);
        },
        testing::KilledBySignal(SIGKILL), "");
    EXPECT_EQ(ReadBytes(path), "step 1\r\nstep 2\r\fstep 2, second line\r\n");
}

// A file that hits the file-size limit is cut back to its last flush, so it
// ends with a whole record and its line end; the run ends with the error. So
// is a file whose records after its last flush do not fit when an error stop
// writes them.
TEST(OutputFileDeathTest, FailedFlushKeepsTheFlushedRecords)
{
    const Scratch scratch;
    const std::string path = scratch.Path("limited.txt");
    const std::string record = " " + std::string(99, 'x');  // 101 bytes in the file
    const struct {
        const char* what;
        rlim_t limit;
        std::function<void(OutFile&)> write;
        std::string message;
        int records;  // whole records in the file afterwards
    } cases[] = {
        {"a flush", 4000,
         [&](OutFile& file) {
             for (;;) {
                 for (int k = 0; k < 3; ++k) WriteRecord(file, record);
                 FlushOutFile(file);
             }
         },
         "Cannot write output file " + path + ": File too large",
         39},  // 13 flushes of 3 records fit into 4000 bytes; the 14th does not
        {"the stop after an error", 300,
         [&](OutFile& file) {
             for (int k = 0; k < 2; ++k) WriteRecord(file, record);
             FlushOutFile(file);
             for (int k = 0; k < 2; ++k) WriteRecord(file, record);
             FatalError("stop");
         },
         "stop", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                LimitFileSize(c.limit);
                OutFile file;
                OpenOutFile(file, path);
                c.write(file);
            },
            testing::ExitedWithCode(2), testing::HasSubstr(c.message));
        EXPECT_EQ(ReadBytes(path), Repeat(record.substr(1) + "\r\n", c.records));
    }
}

TEST(OutputFile, WholeFileTakesItsNameWhenClosed)
{
    const Scratch scratch;
    const std::string path = scratch.Path("whole.vtu");
    {
        std::ofstream earlier(path, std::ios::binary);
        earlier << "earlier run\r\n";
    }
    OutFile file;
    OpenWholeOutFile(file, path + "   ");
    WriteRecord(file, " abc");
    WriteRecord(file, " de");
    FlushOutFile(file);
    EXPECT_EQ(ReadBytes(path), "earlier run\r\n");
    EXPECT_TRUE(std::filesystem::exists(path + ".part"));
    CloseOutFile(file);
    EXPECT_EQ(ReadBytes(path), "abc\r\nde\r\n");
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
}

// However the run ends before a file written whole is closed, neither a
// partial file under its name nor its temporary file is left.
TEST(OutputFileDeathTest, UnfinishedWholeFileLeavesNothing)
{
    struct Case {
        const char* what;
        int status;
        std::function<void(OutFile&)> end;
    } cases[] = {
        {"a write that fails", 2,
         [](OutFile& file) {
             LimitFileSize(2000);
             for (int k = 0; k < 100; ++k) WriteRecord(file, " " + std::string(60, 'v'));
             CloseOutFile(file);
         }},
        {"a stop by an error in another thread", 2,
         [](OutFile&) { std::thread([] { FatalError("stop"); }).join(); }},
        {"a signal stop while another thread writes it", 128 + SIGTERM,
         [](OutFile&) {
             TakeStopSignals();
             // The file of this thread and one of another thread, both open.
             std::thread([] {
                 static OutFile other;
                 OpenWholeOutFile(other, "other.vtu");
                 WriteRecord(other, " other");
             }).join();
             ::kill(::getpid(), SIGTERM);
             AwaitTheStop();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Scratch scratch;
        const std::filesystem::path previous = std::filesystem::current_path();
        std::filesystem::current_path(scratch.Path(""));
        EXPECT_EXIT(
            {
                OutFile file;
                OpenWholeOutFile(file, "result.vtu");
                WriteRecord(file, " abc");
                c.end(file);
                std::_Exit(4);
            },
            testing::ExitedWithCode(c.status), "");
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(scratch.Path("")))
            left.push_back(entry.path().filename().string());
        EXPECT_THAT(left, testing::IsEmpty());
        std::filesystem::current_path(previous);
    }
}

// A file written whole whose close fails (its last blocks do not fit) does
// not take its name: an earlier file of the name stays, and no temporary
// file is left.
TEST(OutputFileDeathTest, FailedCloseKeepsTheEarlierFile)
{
    const Scratch scratch;
    const std::string path = scratch.Path("whole.vtu");
    {
        std::ofstream earlier(path, std::ios::binary);
        earlier << "earlier run\r\n";
    }
    EXPECT_EXIT(
        {
            LimitFileSize(1000);
            OutFile file;
            OpenWholeOutFile(file, path);
            for (int k = 0; k < 30; ++k) WriteRecord(file, " " + std::string(60, 'w'));
            CloseOutFile(file);
            std::_Exit(0);
        },
        testing::ExitedWithCode(2), testing::Eq("Cannot write output file " + path + ": File too large\r\n"));
    EXPECT_EQ(ReadBytes(path), "earlier run\r\n");
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
}

}  // namespace

namespace {

// A record that does not fit into what is left of a buffer sends the
// buffer's whole records first: a program killed at any point leaves whole
// records only, each with its line end, however far the records overran
// the buffer.
TEST(OutputFileDeathTest, KilledProgramKeepsWholeRecordsWhenTheBufferOverruns)
{
    const Scratch scratch;
    const std::string path = scratch.Path("overrun.txt");
    const std::string record = " " + std::string(99, 'r');  // 101 bytes in the file
    EXPECT_EXIT(
        {
            OutFile file;
            OpenOutFile(file, path);
            for (int k = 0; k < 100; ++k) WriteRecord(file, record);
            std::raise(SIGKILL);
        },
        testing::KilledBySignal(SIGKILL), "");
    const std::string bytes = ReadBytes(path);
    const std::string line = record.substr(1) + "\r\n";
    ASSERT_GE(bytes.size(), 2 * line.size()) << "the records overran the buffer at least twice";
    EXPECT_EQ(bytes, Repeat(line, static_cast<int>(bytes.size() / line.size())));
}

// A stream whose writes fail without saying why (errno untouched), for a
// death test's child.
std::FILE* SilentlyFailingStream()
{
    cookie_io_functions_t io {};
    io.write = [](void*, const char*, std::size_t) -> ssize_t { return -1; };
    return fopencookie(nullptr, "w", io);
}

// A write that fails without an errno of its own is reported as an
// input/output error, never with the errno an earlier call left behind: a
// record, a flush, a close and a console line.
TEST(OutputFileDeathTest, FailedWriteWithoutErrnoIsAnInputOutputError)
{
    const Scratch scratch;
    const std::string path = scratch.Path("failing.txt");
    const struct {
        const char* what;
        void (*fail)(OutFile& file);
        std::string message;
    } cases[] = {
        {"a record longer than the stream's buffer",
         [](OutFile& file) {
             errno = ENOENT;
             WriteRecord(file, " " + std::string(20000, 'x'));
         },
         "Cannot write output file " + path},
        {"a flush",
         [](OutFile& file) {
             WriteRecord(file, " abc");
             errno = ENOENT;
             FlushOutFile(file);
         },
         "Cannot write output file " + path},
        {"a close",
         [](OutFile& file) {
             WriteRecord(file, " abc");
             errno = ENOENT;
             CloseOutFile(file);
         },
         "Cannot write output file " + path},
        {"a console line",
         [](OutFile&) {
             stdout = SilentlyFailingStream();
             errno = ENOENT;
             ConsoleWrite({"abc"});
         },
         "Cannot write to standard output"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                OutFile file;
                OpenOutFile(file, path);
                file.f = SilentlyFailingStream();
                c.fail(file);  // errno = ENOENT, as an earlier call left it, before the failing call
                std::_Exit(98);
            },
            testing::ExitedWithCode(2), testing::Eq(c.message + ": Input/output error\r\n"));
    }
}

}  // namespace
