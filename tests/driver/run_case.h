// Helpers for tests that run the built program on a small case in a
// temporary working directory of their own.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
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

// A two-variant case of the small tube, 2 steps with a result file every
// step unless told otherwise; variant 1 names its files on lines 9 to 13 of
// ParametersConst.txt, variant 2 on lines 15 to 19.
inline fs::path TwoVariantCase(const std::string& name, double endTime = 0.35, int nOutC = 1)
{
    const fs::path dir = FreshDir(name);
    WriteFile(dir / "ParametersConst.txt", ParametersConst(2, 5, 6, nOutC, 2));
    WriteFile(dir / "var1_input.txt", VariantFile(300.0, endTime));
    WriteFile(dir / "var2_input.txt", VariantFile(300.0, endTime));
    return dir;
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

// A user the program runs as: its ids, or -1 for the test's own.
struct User {
    int uid = -1;
    int gid = -1;
};

// Starts argv[0] (a full path) in dir without a shell, its standard output
// and error going to stdout.txt and stderr.txt in dir, with exactly the
// environment ProgramEnvironment(env) gives; as `user` when one is given.
inline Program StartIn(const fs::path& dir, const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       User user = {})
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
        if (out < 0 || err < 0 || in < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::dup2(in, 0) < 0)
            ::_exit(126);
        // Groups first: once the user id is given up, they can no longer be.
        if (user.uid >= 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
                              ::setresuid(user.uid, user.uid, user.uid) != 0))
            ::_exit(125);
        if (::chdir(dirText.c_str()) != 0) ::_exit(126);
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

// ---- Permission cases ------------------------------------------------------
// Root passes every check of a file's permissions, so a case about a file or
// folder that may not be written runs the program as someone else: as root,
// as the user nobody; as any other user, as that user.

inline User Unprivileged()
{
    if (::geteuid() != 0) return {};
    return {65534, 65534};
}

// The program, where an unprivileged user may run it: the build folder may
// lie in a home that user cannot enter, so as root a copy in a folder of its
// own under the temporary folder, made once per test process.
inline std::string UnprivilegedExe()
{
    if (::geteuid() != 0) return TUBE_EXE;
    static const std::string copy = [] {
        std::string templ = (fs::temp_directory_path() / ("tubestretch_exe_" + std::to_string(::getpid()) + "_XXXXXX")).string();
        if (::mkdtemp(templ.data()) == nullptr) return std::string(TUBE_EXE);
        fs::permissions(templ, fs::perms(0755));
        const fs::path exe = fs::path(templ) / "tubestretch";
        fs::copy_file(TUBE_EXE, exe);
        fs::permissions(exe, fs::perms(0755));
        static const std::string folder = templ;
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(folder, ec);
        });
        return exe.string();
    }();
    return copy;
}

// Gives dir and everything in it to `user`, so that the program running as
// it finds the folder of an earlier run of its own; nothing as the test's
// own user.
inline void GiveTo(const fs::path& dir, User user)
{
    if (user.uid < 0) return;
    const auto give = [&user](const fs::path& p) {
        if (::lchown(p.c_str(), user.uid, user.gid) != 0) ADD_FAILURE() << "lchown " << p << ": " << std::strerror(errno);
    };
    give(dir);
    for (const auto& entry : fs::recursive_directory_iterator(dir)) give(entry.path());
}

// Runs the built program in dir as an unprivileged user and waits for its end.
inline Program StartUnprivileged(const fs::path& dir, const std::vector<std::string>& env = {})
{
    return StartIn(dir, {UnprivilegedExe()}, env, Unprivileged());
}

// ---- The folder as it stands --------------------------------------------------

inline void SnapshotInto(const fs::path& dir, const std::string& prefix, const std::vector<std::string>& leaveOut,
                         std::map<std::string, std::string>& all)
{
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = prefix + entry.path().filename().string();
        if (std::find(leaveOut.begin(), leaveOut.end(), name) != leaveOut.end()) continue;
        struct stat st;
        if (::lstat(entry.path().c_str(), &st) != 0) {
            all[name] = "gone";
            continue;
        }
        std::string& seen = all[name];
        seen = "mode " + std::to_string(st.st_mode) + " owner " + std::to_string(st.st_uid) + ": ";
        if (S_ISLNK(st.st_mode)) {
            seen += "link to " + fs::read_symlink(entry.path()).string();
        } else if (S_ISDIR(st.st_mode)) {
            seen += "folder";
            SnapshotInto(entry.path(), name + "/", {}, all);
        } else if (S_ISREG(st.st_mode)) {
            seen += ReadBytes(entry.path());
        }
    }
}

// Every entry under the folder, its subfolders included, but for the names
// of `leaveOut` in the folder itself (the program's standard output and error
// as StartIn sends them): its type, mode and owner, and a file's bytes, a
// link's text. A FIFO or a device is not read.
inline std::map<std::string, std::string> Snapshot(const fs::path& dir,
                                                   const std::vector<std::string>& leaveOut = {"stdout.txt",
                                                                                               "stderr.txt"})
{
    std::map<std::string, std::string> all;
    SnapshotInto(dir, "", leaveOut, all);
    return all;
}

// When the folder's list of names last changed: a run refused before it
// changes anything leaves it as it was, one that made and removed a file
// or moved one out and back does not.
inline std::string FolderChanged(const fs::path& dir)
{
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) return "gone";
    return std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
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
