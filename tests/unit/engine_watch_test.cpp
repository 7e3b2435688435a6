/*
 * Drives the state machine that decides what to do when an engine process fails: carry on, reload
 * the page or give up. An EngineWatch remembers whether the page has loaded, the recent failures,
 * whether a reload is still owed and whether it has given up, so the order of calls matters and
 * each scenario starts with a fresh one. Times are passed in as plain numbers, which lets a minute
 * go by without waiting. The last test covers the step before that, turning WebView2's numeric
 * failure kinds into the process categories and texts the watch works with.
 */
#include "core/engine_watch.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrova {
namespace {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

// One reported failure. Its time counts from an arbitrary zero, and the times within a case rise.
struct Failure {
    EngineProcess process;
    milliseconds at;
};

// The default problem lets rows write {reload} or {carry_on} alone.
struct Expected {
    FailureAction action;
    EngineProblem problem = EngineProblem::stopped_working;  // only read for a give-up
};

struct Case {
    const char* name;
    // False means the failures come before the first load, where the end of the page process or of
    // the engine itself gives up at once, without a reload.
    bool loaded;
    std::vector<Failure> failures;
    // One answer for each failure, at the same index.
    std::vector<Expected> answers;
};

constexpr auto page = EngineProcess::page;
constexpr auto hang = EngineProcess::page_unresponsive;
constexpr auto browser = EngineProcess::browser;
// Processes the engine starts again by itself, so the page needs no reload and their failures
// don't count towards the limit.
constexpr auto helper = EngineProcess::recreated;
constexpr auto carry_on = FailureAction::carry_on;
constexpr auto reload = FailureAction::reload;
constexpr auto give_up = FailureAction::give_up;

// The limit is three page failures within a minute, with the ends included: at 0, 30 and 60 s the
// first is exactly a minute old and still counts. At 0, 50, 110.001 and 170.002 s, the failure at
// 110.001 s comes 60.001 s after the one before it, so that one has dropped out and the count
// starts again at one.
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
        // Checked before the loop, which uses one index for both lists.
        ASSERT_EQ(test.failures.size(), test.answers.size());
        for (std::size_t i = 0; i < test.failures.size(); ++i) {
            SCOPED_TRACE(i);
            const FailureAnswer answer =
                note_process_failure(watch, test.failures[i].process, "how", test.failures[i].at);
            EXPECT_EQ(answer.action, test.answers[i].action);
            // The problem has a meaning only in a give-up, so it isn't compared for the other
            // answers.
            if (answer.action == give_up) {
                EXPECT_EQ(answer.problem, test.answers[i].problem);
            }
        }
    }
}

TEST(EngineWatch, GiveUpSaysWhatHappenedUnderTheRightHeadline)
{
    // The page has not loaded in this watch, so a single failure is enough to give up, and the
    // headline speaks of setting up instead of running.
    EngineWatch starting;
    auto answer = note_process_failure(starting, page, "the WebKitGTK web process crashed", 5ms);
    EXPECT_EQ(answer.headline, setup_failed);
    EXPECT_EQ(answer.detail, "the WebKitGTK web process crashed before the page had loaded");

    EngineWatch running;
    note_loaded(running);
    // Uses up the two reloads the limit allows; their answers are covered by the table above. The
    // next failure, at 2 ms, is the third and gives up.
    for (auto at : {0ms, 1ms}) (void)note_process_failure(running, page, "the web process crashed", at);
    answer = note_process_failure(running, page, "the web process crashed", 2ms);
    EXPECT_EQ(answer.headline, running_failed);
    EXPECT_EQ(answer.detail, "the web process crashed; it ended 3 times within a minute");

    EngineWatch ended;
    note_loaded(ended);
    // The engine's own end gives up at the first failure, so the detail is the given text with no
    // count added.
    answer = note_process_failure(ended, browser, "the WebView2 browser process ended", 0ms);
    EXPECT_EQ(answer.headline, running_failed);
    EXPECT_EQ(answer.detail, "the WebView2 browser process ended");
}

// After a page-process failure the view owes a load: the latest navigation failing (the runtime's
// error page landed after the reload) reloads again, counted against the same limit; a navigation
// that was replaced, a failure when no reload is owed, and any success do not.
TEST(EngineWatch, AReloadThatDoesNotLandIsMadeAgainWithinTheCrashLimit)
{
    // A crash step uses only the time and the expected answer; success and latest are read for an
    // ended navigation. A false latest means that a newer navigation has replaced this one, so its
    // failure says nothing about the page now loading.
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
    // Crashes and failed reloads share one count. In the last row the crash at 0 ms is the first,
    // the reload landing at 1 ms neither adds to the count nor clears it, the crash at 2 ms is the
    // second, and the failed load at 3 ms is the third, which gives up.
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
        // Without this the first crash would give up at once and no reload would ever be owed.
        note_loaded(watch);
        for (std::size_t i = 0; i < row.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step& step = row.steps[i];
            const FailureAnswer answer =
                step.what == Step::crash ? note_process_failure(watch, page, "how", step.at)
                                         : note_navigation_ended(watch, step.success, step.latest, step.at);
            EXPECT_EQ(answer.action, step.expected);
            // The give-ups in this table come from a failed navigation, not a crash, so one detail
            // text fits them all.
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

TEST(EngineWatch, WebView2FailuresInTheShellsWords)
{
    struct Row {
        int kind;
        std::optional<ProcessFailureDetails> details;
        EngineProcess process;
        std::string text;
    };
    // Kinds 0 and 1 have wording of their own; the others are named by number, and kinds 4 and 9
    // count as recreated, which the watch answers by carrying on. A reason without a known name
    // stays a number, as 42 does. A negative exit code is repeated in hexadecimal, -1073741819
    // being 0xC0000005, the form in which Windows status codes are usually written. An empty
    // process description is left out.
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

}  // namespace
}  // namespace kestrova
