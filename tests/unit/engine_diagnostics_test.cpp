/*
 * Pins the wording and the classification of what is reported when the web engine fails. Codes,
 * enum values and causes go in, and the results are compared word for word, so a change to a text
 * in the program has to be made here as well. Some functions set a given cause into a sentence,
 * others choose a problem or a dialog for a failure, and the last test covers the way from a
 * helper process's output to the diagnostic and the dialog's last paragraph. The tests keep no
 * state between them.
 */
#include "core/engine_diagnostics.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova {
namespace {

// The codes WebView2.idl documents for a failed creation: only a runtime that is not there, or was
// uninstalled under the running program, is one the user can install.
TEST(EngineDiagnostics, WebView2CreationFailuresThatMeanNoRuntime)
{
    // The whole 32-bit value decides, not the error number in its low half: 0x80070002 means
    // missing, while 0x00000002, with the same low 16 bits, means cannot_start. The choice matters
    // to the user, since for WebView2 a missing engine gets a dialog with a download link and
    // cannot_start gets no dialog.
    const struct {
        unsigned long hresult;
        EngineProblem problem;
    } rows[] = {
        {0x80070002, EngineProblem::missing},       // ERROR_FILE_NOT_FOUND
        {0x8007064E, EngineProblem::missing},       // ERROR_PRODUCT_UNINSTALLED
        {0x8007139F, EngineProblem::cannot_start},  // ERROR_INVALID_STATE
        {0x80070005, EngineProblem::cannot_start},  // E_ACCESSDENIED
        {0x80070070, EngineProblem::cannot_start},  // ERROR_DISK_FULL
        {0x80070050, EngineProblem::cannot_start},  // ERROR_FILE_EXISTS
        {0x80004005, EngineProblem::cannot_start},  // E_FAIL
        {0x00000002, EngineProblem::cannot_start},  // the bare Win32 code is no HRESULT
    };
    for (const auto& row : rows) {
        // The trace shows the code in decimal: the first row appears as 2147942402.
        SCOPED_TRACE(row.hresult);
        // The step through int32_t restores the sign an HRESULT has. Where long is 64 bits wide, a
        // direct cast would keep 0x80070002 as 2147942402; this way it becomes -2147024894, the
        // same value as where long has 32 bits.
        EXPECT_EQ(webview2_creation_problem(static_cast<long>(static_cast<std::int32_t>(row.hresult))),
                  row.problem);
    }
    EXPECT_EQ(
        webview2_loader_failure("C:\\Kestrova\\WebView2Loader.dll", "The module was not found (code 126)"),
        "the WebView2 loader C:\\Kestrova\\WebView2Loader.dll, shipped beside the executable, could not be "
        "loaded: The module was not found (code 126)");
    // Without details the parenthesis is left out entirely.
    EXPECT_EQ(webview2_browser_ended_detail(std::nullopt),
              "Its browser process ended, so Kestrova has to close.");
    // Reason 3 is put into words, the exit code stays a number, and the empty process description
    // adds nothing to the parenthesis.
    EXPECT_EQ(webview2_browser_ended_detail(ProcessFailureDetails{3, 1, ""}),
              "Its browser process ended (reason: crashed, exit code: 1), so Kestrova has to close.");
}

TEST(EngineDiagnostics, WebView2SetupFailuresSayWhatFailedThenTheSystemsWords)
{
    EXPECT_EQ(webview2_setup_failure(WebView2Setup::view_not_created, "Out of memory (code 0x8007000E)"),
              "the WebView2 web view could not be created: Out of memory (code 0x8007000E)");
    // With no cause passed, the sentence ends without a colon. The two failures tested this way
    // have no system message to quote.
    EXPECT_EQ(webview2_setup_failure(WebView2Setup::loader_without_entry),
              "the WebView2 loader has no CreateCoreWebView2EnvironmentWithOptions");
    EXPECT_EQ(webview2_setup_failure(WebView2Setup::no_local_folder),
              "the local application-data folder is unknown");
}

TEST(EngineDiagnostics, WebKitGtkFailuresSayWhatFailedThenTheirCauseInItsOwnWords)
{
    EXPECT_EQ(webkitgtk_failure_text(WebKitProcessEnd::crashed), "the WebKitGTK web process crashed");
    EXPECT_EQ(webkitgtk_failure_text(WebKitProcessEnd::out_of_memory),
              "the WebKitGTK web process ran out of memory");
    EXPECT_EQ(
        webkitgtk_library_failure("libwebkit2gtk-4.1.so.0: cannot open shared object file"),
        "the WebKitGTK library could not be loaded: libwebkit2gtk-4.1.so.0: cannot open shared object file");
    // This cause stands in parentheses, not after a colon, because the sentence goes on after it.
    EXPECT_EQ(
        sandbox_unavailable_text("No permissions to create new namespace"),
        "the web engine's sandbox cannot be set up (No permissions to create new namespace); the page runs "
        "without it");
    EXPECT_EQ(cache_folder_text(CacheFolderProblem::not_writable, "/home/a/.cache/com.varnholt.kestrova"),
              "the cache folder /home/a/.cache/com.varnholt.kestrova is not writable");
    EXPECT_EQ(cache_folder_text(CacheFolderProblem::disk_full, "/tmp/c"),
              "the disk of the cache folder /tmp/c is full");
}

TEST(EngineDiagnostics, DiagnosticIsOneLine)
{
    // Each line-break character turns into one space, so the lone \n gives one and \r\n gives two.
    // The only newline left is the one that ends the line, which keeps one diagnostic on one line
    // of the log.
    EXPECT_EQ(diagnostic_line(setup_failed, "no\nruntime\r\nhere"),
              "kestrova: setting up the application failed: no runtime  here\n");
    EXPECT_EQ(diagnostic_line(warning, "x"), "kestrova: warning: x\n");
}

TEST(EngineDiagnostics, DocumentUrl)
{
    // The origin comes without a trailing slash and the file name without a leading one; the
    // function puts the single slash between them.
    EXPECT_EQ(document_url("http://kestrova.localhost", "index.html"),
              "http://kestrova.localhost/index.html");
    EXPECT_EQ(document_url("kestrova://app", "index.html"), "kestrova://app/index.html");
}

TEST(EngineDiagnostics, DialogTexts)
{
    // Where shown is false, no dialog is expected and the three text fields stay empty and unread.
    // An empty link means that the dialog offers no download.
    struct Row {
        EngineKind engine;
        EngineProblem problem;
        bool shown;
        std::string_view message;
        std::string_view link;
        std::string_view detail;
    };
    const Row rows[] = {
        {EngineKind::webview2, EngineProblem::missing, true, "Could not find the WebView2 Runtime.",
         "https://developer.microsoft.com/en-us/microsoft-edge/webview2/", other_account_hint},
        {EngineKind::webview2, EngineProblem::cannot_start, false, {}, {}, {}},
        {EngineKind::webview2,
         EngineProblem::stopped_working,
         true,
         "The WebView2 web engine stopped working.",
         {},
         stopped_detail},
        {EngineKind::webkitgtk, EngineProblem::missing, true, "Could not start the WebKitGTK web engine.",
         "https://webkitgtk.org/", other_account_hint},
        {EngineKind::webkitgtk,
         EngineProblem::cannot_start,
         true,
         "The WebKitGTK web engine could not start its page process.",
         {},
         "The engine is installed, but the process it shows the page in could not run here, so Kestrova has "
         "to close."},
        {EngineKind::webkitgtk,
         EngineProblem::stopped_working,
         true,
         "The WebKitGTK web engine stopped working.",
         {},
         stopped_detail},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.message));
        const auto text = engine_dialog_text(row.engine, row.problem);
        // A mismatch ends the whole test, so the rows after it are not checked in that run.
        ASSERT_EQ(text.has_value(), row.shown);
        // The row without a dialog is finished here; the checks below read through the optional
        // and need a value in it.
        if (!text) continue;
        EXPECT_EQ(text->title, "Error");
        EXPECT_EQ(text->message, row.message);
        EXPECT_EQ(text->link, row.link);
        // The lead-in sentence and the link come together or not at all, so a dialog can't show
        // "download it from" with nothing after it.
        EXPECT_EQ(text->link_lead.empty(), row.link.empty());
        EXPECT_EQ(text->detail, row.detail);
    }
    EXPECT_EQ(other_account_hint,
              "You may have it installed on another user account, but it is not available for this one.");
    EXPECT_EQ(install_hint, "Make sure it is installed or download it from");
}

