// A rerun in the folder of an earlier run, as the built program meets it: an
// output it cannot write is refused before any file of the earlier run
// changes, and an accepted case first clears the earlier run's result files,
// so that the folder never shows two runs' results as one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <regex>
#include <set>

#include "run_case.h"

using namespace runcase;

namespace {

fs::path TwoVariants(const std::string& name, double endTime = 0.35)
{
    return TwoVariantCase(name, endTime);
}

void Replace(const fs::path& file, const std::string& from, const std::string& to)
{
    std::string text = ReadBytes(file);
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    WriteFile(file, text);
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
    {"ABrokenChainOfTwoLinks", {{"'var2_monitor.txt'", "'m.txt'"}},
     [](const fs::path& d) {
         fs::create_symlink("n.txt", d / "m.txt");
         fs::create_symlink("results/m.txt", d / "n.txt");
     },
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
    const std::string changed = FolderChanged(dir);

    const RunResult r = RunProgram(dir, {}, 60);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("\r\n"), r.err.size() - 2) << r.err;
    EXPECT_EQ(Snapshot(dir), before);
    // Refused by a check, before the earlier results were moved aside;
    // a creation that fails after every check undoes the change instead.
    if (std::string(c.name) != "CreationRefusedAfterTheChecks") {
        EXPECT_EQ(FolderChanged(dir), changed);
    }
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
    fs::create_symlink("made/sensor.txt", dir / "second.txt");
    fs::create_symlink("second.txt", dir / "first.txt");
    WriteFile(dir / "var2_monitor.txt", std::string(10000, '#'));
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"'var1_monitor.txt'", "'link.txt'"},
             {"'var2_solver.txt'", "'made/solver.txt'"},
             {"'var1_sensor1.txt'", "'/dev/null'"},
             {"'var1_sensor2.txt'", "'first.txt'"},
             {"'var2_sensor1.txt'", "'/dev/null'"}})
        Replace(dir / "ParametersConst.txt", from, to);
    const RunResult r = RunProgram(dir, {}, 120);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "link.txt")));
    EXPECT_EQ(CrLfLines(ReadBytes(dir / "made" / "monitor.txt")).size(), 4u);
    // Created at the end of a chain of two links, which stay as they were.
    EXPECT_EQ(CrLfLines(ReadBytes(dir / "made" / "sensor.txt")).size(), 4u);
    EXPECT_EQ(fs::read_symlink(dir / "first.txt"), "second.txt");
    EXPECT_EQ(fs::read_symlink(dir / "second.txt"), "made/sensor.txt");
    EXPECT_EQ(ReadBytes(dir / "made" / "solver.txt").rfind(" Solver information \r\n", 0), 0u);
    EXPECT_EQ(CrLfLines(ReadBytes(dir / "var2_monitor.txt")).size(), 4u);
    fs::remove_all(dir);
}

// ---- What stands under a name the run writes whole ---------------------------

// Steps 0 to 5 with a result file every second step: each variant writes
// steps 0, 2, 4 and its last, 5.
fs::path EverySecondStep(const std::string& name)
{
    return TwoVariantCase(name, 0.9, 2);
}

struct InTheWay {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    std::string message;  // standard error; empty for a run that goes through
    friend void PrintTo(const InTheWay& c, std::ostream* os) { *os << c.name; }
};

void FolderAt(const fs::path& p)
{
    fs::remove(p);
    fs::create_directory(p);
}

void FifoAt(const fs::path& p)
{
    fs::remove(p);
    ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0);
}

const InTheWay kInTheWay[] = {
    {"AFolderUnderTheResultTable", [](const fs::path& d) { FolderAt(d / "opti.txt"); },
     "Cannot write the result table opti.txt: a folder stands under its name in the working folder\r\n"},
    {"AFolderUnderTheResultTablesTemporaryName", [](const fs::path& d) { FolderAt(d / "opti.txt.part"); },
     "Cannot write the result table opti.txt: a folder stands under its temporary name opti.txt.part in the "
     "working folder\r\n"},
    {"AFolderUnderTheLastStepsResultFile", [](const fs::path& d) { FolderAt(d / "Var_1_Quenvart_5.vtu"); },
     "Cannot write the result file Var_1_Quenvart_5.vtu: a folder stands under its name in the working folder\r\n"},
    {"AFolderUnderATemporaryNameAtTheOutputInterval",
     [](const fs::path& d) { FolderAt(d / "Var_2_Quenvart_4.vtu.part"); },
     "Cannot write the result file Var_2_Quenvart_4.vtu: a folder stands under its temporary name "
     "Var_2_Quenvart_4.vtu.part in the working folder\r\n"},
    // The rename would replace what the user put there, and it is no result.
    {"AFifoUnderTheStepZeroTemporaryName", [](const fs::path& d) { FifoAt(d / "Var_2_Quenvart_0.vtu.part"); },
     "Cannot write the result file Var_2_Quenvart_0.vtu: a FIFO stands under its temporary name "
     "Var_2_Quenvart_0.vtu.part in the working folder\r\n"},
    // Names of results this run does not write: between two output steps,
    // of a variant it does not have, at a step beyond its last.
    {"FoldersAndAFifoUnderNamesTheRunDoesNotWrite",
     [](const fs::path& d) {
         FolderAt(d / "Var_1_Quenvart_3.vtu");
         FolderAt(d / "Var_3_Quenvart_0.vtu.part");
         FolderAt(d / "Var_2_Quenvart_6.vtu");
         FifoAt(d / "Var_1_Quenvart_1.vtu.part");
     },
     ""},
};

