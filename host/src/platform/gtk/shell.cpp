// Start-up and life of the GTK window shell: prepares the runtime, creates the main window and
// then its web view on the event loop's first turn, runs the loop until the window is closed,
// and keeps the page alive when the web engine's process dies.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/bridge_proof.hpp"
#include "platform/gtk/gtk_shell.hpp"

namespace kestrova::platform {

int run(const ShellContext& context)
{
    return gtk::run_shell(context, {});
}

}  // namespace kestrova::platform

namespace kestrova::platform::gtk {

namespace {

constexpr std::string_view running_failed = "an error occurred while running the application";
constexpr std::string_view setup_failed = "setting up the application failed";

// One line on the standard error stream; a GUI program has nowhere else to say it.
void report(std::string_view what, std::string_view detail)
{
    std::string line = "kestrova: " + std::string(what) + ": " + std::string(detail);
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

struct Shell {
    const ShellContext& context;
    const ShellHooks& hooks;
    WebViewSetup setup;
    GtkWindow* window = nullptr;
    int status = exit_closed;
    bool loaded = false;     // the document has finished loading at least once
    bool failed = false;     // the engine has failed for good; the process ends with status 101
    std::string diagnostic;  // what to report once the engine's error dialog is dismissed
    std::vector<gint64> terminations;
};

// The shell whose web engine is starting: its web view exists, its page has not loaded yet.
Shell* starting_shell = nullptr;

void quit_loop()
{
    if (gtk_main_level() > 0) gtk_main_quit();
}

void on_window_destroyed(GtkWidget*, gpointer data)
{
    static_cast<Shell*>(data)->window = nullptr;
    quit_loop();
}

// The engine cannot show the page: say so in a dialog, then end with the start-up failure status.
void report_engine_failure(Shell& shell)
{
    if (shell.diagnostic.empty()) return;
    report(shell.loaded ? running_failed : setup_failed, shell.diagnostic);
    shell.diagnostic.clear();
}

void fail_engine(Shell& shell, std::string diagnostic)
{
    shell.failed = true;
    starting_shell = nullptr;
    shell.status = exit_startup_failed;
    shell.diagnostic = std::move(diagnostic);
    show_engine_error_dialog(shell.setup.opener, [&shell] {
        report_engine_failure(shell);
        if (shell.window != nullptr) {
            gtk_widget_destroy(GTK_WIDGET(shell.window));
        } else {
            quit_loop();
        }
    });
}

const char* termination_text(WebKitWebProcessTerminationReason reason)
{
    switch (reason) {
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return "ran out of memory";
        case WEBKIT_WEB_PROCESS_CRASHED:
        default:
            return "crashed";
    }
}

// A web process that dies before the page has loaded means the engine cannot run here. Later,
// the page is reloaded, unless the process keeps dying.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data)
{
    auto& shell = *static_cast<Shell*>(data);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || shell.failed) return;
    const gint64 now = g_get_monotonic_time();
    std::erase_if(shell.terminations, [now](gint64 at) { return now - at > crash_window_us; });
    shell.terminations.push_back(now);
    const std::string how = std::string("the WebKitGTK web process ") + termination_text(reason);
    if (!shell.loaded) {
        fail_engine(shell, how + " before the page had loaded");
    } else if (static_cast<int>(shell.terminations.size()) >= crash_limit) {
        fail_engine(shell, how + "; it ended " + std::to_string(shell.terminations.size()) +
                               " times within a minute");
    } else {
        engine().webkit_web_view_reload(view);
    }
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    if (event != WEBKIT_LOAD_FINISHED) return;
    static_cast<Shell*>(data)->loaded = true;
    starting_shell = nullptr;
}

std::string log_message(const GLogField* fields, gsize count)
{
    for (gsize i = 0; i < count; ++i) {
        if (std::string_view(fields[i].key) != "MESSAGE" || fields[i].value == nullptr) continue;
        const auto* text = static_cast<const char*>(fields[i].value);
        return fields[i].length < 0 ? std::string(text)
                                    : std::string(text, static_cast<std::size_t>(fields[i].length));
    }
    return {};
}

// When the engine cannot start its web process at all, it logs an error, and errors end the
// process. While the engine is starting, such an error is the engine failing: the user gets the
// dialog and the process the start-up failure status, instead of a crash.
GLogWriterOutput write_log(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data)
{
    Shell* shell = starting_shell;
    if ((level & G_LOG_LEVEL_ERROR) == 0 || shell == nullptr)
        return g_log_writer_default(level, fields, count, data);
    starting_shell = nullptr;
    const std::string diagnostic =
        "the WebKitGTK web process could not be started: " + log_message(fields, count);
    // Only the thread of the event loop may show a window.
    if (!shell->failed && g_main_context_is_owner(g_main_context_default())) {
        shell->failed = true;
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        show_engine_error_dialog(shell->setup.opener, [loop] { g_main_loop_quit(loop); });
        g_main_loop_run(loop);
    }
    report(setup_failed, diagnostic);
    // The engine is in no state to be shut down in order.
    _exit(exit_startup_failed);
}

// The event loop's first turn: the window, shown, and then its web view, which starts loading.
gboolean create_window_and_view(gpointer data)
{
    auto& shell = *static_cast<Shell*>(data);
    std::string error;
    shell.window = create_main_window(shell.context, error);
    if (shell.window == nullptr) {
        report(setup_failed, error);
        shell.status = exit_startup_failed;
        quit_loop();
        return G_SOURCE_REMOVE;
    }
    g_signal_connect(shell.window, "destroy", G_CALLBACK(on_window_destroyed), &shell);
    starting_shell = &shell;

    // The window is on screen; now the engine, which takes a while to load.
    const std::string library =
        shell.hooks.web_engine_library.empty() ? web_engine_library : shell.hooks.web_engine_library;
    if (!load_web_engine(library.c_str(), error)) {
        fail_engine(shell, "the WebKitGTK library could not be loaded: " + error);
        return G_SOURCE_REMOVE;
    }
    WebKitWebView* view = create_web_view(shell.setup);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &shell);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &shell);
    gtk_container_add(GTK_CONTAINER(shell.window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    gtk_widget_grab_focus(GTK_WIDGET(view));
    if (shell.hooks.web_view_created) shell.hooks.web_view_created(shell.window, view);

    const std::string document =
        shell.setup.origin + "/" + std::string(shell.context.settings.window.document);
    engine().webkit_web_view_load_uri(view, document.c_str());
    return G_SOURCE_REMOVE;
}

}  // namespace

std::string app_origin()
{
    return std::string(app_scheme) + "://" + std::string(app_host);
}

int run_shell(const ShellContext& context, const ShellHooks& hooks)
{
    const AppIdentity& identity = context.settings.identity;
    // The program name doubles as the window class and application id that desktops match to
    // the installed desktop entry.
    g_set_prgname(std::string(identity.identifier).c_str());
    g_set_application_name(std::string(identity.product_name).c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
        report(running_failed, "cannot open the display");
        return exit_startup_failed;
    }

    Shell shell{
        .context = context,
        .hooks = hooks,
        .setup = {.context = context,
                  .origin = app_origin(),
                  .secret = {},
                  .opener = hooks.opener ? hooks.opener : Opener(&open_with_default_handler)},
        .diagnostic = {},
        .terminations = {},
    };
    auto proof = new_bridge_proof();
    if (!proof.ok()) {
        report(running_failed, proof.error());
        return exit_startup_failed;
    }
    shell.setup.secret = std::move(proof.value());

    static const bool log_writer_set = [] {  // GLib takes one writer per process
        g_log_set_writer_func(write_log, nullptr, nullptr);
        return true;
    }();
    (void)log_writer_set;
    g_idle_add_full(G_PRIORITY_HIGH, create_window_and_view, &shell, nullptr);
    gtk_main();
    starting_shell = nullptr;
    report_engine_failure(shell);  // when the window was closed before the engine's error dialog

    if (shell.window != nullptr) gtk_widget_destroy(GTK_WIDGET(shell.window));
    return shell.status;
}

}  // namespace kestrova::platform::gtk
