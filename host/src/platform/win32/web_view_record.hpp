#pragma once

// The web view's record and the way the engine's callbacks reach it, shared by the files that make
// the view (web_view.cpp) and answer its events (view_events.cpp).

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/win32/com.hpp"
#include "platform/win32/web_engine.hpp"
#include "platform/win32/web_view.hpp"

namespace kestrova::platform::win32 {

struct WebView : std::enable_shared_from_this<WebView> {
    explicit WebView(WebViewSetup given) : setup(std::move(given)) {}
    WebViewSetup setup;
    WebEngine engine;
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> view;
    bool closed = false;
    bool hidden = false;           // while the window is minimized
    int scripts_pending = 0;       // document-created scripts not yet completed; the page waits for them
    UINT64 latest_navigation = 0;  // the id of the last top-document navigation let through
    std::shared_ptr<RemoteWaits> remote_waits;  // none on a runtime without ICoreWebView2_2
    std::shared_ptr<TemporaryProfile> profile;  // a temporary data folder, if the engine has one
};

using WeakView = std::weak_ptr<WebView>;

// The view a callback may still act on: none once it is gone or closed.
inline std::shared_ptr<WebView> alive(const WeakView& weak)
{
    auto web = weak.lock();
    return web && !web->closed ? web : nullptr;
}

// A handler for a WebView2 callback that runs `act` with the view, while there is one to act on.
template <class Interface, const IID& iid, class Act>
ComPtr<Interface> handler_for(const WeakView& weak, Act act)
{
    return make_handler<Interface, iid>([weak, act](auto... args) -> HRESULT {
        if (auto web = alive(weak)) return act(*web, args...);
        return S_OK;
    });
}

// One of the engine's callback interfaces with its interface ID (mingw-w64 links no __uuidof):
// `for_view` runs while there is a view to act on.
template <class Interface, const IID& iid>
struct Callback {
    template <class Act>
    static ComPtr<Interface> for_view(const WeakView& weak, Act act)
    {
        return handler_for<Interface, iid>(weak, std::move(act));
    }
};

#define KESTROVA_CALLBACK(Name, Interface) using Name = Callback<Interface, IID_##Interface>;
KESTROVA_CALLBACK(EnvironmentCreated, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler)
KESTROVA_CALLBACK(ControllerCreated, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler)
KESTROVA_CALLBACK(ScriptAdded, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler)
KESTROVA_CALLBACK(ResourceRequested, ICoreWebView2WebResourceRequestedEventHandler)
KESTROVA_CALLBACK(NavigationStarting, ICoreWebView2NavigationStartingEventHandler)
KESTROVA_CALLBACK(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
KESTROVA_CALLBACK(ProcessFailed, ICoreWebView2ProcessFailedEventHandler)
KESTROVA_CALLBACK(MessageReceived, ICoreWebView2WebMessageReceivedEventHandler)
KESTROVA_CALLBACK(MoveFocusRequested, ICoreWebView2MoveFocusRequestedEventHandler)
#undef KESTROVA_CALLBACK

// Tells the shell the engine cannot be set up, unless the view is closed.
inline void fail(WebView& web, EngineProblem problem, std::string_view headline, std::string diagnostic)
{
    if (web.closed) return;
    web.setup.failed(
        {.problem = problem, .headline = headline, .diagnostic = std::move(diagnostic), .dialog_detail = {}});
}

// Answers the view's events (view_events.cpp): requests for our origin, page messages, the ends of
// navigations, process failures, and the focus leaving the page.
void listen_to_view(WebView& web, const WeakView& weak);

}  // namespace kestrova::platform::win32
