// Helpers for tests that run the built program on a small case in a
// temporary working directory of their own.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "scratch.h"
#include "text_lines.h"

namespace runcase {

namespace fs = std::filesystem;

inline void WriteFile(const fs::path& p, const std::string& text)
{
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// A new empty directory under the system's temporary folder, unique to this
// process and this test: two test runs on one machine never share one.
inline fs::path FreshDir(const std::string& name)
{
    return NewScratchDir("tubestretch_" + name);
}

// "ParametersConst.txt" for nVarCase variants named var<i>_*.txt.
inline std::string ParametersConst(int nxC, int nyC, int nzC, int nOutC, int nVarCase)
{
    std::ostringstream s;
    s << nxC << "   nx\n" << nyC << "   ny\n" << nzC << "   nz\n"
      << "-- output\n" << nOutC << "   nOut\n1.0   KritGs0\n-- variants\n" << nVarCase << "   nVar\n";
    for (int v = 1; v <= nVarCase; ++v) {
        std::string p = "var" + std::to_string(v) + "_";
        s << "'" << p << "input.txt'\n'" << p << "solver.txt'\n'" << p << "monitor.txt'\n'"
          << p << "sensor1.txt'\n'" << p << "sensor2.txt'\n-----\n";
    }
    return s.str();
}

// A variant file of a small aluminium tube; power and end time vary.
inline std::string VariantFile(double power, double endTime, double rpm = 60.0)
{
    std::ostringstream s;
    s << "small test tube\n-- geometry\n8.0 Rin\n10.0 Rout\n20.0 Length\n-- table\n2 NTab\n"
      << "0.0 0.5 0.2 " << rpm << " " << power << "\n"
      << endTime << " 0.5 0.2 " << rpm << " " << power << "\n"
      << "-- spot\n--\n4.0 SpotDiameter\n10.0 SpotY0\n20.0 20.0 Alpha TAmb\n0.35 Eta\n--\n--\n--\n"
      << "250.0\n0.006\n0.05\n0.01\n-0.0001\n0.0\n0.0\n0.0\n0.0003\n0.0\n--\n--\n--\n"
      << "2.0\n1.5\n0.003\n0.05\n--\n--\n--\n"
      << "2700.0 -0.2\n900.0 0.45\n200.0 0.02\n--\n--\n"
      << "3.0E-14\n-2.0\n150000.0\n-0.693\n1.5\n";
    return s.str();
}

struct RunResult {
    int status = -1;  // exit status, -1 if not exited normally
    int signal = 0;   // terminating signal or 0
    std::string out;  // standard output
    std::string err;  // standard error
};

struct Program {
    pid_t pid = -1;
    fs::path dir;
};

// The sanitizer settings of the calling environment reach the program; every
// other setting must be passed on purpose, so that an OpenMP variable of the
// caller cannot change what a test measures.
inline std::vector<std::string> ProgramEnvironment(const std::vector<std::string>& env)
{
    std::vector<std::string> all;
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        bool given = false;
        for (const std::string& item : env) given = given || item.rfind(std::string(name) + "=", 0) == 0;
        if (const char* value = std::getenv(name); value != nullptr && !given)
            all.push_back(std::string(name) + "=" + value);
    }
    all.insert(all.end(), env.begin(), env.end());
    return all;
}

// Starts argv[0] (a full path) in dir without a shell, its standard output
// and error going to stdout.txt and stderr.txt in dir, with exactly the
// environment ProgramEnvironment(env) gives.
inline Program StartIn(const fs::path& dir, const std::vector<std::string>& argv, const std::vector<std::string>& env)
{
    // Everything the child needs is prepared before the fork: between fork
    // and exec only async-signal-safe calls are allowed.
    const std::string dirText = dir.string();
    const std::string outPath = (dir / "stdout.txt").string();
    const std::string errPath = (dir / "stderr.txt").string();
    std::vector<std::string> envItems = ProgramEnvironment(env);
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (std::string& e : envItems) envp.push_back(e.data());
    envp.push_back(nullptr);

    Program p;
    p.dir = dir;
    p.pid = ::fork();
    if (p.pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = ::open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::dup2(in, 0) < 0 ||
            ::chdir(dirText.c_str()) != 0)
            ::_exit(126);
        ::execve(args[0], args.data(), envp.data());
        static const char msg[] = "run_case: cannot execute the program\n";
        [[maybe_unused]] const auto n = ::write(2, msg, sizeof msg - 1);
        ::_exit(127);
    }
    if (p.pid < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
    return p;
}

// Starts the built program in dir with the given "NAME=value" settings.
inline Program StartProgram(const fs::path& dir, const std::vector<std::string>& env = {})
{
    return StartIn(dir, {TUBE_EXE}, env);
}

// Waits for the program to end; after timeoutSeconds it is killed and the
// test fails.
inline RunResult FinishProgram(const Program& p, int timeoutSeconds = 300)
{
    RunResult r;
    if (p.pid <= 0) return r;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int raw = 0;
    pid_t done = 0;
    while ((done = ::waitpid(p.pid, &raw, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (done == 0) {
        ::kill(p.pid, SIGKILL);
        done = ::waitpid(p.pid, &raw, 0);
        ADD_FAILURE() << "the program in " << p.dir << " ran longer than " << timeoutSeconds << " s and was killed";
    }
    if (done == p.pid) {
        if (WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
        if (WIFSIGNALED(raw)) r.signal = WTERMSIG(raw);
    } else {
        ADD_FAILURE() << "waitpid: " << std::strerror(errno);
    }
    r.out = ReadBytes(p.dir / "stdout.txt");
    r.err = ReadBytes(p.dir / "stderr.txt");
    return r;
}

// Runs the built program in dir and waits for its end.
inline RunResult RunProgram(const fs::path& dir, const std::vector<std::string>& env = {}, int timeoutSeconds = 300)
{
    return FinishProgram(StartProgram(dir, env), timeoutSeconds);
}

}  // namespace runcase
