// The shipped kestrova.exe, started as a user would and watched from another process: its main
// window (title, client size, centred placement, minimum size), then, since
// no WebView2 runtime can be installed here, the missing-runtime dialog (title, text, link, OK),
// the exit status 101 and the one-line diagnostic on the standard error stream.
//
//   kestrova_win32_app_window_test <kestrova.exe> [gtest options]
// With KESTROVA_TEST_RECORDS set (recording_browser.sh), the dialog's link is followed too.

#include <windows.h>
// after windows.h
#include <gtest/gtest.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "window_session.hpp"

namespace {

using kestrova::window_test::handler_start_running;
using kestrova::window_test::Program;
using kestrova::window_test::recorded_starts;
using kestrova::window_test::text_of;
using kestrova::window_test::wait_for;
using kestrova::window_test::windows_path;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

fs::path exe_path;

constexpr wchar_t main_class[] = L"KestrovaMainWindow";
constexpr int inner_width = 1200;  // logical pixels
constexpr int inner_height = 900;
constexpr int min_width = 800;
constexpr int min_height = 600;
constexpr char download_page[] = "https://developer.microsoft.com/en-us/microsoft-edge/webview2/";

void press(WORD key)
{
    std::array<INPUT, 2> input{};
    input[0].type = input[1].type = INPUT_KEYBOARD;
    input[0].ki.wVk = input[1].ki.wVk = key;
    input[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(static_cast<UINT>(input.size()), input.data(), sizeof(INPUT));
}

struct Expected {
    RECT work{};
    UINT dpi = USER_DEFAULT_SCREEN_DPI;
    RECT frame{};  // AdjustWindowRectEx of an empty rectangle: the frame around the client area
};

Expected expected_metrics()
{
    Expected e;
    HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(primary, &info);
    e.work = info.rcWork;
    e.dpi = GetDpiForSystem();
    AdjustWindowRectExForDpi(&e.frame, WS_OVERLAPPEDWINDOW, FALSE, 0, e.dpi);
    return e;
}

TEST(AppWindow, ShowsTheWindowThenTheMissingRuntimeDialogAndEndsWith101)
{
    Program app(exe_path);
    ASSERT_TRUE(app.started()) << app.start_error();

    HWND window = nullptr;
    ASSERT_TRUE(wait_for([&] { return (window = app.find(main_class, nullptr)) != nullptr; }, 60s))
        << "no main window";
    EXPECT_EQ(text_of(window), "Kestrova");

    // Client area and placement, from this machine's own metrics.
    const Expected e = expected_metrics();
    const double scale = static_cast<double>(e.dpi) / USER_DEFAULT_SCREEN_DPI;
    const int client_width = static_cast<int>(std::lround(inner_width * scale));
    const int client_height = static_cast<int>(std::lround(inner_height * scale));
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right - client.left, client_width);
    EXPECT_EQ(client.bottom - client.top, client_height);
    const int outer_width = client_width + (e.frame.right - e.frame.left);
    const int centred_height = client_height - e.frame.top;  // only the frame above the client (top < 0)
    RECT outer{};
    GetWindowRect(window, &outer);
    EXPECT_EQ(outer.left, e.work.left + (e.work.right - e.work.left - outer_width) / 2);
    EXPECT_EQ(outer.top, e.work.top + (e.work.bottom - e.work.top - centred_height) / 2);
    EXPECT_EQ(outer.right - outer.left, outer_width);

    // A resize attempt to far below the minimum leaves the client area at the minimum.
    SetWindowPos(window, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    GetClientRect(window, &client);
    EXPECT_EQ(client.right - client.left, static_cast<LONG>(std::lround(min_width * scale)));
    EXPECT_EQ(client.bottom - client.top, static_cast<LONG>(std::lround(min_height * scale)));

    // No runtime here: the dialog, with no owner, over the window that is already on screen.
    HWND dialog = nullptr;
    ASSERT_TRUE(wait_for([&] { return (dialog = app.find(L"#32770", L"Error")) != nullptr; }, 60s))
        << "no missing-runtime dialog";
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), nullptr);
    std::string text;
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        text += text_of(child) + "\n";
    }
    EXPECT_NE(text.find("Could not find the WebView2 Runtime."), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("Make sure it is installed or download it from <a href=\"") +
                        download_page + "\">" + download_page + "</a>"),
              std::string::npos)
        << text;
    EXPECT_NE(
        text.find("You may have it installed on another user account, but it is not available for this one."),
        std::string::npos)
        << text;
    HWND ok = FindWindowExW(dialog, nullptr, L"Button", L"OK");
    ASSERT_NE(ok, nullptr);

    if (std::getenv("KESTROVA_TEST_RECORDS") != nullptr) {
        // The link, from the keyboard as a user would: Tab to it, Enter. The default browser gets
        // the address (counted once the program has ended, below) and the dialog stays.
        SetForegroundWindow(dialog);
        ASSERT_TRUE(wait_for([&] { return GetForegroundWindow() == dialog; }, 5s))
            << "the dialog did not come to the foreground for the keys";
        press(VK_TAB);
        press(VK_RETURN);
        EXPECT_TRUE(wait_for([] { return !recorded_starts().empty(); }, 30s)) << "the link opened nothing";
        EXPECT_TRUE(IsWindow(dialog));
    }

    SendMessageW(ok, BM_CLICK, 0, 0);
    const auto status = app.exit_status(30s);
    ASSERT_TRUE(status.has_value()) << "still running after the dialog";
    EXPECT_EQ(*status, 101u);
    const std::string diagnostic = app.standard_error();
    EXPECT_TRUE(diagnostic.starts_with("kestrova: setting up the application failed: ")) << diagnostic;
    EXPECT_NE(diagnostic.find("WebView2"), std::string::npos) << diagnostic;
    EXPECT_EQ(diagnostic.find('\n'), diagnostic.size() - 1) << "not one line: " << diagnostic;

    // Once: every start the program asked for was asked before it ended, so once none is still on
    // its way to the handler, each has been recorded.
    if (std::getenv("KESTROVA_TEST_RECORDS") != nullptr) {
        wait_for([] { return !handler_start_running(); }, 30s);
        EXPECT_EQ(recorded_starts(), std::vector<std::string>{download_page});
    }
}

