#pragma once

// The life of a shell's web engine: what each shell does for its engine, declared once and defined
// by each backend (gtk/engine_life.cpp, win32/engine_life.cpp), and what happens when the engine
// fails for good, written once for both (engine_life.cpp) on the core's engine watch.

#include <functional>
#include <string>
#include <string_view>

#include "core/engine_diagnostics.hpp"
#include "core/engine_watch.hpp"
#include "core/settings.hpp"

namespace kestrova::platform {

// Each backend's own record of its running shell: its window, its web view, its event loop.
struct Shell;

// What a shell does for its engine. Each backend defines these for its Shell.
//
// Starts the engine and its web view in the window, which is on screen; the document loads next.
void start_engine(Shell& shell);
// Loads the document again, after a page process that ended.
void reload_page(Shell& shell);
// Shows the engine's error dialog with `text`, its last paragraph `detail`, and runs `dismissed`
// once the user has dismissed it (not when the shell destroys it as the run ends).
void show_engine_dialog(Shell& shell, const EngineDialogText& text, std::string_view detail,
                        std::function<void()> dismissed);
// Ends the run: the window closes, or where there is none, the event loop ends.
void end_run(Shell& shell);

// Why the engine cannot show the page, as the shell tells it.
struct EngineFailure {
    EngineProblem problem = EngineProblem::cannot_start;
    std::string_view headline = setup_failed;
    std::string diagnostic;
    std::string dialog_detail;  // the dialog's last paragraph, where it is not the problem's own
};

// What the engine's life is, for the failure sequence.
struct EngineLife {
    explicit EngineLife(EngineKind engine) : kind(engine) {}
    EngineKind kind;
    EngineWatch watch;
    bool failed = false;  // the engine has failed for good, and that has been acted on
    int status = exit_closed;
    std::string_view headline;  // the diagnostic, printed once the dialog is dismissed
    std::string diagnostic;
};

// The engine cannot show the page. Acted on once: the start-up failure status, the problem's
// dialog, and once it is dismissed the diagnostic line and the end of the run.
void give_up_engine(EngineLife& life, Shell& shell, EngineFailure failure);

// Carries out the watch's answer to a failure: a reload, or giving up with `dialog_detail` as the
// dialog's last paragraph.
void answer_engine_failure(EngineLife& life, Shell& shell, const FailureAnswer& answer,
                           std::string dialog_detail = {});

// Prints the diagnostic of a failure whose dialog is still up, once: after it is dismissed, or at
// the end when the window was closed first.
void print_pending_diagnostic(EngineLife& life);

}  // namespace kestrova::platform
