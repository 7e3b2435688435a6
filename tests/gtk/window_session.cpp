/*
 * Runs the GoogleTest suite inside the real shell's window and gives the tests their means to
 * drive and inspect it. The web view hook fills one shared record, the first finished load queues
 * an idle callback, and that callback waits for the page's own document, runs the tests and closes
 * the window. The tests therefore run on the GTK main loop, nested in a callback, so waiting is
 * done by iterating that loop through pump_until instead of sleeping. Page scripts go through
 * page_read, which pumps until the asynchronous answer arrives, and the rest asks the display,
 * child commands or /proc.
 */
#include "window_session.hpp"

#include <gtest/gtest.h>
#include <unistd.h>
// Xlib's macros (None, Bool) clash with GoogleTest's names: after it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "core/engine_diagnostics.hpp"
#include "core/settings.hpp"
#include "sway_screen.hpp"

namespace kestrova::window_test {

namespace {

// The state shared between the shell's hook, the GLib callbacks and the accessors the tests call.
// The pointers are null until the web view hook has run.
struct TestRun {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    std::chrono::steady_clock::time_point view_created;
    std::chrono::steady_clock::duration time_to_load{};
    // Stays -1 when the window had no frame clock as the view was created; 0 means a clock that
    // had not yet drawn a frame.
    gint64 frames_before_view = -1;
    bool started = false;
    // Starts as failure, so a run that closes the window before the tests have run reports 1
    // without setting anything.
    int status = 1;
};
TestRun test_run;

// The longest the page may take to be ready for the tests, from the web view's creation.
constexpr auto ready_limit = std::chrono::minutes(2);

// Covers the case where no load finishes at all. Once one has, run_all_tests_once_ready applies
// the same two minutes itself, so this one-shot timer has nothing left to do.
gboolean give_up_unless_started(gpointer)
{
    if (test_run.started) return G_SOURCE_REMOVE;
    std::fprintf(stderr, "no load of the page finished within two minutes\n");
    gtk_window_close(test_run.window);
    return G_SOURCE_REMOVE;
}

// A finished load may be one that is being replaced (the shell reloads after a crash, or after its
// wait for remote files): the tests start once the page's own document is there, loaded.
gboolean run_all_tests_once_ready(gpointer)
{
    // The time left counts from the view's creation, not from now: a load that took 90 s leaves 30
    // s for the document to become ready. If nothing is left, pump_until still checks once.
    std::string seen;
    const auto left = ready_limit - (std::chrono::steady_clock::now() - test_run.view_created);
    const bool ready = pump_until([&] { return own_page_ready(test_run.view, &seen); },
                                  std::chrono::duration_cast<std::chrono::milliseconds>(left));
    if (!ready) {
        std::fprintf(stderr, "the page's own document was not ready within two minutes; last seen: %s\n",
                     seen.c_str());
        gtk_window_close(test_run.window);
        return G_SOURCE_REMOVE;
    }
    // Taken before the tests start, because they read it through time_to_load(). It includes the
    // wait for the page's own document, not just the first finished load.
    test_run.time_to_load = std::chrono::steady_clock::now() - test_run.view_created;
    test_run.status = RUN_ALL_TESTS();
    gtk_window_close(test_run.window);
    return G_SOURCE_REMOVE;
}

// Several loads may finish in one run, and the tests' own reloads also arrive here, so the flag
// lets only the first one queue the tests. Queuing them as an idle callback lets this signal
// emission return first; the tests would otherwise run nested inside it.
void start_tests_once_loaded(WebKitWebView*, WebKitLoadEvent event, gpointer)
{
    if (event != WEBKIT_LOAD_FINISHED || test_run.started) return;
    test_run.started = true;
    g_idle_add(run_all_tests_once_ready, nullptr);
}

}  // namespace

// Stands in for opening a link: the address is noted and success reported, with nothing launched.
// The vector is captured by reference and must outlive the opener.
Opener recording_opener(std::vector<std::string>& opened)
{
    return [&opened](std::string_view url) -> Result<Done> {
        opened.emplace_back(url);
        return Done{};
    };
}

GtkWindow* run_window()
{
    return test_run.window;
}

WebKitWebView* run_view()
{
    return test_run.view;
}

std::chrono::steady_clock::duration time_to_load()
{
    return test_run.time_to_load;
}

gint64 frames_before_view()
{
    return test_run.frames_before_view;
}

// The result is JSON text, so a string comes back with its quotes: returning 'a' gives "a", five
// being 5. A failed script adds a test failure and gives an empty string.
std::string page(const std::string& body)
{
    return page_json(test_run.view, body);
}

// Makes a single-quoted JavaScript literal. Backslashes are escaped as well as quotes, or one at
// the end of the text would swallow the closing quote: it's becomes 'it\'s'.
std::string js_quote(std::string_view text)
{
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

bool on_wayland()
{
    return GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default());
}

// Scrolls the element to the middle, asks the page for its centre, turns that into a screen point
// and moves the real pointer there. The extra steps in then are appended to the same xdotool
// command, so they follow the move directly. Success means that the page itself reports the
// element as hovered, not just that the command ran.
bool point_at_element(const std::string& selector, const std::vector<std::string>& then)
{
    const std::string element = "document.querySelector(" + js_quote(selector) + ")";
    // The two nested animation frames let the scroll take effect before the rectangle is read. The
    // rectangle is relative to the viewport: left 100 and width 50 give x = 125.
    const std::string center =
        page("const el = " + element +
             "; el.scrollIntoView({block: 'center', behavior: 'instant'});"
             " await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));"
             " const r = el.getBoundingClientRect();"
             " return [r.left + r.width / 2, r.top + r.height / 2];");
    double x = 0;
    double y = 0;
    // An empty answer from a failed script, or null coordinates, yields fewer than two numbers and
    // ends here.
    if (std::sscanf(center.c_str(), "[%lf,%lf]", &x, &y) != 2) {
        ADD_FAILURE() << "no place for " << selector << ": " << center;
        return false;
    }
    const ScreenPoint point = screen_point(test_run.view, x, y);
    bool moved = false;
    if (on_wayland()) {
        if (!then.empty()) {
            ADD_FAILURE() << "further pointer steps are xdotool's, for X11 only";
            return false;
        }
        moved = sway_move_pointer(point.x, point.y);
    } else {
        std::vector<std::string> argv{"xdotool", "mousemove", "--sync", std::to_string(point.x),
                                      std::to_string(point.y)};
        argv.insert(argv.end(), then.begin(), then.end());
        moved = run_command(argv);
    }
    if (!moved) {
        ADD_FAILURE() << "could not point at " << selector;
        return false;
    }
    // The page saw the pointer arrive.
    if (pump_until([&] { return page("return " + element + ".matches(':hover');") == "true"; },
                   std::chrono::seconds(5)))
        return true;
    ADD_FAILURE() << "the pointer is not over " << selector << " in the page";
    return false;
}

// On X11 the pixels come from the view's own GDK window; on Wayland they come from a screenshot of
// the screen at the view's place. The caller owns the returned pixbuf and must allow for null.
GdkPixbuf* view_picture(int width, int height)
{
    if (!on_wayland()) {
        return gdk_pixbuf_get_from_window(gtk_widget_get_window(GTK_WIDGET(test_run.view)), 0, 0, width,
                                          height);
    }
    const ScreenPoint origin = screen_point(test_run.view, 0, 0);
    return sway_screenshot(origin.x, origin.y, width, height);
}

int run_tests_in_window(int argc, char** argv, WindowRun run)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The callbacks are moved out of run, which is this function's own copy, so run must not be
    // used for them afterwards.
    const platform::gtk::ShellHooks hooks{
        .opener = std::move(run.opener),
        .web_view_created =
            [created = std::move(run.view_created)](GtkWindow* window, WebKitWebView* view) {
                test_run.window = window;
                test_run.view = view;
                test_run.view_created = std::chrono::steady_clock::now();
                GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window));
                // The clock counts frames from 0, and says -1 before the first.
                test_run.frames_before_view =
                    clock != nullptr ? gdk_frame_clock_get_frame_counter(clock) + 1 : -1;
                // The caller's hook runs after the record is filled, so run_window() and
                // run_view() already work in it, and before the load handler is connected.
                if (created) created(window, view);
                g_timeout_add_seconds(120, give_up_unless_started, nullptr);
                g_signal_connect(view, "load-changed", G_CALLBACK(start_tests_once_loaded), nullptr);
            },
        .web_engine_library = {},
    };
    // Blocks for the whole life of the window; the tests run inside this call. A shell that ends
    // in any way other than a normal close fails the run, even when the tests themselves passed.
    const int shell_status = platform::gtk::run_shell(shipped_context(), hooks);
    if (shell_status != exit_closed) {
        std::fprintf(stderr, "the shell ended with status %d\n", shell_status);
        return 1;
    }
    return test_run.status;
}

