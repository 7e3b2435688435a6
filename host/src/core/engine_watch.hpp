#pragma once

// What both window shells decide about their web engine: where the document is, when a failed
// engine process is answered with a reload and when the program gives up, and the words the user
// and the diagnostic line get. The shells only report what happened and carry the answer out.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// The address the main window's web view starts at: the document under the application origin.
std::string document_url(std::string_view app_origin, std::string_view document);

// --- the diagnostic line ------------------------------------------------------------------------

// Its headlines: building the application failed, or the window or its web engine did.
inline constexpr std::string_view running_failed = "an error occurred while running the application";
inline constexpr std::string_view setup_failed = "setting up the application failed";
inline constexpr std::string_view warning = "warning";

// "kestrova: <headline>: <detail>" and a line feed: one line, whatever the detail holds.
std::string diagnostic_line(std::string_view headline, std::string_view detail);

// --- the engine's failures ----------------------------------------------------------------------

enum class EngineKind { webkitgtk, webview2 };

enum class EngineProblem {
    missing,          // not installed, or not loadable: the user can fix it by installing it
    cannot_start,     // there, but its page process cannot run here
    stopped_working,  // it ran, and then its processes kept failing
};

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

// Answers one failure of an engine process at `now`. `how` says what happened in the shell's words
// ("the WebKitGTK web process crashed"); the detail of a give-up starts with it.
//
// A page process that fails before the document first loaded means the engine cannot run here.
// Later the page is reloaded, until it has failed crash_limit times within crash_window. An
// unresponsive page is left alone: our page runs no long script, so the likely cause is a busy
// machine, which passes; a reload would wipe the user's inputs, and since the report repeats every
// few seconds it would soon reach the limit and end a program that was only slow. Processes the
// engine recreates by itself need nothing. When the engine itself ends, the view is gone: give up.
FailureAnswer note_process_failure(EngineWatch& watch, EngineProcess process, std::string_view how,
                                   std::chrono::milliseconds now);

// --- WebView2's failed processes ---------------------------------------------------------------

// What the runtime's ICoreWebView2ProcessFailedEventArgs2 adds about a failed process, where it has
// that interface: the COREWEBVIEW2_PROCESS_FAILED_REASON, the process's exit code and the runtime's
// description of the process (often empty for the page process).
struct ProcessFailureDetails {
    int reason = 0;
    int exit_code = 0;
    std::string description;
};

// Which process a COREWEBVIEW2_PROCESS_FAILED_KIND names, in the watch's terms. GPU, utility,
// sandbox helper, plug-in and unknown processes the runtime starts again by itself; a frame's
// process takes only that frame (our page has none).
EngineProcess webview2_process(int kind);

// The shell's words for a failed WebView2 process, with the details where there are some:
// "the WebView2 web process ended (reason: crashed, exit code: -1073741819 (0xC0000005))".
std::string webview2_failure_text(int kind, const std::optional<ProcessFailureDetails>& details);

// --- the dialog ---------------------------------------------------------------------------------

// Title "Error", the error icon, one OK button: a message, then either a link with its lead-in and
// a closing paragraph, or (without a link) one paragraph of detail.
struct EngineDialogText {
    std::string_view title;
    std::string_view message;
    std::string_view link_lead;  // empty when there is no link
    std::string_view link;       // the address, shown as written; empty when there is none
    std::string_view detail;     // the last paragraph
};

// The dialog for `problem` with `engine`, or nothing where the user gets none (a WebView2 engine
// that is installed but cannot start: the diagnostic line is all there is).
std::optional<EngineDialogText> engine_dialog_text(EngineKind engine, EngineProblem problem);

// The dialog's texts, by name.
inline constexpr std::string_view dialog_title = "Error";
inline constexpr std::string_view webkitgtk_missing = "Could not start the WebKitGTK web engine.";
inline constexpr std::string_view webkitgtk_home = "https://webkitgtk.org/";
inline constexpr std::string_view webview2_missing = "Could not find the WebView2 Runtime.";
inline constexpr std::string_view webview2_download =
    "https://developer.microsoft.com/en-us/microsoft-edge/webview2/";
inline constexpr std::string_view install_hint = "Make sure it is installed or download it from";
inline constexpr std::string_view other_account_hint =
    "You may have it installed on another user account, but it is not available for this one.";
// The engine is there and loads, but the process it shows the page in could not be started (its
// sandbox refused, a helper failed): installing the engine again would not help.
inline constexpr std::string_view webkitgtk_cannot_start =
    "The WebKitGTK web engine could not start its page process.";
inline constexpr std::string_view cannot_start_detail =
    "The engine is installed, but the process it shows the page in could not run here, so Kestrova has to "
    "close.";
inline constexpr std::string_view webkitgtk_stopped = "The WebKitGTK web engine stopped working.";
inline constexpr std::string_view webview2_stopped = "The WebView2 web engine stopped working.";
inline constexpr std::string_view stopped_detail =
    "Its web process ended repeatedly, so Kestrova has to close. A full disk or a cache folder it "
    "cannot write to can cause this.";

// --- a page process that cannot start -------------------------------------------------------------

// The diagnostic's detail for an engine that could not start its page process, with the cause
// where one is known ("" when not).
std::string page_process_failure(EngineKind engine, std::string_view cause);

// The dialog's last paragraph: its detail, then the cause where one is known, in its own words.
std::string dialog_detail(const EngineDialogText& text, std::string_view cause);

// The engine launches its page process through helpers (bubblewrap for the sandbox), which say why
// they fail on the standard error stream: the last such message in `written`, "" when there is none.
std::string helper_message(std::string_view written);

}  // namespace kestrova
