// WebView2's side of the bound on waits for other origins (core/remote_waits.hpp decides what is
// waited for, how long, and what gets blocked): it follows the view's requests to other hosts, from
// WebResourceRequested to WebResourceResponseReceived, notes whether the document has been parsed
// (DOMContentLoaded), and at the limit blocks the hosts still open and loads the page again. The
// runtime has no content blocker: a request to a blocked host is answered here with an error
// response, "the app can provide a response" to any request a filter matches (WebView2.idl,
// add_WebResourceRequested), so it fails at once. WebResourceRequested is ICoreWebView2's;
// WebResourceResponseReceived and DOMContentLoaded are ICoreWebView2_2's, and on a runtime without
// that interface the page waits as long as the network does.

#include "core/remote_waits.hpp"

#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/win32/com.hpp"
#include "platform/win32/web_view.hpp"

namespace kestrova::platform::win32 {

struct RemoteWaits {
    ComPtr<ICoreWebView2_2> view;
    ComPtr<ICoreWebView2Environment> environment;
    HWND window = nullptr;
    bool stopped = false;
    bool parsed = false;                           // DOMContentLoaded since the last start
    std::multimap<std::string, std::string> open;  // requests to other hosts: address, host
    std::set<std::string> blocked;
};

namespace {

using WeakWaits = std::weak_ptr<RemoteWaits>;

// Every address the runtime may ask for: requests to other hosts are followed, or answered when
// their host is blocked; those of our origin are the web view's own handler's.
constexpr wchar_t every_request[] = L"*";

// A handler that runs `act` with the waits, while they have not stopped.
template <class Interface, const IID& iid, class Act>
ComPtr<Interface> waits_handler(const WeakWaits& weak, Act act)
{
    return make_handler<Interface, iid>([weak, act](auto... args) -> HRESULT {
        const auto waits = weak.lock();
        if (waits && !waits->stopped) return act(*waits, args...);
        return S_OK;
    });
}

std::string request_address(ICoreWebView2WebResourceRequest* request)
{
    LPWSTR uri = nullptr;
    if (request == nullptr || FAILED(request->get_Uri(&uri))) return {};
    return take_text(uri);
}

HRESULT on_request(RemoteWaits& waits, ICoreWebView2WebResourceRequestedEventArgs* args)
{
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(&request))) return S_OK;
    const std::string url = request_address(request.Get());
    const auto host = waited_host(url, app_origin);
    if (!host) return S_OK;
    if (!is_blocked(url, app_origin, waits.blocked)) {
        waits.open.emplace(url, *host);
        return S_OK;
    }
    ComPtr<ICoreWebView2WebResourceResponse> answer;
    const std::wstring reason = widen(blocked_response_reason);
    if (SUCCEEDED(waits.environment->CreateWebResourceResponse(nullptr, blocked_response_status,
                                                               reason.c_str(), L"", &answer)))
        args->put_Response(answer.Get());
    return S_OK;
}

HRESULT on_response(RemoteWaits& waits, ICoreWebView2WebResourceResponseReceivedEventArgs* args)
{
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(&request))) return S_OK;
    const auto found = waits.open.find(request_address(request.Get()));
    if (found != waits.open.end()) waits.open.erase(found);
    return S_OK;
}

// At the limit, on the loop's turn (a timer of the main window, never inside an engine callback).
void CALLBACK on_wait_limit(HWND window, UINT, UINT_PTR id, DWORD)
{
    KillTimer(window, id);
    auto& waits = *reinterpret_cast<RemoteWaits*>(id);
    if (waits.stopped || !gives_up_waiting(waits.parsed ? "interactive" : "loading", waits.open.size()))
        return;
    for (const auto& [url, host] : waits.open) waits.blocked.insert(host);
    waits.open.clear();
    waits.view->Reload();
}

UINT_PTR timer_of(RemoteWaits& waits)
{
    return reinterpret_cast<UINT_PTR>(&waits);
}

HRESULT on_start(RemoteWaits& waits)
{
    // A navigation that is replaced may end after the next one has started: the timer is the new
    // one's, and finds the document parsed if it is.
    waits.open.clear();
    waits.parsed = false;
    SetTimer(waits.window, timer_of(waits), remote_wait_limit_ms, on_wait_limit);
    return S_OK;
}

}  // namespace

std::shared_ptr<RemoteWaits> bound_remote_waits(ICoreWebView2* view, ICoreWebView2Environment* environment,
                                                HWND window)
{
    auto waits = std::make_shared<RemoteWaits>();
    if (FAILED(
            view->QueryInterface(IID_ICoreWebView2_2, reinterpret_cast<void**>(waits->view.GetAddressOf()))))
        return nullptr;
    waits->environment = environment;
    waits->window = window;
    const WeakWaits weak = waits;
    ICoreWebView2_2* v = waits->view.Get();
    v->AddWebResourceRequestedFilter(every_request, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    listen([v](auto* h, auto* t) { return v->add_WebResourceRequested(h, t); },
           waits_handler<ICoreWebView2WebResourceRequestedEventHandler,
                         IID_ICoreWebView2WebResourceRequestedEventHandler>(
               weak, [](RemoteWaits& self, ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                   return on_request(self, args);
               }));
    listen([v](auto* h, auto* t) { return v->add_WebResourceResponseReceived(h, t); },
           waits_handler<ICoreWebView2WebResourceResponseReceivedEventHandler,
                         IID_ICoreWebView2WebResourceResponseReceivedEventHandler>(
               weak, [](RemoteWaits& self, ICoreWebView2*,
                        ICoreWebView2WebResourceResponseReceivedEventArgs* args) {
                   return on_response(self, args);
               }));
    listen([v](auto* h, auto* t) { return v->add_NavigationStarting(h, t); },
           waits_handler<ICoreWebView2NavigationStartingEventHandler,
                         IID_ICoreWebView2NavigationStartingEventHandler>(
               weak, [](RemoteWaits& self, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                   // After the web view's own handler, which cancels what leaves our origin.
                   BOOL cancelled = FALSE;
                   args->get_Cancel(&cancelled);
                   return cancelled ? S_OK : on_start(self);
               }));
    listen([v](auto* h, auto* t) { return v->add_DOMContentLoaded(h, t); },
           waits_handler<ICoreWebView2DOMContentLoadedEventHandler,
                         IID_ICoreWebView2DOMContentLoadedEventHandler>(
               weak, [](RemoteWaits& self, ICoreWebView2*, ICoreWebView2DOMContentLoadedEventArgs*) {
                   self.parsed = true;
                   return S_OK;
               }));
    return waits;
}

void stop_remote_waits(RemoteWaits& waits)
{
    if (waits.stopped) return;
    waits.stopped = true;
    if (waits.window != nullptr) KillTimer(waits.window, timer_of(waits));
    waits.view.Reset();
    waits.environment.Reset();
}

}  // namespace kestrova::platform::win32
