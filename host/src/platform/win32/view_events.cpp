// The web view's events and what answers them: every request for the application origin from the
// embedded assets, page messages through the core's bridge with their sender, the ends of top
// navigations and the engine's process failures told to the shell, and the focus kept in the page.

#include <shlwapi.h>

#include <optional>
#include <string>

#include "core/assets.hpp"
#include "core/bridge_protocol.hpp"
#include "core/engine_watch.hpp"
#include "platform/win32/web_view_record.hpp"

namespace kestrova::platform::win32 {

namespace {

// Every request for the application origin is answered from the embedded store; nothing is read
// from disk.
HRESULT serve_request(WebView& web, ICoreWebView2WebResourceRequestedEventArgs* args)
{
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(&request))) return S_OK;
    LPWSTR uri = nullptr;
    request->get_Uri(&uri);
    const std::string url = take_text(uri);
    if (!is_on_origin(url, app_origin)) return S_OK;
    const Response response = resolve_request(web.setup.context.assets, url, app_origin);

    const std::wstring headers = widen(header_block(response));
    ComPtr<IStream> body;
    body.Attach(SHCreateMemStream(response.body.data(), static_cast<UINT>(response.body.size())));
    ComPtr<ICoreWebView2WebResourceResponse> answer;
    const std::wstring reason = response.status == 200 ? L"OK" : L"Internal Server Error";
    if (SUCCEEDED(web.environment->CreateWebResourceResponse(body.Get(), response.status, reason.c_str(),
                                                             headers.c_str(), &answer))) {
        args->put_Response(answer.Get());
    }
    return S_OK;
}

// What ICoreWebView2ProcessFailedEventArgs2 says about the failed process, where the runtime has it.
std::optional<ProcessFailureDetails> failure_details(ICoreWebView2ProcessFailedEventArgs* args)
{
    ComPtr<ICoreWebView2ProcessFailedEventArgs2> more;
    if (FAILED(args->QueryInterface(IID_ICoreWebView2ProcessFailedEventArgs2,
                                    reinterpret_cast<void**>(more.GetAddressOf()))))
        return std::nullopt;
    COREWEBVIEW2_PROCESS_FAILED_REASON reason{};
    int exit_code = 0;
    LPWSTR description = nullptr;
    more->get_Reason(&reason);
    more->get_ExitCode(&exit_code);
    more->get_ProcessDescription(&description);
    return ProcessFailureDetails{
        .reason = static_cast<int>(reason), .exit_code = exit_code, .description = take_text(description)};
}

// "The WebView automatically moves to the Closed state" once its browser process has exited
// (WebView2.idl, COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED): nothing is asked of the
// controller after it, not even Close.
void note_view_gone(WebView& web)
{
    web.closed = true;
    if (web.remote_waits) stop_remote_waits(*web.remote_waits);
}

HRESULT on_process_failed(WebView& web, ICoreWebView2ProcessFailedEventArgs* args)
{
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
    const int which = static_cast<int>(kind);
    web.setup.process_failed(which, failure_details(args));
    if (webview2_process(which) == EngineProcess::browser) note_view_gone(web);
    return S_OK;
}

// A top-document navigation ended; the shell learns whether it was the latest one let through.
HRESULT on_navigation_completed(WebView& web, ICoreWebView2NavigationCompletedEventArgs* args)
{
    BOOL success = FALSE;
    UINT64 id = 0;
    if (FAILED(args->get_IsSuccess(&success))) return S_OK;
    args->get_NavigationId(&id);
    web.setup.navigation_ended(success != FALSE, id == web.latest_navigation);
    return S_OK;
}

}  // namespace

void listen_to_view(WebView& web, const WeakView& weak)
{
    ICoreWebView2* view = web.view.Get();
    const std::wstring filter = widen(std::string(app_origin) + "/*");
    view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    listen([view](auto* h, auto* t) { return view->add_WebResourceRequested(h, t); },
           ResourceRequested::for_view(
               weak, [](WebView& self, ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                   return serve_request(self, args);
               }));
    listen([view](auto* h, auto* t) { return view->add_NavigationStarting(h, t); },
           NavigationStarting::for_view(
               weak, [](WebView& self, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                   UINT64 id = 0;
                   if (let_navigation_through(args) && SUCCEEDED(args->get_NavigationId(&id)))
                       self.latest_navigation = id;
                   return S_OK;
               }));
    listen([view](auto* h, auto* t) { return view->add_NavigationCompleted(h, t); },
           NavigationCompleted::for_view(
               weak, [](WebView& self, ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                   // A cancelled or failed navigation ends on no page of ours (the runtime's error
                   // page at most): only a success counts as loaded.
                   return on_navigation_completed(self, args);
               }));
    listen([view](auto* h, auto* t) { return view->add_ProcessFailed(h, t); },
           ProcessFailed::for_view(
               weak, [](WebView& self, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                   return on_process_failed(self, args);
               }));
    listen([view](auto* h, auto* t) { return view->add_WebMessageReceived(h, t); },
           MessageReceived::for_view(
               weak, [](WebView& self, ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                   auto message = read_page_message(args);
                   if (!message) return S_OK;
                   self.setup.later([weak = self.weak_from_this(), message = std::move(*message)] {
                       auto web = alive(weak);
                       if (!web) return;
                       // A command may run a message loop of its own (open's ShellExecuteExW can show
                       // an error box), in which the window can be closed and the view released: the
                       // view is held across the command, and answered only if still open after it.
                       const ComPtr<ICoreWebView2> held = web->view;
                       const std::string reply = answer_page_message(web->setup, message);
                       if (alive(weak)) post_page_reply(*held.Get(), reply);
                   });
                   return S_OK;
               }));
    web.remote_waits = bound_remote_waits(view, web.environment.Get(), web.setup.window);
    prune_context_menu(view);
    // Tab past the page's last element (or Shift+Tab past its first) would leave the view for the
    // window, which has nothing else to focus: the focus goes round into the page instead.
    ICoreWebView2Controller* controller = web.controller.Get();
    listen([controller](auto* h, auto* t) { return controller->add_MoveFocusRequested(h, t); },
           MoveFocusRequested::for_view(weak, [](WebView& self, ICoreWebView2Controller*,
                                                 ICoreWebView2MoveFocusRequestedEventArgs* args) {
               COREWEBVIEW2_MOVE_FOCUS_REASON reason = COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT;
               args->get_Reason(&reason);
               args->put_Handled(TRUE);
               self.controller->MoveFocus(reason);
               return S_OK;
           }));
}

}  // namespace kestrova::platform::win32
