// One measured start of a window program, watched from outside on the X server:
//   measure [--painted] [--settled] [--end-key] [--idle <s>] [--memory <lines>] [--chart] [--type-digit]
//           [--echo] -- program [args...]
// prints "mapped=<s> painted=<s or -> pss_kib=<n>": seconds from the start of the process to its
// window being mapped, and to the line "painted <CLOCK_MONOTONIC ns>" on its standard output (with
// --painted); then the proportional set size of the process and every process it started, summed.
// With --settled, also "settled=<s>": seconds to the screen's last change before it has been still
// for three seconds, seen through the X damage extension; it needs no help from the program, so it
// times programs that cannot report their own painting (and the others alike). With --idle, also
// "idle_focused=<%> idle_unfocused=<%>": the CPU time of that process tree over <s> seconds of nothing
// happening, as a percentage of one core, first with the program's window focused, then with the focus on a
// window of our own. With --end-key, the program's window is activated and the End key pressed
// through the XTEST extension (xdotool), as a user would, before the idle figures: the page
// scrolled to its end, where both gold buttons are in view. With --memory, the largest parts of that memory
// by what is mapped (a library, the heap, anonymous memory) go to the standard error stream, that many lines.
// With --chart, also "chart=<s>": seconds to the line "chart <CLOCK_MONOTONIC ns>" (the page's chart first
// drawn). A program that knows only the page's clock reports "painted-epoch-ms <ms since the epoch>" instead.
// With --type-digit, once the program prints "ready" (page_probe.js: the first field focused), its
// window is activated and the digit 5 typed through XTEST, as a user would; the program then prints
// "typed-epoch-ms <input event> <recalculation> <painted>" and the measure adds "key_input_ms=",
// "key_painted_ms=" (from the key to the new results and chart painted, the page's recalculation
// delay included) and "key_undelayed_ms=" (the same without the delay: the key to the input event,
// and the recalculation's start to the paint). With --echo, what the program wrote on its standard
// output goes to the standard error stream at the end.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

long long now_ns()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

std::optional<pid_t> window_pid(Display* display, Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::optional<pid_t> pid;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False,
                           XA_CARDINAL, &type, &format, &count, &remaining, &data) == Success &&
        data != nullptr && count == 1) {
        pid = static_cast<pid_t>(*reinterpret_cast<const unsigned long*>(data));
    }
    if (data != nullptr) XFree(data);
    return pid;
}

// `window` or the window inside it (a window manager's frame holds the client) that belongs to one
// of `pids`; 0 when there is none.
Window client_of(Display* display, Window window, const std::vector<pid_t>& pids, int depth = 0)
{
    const std::optional<pid_t> owner = window_pid(display, window);
    if (owner && std::find(pids.begin(), pids.end(), *owner) != pids.end()) return window;
    if (depth == 3) return 0;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i)
        found = client_of(display, children[i], pids, depth + 1);
    if (children != nullptr) XFree(children);
    return found;
}

// Whether a change of the screen touches `window` (a change of the window manager's frame, such
// as a new title, does not count).
bool touches(Display* display, Window window, const XRectangle& area)
{
    XWindowAttributes attributes{};
    Window child = 0;
    int x = 0;
    int y = 0;
    if (!XGetWindowAttributes(display, window, &attributes) ||
        !XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child)) {
        return false;
    }
    return area.x < x + attributes.width && x < area.x + area.width && area.y < y + attributes.height &&
           y < area.y + area.height;
}

std::vector<pid_t> children_of(pid_t parent)
{
    std::vector<pid_t> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent) out.push_back(std::stoi(name));
    }
    return out;
}

std::vector<pid_t> tree(pid_t root)
{
    std::vector<pid_t> all{root};
    for (std::size_t i = 0; i < all.size(); ++i) {
        for (const pid_t child : children_of(all[i])) all.push_back(child);
    }
    return all;
}

// User and system time of one process so far, in clock ticks.
long long cpu_ticks(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) return 0;
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    long long utime = 0;
    long long stime = 0;
    // Fields 3 to 13 come before utime (14) and stime (15).
    for (int i = 3; i <= 13; ++i) rest >> field;
    rest >> utime >> stime;
    return utime + stime;
}