// Points descriptor 2 itself at a temporary file, so output that bypasses the stderr stream is
// caught too. mkstemp writes the final name into path_, which shell_lines() later needs to read
// and remove the file.
ErrorCapture::ErrorCapture()
{
    const int file = mkstemp(path_);
    saved_ = dup(STDERR_FILENO);
    dup2(file, STDERR_FILENO);
    close(file);
}

// Keeps just the lines that begin with the shell's own prefix, since libraries and the engine may
// write to the same stream.
std::vector<std::string> shell_lines(std::string_view written)
{
    std::istringstream in{std::string(written)};
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("kestrova:")) lines.push_back(line);
    }
    return lines;
}

// Ends the capture and returns what the shell wrote. It closes the saved descriptor and removes
// the file, so it can be called once per capture.
std::vector<std::string> ErrorCapture::shell_lines()
{
    // Flushed while descriptor 2 still leads to the file; text left in the buffer would otherwise
    // go to the restored stream.
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    std::ifstream in(path_);
    std::ostringstream written;
    written << in.rdbuf();
    unlink(path_);
    return window_test::shell_lines(written.str());
}

// Iterates the default main context until the condition holds or the time is up. The condition is
// checked before the first iteration, so a zero timeout still tests it once. The clock is looked
// at between iterations, so a condition that pumps the loop itself, as page_read does, can run
// past the deadline.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A ticking source so that a blocking iteration wakes up to look at the clock.
    const guint tick = g_timeout_add(
        10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool met = done();
    while (!met && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
        met = done();
    }
    // The ticking source never ends by itself, so it has to be removed here or it would go on
    // waking the loop.
    g_source_remove(tick);
    return met;
}

