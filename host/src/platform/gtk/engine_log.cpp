// GLib's log, watched while the engine starts. When the engine cannot start its web process at all,
// it logs an error, and errors end the process. While a shell's engine is starting, such an error
// is the engine failing: the user gets the dialog and the process the start-up failure status,
// instead of a crash.

#include <unistd.h>

#include <string>

#include "core/engine_diagnostics.hpp"
#include "platform/gtk/shell_state.hpp"

namespace kestrova::platform::gtk {

namespace {

// What the log writer reads. GLib keeps one writer for the whole process, so its data outlives any
// one shell: it names a shell only from the shell's window being made until its page has loaded or
// its engine has failed, and the shell takes itself out again when it goes.
struct LogRoute {
    Shell* shell = nullptr;
};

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

GLogWriterOutput write_log(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data)
{
    auto& route = *static_cast<LogRoute*>(data);
    Shell* shell = route.shell;
    if ((level & G_LOG_LEVEL_ERROR) == 0 || shell == nullptr)
        return g_log_writer_default(level, fields, count, nullptr);
    route.shell = nullptr;
    // The engine only learns that its process went away; its helper may have said why.
    const std::string heard = helper_message(stop_listening_to_helpers());
    const std::string cause = heard.empty() ? log_message(fields, count) : heard;
    const std::string diagnostic = page_process_failure(EngineKind::webkitgtk, cause);
    // The shell's own failure sequence cannot run here: an error ends the process once this writer
    // returns, so the dialog is waited for inside it, and the process ends right after, without
    // taking the window down around an engine that is failing. Only the thread of the event loop may
    // show a window.
    if (!shell->life.failed && g_main_context_is_owner(g_main_context_default())) {
        shell->life.failed = true;
        const EngineDialogText text = *engine_dialog_text(EngineKind::webkitgtk, EngineProblem::cannot_start);
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        show_engine_dialog(*shell, text, dialog_detail(text, cause), [loop] { g_main_loop_quit(loop); });
        g_main_loop_run(loop);
    }
    report(setup_failed, diagnostic);
    // The engine is in no state to be shut down in order.
    _exit(exit_startup_failed);
}

// The route GLib's writer reads, made and handed to GLib once per process.
LogRoute& log_route()
{
    static LogRoute* const route = [] {
        auto* made = new LogRoute;  // GLib never gives a writer up, so neither is its data freed
        g_log_set_writer_func(write_log, made, nullptr);
        return made;
    }();
    return *route;
}

}  // namespace

void route_engine_log()
{
    log_route();
}

void watch_engine_log(Shell& shell)
{
    log_route().shell = &shell;
}

void stop_watching_engine_log(const Shell& shell)
{
    LogRoute& route = log_route();
    if (route.shell == &shell) route.shell = nullptr;
}

}  // namespace kestrova::platform::gtk