// Percentage of one core that the process tree of `root` uses over `seconds`.
double idle_cpu_percent(pid_t root, double seconds)
{
    const auto total = [root] {
        long long sum = 0;
        for (const pid_t p : tree(root)) sum += cpu_ticks(p);
        return sum;
    };
    const long long before = total();
    const long long start = now_ns();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const long long ticks = total() - before;
    const double elapsed = static_cast<double>(now_ns() - start) / 1e9;
    return 100.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) / elapsed;
}

// Maps a small window of our own and gives it the keyboard focus, as a user switching to another
// program would.
void take_focus(Display* display)
{
    const Window own = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 200, 0, 0, 0);
    XMapRaised(display, own);
    // Focus can only go to a window the server shows, which takes the window manager a moment.
    XWindowAttributes attributes{};
    for (int i = 0; i < 100; ++i) {
        XSync(display, False);
        if (XGetWindowAttributes(display, own, &attributes) && attributes.map_state == IsViewable) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    XSetInputFocus(display, own, RevertToParent, CurrentTime);
    XSync(display, False);
}

// Milliseconds since the epoch, the page's clock (performance.timeOrigin + performance.now()).
double epoch_ms()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

bool activate(Window window)
{
    const std::string id = std::to_string(window);
    const char* const args[] = {"xdotool", "windowactivate", "--sync", id.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, const_cast<char* const*>(args), environ) != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Activates `window` and presses End on it with real input (XTEST): GTK ignores synthetic key
// events. Then waits for the page's smooth scrolling to end.
bool press_end(Window window)
{
    const std::string id = std::to_string(window);
    const char* const args[] = {"xdotool", "windowactivate", "--sync", id.c_str(), "key", "End", nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, const_cast<char* const*>(args), environ) != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether the middle of `window` shows more than one colour: a blank window shows one, a page with
// text many.
bool shows_content(Display* display, Window window)
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return false;
    const int width = std::min(400, attributes.width);
    const int height = std::min(300, attributes.height);
    XImage* image =
        XGetImage(display, window, (attributes.width - width) / 2, (attributes.height - height) / 2,
                  static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    const unsigned long first = XGetPixel(image, 0, 0);
    bool varied = false;
    for (int y = 0; y < height && !varied; y += 2) {
        for (int x = 0; x < width && !varied; x += 2) varied = XGetPixel(image, x, y) != first;
    }
    XDestroyImage(image);
    return varied;
}

int ignore_x_error(Display*, XErrorEvent*)
{
    return 0;  // a window that went away meanwhile; the figures say what was seen
}

long pss_kib(pid_t pid)
{
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);) {
        if (line.starts_with("Pss:")) return std::stol(line.substr(4));
    }
    return 0;
}

