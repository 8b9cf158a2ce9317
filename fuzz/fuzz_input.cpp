// Coverage-guided fuzzing of the case-input readers: the bytes of each input
// are read once as "ParametersConst.txt" and once as a variant input file.
// Built with clang's libFuzzer by scripts/fuzz.sh, outside the test suite.
//
// A rejected input ends the run through FatalError; the linker redirects that
// call here (--wrap=FatalError), so a rejection ends only the one input.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "driver/input.h"
#include "base/records.h"

namespace {

struct Rejected : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void WriteBytes(const char* name, const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" [[noreturn]] void __wrap__Z10FatalErrorRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE(
    const std::string& message)
{
    throw Rejected(message);
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Work in a folder of our own and keep the console quiet.
    const auto dir = std::filesystem::temp_directory_path() / ("fuzz_input_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    if (!std::freopen("/dev/null", "w", stdout)) return 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    WriteBytes("ParametersConst.txt", data, size);
    try {
        ReadParametersConst();
    } catch (const Rejected&) {
    }

    // The same bytes as the input file of variant 1 of a valid case.
    WriteBytes("variant.txt", data, size);
    nx = 3;
    ny = 5;
    nz = 8;
    nVar = 1;
    FileDataVar.resize(1, std::string(60, ' '));
    FileDataVar(1) = "variant.txt" + std::string(49, ' ');
    Vars.resize(1);
    ForgetVariantTexts();  // each input is a new file
    try {
        CheckDataVars();
        ReadDataVar(1, Vars(1));
        ReadDataVar(1, Vars(1));  // the second reading replaces the tables
    } catch (const Rejected&) {
    }
    return 0;
}
