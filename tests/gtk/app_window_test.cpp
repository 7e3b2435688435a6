// The shipped executable as a process on a real X server with a real window manager: what the
// window manager sees of its window, and how the process ends.
//   kestrova_gtk_app_window_test <path to kestrova>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/placement.hpp"
#include "core/settings.hpp"
#include "core/window_icon.hpp"
#include "window_session.hpp"
// Xlib's macros (None, Bool) clash with GoogleTest's names: after it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Starts the built executable, watches it from outside through its X properties, the kernel's
// process records and its standard error, then ends it and checks the exit status. Process owns
// the child and its error pipe, while Screen owns a separate X connection for looking at the
// window. The tests poll against deadlines, because the window, the web process and the profile
// folder appear some time after the start. Each test takes the same order: start, find the window
// or process by pid, inspect, close or dismiss, wait for the exit, and only then read the error
// text.
extern char** environ;

namespace {

using namespace std::chrono_literals;

// A global because TEST bodies take no arguments; main sets it before any test runs.
std::string app_path;

// A started program; killed if a test ends without waiting for it.
struct Process {
    // Greater than zero only while there is a child that has not been reaped; -1 when the start
    // failed or the exit has been collected.
    pid_t pid = -1;
    // The read end of the child's error pipe, owned by this object, or -1 if nothing is captured.
    int stderr_fd = -1;

    Process(const std::vector<std::string>& argv, std::vector<std::string> env, bool capture_stderr = false)
    {
        // posix_spawn takes arrays of pointers that end with a null pointer. They point into the
        // strings of argv and env, which outlive the call.
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        int pipe_fds[2] = {-1, -1};
        // Close-on-exec keeps both original pipe ends out of the started program. The copy that
        // dup2 puts on standard error does not inherit the flag, so that one stays open there.
        if (capture_stderr && pipe2(pipe_fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (capture_stderr) posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
        // posix_spawn does not search PATH, so the first argument has to be a path to the program.
        if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (capture_stderr) {
            // The parent gives up its own write end; while it stayed open, read_stderr would never
            // see the end of the stream.
            close(pipe_fds[1]);
            stderr_fd = pipe_fds[0];
        }
    }
    ~Process()
    {
        // The test for a positive pid matters: kill with -1 would signal every process this user
        // may signal. The waitpid after the kill keeps a zombie from being left behind.
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (stderr_fd >= 0) close(stderr_fd);
    }

    // The exit status, or nothing if it has not ended in time (or ended by a signal).
    std::optional<int> wait_exit(std::chrono::milliseconds timeout)
    {
        // The steady clock is not moved by changes to the system time, so the timeout keeps its
        // length.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                // The child is reaped here and its number may be given to another process, so the
                // destructor must not kill it any more. Callers that need the pid have to use it
                // before this wait succeeds.
                pid = -1;
                if (WIFEXITED(status)) return WEXITSTATUS(status);
                return std::nullopt;
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

    // Blocks until every process that holds the write end has closed it, so the tests call it
    // after wait_exit. Whatever is written before that has to fit in the pipe's buffer, since
    // nobody drains it meanwhile.
    std::string read_stderr()
    {
        std::string text;
        char buffer[4096];
        ssize_t got = 0;
        while ((got = read(stderr_fd, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(got));
        return text;
    }
};

std::vector<std::string> environment_without(const std::vector<std::string>& names)
{
    std::vector<std::string> out;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        bool drop = false;
        // The "=" makes the whole name match: dropping DISPLAY leaves WAYLAND_DISPLAY alone, which
        // has to be named separately.
        for (const auto& name : names) drop = drop || entry.starts_with(name + "=");
        if (!drop) out.push_back(entry);
    }
    return out;
}

// A format-32 property's items; none when it cannot be read.
std::vector<unsigned long> cardinals(Display* display, Window window, const char* name, Atom type)
{
    return kestrova::window_test::x_items(display, window, name, type).value_or(std::vector<unsigned long>{});
}

// The window the window manager manages for the process (with that title, if one is given).
Window wait_for_client(Display* display, pid_t pid, std::chrono::milliseconds timeout,
                       const std::string& title = {})
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const unsigned long client :
             cardinals(display, DefaultRootWindow(display), "_NET_CLIENT_LIST", XA_WINDOW)) {
            const auto owner = cardinals(display, client, "_NET_WM_PID", XA_CARDINAL);
            if (owner.empty() || static_cast<pid_t>(owner.front()) != pid) continue;
            if (title.empty() || kestrova::window_test::x_text(display, client, "_NET_WM_NAME") == title)
                return client;
        }
        std::this_thread::sleep_for(20ms);
    }
    return 0;
}

// The connection named by DISPLAY. It is null if it cannot be opened, so each test that uses it
// asserts on that first.
struct Screen {
    Display* display = XOpenDisplay(nullptr);
    ~Screen()
    {
        if (display != nullptr) XCloseDisplay(display);
    }
};

TEST(AppWindow, OpensAsConfiguredAndClosesWithStatusZero)
{
    Screen screen;
    ASSERT_NE(screen.display, nullptr) << "no X display";
    Display* display = screen.display;
    const Window root = DefaultRootWindow(display);

    Process app({app_path}, environment_without({}));
    ASSERT_GT(app.pid, 0);
    const Window window = wait_for_client(display, app.pid, 60s);
    ASSERT_NE(window, 0u) << "no window appeared";

    const kestrova::WindowSettings& settings = kestrova::app_settings().window;
    EXPECT_EQ(kestrova::window_test::x_text(display, window, "_NET_WM_NAME"), "Kestrova");

    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(display, window, &attributes));
    EXPECT_EQ(attributes.width, settings.inner_size.width);
    EXPECT_EQ(attributes.height, settings.inner_size.height);
    EXPECT_EQ(attributes.map_state, IsViewable);

    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(display, window, &hints, &supplied));
    ASSERT_TRUE(hints.flags & PMinSize);
    EXPECT_EQ(hints.min_width, settings.min_inner_size.width);
    EXPECT_EQ(hints.min_height, settings.min_inner_size.height);
    EXPECT_FALSE(hints.flags & PMaxSize);

