#pragma once

#include <optional>
#include <string>
#include <string_view>

// The application identifier is set once, for the program, the desktop files and the installer
// alike, in host/cmake/release.cmake; the build defines it for everything that links the core.
#ifndef KESTROVA_APP_ID
#error "KESTROVA_APP_ID is defined by the build (host/cmake/release.cmake)"
#endif

namespace kestrova {

// Everything the host fixes about the application is constant data compiled in here:
// there is no configuration file, argument or environment variable of the program's own.
// Each field is one the window shell acts on.

struct AppIdentity {
    std::string_view product_name;
    std::string_view identifier;  // reverse-domain; names the web engine's data folders and the window class
};

struct LogicalSize {
    int width = 0;
    int height = 0;
};

struct WindowSettings {
    std::string_view label;
    std::string_view document;  // relative to the application origin
    std::string_view title;
    LogicalSize inner_size;
    LogicalSize min_inner_size;
    std::optional<LogicalSize> max_inner_size;
    bool resizable = true;
    bool closable = true;
    bool visible = true;
    bool focused = true;
    bool maximized = false;
    bool fullscreen = false;
    bool decorations = true;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool skip_taskbar = false;
};

// How much memory the WebKitGTK web process that runs the page may take, so that a page script
// that allocates without end ends its own process and never the machine's memory. WebView2's
// runtime ends a renderer at its own script heap limit. The figures are the page's measured peak
// with a wide margin (docs/performance.md).
struct PageMemorySettings {
    // The engine's memory-pressure handler: the limit, the shares of it at which the process
    // releases what it can (conservative, strict) and at which it is ended (kill), and how often it
    // measures. It measures between the page's tasks only, so a script that never yields outgrows
    // it; each measurement costs the idle process about 12 ms of CPU.
    unsigned engine_limit_mb = 0;
    double conservative_share = 0;
    double strict_share = 0;
    double kill_share = 0;
    double poll_seconds = 0;
    // The kernel's limit on the process's data (RLIMIT_DATA), as growth over what the process had
    // mapped when it started loading the page: the engine reserves tens of gigabytes of address
    // space up front, which the limit counts too. Past it an allocation fails at once, however fast
    // the script allocates.
    unsigned data_growth_limit_mb = 0;
    // The shell ends a process whose data has grown this far (checked every watch_seconds): one
    // held at the kernel's limit lives on until the engine next measures it, up to poll_seconds
    // later, and for good where what it holds is not resident.
    unsigned end_at_growth_mb = 0;
    unsigned watch_seconds = 0;
};

struct WebViewSettings {
    bool scripts_enabled = true;
    bool developer_tools = false;
    bool autoplay_without_gesture = true;
    // Features of the WebView2 engine (Windows) switched off at its start; WebKitGTK has none.
    std::string_view engine_features_off;
    PageMemorySettings page_memory;  // WebKitGTK only
};

// The WebView2 engine's start arguments: the features switched off, and the autoplay policy from
// autoplay_without_gesture.
std::string engine_arguments(const WebViewSettings& settings);

struct AppSettings {
    AppIdentity identity;
    WindowSettings window;
    WebViewSettings web_view;
};

// The program's settings, compiled in; app_settings() hands them out. Constant here, so that a
// shell can check at compile time what it does not implement.
inline constexpr AppSettings compiled_settings{
    .identity =
        {
            .product_name = KESTROVA_PRODUCT_NAME,
            .identifier = KESTROVA_APP_ID,
        },
    .window =
        {
            .label = "main",
            .document = "index.html",
            .title = KESTROVA_PRODUCT_NAME,
            .inner_size = {1200, 900},
            .min_inner_size = {800, 600},
            .max_inner_size = std::nullopt,
        },
    .web_view =
        {
            .engine_features_off = "msWebOOUI,msPdfOOUI,msSmartScreenProtection",
            .page_memory =
                {
                    .engine_limit_mb = 1024,
                    .conservative_share = 0.33,
                    .strict_share = 0.5,
                    .kill_share = 1.0,
                    .poll_seconds = 30,
                    .data_growth_limit_mb = 1536,
                    .end_at_growth_mb = 1280,
                    .watch_seconds = 1,
                },
        },
};

const AppSettings& app_settings();

// Exit statuses of the process.
inline constexpr int exit_closed = 0;
inline constexpr int exit_startup_failed = 101;

}  // namespace kestrova
