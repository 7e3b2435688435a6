#include "core/engine_watch.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kestrova {
namespace {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

struct Failure {
    EngineProcess process;
    milliseconds at;
};

struct Expected {
    FailureAction action;
    EngineProblem problem = EngineProblem::stopped_working;  // only read for a give-up
};

struct Case {
    const char* name;
    bool loaded;
    std::vector<Failure> failures;
    std::vector<Expected> answers;
};

constexpr auto page = EngineProcess::page;
constexpr auto hang = EngineProcess::page_unresponsive;
constexpr auto browser = EngineProcess::browser;
constexpr auto helper = EngineProcess::recreated;
constexpr auto carry_on = FailureAction::carry_on;
constexpr auto reload = FailureAction::reload;
constexpr auto give_up = FailureAction::give_up;

const Case cases[] = {
    {"page before the first load", false, {{page, 0ms}}, {{give_up, EngineProblem::cannot_start}}},
    {"page after the load reloads, the third within a minute gives up",
     true,
     {{page, 0ms}, {page, 10s}, {page, 59s}},
     {{reload}, {reload}, {give_up, EngineProblem::stopped_working}}},
    {"failures more than a minute apart never add up",
     true,
     {{page, 0ms}, {page, 50s}, {page, 110s + 1ms}, {page, 170s + 2ms}},
     {{reload}, {reload}, {reload}, {reload}}},
    {"exactly a minute still counts",
     true,
     {{page, 0ms}, {page, 30s}, {page, 60s}},
     {{reload}, {reload}, {give_up, EngineProblem::stopped_working}}},
    {"helpers the engine recreates, before and after the load",
     false,
     {{helper, 0ms}, {helper, 1s}, {helper, 2s}, {helper, 3s}},
     {{carry_on}, {carry_on}, {carry_on}, {carry_on}}},
    {"helpers after the load neither reload nor count",
     true,
     {{helper, 0ms}, {page, 1s}, {helper, 2s}, {helper, 3s}, {page, 4s}},
     {{carry_on}, {reload}, {carry_on}, {carry_on}, {reload}}},
    {"an unresponsive page is left alone however often it is reported",
     true,
     {{hang, 0ms}, {hang, 5s}, {hang, 10s}, {hang, 15s}, {page, 20s}},
     {{carry_on}, {carry_on}, {carry_on}, {carry_on}, {reload}}},
    {"unresponsive before the load", false, {{hang, 0ms}, {hang, 5s}}, {{carry_on}, {carry_on}}},
    {"the engine itself before the load", false, {{browser, 0ms}}, {{give_up, EngineProblem::cannot_start}}},
    {"the engine itself after the load", true, {{browser, 0ms}}, {{give_up, EngineProblem::browser_ended}}},
    {"nothing more after giving up",
     true,
     {{browser, 0ms}, {page, 1s}, {browser, 2s}},
     {{give_up, EngineProblem::browser_ended}, {carry_on}, {carry_on}}},
};

TEST(EngineWatch, AnswersEachFailureInTurn)
{
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EngineWatch watch;
        if (test.loaded) note_loaded(watch);
        ASSERT_EQ(test.failures.size(), test.answers.size());
        for (std::size_t i = 0; i < test.failures.size(); ++i) {
            SCOPED_TRACE(i);
            const FailureAnswer answer =
                note_process_failure(watch, test.failures[i].process, "how", test.failures[i].at);
            EXPECT_EQ(answer.action, test.answers[i].action);
            if (answer.action == give_up) {
                EXPECT_EQ(answer.problem, test.answers[i].problem);
            }
        }
    }
}

TEST(EngineWatch, GiveUpSaysWhatHappenedUnderTheRightHeadline)
{
    EngineWatch starting;
    auto answer = note_process_failure(starting, page, "the WebKitGTK web process crashed", 5ms);
    EXPECT_EQ(answer.headline, setup_failed);
    EXPECT_EQ(answer.detail, "the WebKitGTK web process crashed before the page had loaded");

    EngineWatch running;
    note_loaded(running);
    for (auto at : {0ms, 1ms}) (void)note_process_failure(running, page, "the web process crashed", at);
    answer = note_process_failure(running, page, "the web process crashed", 2ms);
    EXPECT_EQ(answer.headline, running_failed);
    EXPECT_EQ(answer.detail, "the web process crashed; it ended 3 times within a minute");

    EngineWatch ended;
    note_loaded(ended);
    answer = note_process_failure(ended, browser, "the WebView2 browser process ended", 0ms);
    EXPECT_EQ(answer.headline, running_failed);
    EXPECT_EQ(answer.detail, "the WebView2 browser process ended");
}

