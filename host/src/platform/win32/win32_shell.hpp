#pragma once

// The Win32 + WebView2 window shell's own interface, shared by its source files. The product
// enters through platform::run.

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "core/command.hpp"
#include "core/engine_watch.hpp"
#include "platform/shell.hpp"

namespace kestrova::platform::win32 {

// A named step of start-up. The figures in bench/win32 build the shell a second time with
// KESTROVA_START_TIMELINE defined and a start_step of their own, which writes each step with its
// time; the program itself is built without, and the steps are nothing there.
#ifdef KESTROVA_START_TIMELINE
void start_step(const char* step);
#define KESTROVA_START_STEP(step) ::kestrova::platform::win32::start_step(step)
#else
#define KESTROVA_START_STEP(step) static_cast<void>(0)
#endif

// The page is served under http://kestrova.localhost: plain http under the reserved localhost
// domain, answered from memory and never from the network.
inline constexpr std::string_view app_origin = "http://kestrova.localhost";

std::wstring widen(std::string_view text);   // UTF-8 to UTF-16
std::string narrow(std::wstring_view text);  // UTF-16 to UTF-8; ill-formed input becomes U+FFFD

// The system's text for an error, on one line, with its code: "<text> (code <n>)" for a Win32
// error, "<text> (code 0x<hex>)" for an HRESULT.
std::string system_text(unsigned long code);
std::string describe_error(unsigned long code);
std::string describe_hresult(long result);

// The shell's own message to its main window: one turn of work asked for on the loop (see `turn`
// below). It goes to the window, not to the thread: the modal loops of Windows (a window drag, the
// window menu, a dialog) dispatch window messages but lose thread messages posted while they run.
inline constexpr UINT turn_message = WM_APP + 10;

// The main window, created from the window settings, placed, given its icon and shown with the
// keyboard focus; nothing inside it yet. Null, with `error` set, when it cannot be made.
// `resized` runs with the new client rectangle; `destroyed` when the window is destroyed.
struct WindowEvents {
    std::function<void(RECT client, bool minimized)> resized;
    // Activated again (Alt+Tab, the taskbar) or given the focus; whether the focus went into the view.
    std::function<bool()> activated;
    std::function<void()> enabled;                 // enabled again, once a modal dialog it owns has ended
    std::function<void()> moved;                   // moved on screen, or being moved
    std::function<void()> turn;                    // a turn_message arrived
    std::function<void(bool entered)> modal_loop;  // a window drag or the window menu began or ended
    std::function<void()> destroyed;
};
HWND create_main_window(const ShellContext& context, WindowEvents& events, std::string& error);

// Hands `url` to the program registered for its scheme with ShellExecuteExW, `mask` its fMask
// (opener.cpp). The page's `open` uses none; the dialog's link SEE_MASK_NOASYNC, because the program
// ends right after the dialog, before an asynchronous execution would be done.
Result<Done> shell_execute(std::string_view url, unsigned long mask);

// The per-user local application-data folder joined with the application identifier; "" when the
// system does not say where that is (data_folder.cpp).
std::wstring default_data_folder(const ShellContext& context);

// The WebView2 data folder to use: `folder`, made if missing, or where it cannot be made or written
// to, a new temporary folder, with a warning on the standard error stream (data_folder.cpp).
struct DataFolder {
    std::wstring path;
    bool temporary = false;  // made for this run, and removed at its end
};
DataFolder usable_data_folder(const std::wstring& folder);

// Removes a temporary data folder and everything in it; what cannot be removed stays.
void remove_temporary_folder(const std::wstring& folder);

}  // namespace kestrova::platform::win32
