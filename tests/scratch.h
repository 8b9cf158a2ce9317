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
