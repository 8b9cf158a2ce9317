// A rerun in the folder of an earlier run, as the built program meets it: an
// output it cannot write is refused before any file of the earlier run
// changes, and an accepted case first clears the earlier run's result files,
// so that the folder never shows two runs' results as one.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>
#include <set>

#include "run_case.h"

using namespace runcase;

namespace {

// A two-variant case of 2 steps with a result file every step; variant 1
// names its files on lines 9 to 13 of ParametersConst.txt, variant 2 on
// lines 15 to 19.
fs::path TwoVariants(const std::string& name, double endTime = 0.35)
{
    const fs::path dir = FreshDir(name);
    WriteFile(dir / "ParametersConst.txt", ParametersConst(2, 5, 6, 1, 2));
    WriteFile(dir / "var1_input.txt", VariantFile(300.0, endTime));
    WriteFile(dir / "var2_input.txt", VariantFile(300.0, endTime));
    return dir;
}

void Replace(const fs::path& file, const std::string& from, const std::string& to)
{
    std::string text = ReadBytes(file);
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    WriteFile(file, text);
}

// Every entry under the folder, its subfolders included: a file's bytes, a
// link's text, a folder's mark.
void SnapshotInto(const fs::path& dir, const std::string& prefix, std::map<std::string, std::string>& all)
{
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = prefix + entry.path().filename().string();
        if (name == "stdout.txt" || name == "stderr.txt") continue;
        const fs::file_status st = entry.symlink_status();
        if (fs::is_symlink(st)) {
            all[name] = "link to " + fs::read_symlink(entry.path()).string();
        } else if (fs::is_directory(st)) {
            all[name] = "folder";
            SnapshotInto(entry.path(), name + "/", all);
        } else {
            all[name] = ReadBytes(entry.path());
        }
    }
}

std::map<std::string, std::string> Snapshot(const fs::path& dir)
{
    std::map<std::string, std::string> all;
    SnapshotInto(dir, "", all);
    return all;
}

// ---- An output that cannot be written ----------------------------------------

struct Refusal {
    const char* name;
    std::vector<std::pair<std::string, std::string>> renames;  // names of ParametersConst.txt replaced
    std::function<void(const fs::path&)> prepare;
    std::string message;  // the start of standard error, its whole when it ends the line
    friend void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }
};

const std::string Line17 = "ParametersConst.txt, line 17: the monitor file of variant 2 ";

const Refusal kRefusals[] = {
    {"MissingFolder", {{"'var2_monitor.txt'", "'results/var2_monitor.txt'"}}, nullptr,
     Line17 + "'results/var2_monitor.txt' cannot be created: No such file or directory\r\n"},
    {"EmptyName", {{"'var2_monitor.txt'", "''"}}, nullptr,
     "ParametersConst.txt, line 17: FileMonitor(2) is empty, which leaves the monitor file of variant 2 without a "
     "name; every value is required\r\n"},
    {"BlanksAlone", {{"'var1_input.txt'", "'   '"}}, nullptr,
     "ParametersConst.txt, line 9: FileDataVar(1) is empty, which leaves the input file of variant 1 without a "
     "name; every value is required\r\n"},
    {"TheWorkingFolder", {{"'var2_monitor.txt'", "'.'"}}, nullptr,
     Line17 + "'.' cannot be written: Is a directory\r\n"},
    {"AFolder", {{"'var2_monitor.txt'", "'plots'"}}, [](const fs::path& d) { fs::create_directory(d / "plots"); },
     Line17 + "'plots' cannot be written: Is a directory\r\n"},
    {"UnderARegularFile", {{"'var2_monitor.txt'", "'var1_input.txt/monitor.txt'"}}, nullptr,
     Line17 + "'var1_input.txt/monitor.txt' cannot be created: Not a directory\r\n"},
    {"ALoopOfLinks", {{"'var2_monitor.txt'", "'loop1'"}},
     [](const fs::path& d) {
         fs::create_symlink("loop2", d / "loop1");
         fs::create_symlink("loop1", d / "loop2");
     },
     Line17 + "'loop1' cannot be created: Too many levels of symbolic links\r\n"},
    {"ALinkIntoAMissingFolder", {{"'var2_monitor.txt'", "'m.txt'"}},
     [](const fs::path& d) { fs::create_symlink("results/m.txt", d / "m.txt"); },
     Line17 + "'m.txt' cannot be created: No such file or directory\r\n"},
    // The first file of the run, variant 1's solver log, refused by the last check.
    {"FirstFileOfTheRun", {{"'var1_solver.txt'", "'results/var1_solver.txt'"}}, nullptr,
     "ParametersConst.txt, line 10: the solver log of variant 1 'results/var1_solver.txt' cannot be created: No "
     "such file or directory\r\n"},
    // A folder that the checks find open to root, where the system still
    // creates no file: the new file made before it is removed again.
    {"CreationRefusedAfterTheChecks",
     {{"'var1_monitor.txt'", "'new_monitor.txt'"}, {"'var2_sensor2.txt'", "'/sys/tubestretch_sensor2.txt'"}}, nullptr,
     "ParametersConst.txt, line 19: the sensor-2 file of variant 2 '/sys/tubestretch_sensor2.txt' cannot be "
     "created: "},
};

