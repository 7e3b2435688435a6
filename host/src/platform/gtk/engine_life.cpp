// The WebKitGTK engine's life in the GTK shell: its start once the window is on screen, and the
// watch that keeps the page alive when the engine's web process dies, or gives up on it.

#include <chrono>
#include <string>

#include "core/engine_watch.hpp"
#include "platform/gtk/shell_state.hpp"

namespace kestrova::platform {

namespace {

WebKitProcessEnd process_end(WebKitWebProcessTerminationReason reason)
{
    return reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? WebKitProcessEnd::out_of_memory
                                                              : WebKitProcessEnd::crashed;
}

// A web process that keeps dying while the engine itself runs is most often its files: the cache
// folder full or not writable. Named when so.
std::string cache_cause(const gtk::EngineFolders& folders)
{
    const std::string problem = gtk::cache_folder_problem(folders.cache);
    return problem.empty() ? "" : "; " + problem;
}

// The engine watch decides: a web process that dies before the page has loaded means the engine
// cannot run here; later the page is reloaded, unless the process keeps dying.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data)
{
    auto& shell = *static_cast<Shell*>(data);
    // Ended by the shell's own memory watch, the process seems to the engine to have crashed.
    const bool out_of_memory = gtk::ended_for_memory(shell.page_memory);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || shell.life.failed) return;
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::microseconds(g_get_monotonic_time()));
    const WebKitProcessEnd end = out_of_memory ? WebKitProcessEnd::out_of_memory : process_end(reason);
    const std::string how = webkitgtk_failure_text(end);
    FailureAnswer answer = note_process_failure(shell.life.watch, EngineProcess::page, how, now);
    std::string last_paragraph;
    if (answer.action == FailureAction::give_up) {
        gtk::stop_watching_engine_start(shell);
        if (answer.problem == EngineProblem::cannot_start) {
            // In the helpers' own words where they said why.
            const std::string cause = shell.helper_said.empty() ? answer.detail : shell.helper_said;
            answer.detail = page_process_failure(EngineKind::webkitgtk, cause);
            last_paragraph = dialog_detail(*engine_dialog_text(EngineKind::webkitgtk, answer.problem), cause);
        } else {
            answer.detail += cache_cause(shell.setup.folders);
            last_paragraph = stopped_working_detail(end == WebKitProcessEnd::out_of_memory);
        }
    }
    answer_engine_failure(shell.life, shell, answer, std::move(last_paragraph));
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    auto& shell = *static_cast<Shell*>(data);
    // The new process gets our document from this process's own loop (serve_app_request), so only
    // after its bounds are set: no page script runs unbounded.
    if (event == WEBKIT_LOAD_STARTED)
        gtk::bound_new_web_processes(shell.page_memory, shell.context.settings.web_view.page_memory);
    if (event != WEBKIT_LOAD_FINISHED) return;
    note_loaded(shell.life.watch);
    gtk::stop_watching_engine_start(shell);
}

// The sandbox is wanted wherever it can be had. Where bubblewrap cannot set it up, the page runs
// without it, with a warning: the page is our own, remote code comes only from pinned files, and
// refusing to start would leave the user no calculator on systems that switch off the namespaces
// the sandbox needs.
bool use_sandbox(gtk::SandboxProbe& probe)
{
    if (const auto reason = gtk::sandbox_unavailable(probe)) {
        report(warning, sandbox_unavailable_text(*reason));
        return false;
    }
    return true;
}

void quit_loop()
{
    if (gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace

// The engine, which takes a while to load, and the web view, which starts loading the page.
void start_engine(Shell& shell)
{
    std::string error;
    gtk::SandboxProbe probe = gtk::start_sandbox_probe();
    const std::string library =
        shell.hooks.web_engine_library.empty() ? gtk::web_engine_library : shell.hooks.web_engine_library;
    if (!gtk::load_web_engine(library.c_str(), error)) {
        gtk::sandbox_unavailable(probe);  // only to end the trial
        gtk::stop_watching_engine_start(shell);
        give_up_engine(shell.life, shell,
                       {.problem = EngineProblem::missing,
                        .headline = setup_failed,
                        .diagnostic = webkitgtk_library_failure(error),
                        .dialog_detail = {}});
        return;
    }
    shell.setup.sandboxed = use_sandbox(probe);
    gtk::disable_shader_cache_on_full_disk();
    gtk::listen_to_helpers();  // until the page has loaded or the engine has failed
    WebKitWebView* view = gtk::create_web_view(shell.setup);
    shell.connections.emplace_back(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                                   &shell);
    shell.connections.emplace_back(view, "load-changed", G_CALLBACK(on_load_changed), &shell);
    gtk_container_add(GTK_CONTAINER(shell.window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    gtk_widget_grab_focus(GTK_WIDGET(view));
    gtk::announce_page_focus_on_return(view);
    if (shell.hooks.web_view_created) shell.hooks.web_view_created(shell.window, view);

    const std::string document = document_url(shell.setup.origin, shell.context.settings.window.document);
    gtk::engine().webkit_web_view_load_uri(view, document.c_str());
}

void reload_page(Shell& shell)
{
    if (shell.setup.view != nullptr) gtk::engine().webkit_web_view_reload(shell.setup.view);
}

void end_run(Shell& shell)
{
    if (shell.window != nullptr) {
        gtk_widget_destroy(GTK_WIDGET(shell.window));  // and the loop ends as it goes
    } else {
        quit_loop();
    }
}

}  // namespace kestrova::platform

namespace kestrova::platform::gtk {

void stop_watching_engine_start(Shell& shell)
{
    stop_watching_engine_log(shell);
    const std::string heard = helper_message(stop_listening_to_helpers());
    if (shell.helper_said.empty()) shell.helper_said = heard;
}

}  // namespace kestrova::platform::gtk