// Waits until the window has painted the given number of further frames. An idle window paints
// nothing, so each check queues another redraw of the view until the count is reached.
bool window_drawn(std::string_view step, int frames)
{
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(test_run.window));
    if (clock == nullptr) {
        ADD_FAILURE() << step << ": the window has no frame clock";
        return false;
    }
    int drawn = 0;
    const gulong handler =
        g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](int* count) { ++*count; }), &drawn);
    const bool done = pump_until(
        [&] {
            if (drawn < frames) gtk_widget_queue_draw(GTK_WIDGET(test_run.view));
            return drawn >= frames;
        },
        std::chrono::seconds(10));
    // The handler holds the address of the local counter, so it must be disconnected before this
    // function returns.
    g_signal_handler_disconnect(clock, handler);
    if (!done)
        ADD_FAILURE() << step << ": the window drew " << drawn << " of " << frames << " frames in 10 s";
    return done;
}

namespace {

// Filled by script_finished while page_read pumps the loop. An empty error stands for success.
struct ScriptRun {
    bool finished = false;
    std::string json;
    std::string error;
};

// Completes the call for both outcomes, a cancelled one included. finished is set last, when the
// result or the error is in place. A script that returns nothing gives the text undefined, as
// JSON.stringify has no text for it.
void script_finished(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* run = static_cast<ScriptRun*>(data);
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value != nullptr) {
        gchar* json = jsc_value_to_string(value);
        run->json = json != nullptr ? json : "";
        g_free(json);
        g_object_unref(value);
    } else {
        run->error = error != nullptr ? error->message : "unknown error";
        if (error != nullptr) g_error_free(error);
    }
    run->finished = true;
}

}  // namespace

