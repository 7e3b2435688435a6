// The web engine failing under the real window: its web process is killed, as a crash would end
// it. Before the page has loaded that means the engine cannot run: the error dialog, then status
// 101. After, the page is reloaded, until the process has died three times within a minute.
// (A web process that dies while it is being launched is covered with the executable, in
// app_window_test.cpp: the engine then ends the process, after the dialog.)
// Each test starts the shell once, so each runs in a process of its own (see CMakeLists.txt).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/settings.hpp"
#include "window_session.hpp"
// Xlib's macros (None, Bool) clash with GoogleTest's names: after it.
#include <gdk/gdkx.h>

namespace kestrova::window_test {
namespace {

using namespace std::chrono_literals;

struct Run {
    WebKitWebView* view = nullptr;
    std::vector<std::string> opened;
    int loads = 0;
    int kills = 0;
    // The last thing the case did, and when: the dialog is due within a minute of it.
    std::string step = "the shell started";
    std::chrono::steady_clock::time_point step_at = std::chrono::steady_clock::now();
    bool stepping = false;  // a case's steps run, with deadlines of their own
};
Run run;

void note_step(std::string step)
{
    run.step = std::move(step);
    run.step_at = std::chrono::steady_clock::now();
}

platform::gtk::ShellHooks hooks_with(std::function<void(GtkWindow*, WebKitWebView*)> created,
                                     std::string library = {})
{
    return {
        .opener = [](std::string_view url) -> Result<Done> {
            run.opened.emplace_back(url);
            return Done{};
        },
        .web_view_created = std::move(created),
        .web_engine_library = std::move(library),
    };
}

bool kill_web_process()
{
    const auto processes = engine_children("WebKitWebProcess");
    for (const pid_t pid : processes) kill(pid, SIGKILL);
    if (!processes.empty()) {
        ++run.kills;
        note_step("the web process killed, " + std::to_string(run.kills) + " time(s)");
    }
    return !processes.empty();
}

// What the dialog shows, and that its link goes to the default handler and leaves it open. For an
// engine that cannot start its page process, `cause` is what the dialog names.
void check_dialog(GtkMessageDialog* dialog, EngineProblem problem, const std::string& cause = {})
{
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Error");
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), nullptr);
    GtkMessageType type = GTK_MESSAGE_OTHER;
    g_object_get(dialog, "message-type", &type, nullptr);
    EXPECT_EQ(type, GTK_MESSAGE_ERROR);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* image = gtk_message_dialog_get_image(dialog);
    G_GNUC_END_IGNORE_DEPRECATIONS
    ASSERT_TRUE(GTK_IS_IMAGE(image));
    const gchar* icon_name = nullptr;
    gtk_image_get_icon_name(GTK_IMAGE(image), &icon_name, nullptr);
    EXPECT_STREQ(icon_name, "dialog-error");
    EXPECT_TRUE(gtk_widget_get_visible(image));

    // One button, OK.
    GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    ASSERT_NE(ok, nullptr);
    GList* buttons = gtk_container_get_children(GTK_CONTAINER(gtk_widget_get_parent(ok)));
    EXPECT_EQ(g_list_length(buttons), 1u);
    g_list_free(buttons);

    if (problem == EngineProblem::stopped_working) {
        // The engine ran: nothing about installing it, and no link.
        EXPECT_EQ(text_property(G_OBJECT(dialog), "text"), "The WebKitGTK web engine stopped working.");
        EXPECT_EQ(text_property(G_OBJECT(dialog), "secondary-text"),
                  "Its web process ended repeatedly, so Kestrova has to close. A full disk or a cache folder "
                  "it cannot write to can cause this.");
        return;
    }
    if (problem == EngineProblem::cannot_start) {
        // The engine is there: nothing about installing it, and no link; the cause instead.
        EXPECT_EQ(text_property(G_OBJECT(dialog), "text"),
                  "The WebKitGTK web engine could not start its page process.");
        EXPECT_EQ(text_property(G_OBJECT(dialog), "secondary-text"),
                  "The engine is installed, but the process it shows the page in could not run here, so "
                  "Kestrova has to close.\n\n" +
                      cause);
        return;
    }
    EXPECT_EQ(text_property(G_OBJECT(dialog), "text"), "Could not start the WebKitGTK web engine.");
    EXPECT_EQ(
        text_property(G_OBJECT(dialog), "secondary-text"),
        "Make sure it is installed or download it from <a href=\"https://webkitgtk.org/\">"
        "https://webkitgtk.org/</a>\n\nYou may have it installed on another user account, but it is not "
        "available for this one.");

