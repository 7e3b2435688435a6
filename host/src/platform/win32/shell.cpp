// Start-up and the event loop of the Win32 window shell: per-monitor DPI awareness first, then on
// the event loop's first turn the main window, shown, and after it the engine (engine_life.cpp).
// The loop runs until the window is closed. Nothing the window does not need comes before it: COM,
// the common controls and the shell's DLLs are loaded on first call
// (host/src/platform/win32/CMakeLists.txt).

#include <objbase.h>
#include <shobjidl.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "core/bridge_proof.hpp"
#include "platform/win32/shell_state.hpp"

namespace kestrova::platform::win32 {

void later(Shell& shell, std::function<void()> work)
{
    if (shell.window == nullptr) return;
    shell.turns.push_back(std::move(work));
    if (!PostMessageW(shell.window, turn_message, 0, 0)) shell.turns.pop_back();
}

bool in_modal_loop(const Shell& shell)
{
    return shell.modal_loops > 0 || (shell.window != nullptr && !IsWindowEnabled(shell.window));
}

}  // namespace kestrova::platform::win32

namespace kestrova::platform {

namespace {

// Thread messages of the shell's own, both posted before any modal loop can run: the loop's first
// turn, and the turn after the window shows. Later work goes through the window (`later`).
constexpr UINT create_window_message = WM_APP + 1;
constexpr UINT start_engine_message = WM_APP + 2;

void run_turn(Shell& shell)
{
    if (shell.turns.empty()) return;
    auto work = std::move(shell.turns.front());
    shell.turns.pop_front();
    work();
}

// What the engine's failure owes waits for the modal loops to end, and goes on on the turn after.
void act_once_modal_loops_end(Shell& shell)
{
    if (shell.owed && !win32::in_modal_loop(shell))
        win32::later(shell, [&shell] { win32::settle_owed(shell); });
}

void note_modal_loop(Shell& shell, bool entered)
{
    shell.modal_loops = entered ? shell.modal_loops + 1 : std::max(shell.modal_loops - 1, 0);
    act_once_modal_loops_end(shell);
}

void create_window(Shell& shell)
{
    shell.events.resized = [&shell](RECT client, bool minimized) {
        if (shell.web_view) win32::resize_web_view(*shell.web_view, client, minimized);
    };
    shell.events.activated = [&shell] { return shell.web_view && win32::focus_web_view(*shell.web_view); };
    shell.events.enabled = [&shell] { act_once_modal_loops_end(shell); };
    shell.events.moved = [&shell] {
        if (shell.web_view) win32::notify_web_view_moved(*shell.web_view);
    };
    shell.events.turn = [&shell] { run_turn(shell); };
    shell.events.modal_loop = [&shell](bool entered) { note_modal_loop(shell, entered); };
    shell.events.destroyed = [&shell] {
        shell.window = nullptr;
        if (shell.web_view) win32::close_web_view(*shell.web_view);
        PostQuitMessage(shell.life.status);
    };
    std::string error;
    shell.window = win32::create_main_window(shell.context, shell.events, error);
    if (shell.window == nullptr) {
        report(setup_failed, error);
        shell.life.status = exit_startup_failed;
        PostQuitMessage(exit_startup_failed);
        return;
    }
    // The window is on screen; the engine comes on the next turn, once it has painted.
    PostThreadMessageW(GetCurrentThreadId(), start_engine_message, 0, 0);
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

// The taskbar groups windows, and pins shortcuts, by Application User Model ID. Without one of our
// own the runtime puts a generated one on the window it is given (WebView2.idl,
// CreateCoreWebView2Controller), which no shortcut carries: the application identifier is set for
// the process, before it shows anything ("must be called during an application's initial startup
// routine before the application presents any UI", learn.microsoft.com,
// SetCurrentProcessExplicitAppUserModelID). A shortcut that carries the same ID is one taskbar
// button with the running window.
void set_app_user_model_id(const ShellContext& context)
{
    (void)SetCurrentProcessExplicitAppUserModelID(win32::widen(context.settings.identity.identifier).c_str());
}

}  // namespace

int run(const ShellContext& context)
{
    set_dpi_awareness();
    KESTROVA_START_STEP("DPI awareness set");
    set_app_user_model_id(context);
    KESTROVA_START_STEP("application user model ID set");

    auto proof = new_bridge_proof();
    if (!proof.ok()) {
        report(running_failed, proof.error());
        return exit_startup_failed;
    }
    Shell shell(context, std::move(proof.value()));
    KESTROVA_START_STEP("bridge proof made");
    PostThreadMessageW(GetCurrentThreadId(), create_window_message, 0, 0);
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.hwnd == nullptr && message.message == create_window_message) {
            KESTROVA_START_STEP("event loop's first turn");
            create_window(shell);
            continue;
        }
        if (message.hwnd == nullptr && message.message == start_engine_message) {
            KESTROVA_START_STEP("turn after the window showed: web view asked for");
            if (shell.window != nullptr) start_engine(shell);
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // A failure told while a modal loop ran, or just before the window closed, whose turn never
    // came: the window was closed first (a posted WM_CLOSE, a session's end). It is acted on all
    // the same, with its dialog and diagnostic, whatever closed the window and in whatever order
    // the loops ended.
    shell.modal_loops = 0;
    while (shell.owed) win32::settle_owed(shell);
    if (shell.web_view) win32::end_web_view(*shell.web_view);
    shell.web_view.reset();
    if (shell.com_initialised) CoUninitialize();
    return shell.life.status;
}

}  // namespace kestrova::platform