    // The frame's top-left corner is where the placement arithmetic puts it on this screen.
    const auto extents = cardinals(display, window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    ASSERT_EQ(extents.size(), 4u);
    auto work = cardinals(display, root, "_NET_WORKAREA", XA_CARDINAL);
    if (work.size() < 4) {
        work = {0, 0, static_cast<unsigned long>(DisplayWidth(display, DefaultScreen(display))),
                static_cast<unsigned long>(DisplayHeight(display, DefaultScreen(display)))};
    }
    const kestrova::Placement expected = kestrova::initial_placement({
        .work_area = {static_cast<int>(work[0]), static_cast<int>(work[1]), static_cast<int>(work[2]),
                      static_cast<int>(work[3])},
        .scale = 1.0,
        .frame = {.left = static_cast<int>(extents[0]),
                  .right = static_cast<int>(extents[1]),
                  .top = static_cast<int>(extents[2])},
        .inner_width = static_cast<double>(settings.inner_size.width),
        .inner_height = static_cast<double>(settings.inner_size.height),
        .min_width = static_cast<double>(settings.min_inner_size.width),
        .min_height = static_cast<double>(settings.min_inner_size.height),
        .max_width = 0,
        .max_height = 0,
    });
    int client_x = 0;
    int client_y = 0;
    Window child = 0;
    ASSERT_TRUE(XTranslateCoordinates(display, window, root, 0, 0, &client_x, &client_y, &child));
    EXPECT_EQ(client_x - static_cast<int>(extents[0]), static_cast<int>(expected.x));
    EXPECT_EQ(client_y - static_cast<int>(extents[2]), static_cast<int>(expected.y));

    // _NET_WM_ICON: width, height, then one ARGB value per pixel, not premultiplied.
    const auto icon = cardinals(display, window, "_NET_WM_ICON", XA_CARDINAL);
    const int size = kestrova::window_icon_size;
    ASSERT_EQ(icon.size(), 2u + static_cast<std::size_t>(size * size));
    EXPECT_EQ(icon[0], static_cast<unsigned long>(size));
    EXPECT_EQ(icon[1], static_cast<unsigned long>(size));
    std::vector<std::uint8_t> rgba;
    for (std::size_t i = 2; i < icon.size(); ++i) {
        const unsigned long argb = icon[i];
        rgba.insert(rgba.end(), {static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8),
                                 static_cast<std::uint8_t>(argb), static_cast<std::uint8_t>(argb >> 24)});
    }
    EXPECT_TRUE(std::equal(rgba.begin(), rgba.end(), kestrova::window_icon_rgba.begin(),
                           kestrova::window_icon_rgba.end()));

