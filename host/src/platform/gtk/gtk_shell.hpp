#pragma once

// The GTK + WebKitGTK window shell's own interface, shared by its source files and by the programs
// that drive the real window in tests and measurements. The product enters through
// platform::run, which is run_shell with no observers and the system's default handler.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

#include "core/bridge.hpp"
#include "platform/gtk/web_engine.hpp"
#include "platform/shell.hpp"

namespace kestrova::platform::gtk {

// The page is served under kestrova://app; the scheme is registered as local, so remote pages can
// never load from it.
inline constexpr std::string_view app_scheme = "kestrova";
inline constexpr std::string_view app_host = "app";

// Name of the script message handler that carries page-to-native calls.
inline constexpr std::string_view message_handler_name = "kestrova";

// Fails the web engine for good after this many web-process terminations within the window.
inline constexpr int crash_limit = 3;
inline constexpr gint64 crash_window_us = 60 * G_USEC_PER_SEC;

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

std::string app_origin();  // "kestrova://app"

// The main window, created from the window settings, placed and shown; nothing inside it yet.
// Nothing, with `error` set, when it cannot be made.
GtkWindow* create_main_window(const ShellContext& context, std::string& error);

// A GTK message dialog telling that the web engine could not be started; `closed` runs once it is
// dismissed. Its link opens with `opener`.
void show_engine_error_dialog(const Opener& opener, std::function<void()> closed);

// What the web view needs from the shell. Lives as long as the web view.
struct WebViewSetup {
    const ShellContext& context;
    std::string origin;
    std::string secret;  // per launch; proves a bridge call came from our own top frame
    Opener opener;
    WebKitWebView* view = nullptr;
};

// The web context (data folders, the app scheme), the user content (bridge and hook scripts,
// message handler) and the web view with its policies. Does not start loading. The engine must
// have been loaded.
WebKitWebView* create_web_view(WebViewSetup& setup);

// Gives up on other origins that keep the document from showing for this long: they are blocked
// and the page loaded again (remote_waits.cpp).
inline constexpr guint remote_wait_limit_ms = 2500;
void bound_remote_waits(WebKitWebView* view, const WebViewSetup& setup);

// The bridge's document-start script: defines the internal call function on `window`.
std::string bridge_script(std::string_view handler_name, std::string_view invoke_name,
                          std::string_view secret);

// Handles one message from the page: decides whether it came from our own content, passes the
// call to the core's dispatcher and returns the reply envelope for the page.
void answer_bridge_message(const WebViewSetup& setup, JSCValue* message, WebKitScriptMessageReply* reply);

// True for the origin itself and every address under it.
bool is_on_origin(std::string_view uri, std::string_view origin);

}  // namespace kestrova::platform::gtk
