#pragma once

// The main window's WebView2 web view: the engine environment on the data folder, the page served
// from the embedded assets, the injected scripts, the bridge and the navigation policies.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/engine_watch.hpp"
#include "platform/engine_life.hpp"
#include "platform/win32/win32_shell.hpp"

// The engine's own types, for the few declarations below that name them.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2WebMessageReceivedEventArgs;

namespace kestrova::platform::win32 {

struct WebViewSetup {
    const ShellContext& context;
    HWND window = nullptr;
    Opener opener;
    std::string proof;  // per launch; carried only by the bridge script of our top document
    // What the engine does, told to the shell as it happens (engine_life.cpp decides): the engine
    // cannot be found or set up; one of its processes failed (a COREWEBVIEW2_PROCESS_FAILED_KIND,
    // with ICoreWebView2ProcessFailedEventArgs2's details where the runtime has them); a top-document
    // navigation ended, `latest` when it is the last one the view started.
    std::function<void(EngineFailure)> failed;
    std::function<void(int kind, const std::optional<ProcessFailureDetails>& details)> process_failed;
    std::function<void(bool success, bool latest)> navigation_ended;
    // Runs work on a later turn of the shell's loop, outside the engine's callback that asks for it.
    std::function<void(std::function<void()>)> later;
};

struct WebView;

// Starts creating the engine and the web view; the rest completes on the event loop. The engine's
// callbacks hold the view only weakly: whichever comes after the view is gone finds nothing to do.
// Null, with `failure` set, when the engine cannot even be asked.
std::shared_ptr<WebView> start_web_view(WebViewSetup setup, EngineFailure& failure);

// Minimized, the view is hidden rather than sized to nothing; restored, it is shown again.
void resize_web_view(WebView& view, RECT client, bool minimized);
bool focus_web_view(WebView& view);         // the window was activated, or got the focus; whether it moved
void notify_web_view_moved(WebView& view);  // the window moved on screen

// Loads the document again; nothing once the view is closed.
void reload_web_view(WebView& view);

// Closes the engine's view; no callback does anything after it.
void close_web_view(WebView& view);

// The page stays on our origin and in this window (page_policies.cpp): whether a navigation is let
// through (one that leaves the origin is cancelled); frames held to the same rule, new windows and
// drops from other programs refused.
bool let_navigation_through(ICoreWebView2NavigationStartingEventArgs* args);
void keep_page_in_window(ICoreWebView2& view, ICoreWebView2Controller& controller);

// The native end of the bridge (bridge_channel.cpp). A page message is read inside the engine's
// callback and answered by the core on a later turn: a command may call the system (`open` hands
// the address to the shell, which may show its own UI), and no engine callback may run a nested
// message loop.
struct PageMessage {
    std::string text;
    std::string source;  // the address of the document that sent it
};
std::optional<PageMessage> read_page_message(ICoreWebView2WebMessageReceivedEventArgs* args);
std::string answer_page_message(const WebViewSetup& setup, const PageMessage& message);
void post_page_reply(ICoreWebView2& view, const std::string& reply);

// The bound on waits for other origins (remote_waits.cpp): the view's requests to other hosts are
// followed from now on; once a load has waited remote_wait_limit_ms with the document still unparsed
// and requests open, their hosts are answered with an error for the rest of the run and the page is
// loaded again. Null on a runtime without ICoreWebView2_2. Stopped, it does nothing more.
struct RemoteWaits;
std::shared_ptr<RemoteWaits> bound_remote_waits(ICoreWebView2* view, ICoreWebView2Environment* environment,
                                                HWND window);
void stop_remote_waits(RemoteWaits& waits);

// The engine's own context menu, less the entries the core rules out (context_menu.cpp); on a
// runtime without ICoreWebView2_11 the menu stays the engine's own.
void prune_context_menu(ICoreWebView2* view);

// A temporary data folder, removed at the end of the run once the browser process has exited
// (temporary_profile.cpp).
struct TemporaryProfile;
std::shared_ptr<TemporaryProfile> temporary_profile(std::wstring folder);
void watch_browser_exit(const std::shared_ptr<TemporaryProfile>& profile,
                        ICoreWebView2Environment* environment);
void remove_temporary_profile(TemporaryProfile& profile);

// After the event loop: what the view leaves behind is cleaned up (a temporary data folder).
void end_web_view(WebView& view);

// A string the engine allocated, as UTF-8, freed; "" for none.
std::string take_text(wchar_t* text);

}  // namespace kestrova::platform::win32