    // The link, as the label reports a click on it.
    GList* labels = gtk_container_get_children(GTK_CONTAINER(gtk_message_dialog_get_message_area(dialog)));
    bool followed = false;
    for (GList* item = labels; item != nullptr; item = item->next) {
        if (!GTK_IS_LABEL(item->data)) continue;
        if (std::string(gtk_label_get_label(GTK_LABEL(item->data))).find("<a href") == std::string::npos)
            continue;
        gboolean handled = FALSE;
        g_signal_emit_by_name(item->data, "activate-link", "https://webkitgtk.org/", &handled);
        followed = handled;
    }
    g_list_free(labels);
    EXPECT_TRUE(followed);
    EXPECT_EQ(run.opened, std::vector<std::string>{"https://webkitgtk.org/"});
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(dialog)));
}

// The error dialog, once it is shown: checked with `problem` and `cause`, then `while_shown` (what
// else a case looks at meanwhile), then dismissed with OK or, pressed on the dialog's window, Esc.
enum class Dismiss { ok_button, escape_key };
struct DialogAnswer {
    EngineProblem problem = EngineProblem::cannot_start;
    std::string cause = {};  // what a dialog about a page process that could not start names as the cause
    Dismiss dismiss = Dismiss::ok_button;
    void (*while_shown)() = nullptr;
    GtkMessageDialog* shown = nullptr;  // the dialog, once it was found
};

// Looks for the dialog every 50 ms until it is there. `answer` lives as long as the main loop.
void answer_dialog_when_shown(DialogAnswer& answer)
{
    g_timeout_add(
        50,
        [](gpointer data) -> gboolean {
            auto& answer = *static_cast<DialogAnswer*>(data);
            answer.shown = open_message_dialog();
            if (answer.shown == nullptr) return G_SOURCE_CONTINUE;
            if (answer.while_shown != nullptr) answer.while_shown();
            check_dialog(answer.shown, answer.problem, answer.cause);
            if (answer.dismiss == Dismiss::escape_key) {
                const std::string id =
                    std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(answer.shown))));
                EXPECT_TRUE(run_command({"xdotool", "windowactivate", "--sync", id, "key", "Escape"}));
            } else {
                gtk_button_clicked(GTK_BUTTON(
                    gtk_dialog_get_widget_for_response(GTK_DIALOG(answer.shown), GTK_RESPONSE_OK)));
            }
            note_step("the dialog was dismissed");
            return G_SOURCE_REMOVE;
        },
        &answer);
}

// Runs the shell to its end: after the dialog was answered, with status 101. Returns the shell's
// lines on standard error. A dialog that has not come a minute after the case's last step, or a
// run that has not ended a minute after the dialog was dismissed, fails the case, naming that
// step, and ends the run.
std::vector<std::string> run_until_the_dialog_ends_it(const platform::gtk::ShellHooks& hooks,
                                                      const DialogAnswer& answer)
{
    ErrorCapture errors;
    const guint deadline = g_timeout_add_seconds(
        1,
        [](gpointer data) -> gboolean {
            const auto& answer = *static_cast<const DialogAnswer*>(data);
            if (run.stepping || std::chrono::steady_clock::now() - run.step_at < 60s)
                return G_SOURCE_CONTINUE;
            ADD_FAILURE() << (answer.shown == nullptr
                                  ? "no dialog a minute after the last step: "
                                  : "the run had not ended a minute after the last step: ")
                          << run.step;
            GList* toplevels = gtk_window_list_toplevels();
            for (GList* item = toplevels; item != nullptr; item = item->next)
                gtk_window_close(GTK_WINDOW(item->data));
            g_list_free(toplevels);
            return G_SOURCE_REMOVE;
        },
        const_cast<DialogAnswer*>(&answer));
    EXPECT_EQ(platform::gtk::run_shell(shipped_context(), hooks), exit_startup_failed);
    if (GSource* left = g_main_context_find_source_by_id(nullptr, deadline)) g_source_destroy(left);
    EXPECT_NE(answer.shown, nullptr) << "no dialog was shown";
    return errors.shell_lines();
}