// Runs the body as an async function, so it may use await and must use return to give a value. The
// body ends with a line break before the closing brace, so a trailing // comment in it cannot hide
// the brace. Failure gives nullopt and the reason in error; no test failure is added, which lets
// callers poll with it.
std::optional<std::string> page_read(WebKitWebView* view, const std::string& body, std::string* error,
                                     std::chrono::milliseconds timeout)
{
    ScriptRun run;
    GCancellable* cancellable = g_cancellable_new();
    // The page serialises the result itself, so that the text is exactly JSON.stringify's.
    const std::string wrapped = "return JSON.stringify(await (async () => {\n" + body + "\n})());";
    webkit_web_view_call_async_javascript_function(view, wrapped.c_str(), -1, nullptr, nullptr, nullptr,
                                                   cancellable, script_finished, &run);
    if (!pump_until([&] { return run.finished; }, timeout)) {
        // The callback writes into run on this stack frame, so cancelling is followed by more
        // pumping to let it arrive. The cancellation's own message is then replaced by "timed
        // out", the exact text page_json compares with.
        g_cancellable_cancel(cancellable);
        pump_until([&] { return run.finished; }, std::chrono::seconds(5));
        run.error = "timed out";
    }
    g_object_unref(cancellable);
    if (!run.error.empty()) {
        if (error != nullptr) *error = run.error;
        return std::nullopt;
    }
    return run.json;
}

// The script that timed out, once one has: the page has stopped answering (a bridge reply that
// never comes, say), and each later script fails at once, naming it, instead of each waiting out
// its own time.
namespace {
std::string stopped_answering;
}  // namespace

std::string page_json(WebKitWebView* view, const std::string& body)
{
    if (!stopped_answering.empty()) {
        ADD_FAILURE() << "the page stopped answering at an earlier script:\n" << stopped_answering;
        return "";
    }
    std::string error;
    std::optional<std::string> json = page_read(view, body, &error, std::chrono::seconds(30));
    if (!json) {
        ADD_FAILURE() << "script failed: " << error << "\n" << body;
        // Only a timeout marks the page as stuck. A script that throws leaves it able to answer
        // the next one.
        if (error == "timed out") stopped_answering = body;
        return "";
    }
    return *json;
}

// Polls an expression until its JSON text equals the expected text exactly, so a string needs its
// quotes in expected_json. Errors on the way count as not yet equal, which allows for a page that
// is still loading; the last value or error seen goes into the failure message.
bool page_becomes(const std::string& expression, const std::string& expected_json,
                  std::chrono::milliseconds timeout, WebKitWebView* view)
{
    if (view == nullptr) view = test_run.view;
    std::string last = "nothing yet";
    const bool met = pump_until(
        [&] {
            // Returning true merely ends the wait; the check after it turns this case into a
            // failure.
            if (!stopped_answering.empty()) return true;
            std::string error;
            const std::optional<std::string> json = page_read(view, "return " + expression + ";", &error);
            last = json ? *json : "an error: " + error;
            return json == expected_json;
        },
        timeout);
    if (!stopped_answering.empty()) {
        ADD_FAILURE() << "the page stopped answering at an earlier script:\n" << stopped_answering;
        return false;
    }
    if (!met) {
        ADD_FAILURE() << expression << " was " << last << " after " << timeout.count() << " ms, not "
                      << expected_json;
    }
    return met;
}