class NamesWrittenWhole : public ::testing::TestWithParam<InTheWay> {};

// After a run of the case, something the run cannot replace under a name
// it writes whole: refused before any file changes, not after the steps.
TEST_P(NamesWrittenWhole, RefusedBeforeAnyChangeWhenTheRunCannotReplaceWhatStandsThere)
{
    const InTheWay& c = GetParam();
    const fs::path dir = EverySecondStep("in_the_way");
    const RunResult first = RunProgram(dir, {}, 120);
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_TRUE(fs::exists(dir / "Var_2_Quenvart_5.vtu"));
    c.prepare(dir);
    const auto before = Snapshot(dir);
    const std::string changed = FolderChanged(dir);

    const RunResult r = RunProgram(dir, {}, 120);
    if (c.message.empty()) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        auto after = Snapshot(dir);
        for (const char* name : {"Var_1_Quenvart_3.vtu", "Var_3_Quenvart_0.vtu.part", "Var_2_Quenvart_6.vtu",
                                 "Var_1_Quenvart_1.vtu.part"})
            EXPECT_EQ(after[name], before.at(name)) << name;
    } else {
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(Snapshot(dir), before);
        EXPECT_EQ(FolderChanged(dir), changed);
    }
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Run, NamesWrittenWhole, ::testing::ValuesIn(kInTheWay),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- What an unprivileged user may not do ---------------------------------

// Root writes any file whatever its permissions, so these cases run the
// program as an unprivileged user (as root: as nobody), in a folder of that
// user's own run.
struct PermissionCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> renames;  // names of ParametersConst.txt replaced
    std::function<void(const fs::path&)> prepare;
    std::string message;  // standard error after "<the folder>" is put in
    friend void PrintTo(const PermissionCase& c, std::ostream* os) { *os << c.name; }
};

const PermissionCase kPermissionCases[] = {
    {"AFileWithoutWritePermission", {},
     [](const fs::path& d) { fs::permissions(d / "var2_sensor2.txt", fs::perms::owner_read); },
     "ParametersConst.txt, line 19: the sensor-2 file of variant 2 'var2_sensor2.txt' cannot be written: "
     "Permission denied\r\n"},
    {"ANewFileInAFolderWithoutWritePermission", {{"'var2_monitor.txt'", "'locked/var2_monitor.txt'"}},
     [](const fs::path& d) {
         fs::create_directory(d / "locked");
         fs::permissions(d / "locked", fs::perms(0555));
         if (::geteuid() == 0) ASSERT_EQ(::chown((d / "locked").c_str(), 65534, 65534), 0);
     },
     Line17 + "'locked/var2_monitor.txt' cannot be created: Permission denied\r\n"},
    // No result file could be made.
    {"AWorkingFolderWithoutWritePermission", {}, [](const fs::path& d) { fs::permissions(d, fs::perms(0500)); },
     "The working folder <the folder> cannot take the result files and opti.txt: Permission denied\r\n"},
    // Writable, so every text file could be made, but not listed: neither the
    // earlier results nor the lock could be had. Refused at the start, before
    // the case file is read (it names no grid here).
    {"AWorkingFolderThatCannotBeListed", {{"2   nx", "x   nx"}},
     [](const fs::path& d) { fs::permissions(d, fs::perms(0300)); },
     "Cannot read the working folder <the folder>: Permission denied\r\n"},
};

class UnprivilegedRefusals : public ::testing::TestWithParam<PermissionCase> {};

