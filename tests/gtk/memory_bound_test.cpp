// A page script that allocates without end, in one loop that never yields, under the real window:
// its web process is held at its memory bound and ended there, the page is reloaded, and after the
// third time within a minute the shell gives up (the error dialog, status 101). The engine's own
// memory-pressure handler never gets to measure such a script, so this is the shell's bound.
//
// The test guards the machine itself: a thread reads each web process's resident memory every
// 10 ms and kills one that passes a bound well above the shell's, failing the test. It reads the
// limit the kernel holds each process to from /proc, so it sees whether the bound was set at all.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.hpp"
#include "window_session.hpp"

namespace kestrova::window_test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t mebibyte = 1024 * 1024;
const PageMemorySettings& figures = app_settings().web_view.page_memory;

// Well above anything the shell's bound lets a web process reach (its data growth limit over the
// engine's own resident memory, about 150 MiB), and well below what would trouble the machine.
const std::uint64_t safety_bound = (figures.data_growth_limit_mb + 1536ull) * mebibyte;

// A field of /proc/<pid>/status in bytes ("VmRSS", "VmData"); 0 when it cannot be read.
std::uint64_t status_bytes(pid_t pid, std::string_view field)
{
    std::istringstream value(status_field(pid, field));
    std::uint64_t kibibytes = 0;
    value >> kibibytes;
    return kibibytes * 1024;
}

// The soft limit on the process's data (RLIMIT_DATA) from /proc/<pid>/limits; 0 when unlimited or
// unreadable.
std::uint64_t data_limit(pid_t pid)
{
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(limits, line);) {
        if (!line.starts_with("Max data size")) continue;
        std::istringstream fields(line.substr(13));
        std::uint64_t soft = 0;
        return fields >> soft ? soft : 0;
    }
    return 0;
}

// What the guard saw of one web process.
struct Seen {
    std::uint64_t peak_rss = 0;
    std::uint64_t peak_data = 0;
    std::uint64_t data_limit = 0;  // as last read while the process lived
};

struct Guard {
    std::mutex mutex;
    std::map<pid_t, Seen> seen;
    std::vector<std::string> killed;  // what the guard ended, and why
    std::atomic<bool> stop = false;
    std::thread thread;
};
Guard guard;

// Reads the web processes' memory every 10 ms, looking for new ones every 100 ms, until stopped.
void watch_web_processes()
{
    std::vector<pid_t> processes;
    for (int turn = 0; !guard.stop; ++turn) {
        if (turn % 10 == 0) processes = engine_children("WebKitWebProcess");
        for (const pid_t pid : processes) {
            const std::uint64_t rss = status_bytes(pid, "VmRSS");
            const std::uint64_t data = status_bytes(pid, "VmData");
            if (rss == 0) continue;  // gone
            const std::uint64_t limit = data_limit(pid);
            std::lock_guard lock(guard.mutex);
            Seen& process = guard.seen[pid];
            process.peak_rss = std::max(process.peak_rss, rss);
            process.peak_data = std::max(process.peak_data, data);
            if (limit != 0) process.data_limit = limit;
            if (rss > safety_bound && kill(pid, SIGKILL) == 0) {
                guard.killed.push_back("web process " + std::to_string(pid) + " killed by the test at " +
                                       std::to_string(rss / mebibyte) + " MiB resident");
            }
        }
        std::this_thread::sleep_for(10ms);
    }
}

struct Run {
    WebKitWebView* view = nullptr;
    int ended = 0;  // web processes the engine reported gone
    GtkMessageDialog* dialog = nullptr;
    std::vector<std::string> steps;  // what the case did, for a failure's message
};
Run run;

void close_every_window()
{
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item != nullptr; item = item->next)
        gtk_window_close(GTK_WINDOW(item->data));
    g_list_free(toplevels);
}

// The page allocates in one loop and keeps what it has. Evaluated without waiting for an answer,
// which never comes.
constexpr const char* allocate_without_end =
    "const held = []; window.held = held; for (;;) held.push(new Array(1 << 17).fill(Math.random()));";

