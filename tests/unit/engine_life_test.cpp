// The failure sequence both shells share, against a shell that only records what it is asked to do.

#include "platform/engine_life.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kestrova::platform {

// The recording shell: each call the sequence makes, in order, with the exit status and the
// standard error written so far at that moment.
struct Shell {
    EngineLife& life;
    std::vector<std::string> calls;
    std::function<void()> dismiss;  // the open dialog's, until it is dismissed
};

namespace {

std::string& written()
{
    static std::string text;
    return text;
}

// Standard error since the recording began; standard error is captured again for what follows.
const std::string& written_so_far()
{
    written() += testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    return written();
}

void record(Shell& shell, const std::string& call)
{
    shell.calls.push_back(call + " [status " + std::to_string(shell.life.status) + ", written \"" +
                          written_so_far() + "\"]");
}

}  // namespace

void start_engine(Shell& shell)
{
    record(shell, "start");
}

void reload_page(Shell& shell)
{
    record(shell, "reload");
}

void show_engine_dialog(Shell& shell, const EngineDialogText& text, std::string_view detail,
                        std::function<void()> dismissed)
{
    record(shell, "dialog " + std::string(text.message) + " / " + std::string(detail));
    shell.dismiss = std::move(dismissed);
}

void end_run(Shell& shell)
{
    record(shell, "end");
}

namespace {

struct Recording {
    explicit Recording(EngineKind kind) : life(kind), shell{life, {}, {}}
    {
        written().clear();
        testing::internal::CaptureStderr();
    }
    ~Recording() { (void)testing::internal::GetCapturedStderr(); }
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    void dismiss()
    {
        ASSERT_TRUE(shell.dismiss) << "no dialog is up";
        std::exchange(shell.dismiss, nullptr)();
    }

    EngineLife life;
    Shell shell;
};

EngineFailure failure(EngineProblem problem, std::string dialog_detail = {})
{
    return {.problem = problem,
            .headline = setup_failed,
            .diagnostic = "the engine said no",
            .dialog_detail = std::move(dialog_detail)};
}

FailureAnswer answer(FailureAction action)
{
    FailureAnswer made;
    made.action = action;
    return made;
}

const std::string diagnostic_line = "kestrova: " + std::string(setup_failed) + ": the engine said no\n";

TEST(EngineLife, GivingUpSetsTheStatusShowsTheDialogThenReportsAndEndsOnceItIsDismissed)
{
    Recording run(EngineKind::webkitgtk);
    give_up_engine(run.life, run.shell, failure(EngineProblem::missing));
    const std::string dialog = "dialog " + std::string(webkitgtk_missing) + " / " +
                               std::string(other_account_hint) + " [status 101, written \"\"]";
    EXPECT_EQ(run.shell.calls, std::vector<std::string>{dialog});

    // A second failure while the dialog is up is not acted on: one dialog, one line.
    give_up_engine(run.life, run.shell, failure(EngineProblem::stopped_working));
    answer_engine_failure(run.life, run.shell, answer(FailureAction::reload));
    EXPECT_EQ(run.shell.calls.size(), 1u);

    run.dismiss();
    EXPECT_EQ(run.shell.calls,
              (std::vector<std::string>{dialog, "end [status 101, written \"" + diagnostic_line + "\"]"}));
    print_pending_diagnostic(run.life);
    EXPECT_EQ(written_so_far(), diagnostic_line);
    EXPECT_EQ(run.life.status, exit_startup_failed);
}

TEST(EngineLife, AWindowClosedBeforeTheDialogIsDismissedStillGetsItsDiagnosticOnce)
{
    Recording run(EngineKind::webkitgtk);
    give_up_engine(run.life, run.shell, failure(EngineProblem::cannot_start, "the sandbox could not start"));
    ASSERT_EQ(run.shell.calls.size(), 1u);
    EXPECT_TRUE(run.shell.calls[0].find(" / the sandbox could not start [") != std::string::npos)
        << run.shell.calls[0];

    print_pending_diagnostic(run.life);  // the run's end, the dialog still up
    run.dismiss();                       // destroyed with the window, or answered late
    EXPECT_EQ(written_so_far(), diagnostic_line);
}

TEST(EngineLife, AProblemWithoutADialogIsReportedAndEndsTheRunAtOnce)
{
    Recording run(EngineKind::webview2);  // a WebView2 runtime that cannot start has no dialog
    give_up_engine(run.life, run.shell, failure(EngineProblem::cannot_start));
    EXPECT_EQ(run.shell.calls,
              std::vector<std::string>{"end [status 101, written \"" + diagnostic_line + "\"]"});
    EXPECT_FALSE(run.shell.dismiss);
}

TEST(EngineLife, TheWatchsAnswersAreCarriedOut)
{
    Recording run(EngineKind::webkitgtk);
    answer_engine_failure(run.life, run.shell, answer(FailureAction::carry_on));
    answer_engine_failure(run.life, run.shell, answer(FailureAction::reload));
    EXPECT_EQ(run.shell.calls, std::vector<std::string>{"reload [status 0, written \"\"]"});

    answer_engine_failure(run.life, run.shell,
                          {.action = FailureAction::give_up,
                           .problem = EngineProblem::stopped_working,
                           .headline = running_failed,
                           .detail = "the web process crashed 3 times"},
                          "its own last paragraph");
    ASSERT_EQ(run.shell.calls.size(), 2u);
    EXPECT_EQ(run.shell.calls[1], "dialog " + std::string(webkitgtk_stopped) +
                                      " / its own last paragraph [status 101, written \"\"]");
    run.dismiss();
    EXPECT_EQ(written_so_far(),
              "kestrova: " + std::string(running_failed) + ": the web process crashed 3 times\n");
}

}  // namespace

}  // namespace kestrova::platform
