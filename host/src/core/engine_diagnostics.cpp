/*
 * Turns what the shells observe about their web engine into one-line diagnostics and dialog texts.
 * Numeric codes and enum values select fixed wordings, and the system's own words are appended
 * where there are some. The functions keep no state and can be called in any order; report alone
 * has an effect outside its result, writing to standard error. Details about a failed process pass
 * through one shared formatter, so the diagnostic and the dialog describe the failure alike.
 */
#include "core/engine_diagnostics.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>

namespace kestrova {

std::string document_url(std::string_view app_origin, std::string_view document)
{
    return std::string(app_origin) + "/" + std::string(document);
}

std::string diagnostic_line(std::string_view headline, std::string_view detail)
{
    std::string line = "kestrova: " + std::string(headline) + ": " + std::string(detail);
    // Line breaks are replaced once the line is whole, so those in the headline go too; the
    // closing line feed is added afterwards, or it would become a space as well. A CR LF pair
    // leaves two spaces.
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::replace(line.begin(), line.end(), '\r', ' ');
    return line + "\n";
}

void report(std::string_view headline, std::string_view detail)
{
    // The temporary string lives until the end of this statement, so the pointer stays valid for
    // the whole write.
    std::fputs(diagnostic_line(headline, detail).c_str(), stderr);
    std::fflush(stderr);
}

namespace {

// COREWEBVIEW2_PROCESS_FAILED_REASON of WebView2.h, in order.
constexpr std::string_view webview2_reasons[] = {"unexpected",     "unresponsive",  "terminated",
                                                 "crashed",        "launch failed", "out of memory",
                                                 "profile deleted"};

}  // namespace

namespace {

// " (reason: crashed, exit code: -1073741819 (0xC0000005), process: ...)", or "" without details.
std::string details_text(const std::optional<ProcessFailureDetails>& details)
{
    if (!details) return {};
    // Both bounds are checked before the table is indexed, because the reason is a plain int from
    // the runtime. Reason 3 reads "crashed"; 7, one past the table, is shown as the number 7.
    const bool named =
        details->reason >= 0 && details->reason < static_cast<int>(std::size(webview2_reasons));
    std::string text = " (reason: " + (named ? std::string(webview2_reasons[details->reason])
                                             : std::to_string(details->reason));
    text += ", exit code: " + std::to_string(details->exit_code);
    if (details->exit_code < 0) {
        // NTSTATUS codes such as 0xC0000005 read better in hex, as Windows documents them.
        char hex[16];
        // The cast keeps the 32 bits of the negative code: -1073741819 becomes 0xC0000005. Prefix,
        // eight digits and terminator take 11 of the 16 bytes.
        std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(details->exit_code));
        text += " (" + std::string(hex) + ")";
    }
    if (!details->description.empty()) text += ", process: " + details->description;
    return text + ")";
}

// HRESULT_FROM_WIN32 of the Win32 error codes WebView2.idl names for a failed creation, as the 32
// bits of an HRESULT (a long is 32 bits on Windows, 64 on Linux, where the core is tested too).
constexpr std::uint32_t from_win32(std::uint32_t code)
{
    // Puts the low 16 bits of the code under the fixed upper half: 2 gives 0x80070002, and 1614
    // (0x64E) gives 0x8007064E.
    return 0x80070000u | (code & 0xFFFFu);
}
constexpr std::uint32_t runtime_not_found_result = from_win32(2);       // ERROR_FILE_NOT_FOUND
constexpr std::uint32_t runtime_uninstalled_result = from_win32(1614);  // ERROR_PRODUCT_UNINSTALLED

}  // namespace

std::string webview2_failure_text(int kind, const std::optional<ProcessFailureDetails>& details)
{
    // Kinds other than the two named here keep their number in the text, so an unresponsive page
    // (2) reads "a WebView2 process failed (kind 2)".
    const std::string text = kind == webview2_browser_exited ? "the WebView2 browser process ended"
                             : kind == webview2_page_exited
                                 ? "the WebView2 web process ended"
                                 : "a WebView2 process failed (kind " + std::to_string(kind) + ")";
    return text + details_text(details);
}

std::string webview2_browser_ended_detail(const std::optional<ProcessFailureDetails>& details)
{
    // Without details the middle part is empty and the sentence still closes: "Its browser process
    // ended, so Kestrova has to close."
    return std::string(browser_ended_lead) + details_text(details) + std::string(browser_ended_end);
}

EngineProblem webview2_creation_problem(long hresult)
{
    // Narrowing to 32 bits drops the sign extension of a 64-bit long, so a negative HRESULT
    // compares equal to the unsigned constants on either platform.
    const auto result = static_cast<std::uint32_t>(hresult);
    return result == runtime_not_found_result || result == runtime_uninstalled_result
               ? EngineProblem::missing
               : EngineProblem::cannot_start;
}

namespace {

// In the order of WebView2Setup.
constexpr std::string_view webview2_setup_texts[] = {
    "the WebView2 loader could not be loaded",
    "the WebView2 loader has no CreateCoreWebView2EnvironmentWithOptions",
    "the local application-data folder is unknown",
    "the WebView2 runtime could not be found",
    "the WebView2 runtime could not be started",
    "the WebView2 web view could not be created",
    "the WebView2 web view did not take its scripts",
};
// Ties the table's length to the last enumerator, which keeps the lookup below within bounds. It
// checks the count, not the order: texts must be moved along with their enumerators, and a new
// last enumerator must be named here.
static_assert(std::size(webview2_setup_texts) ==
              static_cast<std::size_t>(WebView2Setup::scripts_not_taken) + 1);

}  // namespace