    // The window has the focus once it is up.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::vector<unsigned long> active;
    while (std::chrono::steady_clock::now() < deadline) {
        active = cardinals(display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
        if (!active.empty() && active.front() == window) break;
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_FALSE(active.empty());
    EXPECT_EQ(active.front(), window);

    // The engine keeps its profile under the application identifier, not in its own default place.
    const std::filesystem::path cache = std::getenv("XDG_CACHE_HOME");
    const std::filesystem::path data = std::getenv("XDG_DATA_HOME");
    const std::string identifier(kestrova::app_settings().identity.identifier);
    const auto profile_deadline = std::chrono::steady_clock::now() + 30s;
    while (!std::filesystem::is_directory(cache / identifier) &&
           std::chrono::steady_clock::now() < profile_deadline) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(std::filesystem::is_directory(cache / identifier));
    // The profile is the user's alone.
    for (const auto& folder : {cache / identifier, data / identifier}) {
        EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all) << folder;
    }

    // Closed through the window manager, as the close button does.
    ASSERT_EQ(std::system("wmctrl -c Kestrova"), 0);
    EXPECT_EQ(app.wait_exit(30s), std::optional<int>(kestrova::exit_closed));
    EXPECT_FALSE(std::filesystem::exists(cache / "webkitgtk"));
    EXPECT_FALSE(std::filesystem::exists(data / "webkitgtk"));
}

TEST(AppWindow, WithoutADisplayStartUpFailsWithOneLineAndStatus101)
{
    // Both variables have to go, because GTK could otherwise still connect through the other
    // display system.
    Process app({app_path}, environment_without({"DISPLAY", "WAYLAND_DISPLAY"}), true);
    ASSERT_GT(app.pid, 0);
    EXPECT_EQ(app.wait_exit(30s), std::optional<int>(kestrova::exit_startup_failed));
    const std::string diagnostic = app.read_stderr();
    // The whole stream is compared, so an extra line from a library fails the test as well.
    EXPECT_EQ(diagnostic,
              "kestrova: an error occurred while running the application: cannot open the display\n");
}

TEST(AppWindow, AWebProcessThatDiesAtLaunchGivesTheErrorDialogAndStatus101)
{
    Screen screen;
    ASSERT_NE(screen.display, nullptr) << "no X display";
    Process app({app_path}, environment_without({}), true);
    ASSERT_GT(app.pid, 0);
    // Killed the moment it appears, while the engine is still launching it.
    bool killed = false;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!killed && std::chrono::steady_clock::now() < deadline) {
        for (const pid_t pid : kestrova::window_test::engine_children("WebKitWebProcess", app.pid))
            killed = kill(pid, SIGKILL) == 0 || killed;
        if (!killed) std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(killed) << "no web process appeared";
    const Window dialog = wait_for_client(screen.display, app.pid, 60s, "Error");
    ASSERT_NE(dialog, 0u) << "no error dialog appeared";
    ASSERT_EQ(
        std::system(("xdotool windowactivate --sync " + std::to_string(dialog) + " key Escape").c_str()), 0);
    EXPECT_EQ(app.wait_exit(30s), std::optional<int>(kestrova::exit_startup_failed));
    const auto lines = kestrova::window_test::shell_lines(app.read_stderr());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(
        lines.front().starts_with("kestrova: setting up the application failed: the WebKitGTK web engine "
                                  "could not start its page process: "))
        << lines.front();
}

using kestrova::window_test::shell_lines;

// A pid of 0 means that no web process appeared in time. The other fields hold text, so the tests
// compare them with "1" and "2" as strings.
struct WebProcess {
    pid_t pid = 0;
    std::string mount_namespace;
    std::string no_new_privileges;
    std::string seccomp;
};

// The page's web process, as the kernel describes it, once `ready` holds of it; at the deadline
// what was seen last (a pid of 0 when no process appeared).
WebProcess web_process_of(pid_t app, std::chrono::milliseconds timeout,
                          const std::function<bool(const WebProcess&)>& ready)
{
    using kestrova::window_test::engine_children;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    WebProcess seen;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto found = engine_children("WebKitWebProcess", app);
        if (!found.empty()) {
            const pid_t pid = found.front();
            seen = {pid, kestrova::window_test::mount_namespace(pid),
                    kestrova::window_test::status_field(pid, "NoNewPrivs"),
                    kestrova::window_test::status_field(pid, "Seccomp")};
            if (ready(seen)) return seen;
        }
        std::this_thread::sleep_for(20ms);
    }
    return seen;
}

