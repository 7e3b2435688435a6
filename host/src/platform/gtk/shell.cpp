// Start-up and life of the GTK window shell: prepares the runtime, creates the main window and
// then its web view on the event loop's first turn, runs the loop until the window is closed,
// and keeps the page alive when the web engine's process dies.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/bridge_proof.hpp"
#include "core/engine_watch.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/gtk_shell.hpp"

namespace kestrova::platform {

int run(const ShellContext& context)
{
    return gtk::run_shell(context, {});
}

}  // namespace kestrova::platform

namespace kestrova::platform::gtk {

namespace {

struct Shell {
    const ShellContext& context;
    const ShellHooks& hooks;
    WebViewSetup setup;
    GtkWindow* window = nullptr;
    int status = exit_closed;
    EngineWatch watch;
    bool failed = false;  // the engine has failed for good; the process ends with status 101
    EngineLogWatch log_watch{setup.opener, failed};  // watched from the window's making (engine_log.cpp)
    std::string_view headline;  // the diagnostic to report once the engine's error dialog is dismissed
    std::string diagnostic;
    GObjectPtr<GtkWidget> dialog;  // the engine's error dialog, while it may be up
    std::vector<SignalConnection> connections;
    // Until the engine starts loading: the wait for the window's first frame, and the source that
    // will start it (the time limit, then the loop's turn after the first frame).
    SignalConnection first_frame;
    guint engine_start = 0;

    Shell(const ShellContext& context_, const ShellHooks& hooks_)
        : context(context_),
          hooks(hooks_),
          setup{.context = context_,
                .origin = std::string(app_origin),
                .proof = {},
                .opener = hooks_.opener ? hooks_.opener : Opener(&open_with_default_handler),
                .sandboxed = false,
                .folders = {},
                .view = nullptr,
                .connections = {}}
    {
    }
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;
    // Nothing that points back here may stay behind: the log watch, the dialog with its closure,
    // the signal handlers, the window with its web view.
    ~Shell()
    {
        stop_watching_engine_log(log_watch);
        if (dialog != nullptr) gtk_widget_destroy(dialog.get());
        setup.connections.clear();
        connections.clear();
        first_frame.disconnect();
        if (engine_start != 0) g_source_remove(engine_start);
        if (window != nullptr) gtk_widget_destroy(GTK_WIDGET(window));
    }

    std::string helper_said;  // the last message of the engine's helpers while it started

    // The engine's start is over: its page has loaded, it has failed, or the run ends. The log is no
    // longer watched, and the relay of the helpers' messages stops; the first words heard are kept.
    void stop_watching_engine_start()
    {
        stop_watching_engine_log(log_watch);
        const std::string heard = helper_message(stop_listening_to_helpers());
        if (helper_said.empty()) helper_said = heard;
    }
};

void quit_loop()
{
    if (gtk_main_level() > 0) gtk_main_quit();
}

void on_window_destroyed(GtkWidget*, gpointer data)
{
    static_cast<Shell*>(data)->window = nullptr;
    quit_loop();
}

// Prints the diagnostic line of an engine failure that is still pending, once: after its dialog
// is dismissed, or at the end when the window was closed first.
void print_pending_diagnostic(Shell& shell)
{
    if (shell.diagnostic.empty()) return;
    report(shell.headline, shell.diagnostic);
    shell.diagnostic.clear();
}

// The engine cannot show the page: the failure status, the error dialog, and once it is dismissed
// the diagnostic line and the window's end.
void fail_engine(Shell& shell, EngineProblem problem, std::string_view headline, std::string diagnostic,
                 std::string_view cause = {})
{
    shell.failed = true;
    shell.stop_watching_engine_start();
    shell.status = exit_startup_failed;
    shell.headline = headline;
    shell.diagnostic = std::move(diagnostic);
    // The closure may run only while the shell exists: the shell destroys the dialog as it goes.
    shell.dialog = share(show_engine_error_dialog(problem, shell.setup.opener, cause, [&shell] {
        shell.dialog.reset();
        print_pending_diagnostic(shell);
        if (shell.window != nullptr) {
            gtk_widget_destroy(GTK_WIDGET(shell.window));
        } else {
            quit_loop();
        }
    }));
}

WebKitProcessEnd process_end(WebKitWebProcessTerminationReason reason)
{
    return reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? WebKitProcessEnd::out_of_memory
                                                              : WebKitProcessEnd::crashed;
}

// A web process that keeps dying while the engine itself runs is most often its files: the cache
// folder full or not writable. Named when so.
std::string cache_cause(const EngineFolders& folders)
{
    const std::string problem = cache_folder_problem(folders.cache);
    return problem.empty() ? "" : "; " + problem;
}

// The engine watch decides: a web process that dies before the page has loaded means the engine
// cannot run here; later the page is reloaded, unless the process keeps dying.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data)
{
    auto& shell = *static_cast<Shell*>(data);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || shell.failed) return;
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::microseconds(g_get_monotonic_time()));
    const std::string how = webkitgtk_failure_text(process_end(reason));
    const FailureAnswer answer = note_process_failure(shell.watch, EngineProcess::page, how, now);
    switch (answer.action) {
        case FailureAction::give_up:
            if (answer.problem == EngineProblem::cannot_start) {
                // In the helpers' own words where they said why.
                shell.stop_watching_engine_start();
                const std::string cause = shell.helper_said.empty() ? answer.detail : shell.helper_said;
                fail_engine(shell, answer.problem, answer.headline,
                            page_process_failure(EngineKind::webkitgtk, cause), cause);
            } else {
                fail_engine(shell, answer.problem, answer.headline,
                            answer.detail + cache_cause(shell.setup.folders));
            }
            break;
        case FailureAction::reload:
            engine().webkit_web_view_reload(view);
            break;
        case FailureAction::carry_on:
            break;
    }
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    if (event != WEBKIT_LOAD_FINISHED) return;
    auto& shell = *static_cast<Shell*>(data);
    note_loaded(shell.watch);
    shell.stop_watching_engine_start();
}

