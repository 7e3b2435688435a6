#pragma once

// The Win32 + WebView2 window shell's own interface, shared by its source files. The product
// enters through platform::run.

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "core/command.hpp"
#include "platform/shell.hpp"

namespace kestrova::platform::win32 {

// The page is served under http://kestrova.localhost: plain http under the reserved localhost
// domain, answered from memory and never from the network.
inline constexpr std::string_view app_origin = "http://kestrova.localhost";

// Fails the web engine for good after this many web-process failures within the window.
inline constexpr int crash_limit = 3;
inline constexpr ULONGLONG crash_window_ms = 60 * 1000;

std::wstring widen(std::string_view text);   // UTF-8 to UTF-16
std::string narrow(std::wstring_view text);  // UTF-16 to UTF-8; ill-formed input becomes U+FFFD

// One line on the standard error stream: "kestrova: <what>: <detail>".
void report(std::string_view what, std::string_view detail);

// The system's text for an error, on one line, with its code: "<text> (code <n>)" for a Win32
// error, "<text> (code 0x<hex>)" for an HRESULT.
std::string system_text(unsigned long code);
std::string describe_error(unsigned long code);
std::string describe_hresult(long result);

// The main window, created from the window settings, placed, given its icon and shown with the
// keyboard focus; nothing inside it yet. Null, with `error` set, when it cannot be made.
// `on_resize` runs with the new client rectangle; `on_closed` when the window is destroyed.
struct WindowEvents {
    std::function<void(RECT)> resized;
    std::function<void()> destroyed;
};
HWND create_main_window(const ShellContext& context, WindowEvents& events, std::string& error);

// The WebView2 data folder to use: `folder`, made if missing, or where it cannot be made or written
// to, a new temporary folder, with a warning on the standard error stream (data_folder.cpp).
std::wstring usable_data_folder(const std::wstring& folder);

// The missing-runtime task dialog; returns once it is dismissed. Its link opens with `opener`.
void show_runtime_missing_dialog(const Opener& opener);

}  // namespace kestrova::platform::win32
