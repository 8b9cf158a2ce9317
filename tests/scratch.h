// Scratch folders of the running test's own. Made with mkdtemp and named
// after the test and the process, so that the tests of one run (ctest -j
// starts each in its own process) and of two runs on one machine never share
// a file.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

// The running test as "Suite_Name" (the suite alone inside SetUpTestSuite),
// in characters that are safe in a file name.
inline std::string CurrentTestTag()
{
    const auto* unit = ::testing::UnitTest::GetInstance();
    std::string tag;
    if (const auto* info = unit->current_test_info())
        tag = std::string(info->test_suite_name()) + "_" + info->name();
    else if (const auto* suite = unit->current_test_suite())
        tag = suite->name();
    for (char& c : tag)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return tag.substr(0, 80);
}

// A new empty folder <prefix>_<test>_<pid>_XXXXXX under the temporary folder.
inline std::filesystem::path NewScratchDir(const std::string& prefix)
{
    std::string templ = (std::filesystem::temp_directory_path() /
                         (prefix + "_" + CurrentTestTag() + "_" + std::to_string(::getpid()) + "_XXXXXX"))
                            .string();
    if (::mkdtemp(templ.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp " << templ << ": " << std::strerror(errno);
        return {};
    }
    return templ;
}

// A scratch folder of the running test, removed when the test ends. With
// `enter`, it is also the working directory until then, for code that writes
// into its working directory.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix, bool enter = false) : dir_(NewScratchDir(prefix))
    {
        if (!enter) return;
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    ~ScratchFolder()
    {
        if (!previous_.empty()) std::filesystem::current_path(previous_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Dir() const { return dir_; }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

private:
    std::filesystem::path dir_, previous_;
};
