// The names of a run's files as the built program meets them: the names of
// the files it writes whole and their temporary names, and the files behind
// its standard output and error. A name that would make the run destroy a
// file is refused before any file changes; what stands under a temporary
// name is never written through.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "run_case.h"

using namespace runcase;

namespace {

fs::path GoodCase(const std::string& name)
{
    return TwoVariantCase(name);
}

std::size_t Count(const std::string& text, const std::string& piece)
{
    std::size_t n = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

struct NameCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> renames;  // names of ParametersConst.txt replaced
    std::function<void(const fs::path&)> prepare;               // files and links of the folder, or null
    // How the program is started, in shell text; "$0" is the program.
    std::string start;
    // Where its standard error goes, and the files the shell itself opens
    // for its streams, which a refused case may change.
    std::string messages;
    std::vector<std::string> streamFiles;
    int status;
    std::string mention;                           // text of the messages, for a refused case
    std::function<void(const fs::path&)> check;    // what a case that runs must leave, or null
    friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }
};

const std::string Plain = "exec \"$0\"";
const std::string ToOut = "exec \"$0\" > out.txt";

const NameCase kCases[] = {
    // ---- Names the run writes whole, and their temporary names: refused.
    {"InputNamedLikeTheResultTableBeingWritten", {{"'var2_input.txt'", "'opti.txt.part'"}},
     [](const fs::path& d) { fs::copy_file(d / "var2_input.txt", d / "opti.txt.part"); }, Plain, "stderr.txt", {}, 2,
     "ParametersConst.txt, line 15: the input file of variant 2 'opti.txt.part' has the temporary name of the result "
     "table opti.txt (its name followed by .part), which the run writes itself\r\n",
     nullptr},
    {"MonitorNamedLikeTheResultTableBeingWritten", {{"'var1_monitor.txt'", "'opti.txt.part'"}}, nullptr, Plain,
     "stderr.txt", {}, 2, "ParametersConst.txt, line 11: the monitor file of variant 1 'opti.txt.part' has the temporary name",
     nullptr},
    // ---- Names that lead to the console's own file: refused.
    {"SolverLogOnTheConsoleFile", {{"'var1_solver.txt'", "'/dev/stdout'"}}, nullptr, ToOut, "stderr.txt", {"out.txt"}, 2,
     "ParametersConst.txt, line 10: the solver log of variant 1 '/dev/stdout' and the standard output (out.txt) are "
     "the same file; one would overwrite the other\r\n",
     nullptr},
    {"MonitorOnTheMessagesFile", {{"'var2_monitor.txt'", "'/dev/stderr'"}}, nullptr, "exec \"$0\" 2> err.txt",
     "err.txt", {"err.txt"}, 2,
     "ParametersConst.txt, line 17: the monitor file of variant 2 '/dev/stderr' and the standard error (err.txt) are "
     "the same file; one would overwrite the other\r\n",
     nullptr},
    {"SensorFileThroughTheProcessDescriptor", {{"'var2_sensor2.txt'", "'/proc/self/fd/1'"}}, nullptr, ToOut,
     "stderr.txt", {"out.txt"}, 2,
     "ParametersConst.txt, line 19: the sensor-2 file of variant 2 '/proc/self/fd/1' and the standard output (out.txt)",
     nullptr},
    {"LinkToTheConsoleFile", {{"'var1_sensor1.txt'", "'log.txt'"}},
     [](const fs::path& d) { fs::create_symlink("out.txt", d / "log.txt"); }, ToOut, "stderr.txt", {"out.txt"}, 2,
     "ParametersConst.txt, line 12: the sensor-1 file of variant 1 'log.txt' and the standard output (out.txt)",
     nullptr},
    {"SecondNameOfTheConsoleFile", {{"'var1_sensor2.txt'", "'hard.txt'"}},
     [](const fs::path& d) {
         WriteFile(d / "out.txt", "");
         fs::create_hard_link(d / "out.txt", d / "hard.txt");
     },
     ToOut, "stderr.txt", {"out.txt", "hard.txt"}, 2,
     "ParametersConst.txt, line 13: the sensor-2 file of variant 1 'hard.txt' and the standard output (out.txt)",
     nullptr},
    // ---- The console sent into a file that the run writes or reads: refused.
    {"ConsoleIntoTheRunSummary", {}, nullptr, "exec \"$0\" > CommmonInf.txt", "stderr.txt", {"CommmonInf.txt"}, 2,
     "The standard output (CommmonInf.txt) and the run summary CommmonInf.txt are the same file; one would "
     "overwrite the other\r\n",
     nullptr},
    {"ConsoleIntoTheResultTable", {}, nullptr, "exec \"$0\" > opti.txt", "stderr.txt", {"opti.txt"}, 2,
     "The standard output (opti.txt) has the name of the result table opti.txt, which the run writes itself\r\n",
     nullptr},
    {"ConsoleIntoAResultFile", {}, nullptr, "exec \"$0\" > Var_2_Quenvart_1.vtu", "stderr.txt",
     {"Var_2_Quenvart_1.vtu"}, 2,
     "The standard output (Var_2_Quenvart_1.vtu) has the name of a result file Var_<variant>_Quenvart_<step>.vtu, "
     "which the run writes itself\r\n",
     nullptr},
    {"ConsoleIntoATemporaryName", {}, nullptr, "exec \"$0\" > Var_1_Quenvart_0.vtu.part", "stderr.txt",
     {"Var_1_Quenvart_0.vtu.part"}, 2,
     "The standard output (Var_1_Quenvart_0.vtu.part) has the temporary name of a result file", nullptr},
    {"ConsoleAppendedToAnInput", {}, nullptr, "exec \"$0\" >> var1_input.txt", "stderr.txt", {}, 2,
     "ParametersConst.txt, line 9: the input file of variant 1 'var1_input.txt' and the standard output "
     "(var1_input.txt) are the same file; the run would overwrite the input\r\n",
     nullptr},
    {"MessagesAppendedToTheCaseFile", {}, nullptr, "exec \"$0\" 2>> ParametersConst.txt", "ParametersConst.txt",
     {"ParametersConst.txt"}, 2,
     "The standard error (ParametersConst.txt) and the case file ParametersConst.txt are the same file; the run "
     "would overwrite the input\r\n",
     nullptr},
    // ---- A name that leads to a result name: the run summary as an output
    //      named so directly is refused, an input kept unless the run writes
    //      the name itself.
    {"RunSummaryLinkedToAResultFile", {},
     [](const fs::path& d) {
         fs::rename(d / "CommmonInf.txt", d / "Var_1_Quenvart_0.vtu");
         fs::create_symlink("Var_1_Quenvart_0.vtu", d / "CommmonInf.txt");
     },
     Plain, "stderr.txt", {}, 2,
     "The run summary CommmonInf.txt leads to Var_1_Quenvart_0.vtu in the working folder, the name of a result file "
     "Var_<variant>_Quenvart_<step>.vtu, which the run writes itself\r\n",
     nullptr},
    {"RunSummaryLinkedToTheResultTablesTemporaryName", {},
     [](const fs::path& d) {
         fs::remove(d / "CommmonInf.txt");
         fs::create_symlink("opti.txt.part", d / "CommmonInf.txt");
     },
     Plain, "stderr.txt", {}, 2,
     "The run summary CommmonInf.txt leads to opti.txt.part in the working folder, the temporary name of the result "
     "table opti.txt, which the run writes itself\r\n",
     nullptr},
    // Through a subfolder and back, to a result name the run does not write.
    {"RunSummaryThroughTwoLinksToAResultName", {},
     [](const fs::path& d) {
         fs::remove(d / "CommmonInf.txt");
         fs::create_directory(d / "sub");
         fs::create_symlink("../Var_7_Quenvart_0.vtu", d / "sub" / "summary.txt");
         fs::create_symlink("sub/summary.txt", d / "CommmonInf.txt");
     },
     Plain, "stderr.txt", {}, 2, "The run summary CommmonInf.txt leads to Var_7_Quenvart_0.vtu in the working folder",
     nullptr},
    {"CaseFileLinkedToAResultFileTheRunWrites", {},
     [](const fs::path& d) {
         fs::rename(d / "ParametersConst.txt", d / "Var_2_Quenvart_2.vtu");
         fs::create_symlink("Var_2_Quenvart_2.vtu", d / "ParametersConst.txt");
     },
     Plain, "stderr.txt", {}, 2,
     "The case file ParametersConst.txt is the file Var_2_Quenvart_2.vtu in the working folder, which the run "
     "replaces with a file of its own\r\n",
     nullptr},
    {"InputLinkedThroughATemporaryNameTheRunWrites", {{"'var2_input.txt'", "'in.txt'"}},
     [](const fs::path& d) {
         fs::create_symlink("Var_1_Quenvart_1.vtu.part", d / "in.txt");
         fs::create_symlink("var2_input.txt", d / "Var_1_Quenvart_1.vtu.part");
     },
     Plain, "stderr.txt", {}, 2,
     "ParametersConst.txt, line 15: the input file of variant 2 'in.txt' is the file Var_1_Quenvart_1.vtu.part in "
     "the working folder, which the run replaces with a file of its own\r\n",
     nullptr},
    // A result name the run does not write: the case file stays, and so does
    // a second name of an input.
    {"CaseFileLinkedToAResultNameTheRunDoesNotWrite", {},
     [](const fs::path& d) {
         fs::rename(d / "ParametersConst.txt", d / "Var_3_Quenvart_0.vtu");
         fs::create_symlink("Var_3_Quenvart_0.vtu", d / "ParametersConst.txt");
         fs::create_hard_link(d / "var1_input.txt", d / "Var_4_Quenvart_1.vtu");
     },
     Plain, "stderr.txt", {}, 0, "",
     [](const fs::path& d) {
         EXPECT_EQ(ReadBytes(d / "Var_3_Quenvart_0.vtu").rfind("2   nx\n", 0), 0u);
         EXPECT_EQ(fs::read_symlink(d / "ParametersConst.txt"), "Var_3_Quenvart_0.vtu");
         EXPECT_EQ(ReadBytes(d / "Var_4_Quenvart_1.vtu"), ReadBytes(d / "var1_input.txt"));
         EXPECT_EQ(ReadBytes(d / "stdout.txt").find("Removed"), std::string::npos);
     }},
    // ---- What stays allowed.
    {"ConsoleAndMessagesInOneFile", {}, nullptr, "exec \"$0\" > out.txt 2>&1", "out.txt", {}, 0, "",
     [](const fs::path& d) { EXPECT_EQ(Count(ReadBytes(d / "out.txt"), "ReadDataVar >> finish"), 4u); }},
    {"HistoriesIntoDevNullConsoleInAFile",
     {{"'var1_sensor1.txt'", "'/dev/null'"},
      {"'var1_sensor2.txt'", "'/dev/null'"},
      {"'var2_sensor1.txt'", "'/dev/null'"},
      {"'var2_sensor2.txt'", "'/dev/null'"}},
     nullptr, "exec \"$0\" > out.txt 2>&1", "out.txt", {}, 0, "", nullptr},
    {"SolverLogsIntoAPipe", {{"'var1_solver.txt'", "'/dev/stdout'"}, {"'var2_solver.txt'", "'/dev/stdout'"}}, nullptr,
     "{ \"$0\"; echo $? > status.txt; } | cat > piped.txt; exit $(cat status.txt)", "stderr.txt", {}, 0, "",
     [](const fs::path& d) { EXPECT_EQ(Count(ReadBytes(d / "piped.txt"), "Solver information"), 2u); }},
    {"SolverLogIntoTheConsoleOnDevNull", {{"'var1_solver.txt'", "'/dev/stdout'"}}, nullptr,
     "exec \"$0\" > /dev/null", "stderr.txt", {}, 0, "", nullptr},
    // ---- What stands under a temporary name is replaced, never written through.
    {"LeftoversUnderTheTemporaryNames", {},
     [](const fs::path& d) {
         WriteFile(d / "other.txt", "another file\n");
         fs::create_symlink("other.txt", d / "Var_1_Quenvart_0.vtu.part");
         WriteFile(d / "opti.txt.part", std::string(5000, '#'));
     },
     Plain, "stderr.txt", {}, 0, "",
     [](const fs::path& d) {
         EXPECT_EQ(ReadBytes(d / "other.txt"), "another file\n");
         EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(d / "Var_1_Quenvart_0.vtu")));
         EXPECT_EQ(ReadBytes(d / "Var_1_Quenvart_0.vtu").rfind("# vtk DataFile", 0), 0u);
         EXPECT_EQ(ReadBytes(d / "opti.txt").find('#'), std::string::npos);
         EXPECT_FALSE(fs::exists(fs::symlink_status(d / "Var_1_Quenvart_0.vtu.part")));
         EXPECT_FALSE(fs::exists(d / "opti.txt.part"));
     }},
};

class FileNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(FileNames, RefusedBeforeAnyFileChangesOrRunWithoutHarm)
{
    const NameCase& c = GetParam();
    const fs::path dir = GoodCase(std::string("names_") + c.name);
    std::string parameters = ReadBytes(dir / "ParametersConst.txt");
    for (const auto& [from, to] : c.renames) parameters.replace(parameters.find(from), from.size(), to);
    WriteFile(dir / "ParametersConst.txt", parameters);
    // The summary of the last run, which a refused case keeps.
    WriteFile(dir / "CommmonInf.txt", " Common information \r\nof the last run\r\n");
    if (c.prepare) c.prepare(dir);
    std::vector<std::string> leaveOut = c.streamFiles;
    leaveOut.insert(leaveOut.end(), {"stdout.txt", "stderr.txt"});
    const auto before = Snapshot(dir, leaveOut);

    const RunResult r = FinishProgram(StartIn(dir, {"/bin/sh", "-c", c.start, TUBE_EXE}, {}), 120);
    const std::string messages = ReadBytes(dir / c.messages);
    EXPECT_EQ(r.status, c.status) << messages;
    if (c.status != 0) {
        EXPECT_NE(messages.find(c.mention), std::string::npos) << messages;
        EXPECT_EQ(Snapshot(dir, leaveOut), before);
    } else {
        if (c.messages == "stderr.txt") {
            EXPECT_EQ(messages, "");
        }
        EXPECT_TRUE(fs::exists(dir / "opti.txt"));
        if (c.check) c.check(dir);
    }
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Run, FileNames, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<NameCase>& info) { return info.param.name; });

}  // namespace
