// The failure sequence of both shells: once, the start-up failure status, the dialog, and after it
// the diagnostic and the end of the run.

#include "platform/engine_life.hpp"

#include <utility>

namespace kestrova::platform {

void give_up_engine(EngineLife& life, Shell& shell, EngineFailure failure)
{
    if (life.failed) return;
    life.failed = true;
    life.status = exit_startup_failed;  // also when the window is closed before the dialog
    life.headline = failure.headline;
    life.diagnostic = std::move(failure.diagnostic);
    const auto text = engine_dialog_text(life.kind, failure.problem);
    if (!text) {
        print_pending_diagnostic(life);
        end_run(shell);
        return;
    }
    const std::string_view detail = failure.dialog_detail.empty() ? text->detail : failure.dialog_detail;
    show_engine_dialog(shell, *text, detail, [&life, &shell] {
        print_pending_diagnostic(life);
        end_run(shell);
    });
}

void answer_engine_failure(EngineLife& life, Shell& shell, const FailureAnswer& answer,
                           std::string dialog_detail)
{
    switch (answer.action) {
        case FailureAction::reload:
            if (!life.failed) reload_page(shell);
            break;
        case FailureAction::give_up:
            give_up_engine(life, shell,
                           {.problem = answer.problem,
                            .headline = answer.headline,
                            .diagnostic = answer.detail,
                            .dialog_detail = std::move(dialog_detail)});
            break;
        case FailureAction::carry_on:
            break;
    }
}

void print_pending_diagnostic(EngineLife& life)
{
    if (life.diagnostic.empty()) return;
    report(life.headline, life.diagnostic);
    life.diagnostic.clear();
}

}  // namespace kestrova::platform
