// Reads the hardening of kestrova.exe back, as far as mingw-w64 offers it: ASLR with a 64-bit
// address range and DEP in the shipped (stripped) executable's header, with the base relocations
// that let the loader move it; and, in the build's executable, which keeps its symbol table, the
// stack protector and the fortified C library calls, both linked in from GCC's libssp (nothing of
// them is imported: the executable is linked statically).
//
//   kestrova_exe_hardening_test <kestrova.exe as built> <kestrova.exe as shipped> [gtest options]

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pe_reader.hpp"

namespace {

std::filesystem::path built_path;
std::filesystem::path shipped_path;

pe_test::Executable read(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    return pe_test::read_executable(pe_test::Bytes(std::istreambuf_iterator<char>(in), {}));
}

const pe_test::Executable& built()
{
    static const pe_test::Executable file = read(built_path);
    return file;
}

const pe_test::Executable& shipped()
{
    static const pe_test::Executable file = read(shipped_path);
    return file;
}

constexpr std::uint16_t high_entropy_va = 0x0020;
constexpr std::uint16_t dynamic_base = 0x0040;
constexpr std::uint16_t nx_compat = 0x0100;
constexpr std::uint8_t external = 2;  // storage class of a global symbol

bool defines(const pe_test::Executable& exe, const std::string& name)
{
    return std::any_of(exe.symbols.begin(), exe.symbols.end(), [&](const pe_test::Symbol& s) {
        return s.name == name && s.section > 0 && s.storage_class == external;
    });
}

TEST(ExecutableHardening, BothExecutablesAskForAslrWithHighEntropyAndDep)
{
    for (const auto* exe : {&built(), &shipped()}) {
        EXPECT_EQ(exe->magic, 0x20b);  // PE32+
        EXPECT_EQ(exe->dll_characteristics & dynamic_base, dynamic_base) << "no DYNAMIC_BASE";
        EXPECT_EQ(exe->dll_characteristics & high_entropy_va, high_entropy_va) << "no HIGH_ENTROPY_VA";
        EXPECT_EQ(exe->dll_characteristics & nx_compat, nx_compat) << "no NX_COMPAT";
        // Without them the loader cannot move the image, whatever DYNAMIC_BASE says.
        EXPECT_GT(exe->base_relocations_size, 0u) << "no base relocations";
    }
}

TEST(ExecutableHardening, TheShippedExecutableIsStrippedAndTheBuiltOneIsNot)
{
    // The symbol checks below read the build's executable: it must be the same program, unstripped.
    EXPECT_TRUE(shipped().symbols.empty());
    ASSERT_FALSE(built().symbols.empty());
}

TEST(ExecutableHardening, LinksTheStackProtectorAndItsRandomGuard)
{
    // The protected functions' check and its failure path; the guard is set from CryptGenRandom
    // at start-up by the same library.
    EXPECT_TRUE(defines(built(), "__stack_chk_fail"));
    EXPECT_TRUE(defines(built(), "__stack_chk_guard"));
    const auto& imported = built().imported_functions;
    EXPECT_NE(std::find(imported.begin(), imported.end(),
                        std::pair<std::string, std::string>("ADVAPI32.dll", "CryptGenRandom")),
              imported.end());
}

TEST(ExecutableHardening, LinksFortifiedCalls)
{
    // The failure path every fortified call ends in, and the checked copies the headers call where
    // the compiler cannot prove a copy fits.
    EXPECT_TRUE(defines(built(), "__chk_fail"));
    std::vector<std::string> checked;
    for (const auto& s : built().symbols) {
        const bool chk = s.name.size() > 6 && s.name.rfind("__", 0) == 0 &&
                         s.name.compare(s.name.size() - 4, 4, "_chk") == 0;
        if (chk && s.section > 0 && s.storage_class == external) checked.push_back(s.name);
    }
    EXPECT_FALSE(checked.empty()) << "no __*_chk function linked";
}

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <kestrova.exe as built> <kestrova.exe as shipped>\n", argv[0]);
        return 2;
    }
    built_path = argv[1];
    shipped_path = argv[2];
    return RUN_ALL_TESTS();
}
