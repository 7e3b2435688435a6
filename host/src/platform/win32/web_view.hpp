#pragma once

// The main window's WebView2 web view: the engine environment on the data folder, the page served
// from the embedded assets, the injected scripts, the bridge and the navigation policies.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/engine_watch.hpp"
#include "platform/win32/win32_shell.hpp"

// The engine's own types, for the few declarations below that name them.
struct ICoreWebView2;
struct ICoreWebView2WebMessageReceivedEventArgs;

namespace kestrova::platform::win32 {

// What went wrong with the engine, told to the shell; the shell acts on it on a later turn of its
// loop, never inside one of the engine's callbacks.
struct EngineFailure {
    EngineProblem problem = EngineProblem::cannot_start;
    std::string_view headline = setup_failed;
    std::string diagnostic;
};

struct WebViewSetup {
    const ShellContext& context;
    HWND window = nullptr;
    Opener opener;
    std::string proof;  // per launch; carried only by the bridge script of our top document
    // The engine cannot be found, cannot start, or keeps failing.
    std::function<void(EngineFailure)> failed;
};

struct WebView;

// Starts creating the engine and the web view; the rest completes on the event loop. The engine's
// callbacks hold the view only weakly: whichever comes after the view is gone finds nothing to do.
// Null, with `failure` set, when the engine cannot even be asked.
std::shared_ptr<WebView> start_web_view(WebViewSetup setup, EngineFailure& failure);

void resize_web_view(WebView& view, RECT client);
void focus_web_view(WebView& view);         // the window was activated, or got the focus
void web_view_window_moved(WebView& view);  // the window moved on screen

// Closes the engine's view; no callback does anything after it.
void close_web_view(WebView& view);

// The native end of the bridge (bridge_channel.cpp): one page message answered by the core.
void answer_page_message(const WebViewSetup& setup, ICoreWebView2* view,
                         ICoreWebView2WebMessageReceivedEventArgs* args);

}  // namespace kestrova::platform::win32