// After a page-process failure the view owes a load: the latest navigation failing (the runtime's
// error page landed after the reload) reloads again, counted against the same limit; a navigation
// that was replaced, a failure when no reload is owed, and any success do not.
TEST(EngineWatch, AReloadThatDoesNotLandIsMadeAgainWithinTheCrashLimit)
{
    struct Step {
        enum { crash, ended } what;
        bool success = false;
        bool latest = true;
        milliseconds at{};
        FailureAction expected = FailureAction::carry_on;
    };
    struct Row {
        const char* name;
        std::vector<Step> steps;
        EngineProblem problem = EngineProblem::stopped_working;  // of the last give-up, if any
    };
    const Row rows[] = {
        {"a failure with no reload owed is nothing",
         {{Step::ended, false, true, 0ms, carry_on}, {Step::ended, true, true, 1s, carry_on}}},
        {"the error page after the reload: reload again, then it lands",
         {{Step::crash, false, true, 0ms, reload},
          {Step::ended, false, false, 1ms, carry_on},  // the reload, replaced by the error page
          {Step::ended, false, true, 2ms, reload},     // the error page
          {Step::ended, true, true, 3ms, carry_on},
          {Step::ended, false, true, 4ms, carry_on}}},  // landed: nothing more is owed
        {"reloads that never land reach the limit",
         {{Step::crash, false, true, 0ms, reload},
          {Step::ended, false, true, 1ms, reload},
          {Step::ended, false, true, 2ms, give_up}}},
        {"a landed reload leaves the count to the crash window",
         {{Step::crash, false, true, 0ms, reload},
          {Step::ended, true, true, 1ms, carry_on},
          {Step::crash, false, true, 2ms, reload},
          {Step::ended, false, true, 3ms, give_up}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EngineWatch watch;
        note_loaded(watch);
        for (std::size_t i = 0; i < row.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step& step = row.steps[i];
            const FailureAnswer answer =
                step.what == Step::crash ? note_process_failure(watch, page, "how", step.at)
                                         : note_navigation_ended(watch, step.success, step.latest, step.at);
            EXPECT_EQ(answer.action, step.expected);
            if (answer.action == give_up) {
                EXPECT_EQ(answer.problem, row.problem);
                EXPECT_EQ(answer.headline, running_failed);
                EXPECT_EQ(answer.detail,
                          "the page did not load again after its web process ended; it ended 3 times within "
                          "a minute");
            }
        }
    }
}

// The codes WebView2.idl documents for a failed creation: only a runtime that is not there, or was
// uninstalled under the running program, is one the user can install.
TEST(EngineWatch, WebView2CreationFailuresThatMeanNoRuntime)
{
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
        SCOPED_TRACE(row.hresult);
        EXPECT_EQ(webview2_creation_problem(static_cast<long>(static_cast<std::int32_t>(row.hresult))),
                  row.problem);
    }
    EXPECT_EQ(
        webview2_loader_failure("C:\\Kestrova\\WebView2Loader.dll", "The module was not found (code 126)"),
        "the WebView2 loader C:\\Kestrova\\WebView2Loader.dll, shipped beside the executable, could not be "
        "loaded: The module was not found (code 126)");
    EXPECT_EQ(webview2_browser_ended_detail(std::nullopt),
              "Its browser process ended, so Kestrova has to close.");
    EXPECT_EQ(webview2_browser_ended_detail(ProcessFailureDetails{3, 1, ""}),
              "Its browser process ended (reason: crashed, exit code: 1), so Kestrova has to close.");
}

TEST(EngineWatch, WebView2FailuresInTheShellsWords)
{
    struct Row {
        int kind;
        std::optional<ProcessFailureDetails> details;
        EngineProcess process;
        std::string text;
    };
    const Row rows[] = {
        {0, std::nullopt, browser, "the WebView2 browser process ended"},
        {1, ProcessFailureDetails{3, -1073741819, ""}, page,
         "the WebView2 web process ended (reason: crashed, exit code: -1073741819 (0xC0000005))"},
        {0, ProcessFailureDetails{5, 1, "Browser"}, browser,
         "the WebView2 browser process ended (reason: out of memory, exit code: 1, process: Browser)"},
        {2, ProcessFailureDetails{1, 0, ""}, hang,
         "a WebView2 process failed (kind 2) (reason: unresponsive, exit code: 0)"},
        {4, ProcessFailureDetails{42, 7, "Utility: Audio"}, EngineProcess::recreated,
         "a WebView2 process failed (kind 4) (reason: 42, exit code: 7, process: Utility: Audio)"},
        {9, std::nullopt, EngineProcess::recreated, "a WebView2 process failed (kind 9)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(webview2_process(row.kind), row.process);
        EXPECT_EQ(webview2_failure_text(row.kind, row.details), row.text);
    }
}

TEST(EngineWatch, WebView2SetupFailuresSayWhatFailedThenTheSystemsWords)
{
    EXPECT_EQ(webview2_setup_failure(WebView2Setup::view_not_created, "Out of memory (code 0x8007000E)"),
              "the WebView2 web view could not be created: Out of memory (code 0x8007000E)");
    EXPECT_EQ(webview2_setup_failure(WebView2Setup::loader_without_entry),
              "the WebView2 loader has no CreateCoreWebView2EnvironmentWithOptions");
    EXPECT_EQ(webview2_setup_failure(WebView2Setup::no_local_folder),
              "the local application-data folder is unknown");
}

TEST(EngineWatch, WebKitGtkFailuresSayWhatFailedThenTheirCauseInItsOwnWords)
{
    EXPECT_EQ(webkitgtk_failure_text(WebKitProcessEnd::crashed), "the WebKitGTK web process crashed");
    EXPECT_EQ(webkitgtk_failure_text(WebKitProcessEnd::out_of_memory),
              "the WebKitGTK web process ran out of memory");
    EXPECT_EQ(
        webkitgtk_library_failure("libwebkit2gtk-4.1.so.0: cannot open shared object file"),
        "the WebKitGTK library could not be loaded: libwebkit2gtk-4.1.so.0: cannot open shared object file");
    EXPECT_EQ(
        sandbox_unavailable_text("No permissions to create new namespace"),
        "the web engine's sandbox cannot be set up (No permissions to create new namespace); the page runs "
        "without it");
    EXPECT_EQ(cache_folder_text(CacheFolderProblem::not_writable, "/home/a/.cache/com.varnholt.kestrova"),
              "the cache folder /home/a/.cache/com.varnholt.kestrova is not writable");
    EXPECT_EQ(cache_folder_text(CacheFolderProblem::disk_full, "/tmp/c"),
              "the disk of the cache folder /tmp/c is full");
}

TEST(EngineWatch, DiagnosticIsOneLine)
{
    EXPECT_EQ(diagnostic_line(setup_failed, "no\nruntime\r\nhere"),
              "kestrova: setting up the application failed: no runtime  here\n");
    EXPECT_EQ(diagnostic_line(warning, "x"), "kestrova: warning: x\n");
}

TEST(EngineWatch, DocumentUrl)
{
    EXPECT_EQ(document_url("http://kestrova.localhost", "index.html"),
              "http://kestrova.localhost/index.html");
    EXPECT_EQ(document_url("kestrova://app", "index.html"), "kestrova://app/index.html");
}

TEST(EngineWatch, DialogTexts)
{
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
        ASSERT_EQ(text.has_value(), row.shown);
        if (!text) continue;
        EXPECT_EQ(text->title, "Error");
        EXPECT_EQ(text->message, row.message);
        EXPECT_EQ(text->link, row.link);
        EXPECT_EQ(text->link_lead.empty(), row.link.empty());
        EXPECT_EQ(text->detail, row.detail);
    }
    EXPECT_EQ(other_account_hint,
              "You may have it installed on another user account, but it is not available for this one.");
    EXPECT_EQ(install_hint, "Make sure it is installed or download it from");
}

// A page process that cannot start: the sandbox helper's own words where it gave them.
TEST(EngineWatch, APageProcessThatCannotStartIsToldWithItsCause)
{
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
    EXPECT_EQ(page_process_failure(EngineKind::webkitgtk, ""),
              "the WebKitGTK web engine could not start its page process");
    const auto text = engine_dialog_text(EngineKind::webkitgtk, EngineProblem::cannot_start);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(dialog_detail(*text, ""), cannot_start_detail);
    EXPECT_EQ(dialog_detail(*text, "bwrap: no"), std::string(cannot_start_detail) + "\n\nbwrap: no");
}

}  // namespace
}  // namespace kestrova
