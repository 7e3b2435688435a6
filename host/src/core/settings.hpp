#pragma once

#include <optional>
#include <string_view>

namespace kestrova {

// Everything the host fixes about the application is constant data compiled in here:
// there is no configuration file, argument or environment variable of the program's own.

struct AppIdentity {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;  // reverse-domain; names the web engine's data folder
    std::string_view company;
    std::string_view homepage;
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
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool visible = true;
    bool focused = true;
    bool maximized = false;
    bool fullscreen = false;
    bool decorations = true;
    bool shadow = true;
    bool transparent = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool skip_taskbar = false;
    bool content_protected = false;
    bool menu_bar = false;
    bool tray_icon = false;
};

struct WebViewSettings {
    bool scripts_enabled = true;
    bool zoom_hotkeys = false;
    bool developer_tools = false;
    bool status_bubble = false;
    bool drag_drop = true;
    bool private_browsing = false;
    bool autoplay_without_gesture = true;
    // Start arguments of the Windows engine; other backends map the switches they understand.
    std::string_view engine_arguments;
};

struct PageEnvironment {
    bool publish_global_api = false;
    bool content_security_policy = false;
    bool freeze_prototypes = false;
    bool isolation_frame = false;
    // Name the page looks under for a host script interface; the host never publishes it.
    std::string_view global_api_name;
    // The bridge's internal call function that injected scripts use: (command, args, options) -> Promise.
    std::string_view internal_invoke_name;
};

struct AppSettings {
    AppIdentity identity;
    WindowSettings window;
    WebViewSettings web_view;
    PageEnvironment page;
};

const AppSettings& app_settings();

// Exit statuses of the process.
inline constexpr int exit_closed = 0;
inline constexpr int exit_startup_failed = 101;

}  // namespace kestrova