// A file where the WebView2 data folder (LocalAppData joined with the identifier) should be: the
// program says so in one line and hands the engine a temporary folder instead; here, without a
// runtime, it then ends on the missing-runtime path as before. The user's file is left alone.
TEST(AppWindow, AFileWhereTheDataFolderShouldBeGivesATemporaryFolderAndOneWarning)
{
    PWSTR local = nullptr;
    ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)));
    const fs::path folder = fs::path(local) / L"com.varnholt.kestrova";
    CoTaskMemFree(local);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    std::ofstream(folder, std::ios::binary) << "the user's own file\n";
    // The other tests share this prefix: the file goes whatever happens here.
    struct Remove {
        fs::path path;
        ~Remove()
        {
            std::error_code ignored_too;
            fs::remove(path, ignored_too);
        }
    } remove{folder};

    Program app(exe_path);
    ASSERT_TRUE(app.started()) << app.start_error();
    HWND dialog = nullptr;
    ASSERT_TRUE(wait_for([&] { return (dialog = app.find(L"#32770", L"Error")) != nullptr; }, 60s))
        << "no missing-runtime dialog";
    HWND ok = FindWindowExW(dialog, nullptr, L"Button", L"OK");
    ASSERT_NE(ok, nullptr);
    SendMessageW(ok, BM_CLICK, 0, 0);
    EXPECT_EQ(app.exit_status(30s), std::optional<DWORD>(101u))
        << "the end after the dialog (none: still running)";

    const std::string written = app.standard_error();
    const std::string named = folder.string();
    const std::string warning =
        "kestrova: warning: the web engine's profile cannot be kept in the user's folders (" + named +
        " is not a folder); this run keeps a temporary one in ";
    EXPECT_TRUE(written.starts_with(warning)) << written;
    const std::size_t first_end = written.find('\n');
    ASSERT_NE(first_end, std::string::npos) << written;
    std::string temporary = written.substr(warning.size(), first_end - std::min(first_end, warning.size()));
    if (temporary.ends_with('\r')) temporary.pop_back();  // the C runtime's text mode
    EXPECT_NE(temporary.find("kestrova-"), std::string::npos) << temporary;
    // The temporary folder lasts only for the run: it is gone once the program has ended.
    EXPECT_FALSE(fs::exists(fs::path(temporary))) << temporary;
    fs::remove_all(fs::path(temporary), ignored);
    const std::string rest = written.substr(first_end + 1);
    EXPECT_TRUE(rest.starts_with("kestrova: setting up the application failed: ")) << rest;
    EXPECT_EQ(rest.find('\n'), rest.size() - 1) << "not one line after the warning: " << rest;

    std::ifstream in(folder, std::ios::binary);
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "the user's own file\n");
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <kestrova.exe>\n", argv[0]);
        return 2;
    }
    exe_path = windows_path(argv[1]);
    return RUN_ALL_TESTS();
}
