// Helpers of the tests of the text layer: expected records with a visible
// blank, scratch folders, and for death tests' children the stop signals, a
// file-size limit and waiting for a stop.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "output/textrec.h"
#include "scratch.h"
#include "text_lines.h"

namespace textlayer {

// Expected texts are written with the visible blank sign ␣ where the record
// has a blank, so that column counts can be read off the source.
inline std::string B(const std::string& s)
{
    const std::string sign = "\xE2\x90\xA3";  // ␣ in UTF-8
    std::string out;
    for (std::size_t k = 0; k < s.size();) {
        if (s.compare(k, sign.size(), sign) == 0) {
            out += ' ';
            k += sign.size();
        } else {
            out += s[k++];
        }
    }
    return out;
}

inline std::string Repeat(const std::string& s, int n)
{
    std::string out;
    for (int k = 0; k < n; ++k) out += s;
    return out;
}

// A folder of the running test's own, removed when the test ends.
struct Scratch : ScratchFolder {
    Scratch() : ScratchFolder("textrec") {}
};

// For a death test's child: the stop signals taken as in the program, with a
// line that names the signal.
inline void TakeStopSignals()
{
    InstallStopSignals(+[](int sig) { return "stopped by signal " + std::to_string(sig); });
}

// For a death test's child that has begun a stop: a stop that never ends the
// process shows as exit status 99.
[[noreturn]] inline void AwaitTheStop()
{
    std::this_thread::sleep_for(std::chrono::seconds(5));
    std::_Exit(99);
}

// For a death test's child: true once done() holds, false after 10 s.
inline bool WaitFor(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// True once a thread of this process hangs in a write into a full pipe.
inline bool SomeThreadHangsInPipeWrite()
{
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        if (ReadBytes(task.path() / "wchan").find("pipe_write") != std::string::npos) return true;
    return false;
}

// For a death test's child: files of this process can grow to `bytes`, and a
// write beyond fails instead of raising SIGXFSZ, as in the program.
inline void LimitFileSize(rlim_t bytes)
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

}  // namespace textlayer