TEST_P(UnprivilegedRefusals, LeaveTheEarlierRunAsItWas)
{
    const PermissionCase& c = GetParam();
    const fs::path dir = TwoVariants("unprivileged");
    GiveTo(dir, Unprivileged());
    const RunResult first = FinishProgram(StartUnprivileged(dir), 120);
    ASSERT_EQ(first.status, 0) << first.err;
    for (const auto& [from, to] : c.renames) Replace(dir / "ParametersConst.txt", from, to);
    c.prepare(dir);
    const auto before = Snapshot(dir);
    const std::string changed = FolderChanged(dir);

    const RunResult r = FinishProgram(StartUnprivileged(dir), 60);
    EXPECT_EQ(FolderChanged(dir), changed);
    fs::permissions(dir, fs::perms::owner_all);
    std::string message = c.message;
    if (const auto at = message.find("<the folder>"); at != std::string::npos)
        message.replace(at, 12, fs::canonical(dir).string());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, message);
    EXPECT_EQ(Snapshot(dir), before);
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Run, UnprivilegedRefusals, ::testing::ValuesIn(kPermissionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An earlier result that this user may not remove: owned by another user in
// a shared folder with the sticky bit (mode 1777) that belongs to neither.
// The earlier results before it in the order of names (every result file)
// must come back, and the text files made for the rerun go again.
TEST(EarlierResults, GoAllOrNone)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    const fs::path dir = TwoVariants("all_or_none");
    fs::permissions(dir, fs::perms(01777));
    const RunResult first = FinishProgram(StartUnprivileged(dir), 120);
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(::chown((dir / "opti.txt").c_str(), 65533, 65533), 0);
    // Text files of the rerun that do not exist yet: none may be left.
    for (const char* name : {"var2_sensor1.txt", "var2_sensor2.txt"}) fs::remove(dir / name);
    const auto before = Snapshot(dir);

    const RunResult r = FinishProgram(StartUnprivileged(dir), 60);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "Cannot remove opti.txt of an earlier run: Operation not permitted\r\n");
    EXPECT_EQ(Snapshot(dir), before);
    fs::remove_all(dir);
}

// A stop signal while the earlier results are moved aside waits for the
// change to end: the run then stops with every earlier result gone and no
// hidden folder left, never halfway.
TEST(EarlierResults, AStopSignalWaitsForTheChange)
{
    const fs::path dir = TwoVariants("stop_during_change");
    // Enough earlier results that moving them takes a while; the first in
    // the order of names goes first.
    constexpr int Earlier = 20000;
    for (int step = 0; step < Earlier; ++step)
        WriteFile(dir / ("Var_1_Quenvart_" + std::to_string(step) + ".vtu"), "");
    const Program p = StartProgram(dir);
    const fs::path first = dir / "Var_1_Quenvart_0.vtu";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (fs::exists(fs::symlink_status(first)) && std::chrono::steady_clock::now() < deadline) {
    }
    ::kill(p.pid, SIGTERM);
    const RunResult r = FinishProgram(p, 60);
    EXPECT_EQ(r.status, 143) << r.err;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.rfind(".tubestretch", 0), std::string::npos) << name;
        EXPECT_EQ(name.rfind("Var_1_Quenvart_", 0), std::string::npos) << name;
    }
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
    const std::string changed = FolderChanged(dir);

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
    // One below the need is refused, so the limit is checked against the
    // whole need (any smaller part of it lets this through).
    const std::string below = std::to_string(std::stoi(needed) - 1);
    const RunResult justBelow = FinishProgram(StartWithLimit(dir, "ulimit -n " + below), 60);
    EXPECT_EQ(justBelow.status, 2);
    EXPECT_NE(justBelow.err.find("the run needs " + needed + " file descriptors"), std::string::npos) << justBelow.err;
    EXPECT_EQ(Snapshot(dir), before);
    EXPECT_EQ(FolderChanged(dir), changed);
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
    // Variant numbers of six digits are written whole; seven show as
    // asterisks, so such a name is none of the run's.
    WriteFile(dir / "Var_100000_Quenvart_0.vtu", "six digits\n");
    WriteFile(dir / "Var_999999_Quenvart_999999.vtu.part", "six digits\n");
    for (const char* name : {"Var_1000000_Quenvart_0.vtu", "Var_010000_Quenvart_0.vtu"})
        WriteFile(dir / name, std::string(name) + " stays\n");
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
                             "opti.txt.part", "Var_******_Quenvart_******.vtu", "Var_100000_Quenvart_0.vtu",
                             "Var_999999_Quenvart_999999.vtu.part"})
        stays.erase(name);
    for (const char* name : {"CommmonInf.txt", "var1_solver.txt", "var1_monitor.txt", "var1_sensor1.txt",
                             "var1_sensor2.txt", "var2_solver.txt", "var2_monitor.txt", "var2_sensor1.txt",
                             "var2_sensor2.txt"})
        stays.erase(name);

    const RunResult r = RunProgram(dir, {}, 120);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(ResultNames(dir), c.results);
    // The first line of the console, before anything of the run.
    EXPECT_EQ(r.out.rfind(" Removed 18 result files of an earlier run\r\n", 0), 0u) << r.out.substr(0, 200);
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
