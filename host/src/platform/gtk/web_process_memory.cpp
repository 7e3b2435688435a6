// The bounds on the memory of the engine's web processes that hold against a page script that never
// yields. The engine's own memory-pressure handler (web_view.cpp) measures between the page's tasks,
// and a script spinning in one loop grew a process by gigabytes a second past it. So each web
// process gets a kernel limit on its data as it starts loading the page: past it every allocation
// fails at once, however fast the script allocates. A process held there lives on, though: the
// script gets an out-of-memory error and the page keeps what it holds until the engine next
// measures, up to half a minute later. So a watch of one read a second ends a process that has
// come near its limit; the engine then reports the process gone, and the engine watch reloads the
// page or gives up.

#include <fcntl.h>
#include <signal.h>
#include <sys/pidfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/page_memory.hpp"
#include "platform/gtk/gtk_shell.hpp"

namespace kestrova::platform::gtk {

namespace {

// The engine's page process, as it is named in its command line.
constexpr std::string_view web_process_name = "WebKitWebProcess";

std::string proc_file(pid_t pid, const char* name)
{
    return "/proc/" + std::to_string(pid) + "/" + name;
}

pid_t parent_of(pid_t pid)
{
    std::ifstream stat(proc_file(pid, "stat"));
    std::string line;
    std::getline(stat, line);
    // The command name, in parentheses, may itself hold spaces and parentheses.
    const auto end = line.rfind(')');
    if (end == std::string::npos) return 0;
    std::istringstream rest(line.substr(end + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    return parent;
}

// The engine starts its web processes itself, or through its sandbox a few processes down.
bool started_by_us(pid_t pid)
{
    const pid_t us = getpid();
    pid_t up = parent_of(pid);
    for (int depth = 0; up > 1 && up != us && depth < 8; ++depth) up = parent_of(up);
    return up == us;
}

std::vector<pid_t> our_web_processes()
{
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        std::ifstream cmdline(entry.path() / "cmdline");
        std::string program;
        std::getline(cmdline, program, '\0');
        if (std::filesystem::path(program).filename() == web_process_name && started_by_us(pid))
            found.push_back(pid);
    }
    return found;
}

// What the process has mapped as data now (the measure RLIMIT_DATA bounds, with the stack), in
// bytes, from the descriptor of its /proc/<pid>/statm, which the kernel writes anew on each read
// from its start: the cheapest reading there is, for a watch that runs as long as the program.
// Nothing once the process has ended.
std::optional<std::uint64_t> data_now(int statm)
{
    char text[128];
    const ssize_t length = pread(statm, text, sizeof text - 1, 0);
    if (length <= 0) return std::nullopt;
    text[length] = '\0';
    // Size, resident, shared, text, libraries, data (with the stack), in pages.
    unsigned long long fields[6] = {};
    if (std::sscanf(text, "%llu %llu %llu %llu %llu %llu", &fields[0], &fields[1], &fields[2], &fields[3],
                    &fields[4], &fields[5]) != 6 ||
        fields[0] == 0)  // an ended process not yet reaped
        return std::nullopt;
    return fields[5] * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

void forget(WatchedProcess& process)
{
    if (process.pidfd >= 0) close(process.pidfd);
    if (process.statm >= 0) close(process.statm);
    process.pidfd = process.statm = -1;
}

gboolean check_web_processes(gpointer data)
{
    auto& watch = *static_cast<PageMemoryWatch*>(data);
    std::erase_if(watch.processes, [&watch](WatchedProcess& process) {
        const auto size = data_now(process.statm);
        if (size && *size < process.end_at) return false;
        if (size) {
            // Through the descriptor, which names this process even if its number is used again.
            if (process.pidfd >= 0) {
                pidfd_send_signal(process.pidfd, SIGKILL, nullptr, 0);
            } else {
                kill(process.pid, SIGKILL);
            }
            watch.ended = true;
        }
        forget(process);
        return true;
    });
    if (!watch.processes.empty()) return G_SOURCE_CONTINUE;
    watch.timer = 0;
    return G_SOURCE_REMOVE;
}

}  // namespace

void bound_new_web_processes(PageMemoryWatch& watch, const PageMemorySettings& figures)
{
    for (const pid_t pid : our_web_processes()) {
        if (std::ranges::any_of(watch.processes, [pid](const auto& known) { return known.pid == pid; }))
            continue;
        const int statm = open(proc_file(pid, "statm").c_str(), O_RDONLY | O_CLOEXEC);
        if (statm < 0) continue;
        // Measured now, the engine's reservations included: the page has not started loading yet.
        const auto size = data_now(statm);
        if (!size) {
            close(statm);
            continue;
        }
        // A lower limit of the user's own stays. Where the limit cannot be set, the watch alone bounds
        // the process, at its pace of one reading a second.
        rlimit limit{};
        const bool limited = prlimit(pid, RLIMIT_DATA, nullptr, &limit) == 0;
        const PageDataBounds bounds =
            page_data_bounds(figures, *size, limited ? limit.rlim_max : RLIM_INFINITY);
        if (limited) {
            limit.rlim_max = bounds.limit;
            limit.rlim_cur = bounds.limit;  // the page cannot raise it again
            prlimit(pid, RLIMIT_DATA, &limit, nullptr);
        }
        watch.processes.push_back(
            {.pid = pid, .pidfd = pidfd_open(pid, 0), .statm = statm, .end_at = bounds.end_at});
    }
    if (!watch.processes.empty() && watch.timer == 0)
        watch.timer = g_timeout_add_seconds(figures.watch_seconds, check_web_processes, &watch);
}

bool ended_for_memory(PageMemoryWatch& watch)
{
    return std::exchange(watch.ended, false);
}

void stop_page_memory_watch(PageMemoryWatch& watch)
{
    if (watch.timer != 0) g_source_remove(watch.timer);
    watch.timer = 0;
    for (auto& process : watch.processes) forget(process);
    watch.processes.clear();
}

}  // namespace kestrova::platform::gtk
