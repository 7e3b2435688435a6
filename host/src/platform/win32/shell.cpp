// Start-up and life of the Win32 window shell: per-monitor DPI awareness first, then on the event
// loop's first turn the main window, shown, and after it COM and the web view. The loop runs until
// the window is closed. Nothing the window does not need comes before it: COM, the common controls
// and the shell's DLLs are loaded on first call (host/src/platform/win32/CMakeLists.txt).

#include <objbase.h>
#include <shobjidl.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/bridge_proof.hpp"
#include "core/engine_watch.hpp"
#include "platform/win32/web_view.hpp"
#include "platform/win32/win32_shell.hpp"

namespace kestrova::platform {

namespace {

// Thread messages of the shell's own, both posted before any modal loop can run: the loop's first
// turn, and the turn after the window shows. Later work goes through the window (`later`).
constexpr UINT create_window_message = WM_APP + 1;
constexpr UINT create_web_view_message = WM_APP + 2;

struct Shell {
    const ShellContext& context;
    std::string proof;
    Opener opener = &open_with_default_handler;
    HWND window = nullptr;
    win32::WindowEvents events;
    std::shared_ptr<win32::WebView> web_view;
    std::optional<win32::EngineFailure> failure;  // told, not yet acted on
    std::deque<std::function<void()>> turns;      // asked for with `later`, in order
    int modal_loops = 0;                          // a window drag or the window menu is running
    bool failure_waits = false;                   // for the drag or the menu to end
    int status = exit_closed;
    bool com_initialised = false;
};

// Runs `work` on a later turn of the loop, outside the engine callback that asks for it, even when
// that turn comes inside a modal loop. Nothing runs once the window is gone.
void later(Shell& shell, std::function<void()> work)
{
    if (shell.window == nullptr) return;
    shell.turns.push_back(std::move(work));
    if (!PostMessageW(shell.window, win32::turn_message, 0, 0)) shell.turns.pop_back();
}

void run_turn(Shell& shell)
{
    if (shell.turns.empty()) return;
    auto work = std::move(shell.turns.front());
    shell.turns.pop_front();
    work();
}

void fail_engine(Shell& shell);

// Noted now, acted on on a later turn: no dialog and no window destroyed inside an engine callback,
// whose threading model does not allow it.
void note_engine_failure(Shell& shell, win32::EngineFailure failure)
{
    if (shell.failure || shell.status == exit_startup_failed) return;
    shell.failure = std::move(failure);
    later(shell, [&shell] { fail_engine(shell); });
}

// A window drag, the window menu, or a modal dialog the window owns (which disables it while it
// runs): the failure's dialog waits for it to end, so that the window is not destroyed under the
// loop that moves it, tracks its menu or runs the dialog.
bool in_modal_loop(const Shell& shell)
{
    return shell.modal_loops > 0 || (shell.window != nullptr && !IsWindowEnabled(shell.window));
}

void act_once_modal_loops_end(Shell& shell)
{
    if (!in_modal_loop(shell) && std::exchange(shell.failure_waits, false))
        later(shell, [&shell] { fail_engine(shell); });
}

void note_modal_loop(Shell& shell, bool entered)
{
    shell.modal_loops = entered ? shell.modal_loops + 1 : std::max(shell.modal_loops - 1, 0);
    act_once_modal_loops_end(shell);
}

// The engine cannot show the page: the dialog its problem has (if any), the diagnostic, status 101.
void fail_engine(Shell& shell)
{
    if (!shell.failure || shell.status == exit_startup_failed) return;
    if (in_modal_loop(shell)) {
        shell.failure_waits = true;
        return;
    }
    const win32::EngineFailure failure = std::move(*shell.failure);
    shell.failure.reset();
    shell.status = exit_startup_failed;
    KESTROVA_START_STEP("engine failure acted on: dialog next");
    if (const auto text = engine_dialog_text(EngineKind::webview2, failure.problem)) {
        win32::show_engine_error_dialog(*text, failure.dialog_detail);
    }
    report(failure.headline, failure.diagnostic);
    if (shell.window != nullptr) {
        DestroyWindow(shell.window);
    } else {
        PostQuitMessage(exit_startup_failed);
    }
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
        PostQuitMessage(shell.status);
    };
    std::string error;
    shell.window = win32::create_main_window(shell.context, shell.events, error);
    if (shell.window == nullptr) {
        report(setup_failed, error);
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
        report(running_failed, "COM could not be initialised: " + win32::describe_hresult(com));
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
         .failed = [&shell](win32::EngineFailure told) { note_engine_failure(shell, std::move(told)); },
         .later = [&shell](std::function<void()> work) { later(shell, std::move(work)); }},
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
    Shell shell{.context = context,
                .proof = std::move(proof.value()),
                .opener = &open_with_default_handler,
                .window = nullptr,
                .events = {},
                .web_view = {},
                .failure = {},
                .turns = {},
                .modal_loops = 0,
                .failure_waits = false,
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
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // A failure told while a modal loop ran, or just before the window closed, whose turn never
    // came: the window was closed first (a posted WM_CLOSE, a session's end). It is acted on all
    // the same, with its dialog and diagnostic, whatever closed the window and in whatever order
    // the loops ended.
    shell.modal_loops = 0;
    if (shell.failure) fail_engine(shell);
    if (shell.web_view) win32::end_web_view(*shell.web_view);
    shell.web_view.reset();
    if (shell.com_initialised) CoUninitialize();
    return shell.status;
}

}  // namespace kestrova::platform