class RefusedOutputs : public ::testing::TestWithParam<Refusal> {};

// The case ran once; the rerun with one unwritable output must leave every
// file of that run as it was: the summary, variant 1's text files, the result
// table and the result files.
TEST_P(RefusedOutputs, LeaveTheEarlierRunAsItWas)
{
    const Refusal& c = GetParam();
    const fs::path dir = TwoVariants("refused_output");
    const RunResult first = RunProgram(dir, {}, 120);
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_TRUE(fs::exists(dir / "Var_2_Quenvart_2.vtu"));
    for (const auto& [from, to] : c.renames) Replace(dir / "ParametersConst.txt", from, to);
    if (c.prepare) c.prepare(dir);
    const auto before = Snapshot(dir);

    const RunResult r = RunProgram(dir, {}, 60);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("\r\n"), r.err.size() - 2) << r.err;
    EXPECT_EQ(Snapshot(dir), before);
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Run, RefusedOutputs, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// What the checks must let through: a link to a file not there yet (written
// where the link leads), a file in a subfolder, a device named twice, and an
// existing file that is replaced.
TEST(CheckedOutputs, LetThroughWhatTheRunCanWrite)
{
    const fs::path dir = TwoVariants("outputs_let_through");
    fs::create_directory(dir / "made");
    fs::create_symlink("made/monitor.txt", dir / "link.txt");
    WriteFile(dir / "var2_monitor.txt", std::string(10000, '#'));
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"'var1_monitor.txt'", "'link.txt'"},
             {"'var2_solver.txt'", "'made/solver.txt'"},
             {"'var1_sensor1.txt'", "'/dev/null'"},
             {"'var2_sensor1.txt'", "'/dev/null'"}})
        Replace(dir / "ParametersConst.txt", from, to);
    const RunResult r = RunProgram(dir, {}, 120);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "link.txt")));
    EXPECT_EQ(CrLfLines(ReadBytes(dir / "made" / "monitor.txt")).size(), 4u);
    EXPECT_EQ(ReadBytes(dir / "made" / "solver.txt").rfind(" Solver information \r\n", 0), 0u);
    EXPECT_EQ(CrLfLines(ReadBytes(dir / "var2_monitor.txt")).size(), 4u);
    fs::remove_all(dir);
}

// Root writes any file whatever its permissions, so only another user sees a
// file or a folder that may not be written.
TEST(RefusedOutputs, AFileWithoutWritePermission)
{
    if (::geteuid() == 0) GTEST_SKIP() << "root writes a file without write permission";
    const fs::path dir = TwoVariants("read_only_output");
    ASSERT_EQ(RunProgram(dir, {}, 120).status, 0);
    fs::permissions(dir / "var2_sensor2.txt", fs::perms::owner_read);
    const auto before = Snapshot(dir);
    const RunResult r = RunProgram(dir, {}, 60);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "ParametersConst.txt, line 19: the sensor-2 file of variant 2 'var2_sensor2.txt' cannot be "
                     "written: Permission denied\r\n");
    EXPECT_EQ(Snapshot(dir), before);
    fs::permissions(dir / "var2_sensor2.txt", fs::perms::owner_all);
    // A working folder that takes no new file: no result file could be made.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    const RunResult folder = RunProgram(dir, {}, 60);
    fs::permissions(dir, fs::perms::owner_all);
    EXPECT_EQ(folder.status, 2);
    EXPECT_EQ(folder.err, "The working folder " + fs::canonical(dir).string() +
                              " cannot take the result files and opti.txt: Permission denied\r\n");
    EXPECT_EQ(Snapshot(dir), before);
    fs::remove_all(dir);
}

