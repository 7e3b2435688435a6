// Start-up and the event loop of the GTK window shell: prepares the runtime, creates the main window
// on the loop's first turn, starts the engine once the window's first frame is drawn
// (engine_life.cpp), and runs the loop until the window is closed.

#include <string>

#include "core/bridge_proof.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/shell_state.hpp"

namespace kestrova::platform {

int run(const ShellContext& context)
{
    return gtk::run_shell(context, {});
}

Shell::Shell(const ShellContext& context_, const gtk::ShellHooks& hooks_)
    : context(context_),
      hooks(hooks_),
      setup{.context = context_,
            .origin = std::string(gtk::app_origin),
            .proof = {},
            .opener = hooks_.opener ? hooks_.opener : Opener(&open_with_default_handler),
            .sandboxed = false,
            .folders = {},
            .view = nullptr,
            .connections = {}}
{
}

// Nothing that points back here may stay behind: the log watch, the dialog with its closure, the
// signal handlers, the window with its web view.
Shell::~Shell()
{
    gtk::stop_watching_engine_log(*this);
    gtk::stop_page_memory_watch(page_memory);
    if (dialog != nullptr) gtk_widget_destroy(dialog.get());
    setup.connections.clear();
    connections.clear();
    first_frame.disconnect();
    if (engine_start != 0) g_source_remove(engine_start);
    if (window != nullptr) gtk_widget_destroy(GTK_WIDGET(window));
}

}  // namespace kestrova::platform

namespace kestrova::platform::gtk {

namespace {

void on_window_destroyed(GtkWidget*, gpointer data)
{
    auto& shell = *static_cast<Shell*>(data);
    shell.window = nullptr;
    end_run(shell);  // with no window left, the loop
}

// The engine's folders for the run, a temporary one removed when the run ends.
struct TemporaryFolder {
    EngineFolders folders;
    explicit TemporaryFolder(EngineFolders made) : folders(std::move(made)) {}
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder() { remove_temporary_folder(folders); }
};

gboolean start_engine_now(gpointer data)
{
    auto& shell = *static_cast<Shell*>(data);
    shell.engine_start = 0;                            // this source, ending
    shell.first_frame.disconnect();                    // when the time limit came first
    if (shell.window != nullptr) start_engine(shell);  // unless closed before it was drawn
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
        shell.life.status = exit_startup_failed;
        end_run(shell);
        return G_SOURCE_REMOVE;
    }
    shell.connections.emplace_back(shell.window, "destroy", G_CALLBACK(on_window_destroyed), &shell);
    watch_engine_log(shell);  // the first frame comes before the engine starts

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
    stop_watching_engine_start(shell);
    print_pending_diagnostic(shell.life);  // when the window was closed before the engine's error dialog
    return shell.life.status;
}

}  // namespace kestrova::platform::gtk
