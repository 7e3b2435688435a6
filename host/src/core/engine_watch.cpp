#include "core/engine_watch.hpp"

#include <algorithm>

namespace kestrova {

void note_loaded(EngineWatch& watch)
{
    watch.loaded = true;
    watch.reloading = false;
}

namespace {

// Counts a failure of the page process at `now`: the reload, or the give-up at the limit.
FailureAnswer count_page_failure(EngineWatch& watch, std::string_view how, std::chrono::milliseconds now);

FailureAnswer give_up(EngineWatch& watch, EngineProblem problem, std::string detail)
{
    watch.gave_up = true;
    return {.action = FailureAction::give_up,
            .problem = problem,
            .headline = watch.loaded ? running_failed : setup_failed,
            .detail = std::move(detail)};
}

}  // namespace

FailureAnswer note_process_failure(EngineWatch& watch, EngineProcess process, std::string_view how,
                                   std::chrono::milliseconds now)
{
    if (watch.gave_up) return {};
    switch (process) {
        case EngineProcess::recreated:
        case EngineProcess::page_unresponsive:
            return {};
        case EngineProcess::browser:
            return give_up(watch, watch.loaded ? EngineProblem::browser_ended : EngineProblem::cannot_start,
                           std::string(how));
        case EngineProcess::page:
            break;
    }
    return count_page_failure(watch, how, now);
}

FailureAnswer note_navigation_ended(EngineWatch& watch, bool success, bool latest,
                                    std::chrono::milliseconds now)
{
    if (success) {
        note_loaded(watch);
        return {};
    }
    if (!latest || !watch.reloading || watch.gave_up) return {};
    return count_page_failure(watch, "the page did not load again after its web process ended", now);
}

namespace {

FailureAnswer count_page_failure(EngineWatch& watch, std::string_view how, std::chrono::milliseconds now)
{
    std::erase_if(watch.page_failures, [now](auto at) { return now - at > crash_window; });
    watch.page_failures.push_back(now);
    if (!watch.loaded)
        return give_up(watch, EngineProblem::cannot_start, std::string(how) + " before the page had loaded");
    const auto count = watch.page_failures.size();
    if (count >= static_cast<std::size_t>(crash_limit)) {
        return give_up(watch, EngineProblem::stopped_working,
                       std::string(how) + "; it ended " + std::to_string(count) + " times within a minute");
    }
    watch.reloading = true;
    return {.action = FailureAction::reload, .problem = {}, .headline = {}, .detail = {}};
}

}  // namespace

EngineProcess webview2_process(int kind)
{
    switch (kind) {
        case webview2_browser_exited:
            return EngineProcess::browser;
        case webview2_page_exited:
            return EngineProcess::page;
        case webview2_page_unresponsive:
            return EngineProcess::page_unresponsive;
        // Unlisted kinds end here too, and the watch answers them with carry_on.
        default:
            return EngineProcess::recreated;
    }
}

}  // namespace kestrova