// ---- Descriptors for every file at once ----------------------------------------

constexpr int ManyVariants = 40;

fs::path ManyVariantsCase(const std::string& name)
{
    const fs::path dir = FreshDir(name);
    WriteFile(dir / "ParametersConst.txt", ParametersConst(2, 3, 3, 1, ManyVariants));
    for (int v = 1; v <= ManyVariants; ++v)
        WriteFile(dir / ("var" + std::to_string(v) + "_input.txt"), VariantFile(300.0, 0.9));
    return dir;
}

Program StartWithLimit(const fs::path& dir, const std::string& ulimits)
{
    return StartIn(dir, {"/bin/sh", "-c", ulimits + " && exec \"$0\"", TUBE_EXE}, {"OMP_NUM_THREADS=2"});
}

// A limit on open files below what the run holds at once: refused before any
// file of the earlier run changes, with the count it needs; with that count
// the run goes through, and a soft limit below it is raised to the hard one.
TEST(OpenFileLimit, RefusedBelowTheRunsNeedAndEnoughAtIt)
{
    const fs::path dir = ManyVariantsCase("descriptors");
    const RunResult first = RunProgram(dir, {"OMP_NUM_THREADS=2"}, 120);
    ASSERT_EQ(first.status, 0) << first.err;
    const auto before = Snapshot(dir);

    const RunResult refused = FinishProgram(StartWithLimit(dir, "ulimit -n 100"), 60);
    EXPECT_EQ(refused.status, 2);
    const std::regex message("Too many files to hold open at once: the run needs ([0-9]+) file descriptors \\(" +
                             std::to_string(4 * ManyVariants + 1) + " text files, " +
                             std::to_string(ManyVariants + 1) +
                             " files written whole at one time, the standard streams and what the libraries "
                             "open\\), more than the limit on open files \\(ulimit -n\\) of 100\r\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(refused.err, m, message)) << refused.err;
    EXPECT_EQ(Snapshot(dir), before);

    const std::string needed = m[1].str();
    const RunResult atTheNeed = FinishProgram(StartWithLimit(dir, "ulimit -n " + needed), 120);
    EXPECT_EQ(atTheNeed.status, 0) << atTheNeed.err;
    EXPECT_EQ(atTheNeed.err, "");
    const RunResult raised = FinishProgram(StartWithLimit(dir, "ulimit -Sn 100 && ulimit -Hn " + needed), 120);
    EXPECT_EQ(raised.status, 0) << raised.err;
    EXPECT_EQ(CrLfLines(ReadBytes(dir / "opti.txt")).size(), ManyVariants + 1u);
    fs::remove_all(dir);
}

// ---- The earlier run's result files -------------------------------------------

// The result files and the result table in the folder, as the runs here
// name them.
std::set<std::string> ResultNames(const fs::path& dir)
{
    static const std::regex result(R"(Var_[1-9]_Quenvart_[0-9]\.vtu|opti\.txt)");
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (std::regex_match(name, result) && fs::is_regular_file(entry.symlink_status())) names.insert(name);
    }
    return names;
}

