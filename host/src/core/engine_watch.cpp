/*
 * Decides how a shell answers a failed engine process, with all memory held in the caller's
 * EngineWatch. A browser failure, or a page failure before the first load, gives up at once; later
 * page failures are counted over a sliding window and answered with a reload until the limit is
 * reached. Giving up is final: once gave_up is set, further failures get the default carry_on
 * answer.
 */
#include "core/engine_watch.hpp"

#include <algorithm>

namespace kestrova {

void note_loaded(EngineWatch& watch)
{
    watch.loaded = true;
}

namespace {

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
            return give_up(watch, watch.loaded ? EngineProblem::stopped_working : EngineProblem::cannot_start,
                           std::string(how));
        case EngineProcess::page:
            break;
    }
    // Old entries go before the new one is added, so the count covers this failure and those at
    // most 60,000 ms old. Failures at 0, 30,000 and 60,000 give up on the third; had it come at
    // 60,001, the first would be dropped and the page reloaded.
    std::erase_if(watch.page_failures, [now](auto at) { return now - at > crash_window; });
    watch.page_failures.push_back(now);
    if (!watch.loaded)
        return give_up(watch, EngineProblem::cannot_start, std::string(how) + " before the page had loaded");
    const auto count = watch.page_failures.size();
    if (count >= static_cast<std::size_t>(crash_limit)) {
        return give_up(watch, EngineProblem::stopped_working,
                       std::string(how) + "; it ended " + std::to_string(count) + " times within a minute");
    }
    return {.action = FailureAction::reload, .problem = {}, .headline = {}, .detail = {}};
}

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
