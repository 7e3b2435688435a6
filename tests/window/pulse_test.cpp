// The gold buttons' pulse in the real engine and a real window: it runs while the button is on
// screen in the focused window, and stops when the button scrolls away or the focus goes to
// another window.

#include <gtest/gtest.h>

#include <string>

#include "window_session.hpp"

namespace kestrova::window_test {
namespace {

using namespace std::chrono_literals;

// Shared between the shell's callbacks, the test body and main. It is a global because the
// callbacks below capture nothing.
struct Session {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    bool started = false;
    // Starts as failure, so a window closed before the tests run makes main return 1 instead of
    // passing.
    int test_status = 1;
};
Session session;

std::string page(const std::string& body)
{
    return page_json(session.view, body);
}

// The play state of the light gold button's pulse.
std::string pulse()
{
    // Without an animation this yields 'none', which matches neither expected state, so the caller
    // keeps polling until its deadline.
    return page(
        "const [a] = document.querySelector('.btn-gold').getAnimations(); return a ? a.playState : 'none';");
}

bool pulse_becomes(const std::string& state)
{
    // The result is compared as JSON text, quotes included: for paused, the string must be
    // "paused" with its double quotes. Polling gives the page time to react to a scroll or focus
    // change.
    return pump_until([&] { return pulse() == "\"" + state + "\""; }, 20s);
}

void scroll_to(const std::string& script)
{
    // The script must end its own statement, since the return is appended directly after it.
    page(script + " return true;");
}

TEST(Pulse, RunsOnlyOnScreenInTheFocusedWindow)
{
    // Fatal, unlike the later checks: without focus at the start, a paused pulse would say nothing
    // about scrolling.
    ASSERT_TRUE(pump_until([] { return gtk_window_is_active(session.window); }, 20s));
    // Below the fold at the window's size.
    EXPECT_TRUE(pulse_becomes("paused"));
    scroll_to("document.querySelector('.btn-gold').scrollIntoView({block: 'center'});");
    EXPECT_TRUE(pulse_becomes("running"));

    // Another window takes the focus, as when the user switches programs.
    GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(other), 300, 200);
    gtk_widget_show(other);
    gtk_window_present(GTK_WINDOW(other));
    // Wait for the focus to leave first, so the pause checked next is tested with the button still
    // scrolled into view.
    EXPECT_TRUE(pump_until([] { return !gtk_window_is_active(session.window); }, 20s));
    EXPECT_TRUE(pulse_becomes("paused"));

    gtk_widget_destroy(other);
    gtk_window_present(session.window);
    EXPECT_TRUE(pump_until([] { return gtk_window_is_active(session.window); }, 20s));
    // No scroll happens in between, so regaining focus alone must resume the pulse.
    EXPECT_TRUE(pulse_becomes("running"));

    scroll_to("window.scrollTo(0, 0);");
    EXPECT_TRUE(pulse_becomes("paused"));
}

}  // namespace
}  // namespace kestrova::window_test

int main(int argc, char** argv)
{
    using namespace kestrova;
    ::testing::InitGoogleTest(&argc, argv);
    platform::gtk::ShellHooks hooks{
        .opener = {},
        .web_view_created =
            [](GtkWindow* window, WebKitWebView* view) {
                window_test::session.window = window;
                window_test::session.view = view;
                g_timeout_add_seconds(
                    120,
                    [](gpointer) -> gboolean {
                        // Once the tests have started, the timer does nothing, so it limits only
                        // the loading and not the test run.
                        if (window_test::session.started) return G_SOURCE_REMOVE;
                        std::fprintf(stderr, "the page did not load within two minutes\n");
                        gtk_window_close(window_test::session.window);
                        return G_SOURCE_REMOVE;
                    },
                    nullptr);
                g_signal_connect(view, "load-changed",
                                 G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                                     if (event != WEBKIT_LOAD_FINISHED || window_test::session.started)
                                         return;
                                     // Set before the idle callback is queued, so another finished
                                     // load cannot start a second run.
                                     window_test::session.started = true;
                                     // Deferred so that the load handler returns before the tests
                                     // run and wait on the page.
                                     g_idle_add(
                                         [](gpointer) -> gboolean {
                                             window_test::session.test_status = RUN_ALL_TESTS();
                                             // Closing the window after the run lets run_shell
                                             // return, and main then reports the stored status.
                                             gtk_window_close(window_test::session.window);
                                             return G_SOURCE_REMOVE;
                                         },
                                         nullptr);
                                 }),
                                 nullptr);
            },
        .web_engine_library = {},
    };
    const int shell_status = platform::gtk::run_shell(shipped_context(), hooks);
    // Any other ending fails the program, even if the tests passed.
    if (shell_status != exit_closed) {
        std::fprintf(stderr, "the shell ended with status %d\n", shell_status);
        return 1;
    }
    return window_test::session.test_status;
}