TEST(AppWindow, TheWebProcessRunsInTheEnginesSandbox)
{
    Screen screen;
    ASSERT_NE(screen.display, nullptr) << "no X display";
    Process app({app_path}, environment_without({}), true);
    ASSERT_GT(app.pid, 0);
    ASSERT_NE(wait_for_client(screen.display, app.pid, 60s), 0u) << "no window appeared";
    // Sandboxed once it cannot gain privileges and has its seccomp filter.
    const WebProcess web = web_process_of(app.pid, 60s, [](const WebProcess& process) {
        return process.no_new_privileges == "1" && process.seccomp == "2";
    });
    ASSERT_GT(web.pid, 0) << "no web process appeared";
    // A mount namespace of its own, no way to gain privileges, and a seccomp filter.
    EXPECT_FALSE(web.mount_namespace.empty());
    EXPECT_NE(web.mount_namespace, kestrova::window_test::mount_namespace(app.pid));
    EXPECT_EQ(web.no_new_privileges, "1");
    EXPECT_EQ(web.seccomp, "2");
    ASSERT_EQ(std::system("wmctrl -c Kestrova"), 0);
    EXPECT_EQ(app.wait_exit(30s), std::optional<int>(kestrova::exit_closed));
    EXPECT_EQ(shell_lines(app.read_stderr()), std::vector<std::string>{});
}

// Where bubblewrap cannot make the sandbox (here: a bubblewrap that always fails, in a mount
// namespace of the test's own), the page runs without it and the shell says so once.
TEST(AppWindow, WithoutAWorkingSandboxThePageRunsUnsandboxedWithOneWarning)
{
    Screen screen;
    ASSERT_NE(screen.display, nullptr) << "no X display";
    if (std::system("unshare --mount --propagation private true 2>/dev/null") != 0)
        GTEST_SKIP() << "no mount namespaces here";
    Process app({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                 "mount --bind /bin/false /usr/bin/bwrap && exec \"$0\"", app_path},
                environment_without({}), true);
    ASSERT_GT(app.pid, 0);
    ASSERT_NE(wait_for_client(screen.display, app.pid, 60s, "Kestrova"), 0u) << "no window appeared";
    const WebProcess web = web_process_of(app.pid, 60s, [](const WebProcess&) { return true; });
    ASSERT_GT(web.pid, 0) << "no web process appeared";
    EXPECT_EQ(web.mount_namespace, kestrova::window_test::mount_namespace(app.pid));
    // The page keeps its process: no crash, no error dialog.
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(kestrova::window_test::engine_children("WebKitWebProcess", app.pid),
              std::vector<pid_t>{web.pid});
    EXPECT_EQ(wait_for_client(screen.display, app.pid, 100ms, "Error"), 0u);
    ASSERT_EQ(std::system("wmctrl -c Kestrova"), 0);
    EXPECT_EQ(app.wait_exit(30s), std::optional<int>(kestrova::exit_closed));
    const auto lines = shell_lines(app.read_stderr());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(
        lines.front().starts_with("kestrova: warning: the web engine's sandbox cannot be set up "
                                  "(/usr/bin/bwrap cannot set up the sandbox); the page runs without it"))
        << lines.front();
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already removed the flags it knows from argv, so only the path may
    // remain.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <path to kestrova>\n", argv[0]);
        return 2;
    }
    app_path = argv[1];
    // A window listed by the window manager may be gone by the time it is asked about (a dialog of
    // a process that just ended): that answer is simply empty, not the end of the test program.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    return RUN_ALL_TESTS();
}
