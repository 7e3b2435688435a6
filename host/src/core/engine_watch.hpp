#pragma once

// What both window shells decide about their web engine: when a failed engine process is answered
// with a reload and when the program gives up. The words for it are in engine_diagnostics.hpp; the
// shells only report what happened and carry the answer out.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine_diagnostics.hpp"

namespace kestrova {

// The process of the engine that failed, as the shell tells it.
enum class EngineProcess {
    page,               // the process that runs our document
    page_unresponsive,  // the same process, not answering for a few seconds (reported repeatedly)
    browser,            // the engine itself: the view is gone for good
    recreated,          // a helper the engine restarts by itself (GPU, utility, a frame's process)
};

// Page-process failures within this window, this many times, and the engine is given up.
inline constexpr int crash_limit = 3;
inline constexpr std::chrono::milliseconds crash_window{60'000};

// What a shell remembers about its engine between failures.
struct EngineWatch {
    bool loaded = false;  // the document has finished loading at least once
    bool gave_up = false;
    bool reloading = false;  // a reload after a page-process failure has not yet loaded the document
    std::vector<std::chrono::milliseconds> page_failures;  // on a monotonic clock
};

enum class FailureAction {
    carry_on,  // nothing to do: the engine recovers by itself, or the page may still answer
    reload,    // load the document again
    give_up,   // tell the user, write the diagnostic, end with the start-up failure status
};

struct FailureAnswer {
    FailureAction action = FailureAction::carry_on;
    EngineProblem problem = EngineProblem::stopped_working;  // when giving up
    std::string_view headline;                               // when giving up
    std::string detail;                                      // when giving up
};

// Notes the document has loaded.
void note_loaded(EngineWatch& watch);

// A navigation of the top document ended at `now`, loaded or not; `latest` says whether it is the
// last one the view started (a navigation that another replaced ends failed, and says nothing of
// what is shown). A success is a load. While the view is recovering from a page process that ended,
// a failed end of the latest navigation means the engine's error page is shown instead of ours (the
// engine raises no further failure for it): it is reloaded again, and counts as one more failure of
// the page process, so that the crash limit still bounds the whole recovery.
FailureAnswer note_navigation_ended(EngineWatch& watch, bool success, bool latest,
                                    std::chrono::milliseconds now);

// Answers one failure of an engine process at `now`. `how` says what happened in the shell's words
// ("the WebKitGTK web process crashed"); the detail of a give-up starts with it.
//
// A page process that fails before the document first loaded means the engine cannot run here.
// Later the page is reloaded, until it has failed crash_limit times within crash_window. An
// unresponsive page is left alone: our page runs no long script, so the likely cause is a busy
// machine, which passes; a reload would wipe the user's inputs, and since the report repeats every
// few seconds it would soon reach the limit and end a program that was only slow. Processes the
// engine recreates by itself need nothing. When the engine itself ends, the view is gone: give up,
// after the load as browser_ended (its own dialog), before it as cannot_start.
FailureAnswer note_process_failure(EngineWatch& watch, EngineProcess process, std::string_view how,
                                   std::chrono::milliseconds now);

// Which process a COREWEBVIEW2_PROCESS_FAILED_KIND names, in the watch's terms. GPU, utility,
// sandbox helper, plug-in and unknown processes the runtime starts again by itself; a frame's
// process takes only that frame (our page has none).
EngineProcess webview2_process(int kind);

}  // namespace kestrova