TEST(EngineFailure, BeforeTheFirstLoadShowsTheErrorAndEndsWith101)
{
    static DialogAnswer answer{.cause = "the WebKitGTK web process crashed before the page had loaded",
                               .dismiss = Dismiss::escape_key};
    const auto hooks = hooks_with([](GtkWindow*, WebKitWebView* view) {
        run.view = view;
        g_signal_connect(view, "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                             if (event == WEBKIT_LOAD_FINISHED) ++run.loads;
                         }),
                         nullptr);
        // The first navigation waits for a decision that never comes; meanwhile its web process,
        // which asked for it, is killed.
        g_signal_connect(view, "decide-policy",
                         G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType, gpointer) -> gboolean {
                             static WebKitPolicyDecision* held = nullptr;
                             if (held != nullptr) return FALSE;
                             held = WEBKIT_POLICY_DECISION(g_object_ref(decision));
                             g_idle_add(
                                 [](gpointer) -> gboolean {
                                     return kill_web_process() ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
                                 },
                                 nullptr);
                             return TRUE;
                         }),
                         nullptr);
        answer_dialog_when_shown(answer);
    });
    const auto lines = run_until_the_dialog_ends_it(hooks, answer);
    EXPECT_EQ(run.kills, 1);
    EXPECT_EQ(run.loads, 0);
    EXPECT_EQ(lines,
              std::vector<std::string>{"kestrova: setting up the application failed: the WebKitGTK web "
                                       "engine could not start its page process: the WebKitGTK web process "
                                       "crashed before the page had loaded"});
}

TEST(EngineFailure, MissingEngineShowsTheErrorAndEndsWith101)
{
    static bool window_was_up = false;
    // The main window came first, and is still there behind the dialog.
    static DialogAnswer answer{
        .problem = EngineProblem::missing, .while_shown = [] {
            GList* toplevels = gtk_window_list_toplevels();
            for (GList* item = toplevels; item != nullptr; item = item->next) {
                if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(item->data)), "Kestrova") == 0)
                    window_was_up = true;
            }
            g_list_free(toplevels);
        }};
    auto hooks =
        hooks_with([](GtkWindow*, WebKitWebView*) { ADD_FAILURE() << "a web view without an engine"; },
                   "libkestrova-no-such-engine.so.0");
    answer_dialog_when_shown(answer);
    const auto lines = run_until_the_dialog_ends_it(hooks, answer);
    EXPECT_TRUE(window_was_up);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(
        lines.front().starts_with("kestrova: setting up the application failed: the WebKitGTK library could "
                                  "not be loaded: libkestrova-no-such-engine.so.0"))
        << lines.front();
}

