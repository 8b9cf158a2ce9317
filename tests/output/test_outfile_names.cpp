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
