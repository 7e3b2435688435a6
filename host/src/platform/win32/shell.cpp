// Start-up and life of the Win32 window shell: per-monitor DPI awareness first, then on the event
// loop's first turn the main window, shown, and after it COM and the web view. The loop runs until
// the window is closed. Nothing the window does not need comes before it: COM, the common controls
// and the shell's DLLs are loaded on first call (host/src/platform/win32/CMakeLists.txt).

#include <objbase.h>

#include <memory>
#include <optional>
#include <string>

#include "core/bridge_proof.hpp"
#include "core/engine_watch.hpp"
#include "platform/win32/web_view.hpp"
#include "platform/win32/win32_shell.hpp"

namespace kestrova::platform {

namespace {

// Thread messages of the shell's own: the loop's first turn, the turn after the window shows, and
// an engine failure, acted on outside the engine's callback that found it.
constexpr UINT create_window_message = WM_APP + 1;
constexpr UINT create_web_view_message = WM_APP + 2;
constexpr UINT engine_failed_message = WM_APP + 3;

struct Shell {
    const ShellContext& context;
    std::string proof;
    Opener opener = &open_with_default_handler;
    HWND window = nullptr;
    win32::WindowEvents events;
    std::shared_ptr<win32::WebView> web_view;
    std::optional<win32::EngineFailure> failure;  // told, not yet acted on
    int status = exit_closed;
    bool com_initialised = false;
};

// Noted now, acted on on the loop's next turn: no dialog and no window destroyed inside an engine
// callback, whose threading model does not allow it.
void note_engine_failure(Shell& shell, win32::EngineFailure failure)
{
    if (shell.failure || shell.status == exit_startup_failed) return;
    shell.failure = std::move(failure);
    PostThreadMessageW(GetCurrentThreadId(), engine_failed_message, 0, 0);
}

// The engine cannot show the page: the dialog its problem has (if any), the diagnostic, status 101.
void fail_engine(Shell& shell)
{
    if (!shell.failure || shell.status == exit_startup_failed) return;
    const win32::EngineFailure failure = std::move(*shell.failure);
    shell.status = exit_startup_failed;
    KESTROVA_START_STEP("engine failure acted on: dialog next");
    if (const auto text = engine_dialog_text(EngineKind::webview2, failure.problem)) {
        win32::show_engine_error_dialog(*text, shell.opener);
    }
    win32::report(failure.headline, failure.diagnostic);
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
    shell.events.activated = [&shell] {
        if (shell.web_view) win32::focus_web_view(*shell.web_view);
    };
    shell.events.moved = [&shell] {
        if (shell.web_view) win32::web_view_window_moved(*shell.web_view);
    };
    shell.events.destroyed = [&shell] {
        shell.window = nullptr;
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
    // The engine is COM: its apartment is this thread's, set up now that the window is on screen.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(com)) {
        win32::report(running_failed, "COM could not be initialised: " + win32::describe_hresult(com));
        shell.status = exit_startup_failed;
        DestroyWindow(shell.window);
        return;
    }
    shell.com_initialised = true;
    KESTROVA_START_STEP("COM initialised");
    win32::EngineFailure failure;
    shell.web_view = win32::start_web_view(
        {.context = shell.context,
         .window = shell.window,
         .opener = shell.opener,
         .proof = shell.proof,
         .failed = [&shell](win32::EngineFailure told) { note_engine_failure(shell, std::move(told)); }},
        failure);
    if (!shell.web_view) {
        shell.failure = std::move(failure);
        fail_engine(shell);
    }
}

// Per-monitor (version 2) where Windows has it, then version 1; before Windows 10 1703 neither
// exists, and the program keeps the system's DPI scaling. Looked up at run time, so the executable
// still loads where the function is missing. The manifest declares none on purpose.
void set_dpi_awareness()
{
    using SetAwareness = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    const auto set = user32 == nullptr ? nullptr
                                       : reinterpret_cast<SetAwareness>(reinterpret_cast<void*>(
                                             GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
    if (set == nullptr) return;
    if (!set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
}

}  // namespace

int run(const ShellContext& context)
{
    set_dpi_awareness();
    KESTROVA_START_STEP("DPI awareness set");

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
                .failure = {},
                .status = exit_closed,
                .com_initialised = false};
    KESTROVA_START_STEP("bridge proof made");
    PostThreadMessageW(GetCurrentThreadId(), create_window_message, 0, 0);
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.hwnd == nullptr && message.message == create_window_message) {
            KESTROVA_START_STEP("event loop's first turn");
            create_window(shell);
            continue;
        }
        if (message.hwnd == nullptr && message.message == create_web_view_message) {
            KESTROVA_START_STEP("turn after the window showed: web view asked for");
            create_web_view(shell);
            continue;
        }
        if (message.hwnd == nullptr && message.message == engine_failed_message) {
            fail_engine(shell);
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    shell.web_view.reset();
    if (shell.com_initialised) CoUninitialize();
    return shell.status;
}

}  // namespace kestrova::platform