// Tells whether the view holds the app's own document, fully loaded and with the result element
// present. It adds no failure, and seen receives what was found instead.
bool own_page_ready(WebKitWebView* view, std::string* seen)
{
    // Compared as text with the array the script returns, so it has to be spelled as
    // JSON.stringify does, without spaces after the commas.
    static const std::string own_document =
        "[\"" + document_url(platform::gtk::app_origin, app_settings().window.document) +
        "\",\"complete\",true]";
    if (webkit_web_view_is_loading(view)) {
        if (seen != nullptr) *seen = "a load in flight";
        return false;
    }
    std::string error;
    const std::optional<std::string> state = page_read(
        view, "return [location.href, document.readyState, document.querySelector('#futureValue') !== null];",
        &error);
    if (seen != nullptr) *seen = state ? *state : "an error: " + error;
    // Loading is checked again because page_read pumps the main loop, and a new load can begin
    // while it does.
    return state == own_document && !webkit_web_view_is_loading(view);
}

bool wait_for_own_page(WebKitWebView* view, std::string_view step, std::chrono::milliseconds timeout)
{
    std::string seen;
    if (pump_until([&] { return own_page_ready(view, &seen); }, timeout)) return true;
    ADD_FAILURE() << step << ": the page's own document was not loaded after " << timeout.count()
                  << " ms; last seen: " << seen;
    return false;
}

// Runs a program found on PATH and waits for it, which blocks the main loop meanwhile. argv must
// not be empty. A program that cannot be started adds a test failure; one that exits with a status
// other than 0 just gives false, and its output is still handed over.
bool run_command(const std::vector<std::string>& argv, std::string* output)
{
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    gchar* out = nullptr;
    gint status = -1;
    GError* error = nullptr;
    const gboolean ran = g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                      output != nullptr ? &out : nullptr, nullptr, &status, &error);
    if (!ran) {
        ADD_FAILURE() << "cannot run " << argv.front() << ": " << error->message;
        g_error_free(error);
        return false;
    }
    if (output != nullptr) *output = out != nullptr ? out : "";
    g_free(out);
    return g_spawn_check_wait_status(status, nullptr);
}

// Converts a point of the view in CSS pixels, cut to whole numbers, into the coordinates the
// pointer tools take. If the window's place is unknown on Wayland, the failure is already recorded
// and the result is a default point.
ScreenPoint screen_point(WebKitWebView* view, double css_x, double css_y)
{
    GtkWidget* widget = GTK_WIDGET(view);
    GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
    int in_window_x = 0;
    int in_window_y = 0;
    gtk_widget_translate_coordinates(widget, toplevel, static_cast<int>(css_x), static_cast<int>(css_y),
                                     &in_window_x, &in_window_y);
    if (on_wayland()) {
        // Only the compositor knows where the window is; its coordinates are logical ones.
        const std::optional<SwayPlace> place = sway_place_of_this_window();
        if (!place) return {};
        return {place->x + in_window_x, place->y + in_window_y};
    }
    int origin_x = 0;
    int origin_y = 0;
    gdk_window_get_origin(gtk_widget_get_window(toplevel), &origin_x, &origin_y);
    // GDK gives logical coordinates while xdotool takes device pixels: an origin of 10 plus 20 in
    // the window at scale 2 is 60.
    const int scale = gtk_widget_get_scale_factor(widget);
    return {(origin_x + in_window_x) * scale, (origin_y + in_window_y) * scale};
}

namespace {

// One property of an X window, as Xlib hands it over; nothing when it cannot be read.
struct XProperty {
    int format = 0;  // 8, 16 or 32 bits an item; format-32 items come as longs
    unsigned long count = 0;
    unsigned char* data = nullptr;
    XProperty() = default;
    XProperty(const XProperty&) = delete;
    XProperty& operator=(const XProperty&) = delete;
    ~XProperty()
    {
        if (data != nullptr) XFree(data);
    }
};

// Success covers a property that is absent or of another type; count is then 0. The length limit
// is in 32-bit units, so up to 4 MiB are read.
bool read_x_property(Display* display, Window window, const char* name, Atom type, XProperty& property)
{
    Atom actual = 0;
    unsigned long remaining = 0;
    return XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1 << 20, False, type,
                              &actual, &property.format, &property.count, &remaining,
                              &property.data) == Success;
}

}  // namespace