// The proportional set size of the processes in `processes` summed by what is mapped: a file (the
// engine's processes see the system's libraries under /lib inside their sandbox), the heap, or
// anonymous memory; written to the standard error stream, largest first, `count` lines.
void print_memory_by_mapping(const std::vector<pid_t>& processes, std::size_t count)
{
    std::map<std::string, long> kib;
    for (const pid_t pid : processes) {
        std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
        std::string mapping = "(anonymous)";
        for (std::string line; std::getline(smaps, line);) {
            std::istringstream fields(line);
            std::string range;
            fields >> range;
            if (range.find('-') != std::string::npos && range.back() != ':') {
                std::string permissions, offset, device, inode, name;
                fields >> permissions >> offset >> device >> inode;
                std::getline(fields >> std::ws, name);
                if (name.starts_with("/lib/")) name = "/usr" + name;
                mapping = name.empty() ? "(anonymous)" : name;
            } else if (range == "Pss:") {
                long value = 0;
                fields >> value;
                kib[mapping] += value;
            }
        }
    }
    std::vector<std::pair<long, std::string>> largest;
    for (const auto& [mapping, value] : kib) largest.emplace_back(value, mapping);
    std::sort(largest.rbegin(), largest.rend());
    for (std::size_t i = 0; i < largest.size() && i < count; ++i)
        std::fprintf(stderr, "%8.1f MiB  %s\n", static_cast<double>(largest[i].first) / 1024,
                     largest[i].second.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    bool wait_painted = false;
    bool wait_chart = false;
    bool wait_settled = false;
    bool end_key = false;
    bool type_digit = false;
    bool echo = false;
    double idle_seconds = 0;
    std::size_t memory_lines = 0;
    int first = 1;
    for (; first < argc; ++first) {
        if (std::strcmp(argv[first], "--painted") == 0) wait_painted = true;
        if (std::strcmp(argv[first], "--settled") == 0) wait_settled = true;
        if (std::strcmp(argv[first], "--chart") == 0) wait_chart = true;
        if (std::strcmp(argv[first], "--end-key") == 0) end_key = true;
        if (std::strcmp(argv[first], "--type-digit") == 0) type_digit = true;
        if (std::strcmp(argv[first], "--echo") == 0) echo = true;
        if (std::strcmp(argv[first], "--idle") == 0 && first + 1 < argc)
            idle_seconds = std::atof(argv[++first]);
        if (std::strcmp(argv[first], "--memory") == 0 && first + 1 < argc)
            memory_lines = static_cast<std::size_t>(std::atoi(argv[++first]));
        if (std::strcmp(argv[first], "--") == 0) {
            ++first;
            break;
        }
    }
    if (first >= argc) {
        std::fprintf(stderr,
                     "usage: %s [--painted] [--settled] [--end-key] [--idle <s>] [--memory <lines>] "
                     "[--chart] [--type-digit] [--echo] -- "
                     "program [args...]\n",
                     argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    XSetErrorHandler(ignore_x_error);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    int damage_event = 0;
    int damage_error = 0;
    if (wait_settled && !XDamageQueryExtension(display, &damage_event, &damage_error)) {
        std::fprintf(stderr, "no X damage extension\n");
        return 1;
    }
    const Damage damage =
        wait_settled ? XDamageCreate(display, DefaultRootWindow(display), XDamageReportNonEmpty) : 0;
    XSync(display, False);

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = 0;
    const long long start = now_ns();
    const double start_epoch_ms = epoch_ms();
    if (posix_spawn(&pid, argv[first], &actions, nullptr, argv + first, environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[first]);
        return 1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);

    std::optional<long long> mapped;
    std::optional<long long> painted;
    std::optional<long long> chart;
    std::optional<long long> changed;  // the screen's last change so far
    Window shown = 0;                  // the program's window
    // Still for three seconds, and not blank: a start can leave the window blank for longer than that.
    const auto settled = [&] {
        return mapped && changed && now_ns() - start - *changed >= 3000000000LL &&
               shows_content(display, shown);
    };
    std::string output;
    const auto read_output = [&] {
        char buffer[256];
        const ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got > 0) output.append(buffer, static_cast<std::size_t>(got));
        return got > 0;
    };
    // The rest of the first whole line "<word> ..." of the program's own.
    const auto reported_text = [&](const std::string& word) -> std::optional<std::string> {
        const auto at = output.find(word + " ");
        const auto end = output.find('\n', at);
        if (at == std::string::npos || end == std::string::npos) return std::nullopt;
        return output.substr(at + word.size() + 1, end - at - word.size() - 1);
    };
    const auto reported = [&](const std::string& word) -> std::optional<long long> {
        const auto text = reported_text(word);
        if (!text) return std::nullopt;
        return std::stoll(*text) - start;
    };
    const long long deadline = start + 120LL * 1000000000LL;
    while (
        (!mapped || (wait_painted && !painted) || (wait_chart && !chart) || (wait_settled && !settled())) &&
        now_ns() < deadline) {
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {out[0], POLLIN, 0}};
        poll(fds, 2, XPending(display) > 0 ? 0 : 100);
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (!mapped && event.type == MapNotify) {
                // The program's own window, or one of a process it started (a tracer runs the
                // program as its child).
                shown = client_of(display, event.xmap.window, tree(pid));
                if (shown != 0) mapped = now_ns() - start;
            }
            if (wait_settled && event.type == damage_event + XDamageNotify) {
                const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
                if (shown == 0 || touches(display, shown, notify.area)) changed = now_ns() - start;
                XDamageSubtract(display, damage, 0, 0);
            }
        }
        if (fds[1].revents & POLLIN) {
            read_output();
            if (!painted) painted = reported("painted");
            if (!painted) {
                const auto ms = reported_text("painted-epoch-ms");
                if (ms) painted = static_cast<long long>((std::stod(*ms) - start_epoch_ms) * 1e6);
            }
            if (!chart) chart = reported("chart");
        }
    }

    // One digit typed into the page's field, once the page says it waits for it.
    std::string keystroke;
    const auto wait_for = [&](const std::string& word, long long until) {
        while (!reported_text(word) && now_ns() < until) {
            pollfd fd{out[0], POLLIN, 0};
            if (poll(&fd, 1, 100) > 0 && !read_output()) break;
        }
        return reported_text(word);
    };
    if (type_digit && mapped && wait_for("ready", now_ns() + 60LL * 1000000000LL) && activate(shown)) {
        // The window manager's focus change and the engine's own reaction to it, out of the figure.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const KeyCode five = XKeysymToKeycode(display, XK_5);
        const double key = epoch_ms();
        XTestFakeKeyEvent(display, five, True, CurrentTime);
        XTestFakeKeyEvent(display, five, False, CurrentTime);
        XFlush(display);
        double input = 0;
        double fired = 0;
        double shown_new = 0;
        const auto typed = wait_for("typed-epoch-ms", now_ns() + 30LL * 1000000000LL);
        if (typed && std::istringstream(*typed) >> input >> fired >> shown_new) {
            keystroke = " key_input_ms=" + std::to_string(input - key) +
                        " key_painted_ms=" + std::to_string(shown_new - key) +
                        " key_undelayed_ms=" + std::to_string(input - key + shown_new - fired);
        } else {
            std::fprintf(stderr, "no new results after the key\n");
        }
    }
    if (type_digit && keystroke.empty()) keystroke = " key_input_ms=- key_painted_ms=- key_undelayed_ms=-";

    // Memory once the page is up and has settled a little.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    long total = 0;
    const std::vector<pid_t> processes = tree(pid);
    for (const pid_t p : processes) total += pss_kib(p);
    if (memory_lines > 0) print_memory_by_mapping(processes, memory_lines);
    std::string idle;
    if (end_key && mapped && !press_end(shown)) std::fprintf(stderr, "could not press End on the window\n");
    if (idle_seconds > 0 && mapped) {
        // Let the start-up work settle before calling anything idle.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double focused = idle_cpu_percent(pid, idle_seconds);
        take_focus(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double unfocused = idle_cpu_percent(pid, idle_seconds);
        idle = " idle_focused=" + std::to_string(focused) + " idle_unfocused=" + std::to_string(unfocused);
    }
    if (echo) {
        for (pollfd fd{out[0], POLLIN, 0}; poll(&fd, 1, 0) > 0 && read_output();) {
        }
        std::fputs(output.c_str(), stderr);
    }
    for (auto it = processes.rbegin(); it != processes.rend(); ++it) kill(*it, SIGTERM);
    waitpid(pid, nullptr, 0);
    XCloseDisplay(display);

    const auto seconds = [](const std::optional<long long>& ns) {
        return ns ? std::to_string(static_cast<double>(*ns) / 1e9) : std::string("-");
    };
    if (wait_settled) idle = " settled=" + seconds(changed) + idle;
    if (wait_chart) idle = " chart=" + seconds(chart) + idle;
    std::printf("mapped=%s painted=%s pss_kib=%ld%s%s\n", seconds(mapped).c_str(), seconds(painted).c_str(),
                total, idle.c_str(), keystroke.c_str());
    return mapped && (!wait_painted || painted) ? 0 : 1;
}