std::string webview2_setup_failure(WebView2Setup what, std::string_view system_words)
{
    std::string text(webview2_setup_texts[static_cast<std::size_t>(what)]);
    // The colon comes with the words, so a text without them does not end in a dangling one.
    if (!system_words.empty()) text += ": " + std::string(system_words);
    return text;
}

std::string webview2_loader_failure(std::string_view loader_path, std::string_view system_words)
{
    std::string text = "the WebView2 loader " + std::string(loader_path) +
                       ", shipped beside the executable, could not be loaded";
    if (!system_words.empty()) text += ": " + std::string(system_words);
    return text;
}

std::string webkitgtk_failure_text(WebKitProcessEnd how)
{
    // The first literal is made a string because two character pointers cannot be added.
    return std::string("the WebKitGTK web process ") +
           (how == WebKitProcessEnd::out_of_memory ? "ran out of memory" : "crashed");
}

std::string webkitgtk_library_failure(std::string_view loader_words)
{
    return "the WebKitGTK library could not be loaded: " + std::string(loader_words);
}

std::string sandbox_unavailable_text(std::string_view reason)
{
    return "the web engine's sandbox cannot be set up (" + std::string(reason) +
           "); the page runs without it";
}

std::string cache_folder_text(CacheFolderProblem problem, std::string_view folder)
{
    const std::string where(folder);
    return problem == CacheFolderProblem::not_writable ? "the cache folder " + where + " is not writable"
                                                       : "the disk of the cache folder " + where + " is full";
}

std::string_view stopped_working_detail(bool out_of_memory)
{
    // Both choices are views of constants, so the result stays valid however long the caller keeps
    // it.
    return out_of_memory ? stopped_out_of_memory_detail : stopped_detail;
}

std::optional<EngineDialogText> engine_dialog_text(EngineKind engine, EngineProblem problem)
{
    const bool webview2 = engine == EngineKind::webview2;
    // The two cases for an engine that ran share one answer, and a missing engine leaves the
    // switch for the return at the end. The texts in each answer are views of constants, so
    // nothing has to be kept alive for them.
    switch (problem) {
        case EngineProblem::stopped_working:
        case EngineProblem::browser_ended:
            // The detail of a browser process that ended says so, with the runtime's reason, in
            // place of this one (webview2_browser_ended_detail).
            return EngineDialogText{.title = dialog_title,
                                    .message = webview2 ? webview2_stopped : webkitgtk_stopped,
                                    .link_lead = {},
                                    .link = {},
                                    .detail = stopped_detail};
        case EngineProblem::cannot_start:
            // An installed WebView2 runtime that fails to start is a start-up failure like any
            // other: the diagnostic line only. WebKitGTK says that its page process could not
            // start, and does not send the user to install an engine that is there.
            if (webview2) return std::nullopt;
            // Reached with WebKitGTK alone, hence no choice of engine in the message.
            return EngineDialogText{.title = dialog_title,
                                    .message = webkitgtk_cannot_start,
                                    .link_lead = {},
                                    .link = {},
                                    .detail = cannot_start_detail};
        case EngineProblem::missing:
            break;
    }
    // The one answer with a link: lead-in and address are set together here and left empty
    // together in the others.
    return EngineDialogText{.title = dialog_title,
                            .message = webview2 ? webview2_missing : webkitgtk_missing,
                            .link_lead = install_hint,
                            .link = webview2 ? webview2_download : webkitgtk_home,
                            .detail = other_account_hint};
}

namespace {

// What bubblewrap puts before each of its messages.
constexpr std::string_view sandbox_helper_prefix = "bwrap: ";

}  // namespace

std::string page_process_failure(EngineKind engine, std::string_view cause)
{
    std::string detail =
        engine == EngineKind::webview2 ? "the WebView2 web engine" : "the WebKitGTK web engine";
    detail += " could not start its page process";
    // With an unknown cause the sentence ends at "page process".
    if (!cause.empty()) detail += ": " + std::string(cause);
    return detail;
}

std::string dialog_detail(const EngineDialogText& text, std::string_view cause)
{
    std::string detail(text.detail);
    // The blank line makes the cause a paragraph of its own; without a cause the detail is
    // returned unchanged.
    if (!cause.empty()) detail += "\n\n" + std::string(cause);
    return detail;
}

std::string helper_message(std::string_view written)
{
    // A view into the caller's text, overwritten by each later match, so the last one wins:
    // "bwrap: a", "noise", "bwrap: b" on three lines gives "bwrap: b".
    std::string_view found;
    while (!written.empty()) {
        const std::size_t end = written.find('\n');
        // Without a line feed the length is npos and the rest of the text is taken, so an
        // unterminated last line is examined too before the loop stops.
        std::string_view line = written.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The length check passes over a bare prefix, which names no reason and would otherwise
        // replace an earlier message that does. The prefix stays in the result.
        if (line.starts_with(sandbox_helper_prefix) && line.size() > sandbox_helper_prefix.size())
            found = line;
        if (end == std::string_view::npos) break;
        written.remove_prefix(end + 1);
    }
    // Copied into a string of its own, so the result no longer depends on the caller's buffer.
    return std::string(found);
}

}  // namespace kestrova
