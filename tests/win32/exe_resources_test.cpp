// Reads the built kestrova.exe back and checks what Windows sees of it: a 64-bit GUI program that
// needs only system DLLs, and exactly the icon images, icon group, version block and manifest it
// must carry, all under English (United States).
//
//   kestrova_exe_resources_test <kestrova.exe> <icon.ico> [gtest options]

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "../package/icon_reader.hpp"
#include "pe_reader.hpp"

namespace {

// Both paths start out empty. main fills them from the command line before RUN_ALL_TESTS, and the
// cached readers below depend on that order.
std::filesystem::path exe_path;
std::filesystem::path icon_path;

// The resource type numbers of the Windows API, written out because windows.h is not included
// here. They have the same 32-bit type as the fields of pe_test::Resource that they are compared
// with.
constexpr std::uint32_t rt_icon = 3;
constexpr std::uint32_t rt_group_icon = 14;
constexpr std::uint32_t rt_version = 16;
constexpr std::uint32_t rt_manifest = 24;
constexpr std::uint32_t en_us = 1033;

// Reads and parses the executable on the first call and hands out the same object afterwards. The
// static sits inside the function so that the read waits until main has set exe_path; at namespace
// scope it would run with an empty path. If reading throws, the static stays uninitialised and the
// next test that calls this tries again.
const pe_test::Executable& exe()
{
    static const pe_test::Executable file = pe_test::read_executable(icon_test::read_bytes(exe_path));
    return file;
}

// The raw bytes of the icon file, loaded on first use for the same reason as exe(). The tests
// parse them afresh but share this one copy.
const icon_test::Bytes& ico()
{
    static const icon_test::Bytes bytes = icon_test::read_bytes(icon_path);
    return bytes;
}

// Looks a resource up by type and id and leaves the language out of the match, so the first one in
// directory order wins. The pointer refers into the static behind exe() and stays valid for the
// rest of the run. A null result means there is no such resource, so callers assert on it before
// reading data.
const pe_test::Resource* find(std::uint32_t type, std::uint32_t id)
{
    for (const auto& r : exe().resources) {
        if (r.type == type && r.id == id) return &r;
    }
    return nullptr;
}

std::string lower(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char above 127 could become.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Import tables spell DLL names in mixed case and Windows ignores that case, so names are lowered
// before the lookup: "KERNEL32.dll" is found as "kernel32.dll". The entries of the list must
// therefore stay in lower case.
TEST(ExecutableFile, IsA64BitGuiProgramThatNeedsOnlySystemDlls)
{
    EXPECT_EQ(exe().machine, 0x8664);  // x86-64
    EXPECT_EQ(exe().magic, 0x20b);     // PE32+
    EXPECT_EQ(exe().subsystem, 2);     // Windows GUI: no console window
    // DLLs that every Windows 10 or later has in its system folder.
    const std::vector<std::string> system = {
        "advapi32.dll", "bcrypt.dll",  "comctl32.dll", "comdlg32.dll", "gdi32.dll",   "kernel32.dll",
        "msvcrt.dll",   "ole32.dll",   "oleaut32.dll", "shcore.dll",   "shell32.dll", "shlwapi.dll",
        "user32.dll",   "uxtheme.dll", "version.dll",  "ws2_32.dll",   "dwmapi.dll",  "crypt32.dll"};
    // An empty list would let the loop below pass without checking anything. It would also be
    // empty if the file were not PE32+, since the reader then stops after the magic number.
    ASSERT_FALSE(exe().imports.empty());
    for (const auto& name : exe().imports) {
        EXPECT_NE(std::find(system.begin(), system.end(), lower(name)), system.end())
            << name << " is not a system DLL";
    }
}

// Windows 10 version 1507 is the oldest the program runs on: what it imports by name from user32
// and kernel32 must be there, or the loader refuses the whole executable. These are the functions
// it uses, all present since Windows Vista or earlier; a function of a later Windows (per-monitor
// DPI, for one) is looked up at run time instead. A new import joins this list only once checked.
TEST(ExecutableFile, ImportsFromUser32AndKernel32OnlyWhatWindows10Version1507Has)
{
    const std::set<std::string> present = {
        // user32
        "AdjustWindowRectEx", "CreateIconIndirect", "CreateWindowExW", "DefWindowProcW", "DestroyIcon",
        "DestroyWindow", "DispatchMessageW", "GetClientRect", "GetDC", "GetForegroundWindow", "GetMessageW",
        "GetMonitorInfoW", "GetWindowLongPtrW", "IsIconic", "IsWindowEnabled", "KillTimer", "LoadCursorW",
        "MonitorFromPoint", "MsgWaitForMultipleObjects", "PeekMessageW", "PostMessageW", "PostQuitMessage",
        "PostThreadMessageW", "RegisterClassExW", "ReleaseDC", "SendMessageW", "SetFocus",
        "SetForegroundWindow", "SetTimer", "SetWindowLongPtrW", "SetWindowPos", "ShowWindow",
        "TranslateMessage", "UpdateWindow",
        // kernel32
        "AddVectoredExceptionHandler", "CloseHandle", "CreateDirectoryW", "CreateEventA", "CreateSemaphoreA",
        "DeleteCriticalSection", "DeleteFileW", "DuplicateHandle", "EnterCriticalSection", "FormatMessageW",
        "GetCurrentProcess", "GetCurrentProcessId", "GetCurrentThread", "GetCurrentThreadId",
        "GetFileAttributesW", "GetHandleInformation", "GetLastError", "GetModuleFileNameW",
        "GetModuleHandleW", "GetProcAddress", "GetProcessAffinityMask", "GetStartupInfoA",
        "GetSystemTimeAsFileTime", "GetTempFileNameW", "GetTempPathW", "GetThreadContext",
        "GetThreadPriority", "GetTickCount64", "InitializeCriticalSection", "IsDBCSLeadByteEx",
        "IsDebuggerPresent", "LeaveCriticalSection", "LoadLibraryExW", "LoadLibraryW", "LocalFree", "MulDiv",
        "MultiByteToWideChar", "OpenProcess", "OutputDebugStringA", "RaiseException", "ReleaseSemaphore",
        "RemoveVectoredExceptionHandler", "ResetEvent", "ResumeThread", "RtlCaptureContext",
        "RtlLookupFunctionEntry", "RtlUnwindEx", "RtlVirtualUnwind", "SetEvent", "SetLastError",
        "SetProcessAffinityMask", "SetThreadContext", "SetThreadPriority", "SetUnhandledExceptionFilter",
        "Sleep", "SuspendThread", "TlsAlloc", "TlsGetValue", "TlsSetValue", "TryEnterCriticalSection",
        "VirtualProtect", "VirtualQuery", "WaitForMultipleObjects", "WaitForSingleObject",
        "WideCharToMultiByte", "__C_specific_handler",
        // the toolchain's helper that loads the DLLs bound on first call (FreeLibrary, LoadLibraryA
        // and LocalAlloc are in every Windows NT)
        "FreeLibrary", "LoadLibraryA", "LocalAlloc"};
    int checked = 0;
    for (const auto& [dll, function] : exe().imported_functions) {
        if (lower(dll) != "user32.dll" && lower(dll) != "kernel32.dll") continue;
        ++checked;
        EXPECT_TRUE(present.contains(function))
            << dll << " " << function << " is not known to be in Windows 10 1507";
    }
    EXPECT_GT(checked, 0);
}

// Compares the whole list of (type, id, language) triples in one go, so a missing resource, an
// additional one, a different language or a different order fails the test.
TEST(ExecutableResources, AreTheIconsTheGroupTheVersionAndTheManifestInUsEnglish)
{
    std::vector<std::array<std::uint32_t, 3>> listed;
    for (const auto& r : exe().resources) listed.push_back({r.type, r.id, r.language});
    // The order is that of the resource directory: types ascending (3, 14, 16, 24), then ids
    // ascending within a type. A new resource has to be inserted at its sorted place, not
    // appended.
    const std::vector<std::array<std::uint32_t, 3>> expected = {
        {rt_icon, 1, en_us},           {rt_icon, 2, en_us},    {rt_icon, 3, en_us},
        {rt_icon, 4, en_us},           {rt_icon, 5, en_us},    {rt_icon, 6, en_us},
        {rt_group_icon, 32512, en_us}, {rt_version, 1, en_us}, {rt_manifest, 1, en_us}};
    EXPECT_EQ(listed, expected);
}

// Ties the two inputs together by position: entry i of the icon file must be icon resource i + 1,
// byte for byte. The PNG header is then read from the resource itself, so the size and pixel
// format are checked on what the executable carries.
TEST(ExecutableResources, IconImagesAreThePngsOfTheIconFileInItsOrder)
{
    const auto file = icon_test::parse_ico(ico());
    ASSERT_TRUE(file.has_value());
    // The loop indexes six entries, so a different count has to stop the test here.
    ASSERT_EQ(file->entries.size(), 6u);
    // Side lengths in the order of the icon file, which is not sorted: 32 comes first, and the
    // window icon test at the end relies on that first place.
    const std::array<int, 6> sizes = {32, 16, 24, 48, 64, 256};
    for (std::size_t i = 0; i < 6; ++i) {
        const auto& entry = file->entries[i];
        // Resource ids start at 1 while the entries are counted from 0, so entry 0 (32 pixels) is
        // icon 1 and entry 5 (256 pixels) is icon 6.
        const pe_test::Resource* image = find(rt_icon, static_cast<std::uint32_t>(i + 1));
        ASSERT_NE(image, nullptr) << "icon " << i + 1;
        EXPECT_EQ(image->data, icon_test::image_bytes(ico(), entry)) << "icon " << i + 1;
        const auto header = icon_test::png_header(image->data);
        ASSERT_TRUE(header.has_value()) << "icon " << i + 1 << " is not a PNG";
        EXPECT_EQ(header->width, static_cast<std::uint32_t>(sizes[i]));
        EXPECT_EQ(header->height, static_cast<std::uint32_t>(sizes[i]));
        EXPECT_EQ(header->bit_depth, 8);
        EXPECT_EQ(header->colour_type, 6);  // RGBA
        EXPECT_EQ(header->interlace, 0);
    }
}

// Builds the expected group resource by hand and compares it as a whole: a 6-byte header and six
// 14-byte entries, 90 bytes in total.
TEST(ExecutableResources, IconGroupListsTheSixImages)
{
    const pe_test::Resource* group = find(rt_group_icon, 32512);
    ASSERT_NE(group, nullptr);
    const auto file = icon_test::parse_ico(ico());
    ASSERT_TRUE(file.has_value());
    // GRPICONDIR: reserved, type 1, count; then 14-byte entries ending in the icon id.
    icon_test::Bytes expected = {0, 0, 1, 0, 6, 0};
    const std::array<int, 6> sizes = {32, 16, 24, 48, 64, 256};
    for (std::size_t i = 0; i < 6; ++i) {
        // Width and height have one byte each, which cannot hold 256; the icon format writes 0 for
        // that size. The entry for 48 pixels thus starts with 48, 48 and the last one with 0, 0.
        const auto side = static_cast<std::uint8_t>(sizes[i] == 256 ? 0 : sizes[i]);
        const std::uint32_t length = file->entries[i].size;
        // Fields in order: width, height, palette size, reserved, then planes (1) and bits per
        // pixel (32) as 16-bit values, the image length as 32 bits and the icon id as 16 bits.
        // Multi-byte values are little-endian: a length of 0x1234 gives the bytes 0x34, 0x12, 0,
        // 0.
        const icon_test::Bytes entry = {side,
                                        side,
                                        0,
                                        0,
                                        1,
                                        0,
                                        32,
                                        0,
                                        static_cast<std::uint8_t>(length),
                                        static_cast<std::uint8_t>(length >> 8u),
                                        static_cast<std::uint8_t>(length >> 16u),
                                        static_cast<std::uint8_t>(length >> 24u),
                                        static_cast<std::uint8_t>(i + 1),
                                        0};
        expected.insert(expected.end(), entry.begin(), entry.end());
    }
    EXPECT_EQ(group->data, expected);
}

// Walks the parsed tree from the root: first the fixed binary block, then the string table, then
// the translation entry. Child counts are asserted before the children are indexed.
TEST(ExecutableResources, VersionBlockNamesKestrova100)
{
    const pe_test::Resource* version = find(rt_version, 1);
    ASSERT_NE(version, nullptr);
    const pe_test::VersionNode root = pe_test::read_version_node(version->data, 0);
    EXPECT_EQ(root.key, "VS_VERSION_INFO");
    // The fixed block, VS_FIXEDFILEINFO, is 13 fields of 4 bytes, hence 52. The reads of field(0)
    // to field(12) below fit exactly.
    ASSERT_EQ(root.value.size(), 52u);
    auto field = [&](std::size_t index) { return pe_test::detail::u32(root.value, 4 * index); };
    EXPECT_EQ(field(0), 0xFEEF04BDu);  // signature
    EXPECT_EQ(field(1), 0x00010000u);  // structure version 1.0
    // A version is split over two fields with two 16-bit numbers in each, the more significant in
    // the upper half: 0x00010000 is 1 and 0, and the zero in field 3 supplies the last two
    // numbers.
    EXPECT_EQ(field(2), 0x00010000u);  // file version 1.0 . 0.0
    EXPECT_EQ(field(3), 0x00000000u);
    EXPECT_EQ(field(4), 0x00010000u);  // product version
    EXPECT_EQ(field(5), 0x00000000u);
    EXPECT_EQ(field(6), 0x3Fu);        // flags mask
    EXPECT_EQ(field(7), 0u);           // flags: a release build
    EXPECT_EQ(field(8), 0x00040004u);  // Windows NT, 32-bit Windows API
    EXPECT_EQ(field(9), 1u);           // application
    EXPECT_EQ(field(10), 0u);          // subtype
    EXPECT_EQ(field(11), 0u);          // date
    EXPECT_EQ(field(12), 0u);

    ASSERT_EQ(root.children.size(), 2u);
    const auto& strings = root.children[0];
    EXPECT_EQ(strings.key, "StringFileInfo");
    ASSERT_EQ(strings.children.size(), 1u);
    // The key is language and code page in hexadecimal: 0000 is language neutral and 04b0 is 1200,
    // Unicode. It is separate from the language the resource itself is filed under.
    EXPECT_EQ(strings.children[0].key, "000004b0");
    std::vector<std::pair<std::string, std::string>> entries;
    // Pairs are collected in stored order, so the comparison below also fixes the order of the
    // strings and rejects additional ones.
    for (const auto& s : strings.children[0].children) entries.emplace_back(s.key, s.text);
    const std::vector<std::pair<std::string, std::string>> expected = {{"CompanyName", "Varnholt"},
                                                                       {"FileDescription", "Kestrova"},
                                                                       {"FileVersion", "1.0.0"},
                                                                       {"ProductName", "Kestrova"},
                                                                       {"ProductVersion", "1.0.0"}};
    EXPECT_EQ(entries, expected);

    const auto& variables = root.children[1];
    EXPECT_EQ(variables.key, "VarFileInfo");
    ASSERT_EQ(variables.children.size(), 1u);
    EXPECT_EQ(variables.children[0].key, "Translation");
    // The same language and code page as in the string table's key, as two little-endian 16-bit
    // numbers: 0x0000, then 0x04B0 stored as B0 04. The two places must change together.
    EXPECT_EQ(variables.children[0].value, (pe_test::Bytes{0x00, 0x00, 0xB0, 0x04}));
}

TEST(ExecutableResources, ManifestSelectsCommonControls6AndNothingElse)
{
    const pe_test::Resource* manifest = find(rt_manifest, 1);
    ASSERT_NE(manifest, nullptr);
    const std::string text(manifest->data.begin(), manifest->data.end());
    // An exact comparison, so even a line break, an XML declaration or a further setting in the
    // manifest fails the test and has to be added here too.
    EXPECT_EQ(text,
              "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"
              "<dependency><dependentAssembly><assemblyIdentity type=\"win32\" "
              "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\" processorArchitecture=\"*\" "
              "publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/></dependentAssembly></dependency>"
              "</assembly>");
}

TEST(ExecutableFile, CarriesTheFirstIconImageAsTheWindowIconPixels)
{
    const auto file = icon_test::parse_ico(ico());
    ASSERT_TRUE(file.has_value());
    const icon_test::Pixels decoded = icon_test::decode_png(icon_test::image_bytes(ico(), file->entries[0]));
    ASSERT_TRUE(decoded.error.empty()) << decoded.error;
    const icon_test::Bytes& pixels = decoded.rgba;
    // 32 x 32 pixels with 4 bytes each make 4096, which matches the first entry of the icon file.
    ASSERT_EQ(pixels.size(), 4096u);
    const icon_test::Bytes whole = icon_test::read_bytes(exe_path);
    // Searches the raw file, not the parsed resources, because the pixels are expected as program
    // data. They must lie there uncompressed and in one unbroken run of RGBA bytes.
    EXPECT_NE(std::search(whole.begin(), whole.end(), pixels.begin(), pixels.end()), whole.end());
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already removed the options it recognises from argv, so the two paths are
    // found at positions 1 and 2 even when gtest options come before them.
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <kestrova.exe> <icon.ico>\n", argv[0]);
        // Differs from the 1 that RUN_ALL_TESTS returns for failed tests, so a wrong call can be
        // told from a failure.
        return 2;
    }
    exe_path = argv[1];
    icon_path = argv[2];
    return RUN_ALL_TESTS();
}
