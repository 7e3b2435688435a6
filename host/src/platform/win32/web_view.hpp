#pragma once

// The main window's WebView2 web view: the engine environment on the data folder, the page served
// from the embedded assets, the injected scripts, the bridge and the navigation policies.

#include <functional>
#include <memory>
#include <optional>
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
void focus_web_view(WebView& view);         // the window was activated, or got the focus
void web_view_window_moved(WebView& view);  // the window moved on screen

// Closes the engine's view; no callback does anything after it.
void close_web_view(WebView& view);

// The native end of the bridge (bridge_channel.cpp). A page message is read inside the engine's
// callback and answered by the core on a later turn: a command may call the system (`open` hands
// the address to the shell, which may show its own UI), and no engine callback may run a nested
// message loop.
struct PageMessage {
    std::string text;
    std::string source;  // the address of the document that sent it
};
std::optional<PageMessage> read_page_message(ICoreWebView2WebMessageReceivedEventArgs* args);
void answer_page_message(const WebViewSetup& setup, ICoreWebView2* view, const PageMessage& message);

// A string the engine allocated, as UTF-8, freed; "" for none.
std::string take_text(wchar_t* text);

}  // namespace kestrova::platform::win32
