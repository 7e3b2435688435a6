// The real kestrova.exe, with the stand-in engine beside it, in a Wine session whose display runs at
// one DPI (dpi_rows.sh sets it and passes it here): the window's client area, its minimum after a
// shrink and its centred placement, in physical pixels, and the view filling the client area each
// time. This program is per-monitor aware, as kestrova.exe is, so that the system gives it the
// window's own physical coordinates rather than coordinates scaled for an unaware program.
//
//   kestrova_win32_window_dpi_test <kestrova.exe> <WebView2Loader.dll of the stand-in> <cases folder> <dpi>

#include <windows.h>
// after windows.h
#include <gtest/gtest.h>
#include <shellscalingapi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "window_session.hpp"

namespace {

using kestrova::window_test::Program;
using kestrova::window_test::wait_for;
using kestrova::window_test::windows_path;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

fs::path exe_path;
fs::path stand_in_path;
fs::path cases_folder;
UINT session_dpi = 0;

constexpr wchar_t main_class[] = L"KestrovaMainWindow";

// 1200 × 900 logical pixels and the minimum of 800 × 600, in physical pixels at each scale.
struct Row {
    UINT dpi;
    SIZE client;
    SIZE minimum;
};
constexpr Row rows[] = {
    {120, {1500, 1125}, {1000, 750}},   // 125 %
    {144, {1800, 1350}, {1200, 900}},   // 150 %
    {192, {2400, 1800}, {1600, 1200}},  // 200 %
};

SIZE client_size(HWND window)
{
    RECT client{};
    GetClientRect(window, &client);
    return {client.right - client.left, client.bottom - client.top};
}

std::string text(SIZE size)
{
    return std::to_string(size.cx) + " x " + std::to_string(size.cy);
}

// The view's bounds as the stand-in recorded them ("Controller.put_Bounds <rect> client <rect>"),
// each with the parent's client area at that moment.
std::vector<std::string> bounds_in(const fs::path& log)
{
    std::vector<std::string> bounds;
    std::ifstream in(log, std::ios::binary);
    constexpr std::string_view prefix = "Controller.put_Bounds ";
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(prefix)) bounds.push_back(line.substr(prefix.size()));
    }
    return bounds;
}

std::string bounds_of(SIZE size)
{
    return "0 0 " + std::to_string(size.cx) + " " + std::to_string(size.cy);
}

TEST(WindowAtScale, ClientAreaMinimumAndCentreInPhysicalPixels)
{
    const Row* row = nullptr;
    for (const Row& r : rows) {
        if (r.dpi == session_dpi) row = &r;
    }
    ASSERT_NE(row, nullptr) << "no row for " << session_dpi << " DPI";

    // The session runs at the row's DPI, as Windows reports it to a per-monitor aware program.
    HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    UINT monitor_dpi = 0;
    UINT unused = 0;
    ASSERT_TRUE(SUCCEEDED(GetDpiForMonitor(primary, MDT_EFFECTIVE_DPI, &monitor_dpi, &unused)));
    ASSERT_EQ(monitor_dpi, row->dpi) << "the primary monitor's effective DPI";
    ASSERT_EQ(GetDpiForSystem(), row->dpi);

    const fs::path folder = cases_folder / ("dpi_" + std::to_string(row->dpi));
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    fs::copy_file(exe_path, folder / "kestrova.exe");
    fs::copy_file(stand_in_path, folder / "WebView2Loader.dll");
    std::ofstream(folder / "stand_in.script", std::ios::binary) << "load\n";
    const fs::path log = folder / "stand_in.log";

    Program app(folder / "kestrova.exe", folder);
    ASSERT_TRUE(app.started()) << app.start_error();
    HWND window = nullptr;
    ASSERT_TRUE(wait_for([&] { return (window = app.find(main_class, nullptr)) != nullptr; }, 60s))
        << "no main window";
    EXPECT_EQ(GetDpiForWindow(window), row->dpi);

    EXPECT_EQ(text(client_size(window)), text(row->client));
    // Centred in the work area: the frame's full width counts, and of its height only the part above
    // the client area (AdjustWindowRectExForDpi of an empty rectangle gives it, top < 0).
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ASSERT_TRUE(GetMonitorInfoW(primary, &monitor));
    const RECT& work = monitor.rcWork;
    RECT frame{};
    AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, row->dpi);
    const int outer_width = row->client.cx + frame.right - frame.left;
    const int centred_height = row->client.cy - frame.top;
    RECT outer{};
    GetWindowRect(window, &outer);
    EXPECT_EQ(outer.left, work.left + (work.right - work.left - outer_width) / 2)
        << "work area " << work.right - work.left << " x " << work.bottom - work.top;
    EXPECT_EQ(outer.top, work.top + (work.bottom - work.top - centred_height) / 2)
        << "work area " << work.right - work.left << " x " << work.bottom - work.top;
    EXPECT_EQ(outer.right - outer.left, outer_width);

    // The view fills the client area once the engine has its controller.
    std::vector<std::string> bounds;
    EXPECT_TRUE(wait_for([&] { return !(bounds = bounds_in(log)).empty(); }, 30s))
        << "the view got no bounds";
    if (!bounds.empty()) {
        EXPECT_EQ(bounds.front(), bounds_of(row->client) + " client " + bounds_of(row->client));
    }

    // A resize attempt to far below the minimum leaves the client area at the minimum, and the view
    // follows it.
    SetWindowPos(window, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(text(client_size(window)), text(row->minimum));
    const std::string shrunk = bounds_of(row->minimum) + " client " + bounds_of(row->minimum);
    EXPECT_TRUE(wait_for(
        [&] {
            bounds = bounds_in(log);
            return !bounds.empty() && bounds.back() == shrunk;
        },
        30s))
        << "the view's last bounds: " << (bounds.empty() ? "none" : bounds.back()) << ", not " << shrunk;

    PostMessageW(window, WM_CLOSE, 0, 0);
    const auto status = app.exit_status(30s);
    ASSERT_TRUE(status.has_value()) << "still running 30 s after WM_CLOSE";
    EXPECT_EQ(*status, 0u) << app.standard_error();
    std::ifstream in(log, std::ios::binary);
    for (std::string line; std::getline(in, line);) EXPECT_FALSE(line.starts_with("! ")) << line;
}

}  // namespace

int main(int argc, char** argv)
{
    // Before any window call: the coordinates this program reads are then the physical ones.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s <kestrova.exe> <WebView2Loader.dll> <cases folder> <dpi>\n", argv[0]);
        return 2;
    }
    exe_path = windows_path(argv[1]);
    stand_in_path = windows_path(argv[2]);
    cases_folder = windows_path(argv[3]);
    session_dpi = static_cast<UINT>(std::strtoul(argv[4], nullptr, 10));
    return RUN_ALL_TESTS();
}