// Names near those of the result files, and a link and a folder under such
// names: the rerun removes exactly what it names itself.
void PutNeighbours(const fs::path& dir)
{
    for (const char* name : {"Var_01_Quenvart_0.vtu", "Var_0_Quenvart_1.vtu", "Var_1_Quenvart_01.vtu",
                             "var_1_Quenvart_0.vtu", "Var_1_Quenvart_0.vtu.bak", "Var_1_Quenvart_-1.vtu",
                             "Var_1_Quenvart_1234567.vtu", "opti.txt.old", "Opti.txt", "opti.part", "keep.txt"})
        WriteFile(dir / name, std::string(name) + " stays\n");
    fs::create_directory(dir / "Var_9_Quenvart_9.vtu");
    fs::create_directory(dir / "sub");
    WriteFile(dir / "sub" / "Var_1_Quenvart_0.vtu", "in a subfolder\n");
    // Removed: a link as the link, leftovers under the temporary names.
    fs::create_symlink("keep.txt", dir / "Var_7_Quenvart_3.vtu");
    fs::create_symlink("nowhere.txt", dir / "Var_8_Quenvart_1.vtu");
    WriteFile(dir / "Var_5_Quenvart_2.vtu.part", "leftover\n");
    WriteFile(dir / "opti.txt.part", "leftover\n");
    WriteFile(dir / "Var_******_Quenvart_******.vtu", "too wide\n");
}

struct Rerun {
    const char* name;
    const char* from;  // the second run's variant inputs: text replaced
    const char* to;
    int status;
    std::set<std::string> results;  // what the folder holds after the second run
    friend void PrintTo(const Rerun& c, std::ostream* os) { *os << c.name; }
};

const Rerun kReruns[] = {
    // Half the process: steps 0 to 2 instead of 0 to 4.
    {"ShorterProcess", "\n0.7 0.5", "\n0.35 0.5", 0,
     {"Var_1_Quenvart_0.vtu", "Var_1_Quenvart_1.vtu", "Var_1_Quenvart_2.vtu", "Var_2_Quenvart_0.vtu",
      "Var_2_Quenvart_1.vtu", "Var_2_Quenvart_2.vtu", "opti.txt"}},
    // A rerun that fails in its first step keeps no result table of the
    // earlier run beside its own text files.
    {"FailingRun", "250.0\n", "1e300\n", 1, {"Var_1_Quenvart_0.vtu", "Var_2_Quenvart_0.vtu"}},
};

class Reruns : public ::testing::TestWithParam<Rerun> {};

TEST_P(Reruns, RemoveTheEarlierRunsResultFilesAndNothingElse)
{
    const Rerun& c = GetParam();
    const fs::path dir = TwoVariants("rerun", 0.70);
    const RunResult first = RunProgram(dir, {}, 120);
    ASSERT_EQ(first.status, 0) << first.err;
    // A fresh folder: no word about earlier results.
    EXPECT_EQ(first.out.find("result file"), std::string::npos);
    const std::set<std::string> firstResults = ResultNames(dir);
    ASSERT_EQ(firstResults.size(), 11u);
    PutNeighbours(dir);
    Replace(dir / "var1_input.txt", c.from, c.to);
    Replace(dir / "var2_input.txt", c.from, c.to);
    auto stays = Snapshot(dir);
    for (const std::string& name : firstResults) stays.erase(name);
    for (const char* name : {"Var_7_Quenvart_3.vtu", "Var_8_Quenvart_1.vtu", "Var_5_Quenvart_2.vtu.part",
                             "opti.txt.part", "Var_******_Quenvart_******.vtu"})
        stays.erase(name);
    for (const char* name : {"CommmonInf.txt", "var1_solver.txt", "var1_monitor.txt", "var1_sensor1.txt",
                             "var1_sensor2.txt", "var2_solver.txt", "var2_monitor.txt", "var2_sensor1.txt",
                             "var2_sensor2.txt"})
        stays.erase(name);

    const RunResult r = RunProgram(dir, {}, 120);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(ResultNames(dir), c.results);
    // The first line of the console, before anything of the run.
    EXPECT_EQ(r.out.rfind(" Removed 16 result files of an earlier run\r\n", 0), 0u) << r.out.substr(0, 200);
    auto after = Snapshot(dir);
    for (const std::string& name : ResultNames(dir)) after.erase(name);
    for (const char* name : {"CommmonInf.txt", "var1_solver.txt", "var1_monitor.txt", "var1_sensor1.txt",
                             "var1_sensor2.txt", "var2_solver.txt", "var2_monitor.txt", "var2_sensor1.txt",
                             "var2_sensor2.txt"})
        after.erase(name);
    EXPECT_EQ(after, stays);
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Run, Reruns, ::testing::ValuesIn(kReruns),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
