// The main window's WebView2 web view, on the engine web_engine.cpp loads and the folder
// data_folder.cpp gives it: every request for the application origin is answered from the embedded
// assets; the bridge and hook scripts run at document creation; page messages go to the core's
// bridge with their sender; the policies of page_policies.cpp keep the page on the origin and in
// this window.

#include "platform/win32/web_view.hpp"  // brings windows.h, which the headers below need

#include <shlwapi.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/assets.hpp"
#include "core/bridge_protocol.hpp"
#include "core/engine_watch.hpp"
#include "core/scripts.hpp"
#include "platform/win32/com.hpp"
#include "platform/win32/web_engine.hpp"

namespace kestrova::platform::win32 {

namespace {

// The runtime version the pinned SDK was built against (the SDK's own target product version).
constexpr wchar_t target_runtime_version[] = KESTROVA_WEBVIEW2_TARGET_VERSION;
// Names the bridge's message channel; on WebView2 it only tells the bridge script that it is the
// copy that posts (window.chrome.webview is the one channel there is).
constexpr std::string_view bridge_channel = "webview";
}  // namespace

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

namespace {

using WeakView = std::weak_ptr<WebView>;

// The view a callback may still act on: none once it is gone or closed.
std::shared_ptr<WebView> alive(const WeakView& weak)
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
// `for_view` runs while there is a view to act on, `plain` always.
template <class Interface, const IID& iid>
struct Callback {
    template <class Act>
    static ComPtr<Interface> for_view(const WeakView& weak, Act act)
    {
        return handler_for<Interface, iid>(weak, std::move(act));
    }
    template <class Act>
    static ComPtr<Interface> plain(Act act)
    {
        return make_handler<Interface, iid>(std::move(act));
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

void fail(WebView& web, EngineProblem problem, std::string_view headline, std::string diagnostic)
{
    if (web.closed) return;
    web.setup.failed(
        {.problem = problem, .headline = headline, .diagnostic = std::move(diagnostic), .dialog_detail = {}});
}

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

void navigate_to_document(WebView& web)
{
    const std::wstring document = widen(document_url(app_origin, web.setup.context.settings.window.document));
    web.view->Navigate(document.c_str());
}

// The bridge and the hooks at every document's creation. Each script is ready only once its
// completion has run, so the document is loaded after the last of them.
void add_document_scripts(WebView& web, const WeakView& weak)
{
    std::vector<std::string> scripts{channel_bridge_script(bridge_channel, web.setup.proof)};
    for (const std::string_view hook : web.setup.context.hook_scripts) scripts.emplace_back(hook);
    web.scripts_pending = static_cast<int>(scripts.size());
    for (const std::string& script : scripts) {
        const HRESULT asked = web.view->AddScriptToExecuteOnDocumentCreated(
            widen(script).c_str(),
            ScriptAdded::for_view(weak, [](WebView& self, HRESULT done, LPCWSTR) {
                if (FAILED(done)) {
                    fail(self, EngineProblem::cannot_start, setup_failed,
                         webview2_setup_failure(WebView2Setup::scripts_not_taken, describe_hresult(done)));
                } else if (--self.scripts_pending == 0) {
                    navigate_to_document(self);
                }
                return S_OK;
            }).Get());
        if (FAILED(asked)) {
            fail(web, EngineProblem::cannot_start, setup_failed,
                 webview2_setup_failure(WebView2Setup::scripts_not_taken, describe_hresult(asked)));
            return;
        }
    }
}

void configure_view(WebView& web, const WeakView& weak)
{
    ComPtr<ICoreWebView2Settings> settings;
    if (SUCCEEDED(web.view->get_Settings(&settings))) {
        const WebViewSettings& wanted = web.setup.context.settings.web_view;
        settings->put_IsScriptEnabled(wanted.scripts_enabled ? TRUE : FALSE);
        settings->put_IsWebMessageEnabled(TRUE);
        settings->put_AreDevToolsEnabled(wanted.developer_tools ? TRUE : FALSE);
        settings->put_IsZoomControlEnabled(FALSE);
        settings->put_IsStatusBarEnabled(FALSE);
        settings->put_AreHostObjectsAllowed(FALSE);
    }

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

HRESULT on_controller(WebView& web, const WeakView& weak, HRESULT result, ICoreWebView2Controller* controller)
{
    if (FAILED(result) || controller == nullptr) {
        fail(web, webview2_creation_problem(result), setup_failed,
             webview2_setup_failure(WebView2Setup::view_not_created, describe_hresult(result)));
        return S_OK;
    }
    web.controller = controller;
    if (FAILED(web.controller->get_CoreWebView2(&web.view))) {
        fail(web, EngineProblem::cannot_start, setup_failed,
             webview2_setup_failure(WebView2Setup::view_not_created));
        return S_OK;
    }
    configure_view(web, weak);
    keep_page_in_window(*web.view.Get(), *web.controller.Get());
    RECT client{};
    GetClientRect(web.setup.window, &client);
    web.controller->put_Bounds(client);
    web.hidden = IsIconic(web.setup.window) != FALSE;
    web.controller->put_IsVisible(web.hidden ? FALSE : TRUE);
    if (GetForegroundWindow() == web.setup.window) focus_web_view(web);
    add_document_scripts(web, weak);
    return S_OK;
}

HRESULT on_environment(WebView& web, const WeakView& weak, HRESULT result,
                       ICoreWebView2Environment* environment)
{
    KESTROVA_START_STEP("engine environment answered");
    if (FAILED(result) || environment == nullptr) {
        fail(web, webview2_creation_problem(result), setup_failed,
             webview2_setup_failure(WebView2Setup::runtime_not_started, describe_hresult(result)));
        return S_OK;
    }
    web.environment = environment;
    if (web.profile) watch_browser_exit(web.profile, environment);
    const HRESULT asked = environment->CreateCoreWebView2Controller(
        web.setup.window, ControllerCreated::for_view(weak, [weak](WebView& self, HRESULT done,
                                                                   ICoreWebView2Controller* controller) {
                              return on_controller(self, weak, done, controller);
                          }).Get());
    if (FAILED(asked)) {
        fail(web, webview2_creation_problem(asked), setup_failed,
             webview2_setup_failure(WebView2Setup::view_not_created, describe_hresult(asked)));
    }
    return S_OK;
}

}  // namespace

std::shared_ptr<WebView> start_web_view(WebViewSetup setup, EngineFailure& failure)
{
    auto web = std::make_shared<WebView>(std::move(setup));
    web->engine = load_web_engine(failure);
    if (web->engine.create_environment == nullptr) return nullptr;
    std::wstring folder = default_data_folder(web->setup.context);
    if (folder.empty()) {
        failure = {.problem = EngineProblem::cannot_start,
                   .headline = setup_failed,
                   .diagnostic = webview2_setup_failure(WebView2Setup::no_local_folder),
                   .dialog_detail = {}};
        return nullptr;
    }
    const DataFolder data = usable_data_folder(folder);
    folder = data.path;
    if (data.temporary) web->profile = temporary_profile(folder);
    KESTROVA_START_STEP("data folder ready");
    ComPtr<ICoreWebView2EnvironmentOptions> options;
    options.Attach(new EnvironmentOptions(widen(engine_arguments(web->setup.context.settings.web_view)),
                                          target_runtime_version));
    const WeakView weak = web;
    const HRESULT asked = web->engine.create_environment(
        nullptr, folder.c_str(), options.Get(),
        EnvironmentCreated::for_view(weak, [weak](WebView& self, HRESULT done,
                                                  ICoreWebView2Environment* environment) {
            return on_environment(self, weak, done, environment);
        }).Get());
    if (FAILED(asked)) {
        if (web->profile) remove_temporary_folder(folder);  // no engine ever used it
        failure = {
            .problem = webview2_creation_problem(asked),
            .headline = setup_failed,
            .diagnostic = webview2_setup_failure(WebView2Setup::runtime_not_found, describe_hresult(asked)),
            .dialog_detail = {}};
        return nullptr;
    }
    KESTROVA_START_STEP("engine environment asked for");
    return web;
}

void resize_web_view(WebView& web, RECT client, bool minimized)
{
    if (!web.controller || web.closed) return;
    // Hidden while minimized, as Microsoft's sample does (ViewComponent.cpp, ToggleIsVisibleOnMinimize):
    // the bounds of a minimized window are empty, and the page would lay itself out for them.
    if (minimized) {
        if (!web.hidden) web.controller->put_IsVisible(FALSE);
        web.hidden = true;
        return;
    }
    web.controller->put_Bounds(client);
    if (web.hidden) web.controller->put_IsVisible(TRUE);
    web.hidden = false;
}

bool focus_web_view(WebView& web)
{
    return web.controller && !web.closed &&
           SUCCEEDED(web.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC));
}

void notify_web_view_moved(WebView& web)
{
    if (web.controller && !web.closed) web.controller->NotifyParentWindowPositionChanged();
}

void end_web_view(WebView& web)
{
    if (web.profile) remove_temporary_profile(*web.profile);
}

void reload_web_view(WebView& web)
{
    if (!web.closed && web.view) web.view->Reload();
}

void close_web_view(WebView& web)
{
    if (web.remote_waits) stop_remote_waits(*web.remote_waits);
    if (web.closed) return;
    web.closed = true;
    if (web.controller) web.controller->Close();
    web.controller.Reset();
    web.view.Reset();
    web.environment.Reset();
}

}  // namespace kestrova::platform::win32
