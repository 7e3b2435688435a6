// The WebView2 engine's life in the Win32 shell: COM and the web view once the window is on screen,
// and the watch that answers the engine's failures with a reload or by giving up.

#include <objbase.h>

#include <chrono>
#include <optional>
#include <utility>

#include "core/engine_watch.hpp"
#include "platform/win32/shell_state.hpp"

namespace kestrova::platform {

namespace {

std::chrono::milliseconds monotonic_now()
{
    return std::chrono::milliseconds(GetTickCount64());
}

void on_process_failed(Shell& shell, int kind, const std::optional<ProcessFailureDetails>& details)
{
    const FailureAnswer answer = note_process_failure(shell.life.watch, webview2_process(kind),
                                                      webview2_failure_text(kind, details), monotonic_now());
    std::string last_paragraph;
    if (answer.problem == EngineProblem::browser_ended) {
        last_paragraph = webview2_browser_ended_detail(details);
    } else if (answer.action == FailureAction::give_up && answer.problem == EngineProblem::stopped_working) {
        last_paragraph = stopped_working_detail(details && details->reason == webview2_reason_out_of_memory);
    }
    answer_engine_failure(shell.life, shell, answer, std::move(last_paragraph));
}

// A success is a load; the latest navigation failing while a reload is owed means the runtime's
// error page landed after our Reload (WebView2.idl gives no order between the two), and the core
// says whether to reload again. A cancelled or failed navigation ends on no page of ours.
void on_navigation_ended(Shell& shell, bool success, bool latest)
{
    answer_engine_failure(shell.life, shell,
                          note_navigation_ended(shell.life.watch, success, latest, monotonic_now()));
}

}  // namespace

// The engine is COM: its apartment is this thread's, set up now that the window is on screen.
void start_engine(Shell& shell)
{
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(com)) {
        report(running_failed, "COM could not be initialised: " + win32::describe_hresult(com));
        shell.life.status = exit_startup_failed;
        DestroyWindow(shell.window);
        return;
    }
    shell.com_initialised = true;
    KESTROVA_START_STEP("COM initialised");
    EngineFailure failure;
    shell.web_view = win32::start_web_view(
        {.context = shell.context,
         .window = shell.window,
         .opener = shell.opener,
         .proof = shell.proof,
         .failed = [&shell](EngineFailure told) { give_up_engine(shell.life, shell, std::move(told)); },
         .process_failed =
             [&shell](int kind, const std::optional<ProcessFailureDetails>& details) {
                 on_process_failed(shell, kind, details);
             },
         .navigation_ended = [&shell](bool success,
                                      bool latest) { on_navigation_ended(shell, success, latest); },
         .later = [&shell](std::function<void()> work) { win32::later(shell, std::move(work)); }},
        failure);
    if (!shell.web_view) give_up_engine(shell.life, shell, std::move(failure));
}

// On a later turn: as the failure's handler returns, the runtime shows its error page in a new
// page process, which would replace a Reload made inside the handler.
void reload_page(Shell& shell)
{
    win32::later(shell, [&shell] {
        if (shell.web_view) win32::reload_web_view(*shell.web_view);
    });
}

void end_run(Shell& shell)
{
    win32::owe(shell, [&shell] {
        if (shell.window != nullptr) {
            DestroyWindow(shell.window);
        } else {
            PostQuitMessage(shell.life.status);
        }
    });
}

}  // namespace kestrova::platform

namespace kestrova::platform::win32 {

void owe(Shell& shell, std::function<void()> step)
{
    shell.owed = std::move(step);
    later(shell, [&shell] { settle_owed(shell); });
}

void settle_owed(Shell& shell)
{
    if (!shell.owed || in_modal_loop(shell)) return;
    const std::function<void()> step = std::exchange(shell.owed, nullptr);
    step();
}

}  // namespace kestrova::platform::win32
