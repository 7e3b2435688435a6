// Start-up and life of the Win32 window shell: per-monitor DPI awareness and COM first, then on
// the event loop's first turn the main window, shown, and after it its web view. The loop runs
// until the window is closed.

#include <objbase.h>

#include <memory>
#include <string>

#include "core/bridge_proof.hpp"
#include "platform/win32/web_view.hpp"
#include "platform/win32/win32_shell.hpp"

namespace kestrova::platform {

namespace {

constexpr std::string_view running_failed = "an error occurred while running the application";
constexpr std::string_view setup_failed = "setting up the application failed";

// Thread messages of the shell's own: the loop's first turn, and the turn after the window shows.
constexpr UINT create_window_message = WM_APP + 1;
constexpr UINT create_web_view_message = WM_APP + 2;

struct Shell {
    const ShellContext& context;
    std::string proof;
    Opener opener = &open_with_default_handler;
    HWND window = nullptr;
    win32::WindowEvents events;
    win32::WebViewPtr web_view;
    int status = exit_closed;
};

// The engine cannot show the page: the missing-runtime dialog, the diagnostic, status 101.
void fail_engine(Shell& shell, const std::string& diagnostic)
{
    if (shell.status == exit_startup_failed) return;
    shell.status = exit_startup_failed;
    win32::show_runtime_missing_dialog(shell.opener);
    win32::report(setup_failed, diagnostic);
    if (shell.window != nullptr) {
        DestroyWindow(shell.window);
    } else {
        PostQuitMessage(exit_startup_failed);
    }
}

void create_window(Shell& shell)
{
    shell.events.resized = [&shell](RECT client) {
        if (shell.web_view) win32::resize_web_view(*shell.web_view, client);
    };
    shell.events.destroyed = [&shell] {
        shell.window = nullptr;
        // Closed, not freed: this may run inside one of the web view's own callbacks.
        if (shell.web_view) win32::close_web_view(*shell.web_view);
        PostQuitMessage(shell.status);
    };
    std::string error;
    shell.window = win32::create_main_window(shell.context, shell.events, error);
    if (shell.window == nullptr) {
        win32::report(setup_failed, error);
        shell.status = exit_startup_failed;
        PostQuitMessage(exit_startup_failed);
        return;
    }
    // The window is on screen; the web view comes on the next turn, once it has painted.
    PostThreadMessageW(GetCurrentThreadId(), create_web_view_message, 0, 0);
}

void create_web_view(Shell& shell)
{
    if (shell.window == nullptr) return;
    std::string error;
    shell.web_view = win32::start_web_view(
        {.context = shell.context,
         .window = shell.window,
         .opener = shell.opener,
         .proof = shell.proof,
         .failed = [&shell](const std::string& diagnostic) { fail_engine(shell, diagnostic); }},
        error);
    if (!shell.web_view) fail_engine(shell, error);
}

void set_dpi_awareness()
{
    // Per-monitor (version 2) where Windows has it; the manifest declares none on purpose.
    if (!SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {
        SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
    }
}

}  // namespace

int run(const ShellContext& context)
{
    set_dpi_awareness();
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(com)) {
        win32::report(running_failed, "COM could not be initialised: " + win32::describe_hresult(com));
        return exit_startup_failed;
    }

    auto proof = new_bridge_proof();
    if (!proof.ok()) {
        win32::report(running_failed, proof.error());
        return exit_startup_failed;
    }
    Shell shell{.context = context,
                .proof = std::move(proof.value()),
                .opener = &open_with_default_handler,
                .window = nullptr,
                .events = {},
                .web_view = {},
                .status = exit_closed};
    PostThreadMessageW(GetCurrentThreadId(), create_window_message, 0, 0);
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.hwnd == nullptr && message.message == create_window_message) {
            create_window(shell);
            continue;
        }
        if (message.hwnd == nullptr && message.message == create_web_view_message) {
            create_web_view(shell);
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    shell.web_view.reset();
    CoUninitialize();
    return shell.status;
}

}  // namespace kestrova::platform