// The page loads, works, and its process is killed; again after each reload, until the shell gives
// up. `cause` is what the diagnostic adds about the cache folder.
void reload_until_the_shell_gives_up(const std::string& cause)
{
    static DialogAnswer answer{.problem = EngineProblem::stopped_working};
    static std::vector<std::string> results;
    static bool last_load_failed = false;
    const auto hooks = hooks_with([](GtkWindow*, WebKitWebView* view) {
        run.view = view;
        // Loads of the page that succeeded.
        g_signal_connect(
            view, "load-failed",
            G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer) -> gboolean {
                last_load_failed = true;
                return FALSE;
            }),
            nullptr);
        g_signal_connect(view, "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                             if (event == WEBKIT_LOAD_FINISHED && !std::exchange(last_load_failed, false))
                                 ++run.loads;
                         }),
                         nullptr);
        // Each time, the page is back and working, and has painted, before its process is killed:
        // a broken cache folder used to kill it at its first paint. The marker tells the document
        // from the one before.
        g_idle_add(
            [](gpointer data) -> gboolean {
                auto* v = static_cast<WebKitWebView*>(data);
                run.stepping = true;
                for (int round = 1; round <= crash_limit; ++round) {
                    const std::string step = "load " + std::to_string(round);
                    const bool back = wait_for_own_page(v, step, 30s) &&
                                      page_becomes(
                                          "[window.killedBefore ?? null, "
                                          "document.querySelector('#futureValue').textContent]",
                                          R"([null,"$35,513.50"])", 60s, v) &&
                                      page_becomes(
                                          "new Promise(r => requestAnimationFrame(() => "
                                          "requestAnimationFrame(() => r(window.killedBefore = true))))",
                                          "true", 30s, v);
                    if (!back) {
                        ADD_FAILURE() << step << ": the page did not come back";
                        run.stepping = false;
                        gtk_window_close(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(v))));
                        return G_SOURCE_REMOVE;
                    }
                    results.push_back(page_json(v, "return location.href;"));
                    EXPECT_TRUE(kill_web_process()) << step << ": no web process to kill";
                }
                run.stepping = false;
                return G_SOURCE_REMOVE;
            },
            view);
        answer_dialog_when_shown(answer);
    });
    const auto lines = run_until_the_dialog_ends_it(hooks, answer);
    EXPECT_EQ(run.kills, crash_limit);
    EXPECT_EQ(run.loads, crash_limit);
    EXPECT_EQ(results, std::vector<std::string>(crash_limit, R"("kestrova://app/index.html")"));
    EXPECT_EQ(lines,
              std::vector<std::string>{"kestrova: an error occurred while running the application: the "
                                       "WebKitGTK web process crashed; it ended 3 times within a minute" +
                                       cause});
}

TEST(EngineFailure, AfterLoadingReloadsUntilTheProcessDiesThreeTimesInAMinute)
{
    reload_until_the_shell_gives_up("");
}

// A reload after the web process ended brings back what the user had typed, and says so: the
// values live in the view's session storage, which the engine keeps outside the page's process.
TEST(EngineFailure, AReloadKeepsTheTypedValues)
{
    const auto hooks = hooks_with([](GtkWindow*, WebKitWebView* view) {
        run.view = view;
        // Every toast the page shows, kept past its few seconds on screen.
        WebKitUserScript* script = webkit_user_script_new(
            "window.__toasts = []; new MutationObserver((records) => { for (const r of records)"
            " for (const n of r.addedNodes) if (n.classList?.contains('fixed')) "
            "__toasts.push(n.textContent); })"
            ".observe(document, {childList: true, subtree: true});",
            WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
            nullptr);
        webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
        webkit_user_script_unref(script);
        g_idle_add(
            [](gpointer data) -> gboolean {
                auto* v = static_cast<WebKitWebView*>(data);
                run.stepping = true;
                const std::string future_value = "document.querySelector('#futureValue').textContent";
                const bool typed =
                    wait_for_own_page(v, "the first load", 30s) &&
                    page_becomes(future_value, R"("$35,513.50")", 60s, v) &&
                    page_json(
                        v,
                        "const f = document.getElementById('initialInvestment'); f.value = '20000';"
                        " f.dispatchEvent(new Event('input', {bubbles: true})); window.typedHere = true;"
                        " return true;") == "true" &&
                    page_becomes(future_value, R"("$71,027.00")", 30s, v);
                EXPECT_TRUE(typed) << "the typed value was not computed";
                if (typed && kill_web_process()) {
                    // A new document (no marker), with the value, its results and the note.
                    EXPECT_TRUE(page_becomes(
                        "[window.typedHere ?? null, document.getElementById('initialInvestment').value, " +
                            future_value + ", window.__toasts]",
                        R"([null,"20000","$71,027.00",["The page was reloaded; your values have been kept."]])",
                        60s, v));
                }
                run.stepping = false;
                gtk_window_close(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(v))));
                return G_SOURCE_REMOVE;
            },
            view);
    });
    EXPECT_EQ(platform::gtk::run_shell(shipped_context(), hooks), exit_closed);
    EXPECT_EQ(run.kills, 1);
}

// The cache folder on a file system with no room left: the page keeps its process (the graphics
// driver's shader cache there used to kill it at every paint), and the shell's give-up names the cause.
TEST(EngineFailure, WithTheCacheDiskFullThePageKeepsWorking)
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    ASSERT_NE(cache, nullptr);
    // A full file system of the test's own, in a mount namespace of its own.
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no mount namespace: " << std::strerror(errno);
    ASSERT_EQ(mount("tmpfs", cache, "tmpfs", 0, "size=256k"), 0) << std::strerror(errno);
    {
        std::ofstream fill(std::string(cache) + "/fill", std::ios::binary);
        const std::string block(4096, 'x');
        while (fill.write(block.data(), static_cast<std::streamsize>(block.size())) && fill.flush()) {
        }
    }
    const std::string folder = std::string(cache) + "/" + std::string(app_settings().identity.identifier);
    reload_until_the_shell_gives_up("; the disk of the cache folder " + folder + " is full");
}

}  // namespace
}  // namespace kestrova::window_test