// Each time: the page back and working in a document of its own, the allocation started, the
// process ended; after the last, the dialog, answered with OK.
gboolean allocate_until_the_shell_gives_up(gpointer)
{
    WebKitWebView* view = run.view;
    for (int round = 1; round <= crash_limit; ++round) {
        const std::string step = "round " + std::to_string(round);
        run.steps.push_back(step);
        const bool back =
            wait_for_own_page(view, step, 60s) &&
            page_becomes("[window.round ?? null, document.querySelector('#futureValue').textContent]",
                         R"([null,"$35,513.50"])", 60s, view) &&
            page_becomes("window.round = " + std::to_string(round), std::to_string(round), 10s, view);
        if (!back) {
            ADD_FAILURE() << step << ": the page did not come back";
            close_every_window();
            return G_SOURCE_REMOVE;
        }
        webkit_web_view_evaluate_javascript(view, allocate_without_end, -1, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
        if (!pump_until([round] { return run.ended >= round; }, 120s)) {
            ADD_FAILURE() << step << ": the web process was not ended within two minutes of allocating";
            close_every_window();
            return G_SOURCE_REMOVE;
        }
    }
    run.steps.push_back("the dialog");
    if (!pump_until([] { return (run.dialog = open_message_dialog()) != nullptr; }, 60s)) {
        ADD_FAILURE() << "no dialog a minute after the web process ended " << crash_limit << " times";
        close_every_window();
        return G_SOURCE_REMOVE;
    }
    EXPECT_EQ(text_property(G_OBJECT(run.dialog), "text"), "The WebKitGTK web engine stopped working.");
    EXPECT_EQ(text_property(G_OBJECT(run.dialog), "secondary-text"),
              "Its web process kept running out of memory, so Kestrova has to close.");
    gtk_button_clicked(
        GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(run.dialog), GTK_RESPONSE_OK)));
    return G_SOURCE_REMOVE;
}

TEST(MemoryBound, AScriptAllocatingWithoutEndIsEndedAtTheBoundUntilTheShellGivesUp)
{
    guard.thread = std::thread(watch_web_processes);
    const platform::gtk::ShellHooks hooks{
        .opener = [](std::string_view) -> Result<Done> { return Done{}; },
        .web_view_created =
            [](GtkWindow*, WebKitWebView* view) {
                run.view = view;
                g_signal_connect(view, "web-process-terminated",
                                 G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer) {
                                     ++run.ended;
                                 }),
                                 nullptr);
                g_idle_add(allocate_until_the_shell_gives_up, nullptr);
            },
        .web_engine_library = {},
    };
    ErrorCapture errors;
    const int status = platform::gtk::run_shell(shipped_context(), hooks);
    const auto lines = errors.shell_lines();
    guard.stop = true;
    guard.thread.join();

    std::ostringstream seen;
    for (const auto& [pid, process] : guard.seen) {
        seen << "\n  web process " << pid << ": peak " << process.peak_rss / mebibyte << " MiB resident, "
             << process.peak_data / mebibyte << " MiB data, data limit "
             << (process.data_limit == 0 ? std::string("none")
                                         : std::to_string(process.data_limit / mebibyte))
             << " MiB";
    }
    std::printf("what the guard saw:%s\n", seen.str().c_str());
    EXPECT_EQ(guard.killed, std::vector<std::string>{});
    EXPECT_EQ(status, exit_startup_failed) << "at " << (run.steps.empty() ? "the start" : run.steps.back());
    EXPECT_EQ(run.ended, crash_limit);
    EXPECT_NE(run.dialog, nullptr);
    EXPECT_EQ(lines,
              std::vector<std::string>{"kestrova: an error occurred while running the application: the "
                                       "WebKitGTK web process ran out of memory; it ended 3 times "
                                       "within a minute"});

    // Every process that ran the page was held to the kernel's limit (set at its data on starting
    // to load, plus the growth allowed), and was ended only once it had grown far towards it: the
    // watch ends it within its distance of the limit, the guard may miss the last stretch before
    // that, so at least half the growth at which the watch acts.
    const std::uint64_t allowed = figures.data_growth_limit_mb * mebibyte;
    const std::uint64_t grown_far = figures.end_at_growth_mb * mebibyte / 2;
    int ended_after_growing_far = 0;
    for (const auto& [pid, process] : guard.seen) {
        EXPECT_GT(process.data_limit, allowed) << "web process " << pid << " had no data limit";
        EXPECT_LE(process.peak_data, process.data_limit) << "web process " << pid;
        if (process.data_limit > allowed && process.peak_data >= process.data_limit - allowed + grown_far)
            ++ended_after_growing_far;
    }
    EXPECT_EQ(ended_after_growing_far, crash_limit);
}

}  // namespace
}  // namespace kestrova::window_test
