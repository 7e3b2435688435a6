#pragma once

// Helpers for tests that run the real window shell in-process with the shipped context: waiting on
// the event loop, running script in the page, real input through the display server (X11, or a
// sway compositor on Wayland: sway_screen.hpp), and the web engine's processes.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gtk/gtk_shell.hpp"
#include "shipped_context.hpp"

struct _XDisplay;  // Xlib's Display, kept out of this header with Xlib's macros

namespace kestrova::window_test {

// How a test program runs its tests in the real window (run_tests_in_window).
struct WindowRun {
    Opener opener;  // empty: the system's default handler
    // Runs once the window and its web view exist, before the document loads.
    std::function<void(GtkWindow*, WebKitWebView*)> view_created;
};

// Runs the shell with the shipped context and, once the page's own document has loaded and no
// other load is in flight (own_page_ready), this program's GoogleTest tests (given its command
// line) inside the shell's event loop; then closes the window. A page that is not ready within two
// minutes ends the run, saying what it last saw, instead of leaving it to the time limit. Gives the
// process exit status.
int run_tests_in_window(int argc, char** argv, WindowRun run);

// An opener that records each address it is given in `opened` instead of starting a browser.
Opener recording_opener(std::vector<std::string>& opened);

// The run's window and web view, from the moment the view exists.
GtkWindow* run_window();
WebKitWebView* run_view();

// How long the page took to load: from the web view's creation until its own document was ready
// (own_page_ready), when the tests started.
std::chrono::steady_clock::duration time_to_load();

// How many frames the window had drawn when the web view was created (-1: unknown).
gint64 frames_before_view();

// Runs the event loop until `done` holds or the time is up; tells which.
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Asks the window to draw and runs the loop until it has drawn `frames` frames since, so that what
// the page has painted is on the screen. Fails the current test, naming `step`, and gives false if
// the window draws nothing within 10 s.
bool window_drawn(std::string_view step, int frames = 2);

// Runs `body` as an async function in the page's main frame and returns its result as JSON text.
// A thrown error or a time-out fails the current test and gives "".
std::string page_json(WebKitWebView* view, const std::string& body);

// page_json in the run's page.
std::string page(const std::string& body);

// What page_json reads, for a poll: without failing the test. A thrown error (the page going away,
// an element not there yet) or a time-out gives nothing, and its reason in `error` when given.
std::optional<std::string> page_read(WebKitWebView* view, const std::string& body,
                                     std::string* error = nullptr,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Reads the script expression in the page (the run's, or `view`) until its JSON is `expected_json`.
// At the deadline fails the current test once, with what it read last, and gives false.
bool page_becomes(const std::string& expression, const std::string& expected_json,
                  std::chrono::milliseconds timeout = std::chrono::seconds(30),
                  WebKitWebView* view = nullptr);

// Whether the view shows the page's own document, loaded: no load in flight, the address ours, the
// document parsed and its results field there. What it read goes to `seen`, when given.
bool own_page_ready(WebKitWebView* view, std::string* seen = nullptr);

// Runs the loop until the view shows the page's own document, loaded (own_page_ready). At the
// deadline fails the current test once, naming `step` and what it saw last, and gives false.
bool wait_for_own_page(WebKitWebView* view, std::string_view step,
                       std::chrono::milliseconds timeout = std::chrono::seconds(60));

// The text as a single-quoted script string.
std::string js_quote(std::string_view text);

// Scrolls the element of the run's page that `selector` names into the middle of the view and, once
// it is drawn there, moves the real pointer over its middle, then runs xdotool's further steps
// (`then`, as {"click", "1"}; X11 only) and waits until the page has the element under the pointer
// (:hover). Fails the current test and gives false when the element's place cannot be read, the
// pointer cannot be moved or the page does not see it there.
bool point_at_element(const std::string& selector, const std::vector<std::string>& then = {});

// Whether the window is on a Wayland display (else X11).
bool on_wayland();

// The top left `width` x `height` of the web view as the display shows it; nullptr if unreadable.
GdkPixbuf* view_picture(int width, int height);

// Runs a command (for example xdotool) to its end; true when it exited with 0. With `output`, its
// standard output is kept there instead of passed on.
bool run_command(const std::vector<std::string>& argv, std::string* output = nullptr);

// Where a point of the web view is on the screen: in device pixels on X11, in the compositor's
// logical coordinates on Wayland.
struct ScreenPoint {
    int x = 0;
    int y = 0;
};
ScreenPoint screen_point(WebKitWebView* view, double css_x, double css_y);

// How many windows the window manager manages on the screen (_NET_CLIENT_LIST).
int managed_window_count();

// A property of an X window whose items are 32 bits (a CARDINAL's, a WINDOW's; Xlib's `type`
// atom): its items, as Xlib hands them over in longs. Nothing when it cannot be read; no items
// when the window does not have it, with that type.
std::optional<std::vector<unsigned long>> x_items(_XDisplay* display, unsigned long window, const char* name,
                                                  unsigned long type);
// A UTF8_STRING property of an X window (_NET_WM_NAME), "" when it cannot be read or is unset.
std::string x_text(_XDisplay* display, unsigned long window, const char* name);

// Processes of the web engine that this process (or `ancestor`) started, directly or through the
// engine's sandbox, by name ("WebKitWebProcess").
std::vector<pid_t> engine_children(std::string_view name, pid_t ancestor = 0);

// A field of /proc/<pid>/status ("NoNewPrivs", "Seccomp"), without its name; "" if absent.
std::string status_field(pid_t pid, std::string_view field);

// The shell's diagnostic lines ("kestrova: ...") in what a process wrote on its standard error
// stream, in order.
std::vector<std::string> shell_lines(std::string_view written);

// The shell's diagnostic lines in this process: the standard error stream goes to a file from
// construction until shell_lines() is called.
class ErrorCapture {
   public:
    ErrorCapture();
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;
    std::vector<std::string> shell_lines();

   private:
    char path_[64] = "/tmp/kestrova-stderr-XXXXXX";
    int saved_ = -1;
};

// The mount namespace a process lives in (/proc/<pid>/ns/mnt), "" if unknown.
std::string mount_namespace(pid_t pid);

// The message dialog this process shows (the last such toplevel that is visible), if any.
GtkMessageDialog* open_message_dialog();

// A string property of a GObject (a dialog's "text", say), "" when it is unset.
std::string text_property(GObject* object, const char* name);

}  // namespace kestrova::window_test