// A page process that cannot start: the sandbox helper's own words where it gave them.
TEST(EngineDiagnostics, APageProcessThatCannotStartIsToldWithItsCause)
{
    // Expected results for text collected from the page process. A line counts only if it starts
    // with "bwrap: ", so "xbwrap: " is passed over, as is the unrelated warning. Of several
    // matching lines the last one wins, with or without a newline at its end, and a prefix with
    // nothing after it gives an empty result.
    const struct {
        const char* written;
        const char* message;
    } heard[] = {
        {"", ""},
        {"(WebKitWebProcess:2): WARNING **: Can't connect to a11y bus\n", ""},
        {"bwrap: Can't find source path /h/.cache/fontconfig: Not a directory\n",
         "bwrap: Can't find source path /h/.cache/fontconfig: Not a directory"},
        {"bwrap: first\r\nnoise\nbwrap: last", "bwrap: last"},
        {"bwrap: \nxbwrap: not the helper\n", ""},
    };
    for (const auto& row : heard) EXPECT_EQ(helper_message(row.written), row.message) << row.written;

    EXPECT_EQ(page_process_failure(EngineKind::webkitgtk, "bwrap: no"),
              "the WebKitGTK web engine could not start its page process: bwrap: no");
    // An empty cause drops the colon too, so the sentence still reads as complete when the helper
    // wrote nothing usable.
    EXPECT_EQ(page_process_failure(EngineKind::webkitgtk, ""),
              "the WebKitGTK web engine could not start its page process");
    const auto text = engine_dialog_text(EngineKind::webkitgtk, EngineProblem::cannot_start);
    // Stops the test before the optional is dereferenced below.
    ASSERT_TRUE(text.has_value());
    // With nothing from the helper the dialog keeps its own detail unchanged. Otherwise the
    // helper's words follow it as a separate paragraph, after a blank line.
    EXPECT_EQ(dialog_detail(*text, ""), cannot_start_detail);
    EXPECT_EQ(dialog_detail(*text, "bwrap: no"), std::string(cannot_start_detail) + "\n\nbwrap: no");
}

}  // namespace
}  // namespace kestrova