// The sandbox is wanted wherever it can be had. Where bubblewrap cannot set it up, the page runs
// without it, with a warning: the page is our own, remote code comes only from pinned files, and
// refusing to start would leave the user no calculator on systems that switch off the namespaces
// the sandbox needs.
bool use_sandbox(SandboxProbe& probe)
{
    if (const auto reason = sandbox_unavailable(probe)) {
        report(warning, sandbox_unavailable_text(*reason));
        return false;
    }
    return true;
}

// The engine's folders for the run, a temporary one removed when the run ends.
struct TemporaryFolder {
    EngineFolders folders;
    explicit TemporaryFolder(EngineFolders made) : folders(std::move(made)) {}
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder() { remove_temporary_folder(folders); }
};

// Once the window is on screen: the engine, which takes a while to load, and the web view, which
// starts loading the page.
void start_engine(Shell& shell)
{
    shell.first_frame.disconnect();       // when the time limit came first
    if (shell.window == nullptr) return;  // closed before it was drawn

    std::string error;
    SandboxProbe probe = start_sandbox_probe();
    const std::string library =
        shell.hooks.web_engine_library.empty() ? web_engine_library : shell.hooks.web_engine_library;
    if (!load_web_engine(library.c_str(), error)) {
        sandbox_unavailable(probe);  // only to end the trial
        fail_engine(shell, EngineProblem::missing, setup_failed, webkitgtk_library_failure(error));
        return;
    }
    shell.setup.sandboxed = use_sandbox(probe);
    disable_shader_cache_on_full_disk();
    listen_to_helpers();  // until the page has loaded or the engine has failed
    WebKitWebView* view = create_web_view(shell.setup);
    shell.connections.emplace_back(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                                   &shell);
    shell.connections.emplace_back(view, "load-changed", G_CALLBACK(on_load_changed), &shell);
    gtk_container_add(GTK_CONTAINER(shell.window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    gtk_widget_grab_focus(GTK_WIDGET(view));
    announce_page_focus_on_return(view);
    if (shell.hooks.web_view_created) shell.hooks.web_view_created(shell.window, view);

    const std::string document = document_url(shell.setup.origin, shell.context.settings.window.document);
    engine().webkit_web_view_load_uri(view, document.c_str());
}

gboolean start_engine_now(gpointer data)
{
    auto& shell = *static_cast<Shell*>(data);
    shell.engine_start = 0;  // this source, ending
    start_engine(shell);
    return G_SOURCE_REMOVE;
}

void on_first_frame(GdkFrameClock*, gpointer data)
{
    // After the frame is handed over, on the loop's next turn, in place of the time limit.
    auto& shell = *static_cast<Shell*>(data);
    shell.first_frame.disconnect();
    g_source_remove(shell.engine_start);
    shell.engine_start = g_idle_add_full(G_PRIORITY_HIGH, start_engine_now, &shell, nullptr);
}

// The event loop's first turn: the window, shown. The engine waits for its first frame: a Wayland
// compositor shows a window only with a frame drawn, which takes a turn of the loop, and loading
// the engine first held the window back by the engine's load time (X11 maps it at once). A window
// that is not drawn (started minimized, say) holds the engine back for a second at most.
gboolean create_window(gpointer data)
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
    shell.connections.emplace_back(shell.window, "destroy", G_CALLBACK(on_window_destroyed), &shell);
    watch_engine_log(shell.log_watch);  // the first frame comes before the engine starts

    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(shell.window));
    if (clock == nullptr) {
        start_engine(shell);
        return G_SOURCE_REMOVE;
    }
    constexpr guint first_frame_limit_ms = 1000;
    shell.engine_start = g_timeout_add(first_frame_limit_ms, start_engine_now, &shell);
    shell.first_frame = SignalConnection(clock, "after-paint", G_CALLBACK(on_first_frame), &shell);
    return G_SOURCE_REMOVE;
}

}  // namespace

int run_shell(const ShellContext& context, const ShellHooks& hooks)
{
    const AppIdentity& identity = context.settings.identity;
    // The program name doubles as the window class and application id that desktops match to
    // the installed desktop entry.
    g_set_prgname(std::string(identity.identifier).c_str());
    g_set_application_name(std::string(identity.product_name).c_str());
    set_engine_environment();  // no other thread yet
    std::string notice;
    const TemporaryFolder folders(prepare_engine_folders(identity.identifier, notice));
    if (!notice.empty()) report(warning, notice);
    if (!gtk_init_check(nullptr, nullptr)) {
        report(running_failed, no_display);
        return exit_startup_failed;
    }

    route_engine_log();
    Shell shell(context, hooks);
    shell.setup.folders = folders.folders;
    auto proof = new_bridge_proof();
    if (!proof.ok()) {
        report(running_failed, proof.error());
        return exit_startup_failed;
    }
    shell.setup.proof = std::move(proof.value());

    g_idle_add_full(G_PRIORITY_HIGH, create_window, &shell, nullptr);
    gtk_main();
    shell.stop_watching_engine_start();
    print_pending_diagnostic(shell);  // when the window was closed before the engine's error dialog
    return shell.status;
}

}  // namespace kestrova::platform::gtk
