// The same case gives byte-identical output files whether its variants run
// side by side or one at a time, and whatever the default thread team size.
#include <gtest/gtest.h>

#include <map>

#include "run_case.h"

using namespace runcase;

namespace {

using Files = std::map<std::string, std::string>;

// Every output file of a run; in the summary only the lines that do not hold
// the thread count or the CPU time.
Files Outputs(const fs::path& dir)
{
    Files files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name == "stdout.txt" || name == "stderr.txt" || name.find("_input.txt") != std::string::npos ||
            name == "ParametersConst.txt")
            continue;
        std::string text = ReadBytes(entry.path());
        if (name == "CommmonInf.txt") {
            const std::vector<std::string> lines = CrLfLines(text);
            text = lines.size() >= 3 ? lines[0] + "|" + lines[2] : text;
        }
        files[name] = text;
    }
    return files;
}

// `launcher` goes before the program's path: a loader or a tool that runs it.
Files RunCase(const std::string& tag, const std::string& env, int nVarCase,
              const std::vector<std::string>& launcher = {})
{
    const fs::path dir = FreshDir("det_" + tag);
    WriteFile(dir / "ParametersConst.txt", ParametersConst(2, 6, 8, 2, nVarCase));
    // The second variant is heated harder, so the two differ.
    WriteFile(dir / "var1_input.txt", VariantFile(400.0, 0.5));
    if (nVarCase > 1) WriteFile(dir / "var2_input.txt", VariantFile(300.0, 0.5));
    std::vector<std::string> argv = launcher;
    argv.push_back(TUBE_EXE);
    const RunResult r =
        FinishProgram(StartIn(dir, argv, env.empty() ? std::vector<std::string>{} : std::vector<std::string>{env}));
    EXPECT_EQ(r.status, 0) << tag << ": " << r.err;
    Files files = Outputs(dir);
    fs::remove_all(dir);
    return files;
}

// The same files with the same bytes, but for those whose name holds `except`.
void ExpectSameOutputs(const Files& reference, const Files& other, const std::string& what,
                       const std::string& except = "")
{
    ASSERT_EQ(other.size(), reference.size()) << what;
    for (const auto& [name, text] : reference) {
        if (!except.empty() && name.find(except) != std::string::npos) continue;
        EXPECT_TRUE(other.at(name) == text) << what << ": " << name;
    }
}

TEST(Determinism, OutputsDoNotDependOnThreads)
{
    const Files reference = RunCase("t2", "OMP_NUM_THREADS=2", 2);
    ASSERT_TRUE(reference.count("Var_2_Quenvart_4.vtu"));
    ASSERT_NE(reference.at("var1_monitor.txt"), reference.at("var2_monitor.txt"));
    for (const char* env : {"OMP_NUM_THREADS=1", "OMP_NUM_THREADS=8", "OMP_THREAD_LIMIT=1"})
        ExpectSameOutputs(reference, RunCase("other", env, 2), env);
}

// Started through the dynamic loader or under valgrind, the program runs as
// when it is started plainly.
TEST(Determinism, OutputsDoNotDependOnHowTheProgramIsStarted)
{
    const Files reference = RunCase("plain", "", 2);
    ASSERT_TRUE(reference.count("opti.txt"));
    ExpectSameOutputs(reference, RunCase("loaded", "", 2, {"/lib64/ld-linux-x86-64.so.2"}), "through the loader");
#if !defined(__SANITIZE_ADDRESS__)
    // valgrind cannot run a sanitized program, and its arithmetic ignores the
    // flush-to-zero mode: the Picard criteria in the solver logs differ in
    // their last digits, every result file is the same.
    if (fs::exists("/usr/bin/valgrind"))
        ExpectSameOutputs(reference, RunCase("valgrind", "", 2, {"/usr/bin/valgrind", "-q"}), "under valgrind",
                          "_solver.txt");
#endif
}

TEST(Determinism, AVariantAloneGivesTheSameResults)
{
    const Files pair = RunCase("pair", "", 2);
    const Files alone = RunCase("alone", "", 1);
    for (const auto& [name, text] : alone) {
        if (name == "CommmonInf.txt" || name == "opti.txt") continue;
        EXPECT_TRUE(pair.at(name) == text) << name;
    }
    // The result row of variant 1 is the same row in both tables.
    const std::vector<std::string> a = CrLfLines(alone.at("opti.txt"));
    const std::vector<std::string> p = CrLfLines(pair.at("opti.txt"));
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(a[1], p[1]);
}

}  // namespace
