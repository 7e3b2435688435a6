#pragma once

// The main window's WebView2 web view: the engine environment on the data folder, the page served
// from the embedded assets, the injected scripts, the bridge and the navigation policies.

#include <functional>
#include <memory>
#include <string>

#include "platform/win32/win32_shell.hpp"

namespace kestrova::platform::win32 {

struct WebView;
struct WebViewDeleter {
    void operator()(WebView* view) const;
};
using WebViewPtr = std::unique_ptr<WebView, WebViewDeleter>;

struct WebViewSetup {
    const ShellContext& context;
    HWND window = nullptr;
    Opener opener;
    std::string proof;  // per launch; carried only by the bridge script of our top document
    // The engine cannot be found, cannot start, or keeps failing: the one-line diagnostic.
    std::function<void(const std::string& diagnostic)> failed;
};

// Starts creating the engine and the web view; the rest completes on the event loop. Null, with
// `error` set, when the engine cannot even be asked.
WebViewPtr start_web_view(WebViewSetup setup, std::string& error);

void resize_web_view(WebView& view, RECT client);

// Closes the engine's view; the object may still be referenced by a callback on the stack.
void close_web_view(WebView& view);

}  // namespace kestrova::platform::win32
