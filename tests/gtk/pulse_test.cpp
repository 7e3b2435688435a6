// The gold buttons' pulse in the real engine and a real window: it runs while the button is on
// screen in the focused window, and stops when the button scrolls away or the focus goes to
// another window.

#include <gtest/gtest.h>

#include <string>

#include "window_session.hpp"

namespace kestrova::window_test {
namespace {

using namespace std::chrono_literals;

// Waits for the play state of the light gold button's pulse.
bool pulse_becomes(const std::string& state)
{
    return page_becomes(
        "(([a]) => a ? a.playState : 'none')(document.querySelector('.btn-gold').getAnimations())",
        "\"" + state + "\"", 20s);
}

void scroll_to(const std::string& script)
{
    page(script + " return true;");
}

TEST(Pulse, RunsOnlyOnScreenInTheFocusedWindow)
{
    ASSERT_TRUE(pump_until([] { return gtk_window_is_active(run_window()); }, 20s));
    // Below the fold at the window's size.
    ASSERT_TRUE(pulse_becomes("paused"));
    scroll_to("document.querySelector('.btn-gold').scrollIntoView({block: 'center'});");
    ASSERT_TRUE(pulse_becomes("running"));

    // Another window takes the focus, as when the user switches programs.
    GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(other), 300, 200);
    gtk_widget_show(other);
    gtk_window_present(GTK_WINDOW(other));
    EXPECT_TRUE(pump_until([] { return !gtk_window_is_active(run_window()); }, 20s));
    ASSERT_TRUE(pulse_becomes("paused"));

    gtk_widget_destroy(other);
    gtk_window_present(run_window());
    EXPECT_TRUE(pump_until([] { return gtk_window_is_active(run_window()); }, 20s));
    ASSERT_TRUE(pulse_becomes("running"));

    scroll_to("window.scrollTo(0, 0);");
    ASSERT_TRUE(pulse_becomes("paused"));
}

}  // namespace
}  // namespace kestrova::window_test

int main(int argc, char** argv)
{
    using namespace kestrova::window_test;
    return run_tests_in_window(argc, argv, {.opener = {}, .view_created = {}});
}
