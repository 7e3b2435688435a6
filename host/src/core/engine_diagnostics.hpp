#pragma once

// What both window shells say about their web engine: where the document is, the diagnostic line
// and its headlines, the dialog texts, and the words for an engine that failed. For the engine, the
// shells only report what happened, adding the system's own words (an error code's, the dynamic
// loader's, a helper's) where there are some. The details of their own steps are still the
// shells' words: a window, its icon or its class that cannot be made, a temporary folder that
// cannot be named, the sandbox probe's verdict.

#include <optional>
#include <string>
#include <string_view>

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

// Writes the diagnostic line on the standard error stream, at once: a GUI program has nowhere else
// to say it.
void report(std::string_view headline, std::string_view detail);

// --- the engine and what went wrong with it ------------------------------------------------------

enum class EngineKind { webkitgtk, webview2 };

enum class EngineProblem {
    missing,          // not installed, or not loadable: the user can fix it by installing it
    cannot_start,     // there, but its page process cannot run here
    stopped_working,  // it ran, and then its processes kept failing
    browser_ended,    // it ran, and then its browser process ended: the view is gone for good
};

// --- WebView2's failed processes ---------------------------------------------------------------

// The COREWEBVIEW2_PROCESS_FAILED_KIND values of WebView2.h the core names (only the Windows shell
// includes that header).
inline constexpr int webview2_browser_exited = 0;
inline constexpr int webview2_page_exited = 1;
inline constexpr int webview2_page_unresponsive = 2;

// What the runtime's ICoreWebView2ProcessFailedEventArgs2 adds about a failed process, where it has
// that interface: the COREWEBVIEW2_PROCESS_FAILED_REASON, the process's exit code and the runtime's
// description of the process (often empty for the page process).
struct ProcessFailureDetails {
    int reason = 0;
    int exit_code = 0;
    std::string description;
};

// The shell's words for a failed WebView2 process, with the details where there are some:
// "the WebView2 web process ended (reason: crashed, exit code: -1073741819 (0xC0000005))".
std::string webview2_failure_text(int kind, const std::optional<ProcessFailureDetails>& details);

// What the dialog says of a browser process that ended: "Its browser process ended (reason: crashed,
// exit code: -1073741819 (0xC0000005)), so Kestrova has to close."
std::string webview2_browser_ended_detail(const std::optional<ProcessFailureDetails>& details);

// What a failed creation of the WebView2 environment or controller means for the user. The runtime
// not found (ERROR_FILE_NOT_FOUND) or uninstalled under a running program (ERROR_PRODUCT_UNINSTALLED)
// is a missing runtime: installing it is the cure. Every other code (another copy running with
// other options, access denied, the disk full of old runtimes, ...) is a start-up failure with its
// diagnostic only; the program does not try again.
EngineProblem webview2_creation_problem(long hresult);

// What went wrong while the WebView2 engine was being set up.
enum class WebView2Setup {
    loader_not_loaded,     // WebView2Loader.dll beside the executable
    loader_without_entry,  // it has no CreateCoreWebView2EnvironmentWithOptions
    no_local_folder,       // the system does not say where the local application data go
    runtime_not_found,     // the loader refused at once
    runtime_not_started,   // the environment's creation failed
    view_not_created,      // the controller or its web view
    scripts_not_taken,     // a document-created script was refused
};

// The diagnostic's detail: what failed, then the system's words for the error where there are
// some ("the WebView2 web view could not be created: Out of memory (code 0x8007000E)").
std::string webview2_setup_failure(WebView2Setup what, std::string_view system_words = {});

// The loader is our own file, shipped beside the executable: its detail names the file where it
// was looked for, so that reinstalling Kestrova, not the runtime, is the evident cure.
std::string webview2_loader_failure(std::string_view loader_path, std::string_view system_words);

// --- WebKitGTK's failures ----------------------------------------------------------------------

// How a WebKitGTK web process ended, of the ways the engine reports that the shell did not ask for.
enum class WebKitProcessEnd { crashed, out_of_memory };

// "the WebKitGTK web process crashed".
std::string webkitgtk_failure_text(WebKitProcessEnd how);

// The engine library that did not load, in the dynamic loader's words.
std::string webkitgtk_library_failure(std::string_view loader_words);

// The warning for a page that runs without the engine's sandbox, with bubblewrap's reason.
std::string sandbox_unavailable_text(std::string_view reason);

// What keeps a cache folder from being used, added to the diagnostic of a web process that keeps
// ending: "the cache folder <folder> is not writable", "the disk of the cache folder <folder> is full".
enum class CacheFolderProblem { not_writable, disk_full };
std::string cache_folder_text(CacheFolderProblem problem, std::string_view folder);

// GTK could not open the display the program was started on.
inline constexpr std::string_view no_display = "cannot open the display";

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
inline constexpr std::string_view browser_ended_lead = "Its browser process ended";
inline constexpr std::string_view browser_ended_end = ", so Kestrova has to close.";
inline constexpr std::string_view stopped_detail =
    "Its web process ended repeatedly, so Kestrova has to close. A full disk or a cache folder it "
    "cannot write to can cause this.";
inline constexpr std::string_view stopped_out_of_memory_detail =
    "Its web process kept running out of memory, so Kestrova has to close.";

// COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY of WebView2.h.
inline constexpr int webview2_reason_out_of_memory = 5;

// The dialog's last paragraph for an engine that stopped working: the problem's own, or, where the
// failure that ended it was running out of memory, that (a disk or folder would not be the cause).
std::string_view stopped_working_detail(bool out_of_memory);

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