// An absent property therefore gives an empty list, and nullopt is left for a failed request.
std::optional<std::vector<unsigned long>> x_items(Display* display, Window window, const char* name,
                                                  Atom type)
{
    XProperty property;
    if (!read_x_property(display, window, name, type, property)) return std::nullopt;
    std::vector<unsigned long> items;
    if (property.data != nullptr && property.format == 32) {
        // Xlib stores format-32 items as longs, 8 bytes each on 64-bit systems, so reading them as
        // 32-bit integers would give wrong values.
        const auto* values = reinterpret_cast<const unsigned long*>(property.data);
        items.assign(values, values + property.count);
    }
    return items;
}

std::string x_text(Display* display, Window window, const char* name)
{
    XProperty property;
    if (!read_x_property(display, window, name, XInternAtom(display, "UTF8_STRING", False), property) ||
        property.data == nullptr)
        return {};
    return {reinterpret_cast<const char*>(property.data), property.count};
}

// For X11 only, as it needs an Xlib display. It gives -1 when the request fails, apart from 0 for
// an empty or absent list.
int managed_window_count()
{
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    const auto clients = x_items(display, DefaultRootWindow(display), "_NET_CLIENT_LIST", XA_WINDOW);
    return clients ? static_cast<int>(clients->size()) : -1;
}

// For "42 (my app) S 7" it gives 7. A process that is gone or a zombie gives 0, which also ends
// the walk in engine_children.
pid_t parent_of(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return 0;
    // pid (comm) state ppid ...: the name may hold spaces, so read after the last ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    return state == 'Z' ? 0 : parent;
}

// Finds processes by the file name of their first argument and keeps those descended from
// ancestor, where 0 means this process. The ancestor itself is not counted, as the walk starts at
// the parent.
std::vector<pid_t> engine_children(std::string_view name, pid_t ancestor)
{
    std::vector<pid_t> found;
    if (ancestor == 0) ancestor = getpid();
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid_text = entry.path().filename();
        if (pid_text.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(pid_text);
        std::ifstream cmdline(entry.path() / "cmdline");
        std::string program;
        std::getline(cmdline, program, '\0');
        // A process that ended during the scan, or a zombie, has an empty command line and drops
        // out here.
        if (std::filesystem::path(program).filename() != name) continue;
        // The engine may start it through its sandbox, a few processes down.
        pid_t up = parent_of(pid);
        // Stops at init, at a process that has gone, or after eight further steps up.
        for (int depth = 0; up > 1 && up != ancestor && depth < 8; ++depth) up = parent_of(up);
        if (up == ancestor) found.push_back(pid);
    }
    return found;
}

std::string status_field(pid_t pid, std::string_view field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const std::string prefix = std::string(field) + ":";
    for (std::string line; std::getline(status, line);) {
        if (!line.starts_with(prefix)) continue;
        const auto start = line.find_first_not_of(" \t", prefix.size());
        return start == std::string::npos ? "" : line.substr(start);
    }
    return {};
}

// Two processes share a mount namespace when these texts are equal. The error_code overload gives
// an empty text, not an exception, when the link cannot be read, so check for empty before
// comparing.
std::string mount_namespace(pid_t pid)
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/ns/mnt", error).string();
}

// Gives the last visible message dialog in GTK's list, or null. The pointer is borrowed: only the
// list is freed here.
GtkMessageDialog* open_message_dialog()
{
    GList* toplevels = gtk_window_list_toplevels();
    GtkMessageDialog* found = nullptr;
    for (GList* item = toplevels; item != nullptr; item = item->next) {
        if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
            found = GTK_MESSAGE_DIALOG(item->data);
    }
    g_list_free(toplevels);
    return found;
}

// The property must be a string, since g_object_get writes a newly allocated one through the
// pointer. Null becomes an empty text.
std::string text_property(GObject* object, const char* name)
{
    gchar* value = nullptr;
    g_object_get(object, name, &value, nullptr);
    std::string out = value != nullptr ? value : "";
    g_free(value);
    return out;
}

}  // namespace kestrova::window_test
