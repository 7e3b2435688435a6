#pragma once

// The GTK + WebKitGTK window shell's own interface, shared by its source files and by the programs
// that drive the real window in tests and measurements. The product enters through
// platform::run, which is run_shell with no observers and the system's default handler.

#include <gtk/gtk.h>
#include <sys/types.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bridge_protocol.hpp"
#include "core/engine_watch.hpp"
#include "platform/engine_life.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/web_engine.hpp"
#include "platform/shell.hpp"

namespace kestrova::platform::gtk {

// The page is served under kestrova://app; the scheme is registered as local, so remote pages can
// never load from it.
inline constexpr std::string_view app_scheme = "kestrova";
inline constexpr std::string_view app_host = "app";
inline constexpr std::string_view app_origin = "kestrova://app";
static_assert(app_origin.starts_with(app_scheme) && app_origin.ends_with(app_host) &&
              app_origin.size() == app_scheme.size() + 3 + app_host.size());

// Name of the script message handler that carries page-to-native calls, and of the script world it
// lives in: the bridge's own, out of reach of every page script.
inline constexpr std::string_view message_handler_name = "kestrova";
inline constexpr std::string_view script_world_name = "kestrova";

struct ShellHooks {
    // Replaces the system's default handler for the link opener and the error dialog's link.
    Opener opener;
    // Called once the main window and its web view exist, before the document starts loading.
    std::function<void(GtkWindow*, WebKitWebView*)> web_view_created;
    // The engine's shared object; empty for the installed one.
    std::string web_engine_library;
};

// The whole shell: start-up, window, web view, event loop. Returns the process exit status.
int run_shell(const ShellContext& context, const ShellHooks& hooks);

// The main window, created from the window settings, placed and shown; nothing inside it yet.
// Nothing, with `error` set, when it cannot be made.
GtkWindow* create_main_window(const ShellContext& context, std::string& error);

// From the moment the window is made until its page has loaded or its engine has failed, an error
// the engine logs is the engine failing to start its web process: the user gets the engine's
// error dialog, the diagnostic line follows, and the process ends at once with the start-up
// failure status (engine_log.cpp). A shell whose engine has already failed shows no second dialog.
// GLib gets the writer that does this once per process; the watch functions hand it over too.
void route_engine_log();
void watch_engine_log(Shell& shell);
// Stops watching for `shell`; nothing when another shell, or none, is watched.
void stop_watching_engine_log(const Shell& shell);

// While the engine starts, the standard error stream passes through this process, so that what the
// engine's helpers (bubblewrap) say about a page process that cannot start is heard
// (helper_messages.cpp). Stopping gives what was written meanwhile; everything is passed on as it is.
void listen_to_helpers();
std::string stop_listening_to_helpers();

// Sets the engine's environment settings that the user has not set; before anything reads the
// environment on another thread, and before the engine loads.
void set_engine_environment();
// Sets one variable for the program's own processes, remembering the user's value.
void set_engine_variable(const std::string& name, const std::string& value);
// The variables the shell set, with the user's values: programs the shell launches get those back.
struct EngineVariableChange {
    std::string name;
    std::optional<std::string> user_value;  // nothing: the user had not set it
};
const std::vector<EngineVariableChange>& engine_environment_set();

// Where the engine keeps its profile on this run: the user's data and cache folders under the
// application identifier, or a private temporary folder where those cannot be used.
struct EngineFolders {
    std::string data;
    std::string cache;
    std::string temporary;  // "" when the user's folders serve; removed at the end of the run
};
// Finds and makes the folders, and points the environment at stand-ins where the user's home or
// base folders would stop the engine's processes from starting. Before anything reads those
// variables (GLib keeps its first answer), so before GTK starts. `notice` gets the line to report
// when the user's folders are not used.
EngineFolders prepare_engine_folders(std::string_view identifier, std::string& notice);
void remove_temporary_folder(const EngineFolders& folders);

// Keeps the graphics driver from caching shaders in a cache folder whose disk has (almost) no room
// left, which would kill the web process. Call before the engine starts its first process.
void disable_shader_cache_on_full_disk();

// What is wrong with `folder` as a cache folder ("the cache folder … is not writable" or "the disk
// of the cache folder … is full"), or "" when nothing is.
std::string cache_folder_problem(const std::string& folder);

// Whether the engine can run its web process in its bubblewrap sandbox here, found by trying:
// started before the engine is loaded, so that the two overlap, and read once it is.
struct SandboxProbe {
    GPid pid = 0;     // the trial run, while it has not been waited for
    int errors = -1;  // its standard error stream
    std::optional<std::string> verdict;
};
SandboxProbe start_sandbox_probe();
// The reason the sandbox cannot be set up, or nothing when it can.
std::optional<std::string> sandbox_unavailable(SandboxProbe& probe);

// What the web view needs from the shell. Lives as long as the web view.
struct WebViewSetup {
    const ShellContext& context;
    std::string origin;
    std::string proof;  // per launch; proves a bridge call came from our own top frame
    Opener opener;
    bool sandboxed = false;  // the web process runs in the engine's sandbox
    EngineFolders folders;   // where the engine keeps its profile
    WebKitWebView* view = nullptr;
    std::vector<SignalConnection> connections;  // on the view, undone before the setup goes
};

// The web context (data folders, the app scheme), the user content (bridge and hook scripts,
// message handler) and the web view with its policies. Does not start loading. The engine must
// have been loaded.
WebKitWebView* create_web_view(WebViewSetup& setup);

// The policies that keep the page in this one window and on our origin: navigations elsewhere,
// new windows and drops from other programs refused (page_policies.cpp).
void keep_page_in_window(WebViewSetup& setup);

// The engine's context menu less the entries a one-page application has no use for
// (context_menu.cpp; the rule in core/context_menu.hpp).
void prune_context_menu(WebViewSetup& setup);

// The page's focused element focused again when the view gets the focus back, so that screen
// readers hear of it on return to the window (view_accessibility.cpp).
void announce_page_focus_on_return(WebKitWebView* view);

// Gives up on other origins that keep the document from showing for too long: they are blocked
// and the page loaded again (remote_waits.cpp; the decisions in core/remote_waits.hpp).
void bound_remote_waits(WebKitWebView* view, const WebViewSetup& setup);

// The bounds on the memory of the engine's web processes (web_process_memory.cpp), beyond the
// engine's own memory-pressure handler: a kernel limit on each one's data, set as it starts
// loading the page, and a watch that ends one that has come near it.
struct WatchedProcess {
    pid_t pid = 0;
    int pidfd = -1;            // the process itself, whatever its number becomes; -1 if unavailable
    int statm = -1;            // its /proc/<pid>/statm, open
    std::uint64_t end_at = 0;  // bytes of data from which the shell ends it
};
struct PageMemoryWatch {
    std::vector<WatchedProcess> processes;
    guint timer = 0;
    bool ended = false;  // the shell has ended a process for its memory, not yet reported
};
// Bounds and watches the web processes this process has started and does not watch yet. Called as
// each load of the page starts, before the engine has the document to run.
void bound_new_web_processes(PageMemoryWatch& watch, const PageMemorySettings& figures);
// Whether the shell ended a web process for its memory since the last call.
bool ended_for_memory(PageMemoryWatch& watch);
void stop_page_memory_watch(PageMemoryWatch& watch);

// Handles one message from the page: hands it to the core with its sender and returns the core's
// reply envelope to the page.
void answer_bridge_message(const WebViewSetup& setup, JSCValue* message, WebKitScriptMessageReply* reply);

}  // namespace kestrova::platform::gtk
