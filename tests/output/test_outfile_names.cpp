// Files written whole: the names the run writes whole and their temporary
// names, which the writer and the check of a case's names share, and a
// temporary file that is always created new, never through what stood under
// its name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "output/outfile.h"
#include "text_layer.h"

namespace {

namespace fs = std::filesystem;
using textlayer::Scratch;

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

const std::string ResultFile = "a result file Var_<variant>_Quenvart_<step>.vtu";
const std::string ResultTable = "the result table opti.txt";

TEST(WrittenWholeNames, EveryNameTheRunWritesWholeAndItsTemporaryNameAreKnown)
{
    // Every number a result file's name can carry, the field too narrow
    // for it included.
    const std::pair<int, int> numbers[] = {{1, 0}, {2, 7}, {12, 120}, {999999, 999999}, {1, 1000000}, {3, INT_MAX}};
    for (const auto& [iVar, step] : numbers) {
        const std::string name = ResultFileName(iVar, step);
        SCOPED_TRACE(name);
        EXPECT_EQ(WrittenWholeNameOf(name).file, ResultFile);
        EXPECT_FALSE(WrittenWholeNameOf(name).temporary);
        EXPECT_EQ(WrittenWholeNameOf(TemporaryName(name)).file, ResultFile);
        EXPECT_TRUE(WrittenWholeNameOf(TemporaryName(name)).temporary);
    }
    EXPECT_EQ(ResultFileName(2, 40), "Var_2_Quenvart_40.vtu");
    EXPECT_EQ(ResultFileName(1, 1000000), "Var_1_Quenvart_******.vtu");
    EXPECT_EQ(WrittenWholeNameOf(ResultTableName).file, ResultTable);
    EXPECT_FALSE(WrittenWholeNameOf(ResultTableName).temporary);
    EXPECT_EQ(WrittenWholeNameOf(TemporaryName(ResultTableName)).file, ResultTable);
    EXPECT_TRUE(WrittenWholeNameOf(TemporaryName(ResultTableName)).temporary);

    // Names only alike are free for the case's own files.
    for (const char* free : {"opti.txt.part.part", "opti.txt.bak", "xopti.txt", ".part", "opti.txtpart",
                             "Var_1_Quenvart_0.txt", "Var__Quenvart_1.vtu", "Var_1_Quenvart_***.vtu",
                             "var_1_quenvart_0.vtu", "Var_1_Quenvart_0.vtu.bak"}) {
        SCOPED_TRACE(free);
        EXPECT_EQ(WrittenWholeNameOf(free).file, "");
        EXPECT_FALSE(WrittenWholeNameOf(free).temporary);
    }
}

// What an earlier run left: exactly the names the run gives, numbers as it
// writes them (six digits at most, no leading zero, asterisks beyond).
TEST(EarlierResultNames, AreTheNamesTheRunGivesWithTheirNumbers)
{
    struct Case {
        const char* leaf;
        bool matches;
        bool table, temporary;
        long long iVar, step;
    } cases[] = {
        {"Var_1_Quenvart_0.vtu", true, false, false, 1, 0},
        {"Var_100000_Quenvart_5.vtu", true, false, false, 100000, 5},
        {"Var_999999_Quenvart_999999.vtu.part", true, false, true, 999999, 999999},
        {"Var_******_Quenvart_******.vtu", true, false, false, -1, -1},
        {"Var_12_Quenvart_******.vtu.part", true, false, true, 12, -1},
        {"opti.txt", true, true, false, 0, 0},
        {"opti.txt.part", true, true, true, 0, 0},
        {"Var_1000000_Quenvart_0.vtu", false},
        {"Var_1_Quenvart_1000000.vtu", false},
        {"Var_0_Quenvart_1.vtu", false},
        {"Var_01_Quenvart_1.vtu", false},
        {"Var_1_Quenvart_01.vtu", false},
        {"Var_1_Quenvart_-1.vtu", false},
        {"Var_*****_Quenvart_1.vtu", false},
        {"Var_1_Quenvart_1.vtu.part.part", false},
        {"Var_1_Quenvart_1.vtux", false},
        {"Var_1_Quenvart_.vtu", false},
        {"opti.txt.bak", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leaf);
        ResultName name;
        ASSERT_EQ(ParseResultName(c.leaf, name), c.matches);
        if (!c.matches) continue;
        EXPECT_EQ(name.table, c.table);
        EXPECT_EQ(name.temporary, c.temporary);
        EXPECT_EQ(name.iVar, c.iVar);
        EXPECT_EQ(name.step, c.step);
    }
    // Every name the writer gives is one.
    for (const auto& [iVar, step] : {std::pair{1, 0}, {999999, 7}, {1000000, 1000000}, {42, INT_MAX}}) {
        ResultName name;
        EXPECT_TRUE(ParseResultName(ResultFileName(iVar, step), name)) << ResultFileName(iVar, step);
    }
}

// The result files of the run: step 0, every multiple of |nOut| up to the
// variant's last step, and the last step.
TEST(EarlierResultNames, TheRunWritesStepZeroTheIntervalAndTheLastStep)
{
    const ResultSteps steps{-5, {12, 3}};
    struct Case {
        long long iVar, step;
        bool written;
    } cases[] = {
        {1, 0, true}, {1, 5, true}, {1, 10, true}, {1, 12, true}, {1, 11, false}, {1, 15, false}, {1, 1, false},
        {2, 0, true}, {2, 3, true}, {2, 5, false}, {3, 0, false}, {0, 0, false}, {1, -1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(steps.Writes(c.iVar, c.step), c.written) << c.iVar << " " << c.step;
    // Steps and variants of seven digits stand as asterisks.
    EXPECT_TRUE((ResultSteps{1, {1000000}}.Writes(1, -1)));
    EXPECT_FALSE((ResultSteps{1, {999999}}.Writes(1, -1)));
    EXPECT_TRUE((ResultSteps{1, {999999}}.Writes(1, 999999)));
    EXPECT_TRUE((ResultSteps{1, std::vector<int>(1000000, 4)}.Writes(-1, 4)));
    EXPECT_FALSE((ResultSteps{1, std::vector<int>(999999, 4)}.Writes(-1, 4)));
    ResultName table;
    table.table = true;
    EXPECT_TRUE(steps.Writes(table));
}

// The temporary file that the writer creates is the one the rule knows.
TEST(WrittenWholeNames, WriterUsesTheTemporaryNameTheRuleKnows)
{
    for (const std::string& name : {ResultFileName(2, 40), std::string(ResultTableName)}) {
        SCOPED_TRACE(name);
        const ScratchFolder scratch("names", true);
        OutFile file;
        OpenWholeOutFile(file, name);
        std::vector<std::string> present;
        for (const auto& entry : fs::directory_iterator(scratch.Dir()))
            present.push_back(entry.path().filename().string());
        ASSERT_EQ(present.size(), 1u);
        EXPECT_EQ(present[0], TemporaryName(name));
        EXPECT_TRUE(WrittenWholeNameOf(present[0]).temporary);
        EXPECT_EQ(WrittenWholeNameOf(present[0]).file, WrittenWholeNameOf(name).file);
        CloseOutFile(file);
    }
}

// Whatever stands under the temporary name when a file written whole is
// opened, the run writes only a new file of its own: nothing reached through
// a link or a second name of a file changes, and the result is a plain file.
TEST(WrittenWholeNames, TemporaryFileIsAlwaysNew)
{
    struct Case {
        const char* what;
        std::function<void(const Scratch&, const std::string& temporary)> prepare;
    } cases[] = {
        {"a file left by a killed run, longer than the result",
         [](const Scratch&, const std::string& temporary) { WriteText(temporary, std::string(5000, 'x')); }},
        {"a link to another file",
         [](const Scratch& s, const std::string& temporary) { fs::create_symlink(s.Path("other.txt"), temporary); }},
        {"a link to a file not there yet",
         [](const Scratch& s, const std::string& temporary) { fs::create_symlink(s.Path("new.txt"), temporary); }},
        {"a second name of another file",
         [](const Scratch& s, const std::string& temporary) { fs::create_hard_link(s.Path("other.txt"), temporary); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Scratch scratch;
        const std::string path = scratch.Path("whole.vtu");
        WriteText(scratch.Path("other.txt"), "another file\n");
        c.prepare(scratch, TemporaryName(path));
        OutFile file;
        OpenWholeOutFile(file, path);
        WriteRecord(file, " abc");
        CloseOutFile(file);
        EXPECT_EQ(ReadBytes(path), "abc\r\n");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
        EXPECT_EQ(fs::hard_link_count(path), 1u);
        EXPECT_EQ(ReadBytes(scratch.Path("other.txt")), "another file\n");
        EXPECT_FALSE(fs::exists(fs::symlink_status(scratch.Path("new.txt"))));
        EXPECT_FALSE(fs::exists(fs::symlink_status(TemporaryName(path))));
    }
}

// The permissions of a file written whole are those of a file written in
// place: what the umask leaves of read and write for everyone.
TEST(WrittenWholeNames, FileWrittenWholeHasThePermissionsOfAnyOutputFile)
{
    const Scratch scratch;
    const mode_t previous = ::umask(002);
    OutFile whole, inPlace;
    OpenWholeOutFile(whole, scratch.Path("whole.vtu"));
    OpenOutFile(inPlace, scratch.Path("log.txt"));
    CloseOutFile(whole);
    CloseOutFile(inPlace);
    ::umask(previous);
    const auto permissions = [](const std::string& p) { return fs::status(p).permissions(); };
    EXPECT_EQ(permissions(scratch.Path("whole.vtu")), permissions(scratch.Path("log.txt")));
    EXPECT_EQ(permissions(scratch.Path("whole.vtu")), fs::perms(0664));
}

}  // namespace
