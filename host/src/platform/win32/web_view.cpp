// The main window's WebView2 web view. The engine is found through WebView2Loader.dll beside the
// executable; every request for the application origin is answered from the embedded assets;
// the bridge and hook scripts run at document creation; page messages go to the core's bridge
// with their sender; the page can never leave the origin or open a window.

#include "platform/win32/web_view.hpp"  // brings windows.h, which the headers below need

#include <shlobj.h>
#include <shlwapi.h>

#include <string>
#include <vector>

#include "core/assets.hpp"
#include "core/bridge_protocol.hpp"
#include "core/scripts.hpp"
#include "platform/win32/com.hpp"

namespace kestrova::platform::win32 {

namespace {

// The runtime version the pinned SDK was built against (the SDK's own target product version).
constexpr wchar_t target_runtime_version[] = KESTROVA_WEBVIEW2_TARGET_VERSION;
constexpr wchar_t loader_library[] = L"WebView2Loader.dll";
// Names the bridge's message channel; on WebView2 it only tells the bridge script that it is the
// copy that posts (window.chrome.webview is the one channel there is).
constexpr std::string_view bridge_channel = "webview";

using CreateEnvironment =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

std::wstring executable_folder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L"\\/"));
}

// The per-user local application-data folder joined with the application identifier.
std::wstring data_folder(const ShellContext& context)
{
    PWSTR local = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local))) {
        folder = std::wstring(local) + L"\\" + widen(context.settings.identity.identifier);
    }
    CoTaskMemFree(local);
    return folder;
}

std::string take_string(LPWSTR text)
{
    std::string out = text != nullptr ? narrow(text) : std::string();
    CoTaskMemFree(text);
    return out;
}

}  // namespace

struct WebView {
    WebViewSetup setup;
    HMODULE loader = nullptr;
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> view;
    bool closed = false;
    bool loaded = false;
    std::vector<ULONGLONG> failures;
};

void WebViewDeleter::operator()(WebView* view) const
{
    if (view == nullptr) return;
    close_web_view(*view);
    view->environment.Reset();
    // The loader stays mapped: the engine may still call into it while it shuts down.
    delete view;
}

namespace {

void fail(WebView& web, const std::string& diagnostic)
{
    if (web.closed) return;
    web.setup.failed(diagnostic);
}

// Every request for the application origin is answered from the embedded store; nothing is read
// from disk.
HRESULT serve_request(WebView& web, ICoreWebView2WebResourceRequestedEventArgs* args)
{
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(&request))) return S_OK;
    LPWSTR uri = nullptr;
    request->get_Uri(&uri);
    const std::string url = take_string(uri);
    if (!is_on_origin(url, app_origin)) return S_OK;
    const Response response = resolve_request(web.setup.context.assets, url, app_origin);

    std::wstring headers;
    for (const Header& header : response.headers)
        headers += widen(header.name + ": " + header.value + "\r\n");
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

// The page may only ever show our own origin.
HRESULT check_navigation(ICoreWebView2NavigationStartingEventArgs* args)
{
    LPWSTR uri = nullptr;
    args->get_Uri(&uri);
    if (!is_on_origin(take_string(uri), app_origin)) args->put_Cancel(TRUE);
    return S_OK;
}

HRESULT on_process_failed(WebView& web, ICoreWebView2ProcessFailedEventArgs* args)
{
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    args->get_ProcessFailedKind(&kind);
    const ULONGLONG now = GetTickCount64();
    std::erase_if(web.failures, [now](ULONGLONG at) { return now - at > crash_window_ms; });
    web.failures.push_back(now);
    const std::string how = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED
                                ? "the WebView2 browser process ended"
                                : "the WebView2 web process failed";
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED || !web.loaded) {
        fail(web, how);
    } else if (static_cast<int>(web.failures.size()) >= crash_limit) {
        fail(web, how + "; it failed " + std::to_string(web.failures.size()) + " times within a minute");
    } else {
        web.view->Reload();
    }
    return S_OK;
}

// Handlers stay registered for the view's life; closing the controller releases them.
template <class Add, class Handler>
void listen(Add add, const Handler& handler)
{
    EventRegistrationToken token{};
    (void)add(handler.Get(), &token);
}

// A page message, answered by the core: the engine delivers here only messages of the top document
// (frames have events of their own, which nothing listens to), with that document's address.
HRESULT answer_page_message(WebView& web, ICoreWebView2WebMessageReceivedEventArgs* args)
{
    LPWSTR text = nullptr;
    if (FAILED(args->TryGetWebMessageAsString(&text))) {
        CoTaskMemFree(text);
        return S_OK;  // the bridge only ever posts text
    }
    const std::string message = take_string(text);
    LPWSTR source = nullptr;
    args->get_Source(&source);
    const std::string address = take_string(source);
    const BridgeEndpoint endpoint{
        .proof = web.setup.proof,
        .origin = app_origin,
        .window_label = web.setup.context.settings.window.label,
    };
    const std::string reply =
        answer_message(endpoint, {.address = address, .top_frame = true}, message, web.setup.opener);
    web.view->PostWebMessageAsString(widen(reply).c_str());
    return S_OK;
}

// The bridge and the hooks at every document's creation, and page messages answered by the core.
void install_bridge(WebView& web)
{
    const std::string bridge = channel_bridge_script(bridge_channel, web.setup.proof);
    web.view->AddScriptToExecuteOnDocumentCreated(widen(bridge).c_str(), nullptr);
    for (const std::string_view hook : web.setup.context.hook_scripts) {
        web.view->AddScriptToExecuteOnDocumentCreated(widen(hook).c_str(), nullptr);
    }
    WebView* self = &web;
    listen([self](auto* h, auto* t) { return self->view->add_WebMessageReceived(h, t); },
           make_handler<ICoreWebView2WebMessageReceivedEventHandler,
                        IID_ICoreWebView2WebMessageReceivedEventHandler>(
               [self](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                   return answer_page_message(*self, args);
               }));
}

HRESULT configure_view(WebView& web)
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

    const std::wstring filter = widen(std::string(app_origin) + "/*");
    web.view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    WebView* self = &web;
    listen([self](auto* h, auto* t) { return self->view->add_WebResourceRequested(h, t); },
           make_handler<ICoreWebView2WebResourceRequestedEventHandler,
                        IID_ICoreWebView2WebResourceRequestedEventHandler>(
               [self](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                   return serve_request(*self, args);
               }));
    listen([self](auto* h, auto* t) { return self->view->add_NavigationStarting(h, t); },
           make_handler<ICoreWebView2NavigationStartingEventHandler,
                        IID_ICoreWebView2NavigationStartingEventHandler>(
               [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                   return check_navigation(args);
               }));
    listen([self](auto* h, auto* t) { return self->view->add_FrameNavigationStarting(h, t); },
           make_handler<ICoreWebView2NavigationStartingEventHandler,
                        IID_ICoreWebView2NavigationStartingEventHandler>(
               [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                   return check_navigation(args);
               }));
    // A page that asks for a new window gets none; links the hook takes open in the browser.
    listen([self](auto* h, auto* t) { return self->view->add_NewWindowRequested(h, t); },
           make_handler<ICoreWebView2NewWindowRequestedEventHandler,
                        IID_ICoreWebView2NewWindowRequestedEventHandler>(
               [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                   args->put_Handled(TRUE);
                   return S_OK;
               }));
    listen([self](auto* h, auto* t) { return self->view->add_NavigationCompleted(h, t); },
           make_handler<ICoreWebView2NavigationCompletedEventHandler,
                        IID_ICoreWebView2NavigationCompletedEventHandler>(
               [self](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
                   self->loaded = true;
                   return S_OK;
               }));
    listen([self](auto* h, auto* t) { return self->view->add_ProcessFailed(h, t); },
           make_handler<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler>(
               [self](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                   return on_process_failed(*self, args);
               }));
    install_bridge(web);
    return S_OK;
}

HRESULT on_controller(WebView& web, HRESULT result, ICoreWebView2Controller* controller)
{
    if (web.closed) return S_OK;
    if (FAILED(result) || controller == nullptr) {
        fail(web, "the WebView2 web view could not be created: " + describe_hresult(result));
        return S_OK;
    }
    web.controller = controller;
    if (FAILED(web.controller->get_CoreWebView2(&web.view))) {
        fail(web, "the WebView2 web view could not be created");
        return S_OK;
    }
    configure_view(web);
    RECT client{};
    GetClientRect(web.setup.window, &client);
    web.controller->put_Bounds(client);
    web.controller->put_IsVisible(TRUE);
    web.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    const std::wstring document =
        widen(std::string(app_origin) + "/" + std::string(web.setup.context.settings.window.document));
    web.view->Navigate(document.c_str());
    return S_OK;
}

HRESULT on_environment(WebView& web, HRESULT result, ICoreWebView2Environment* environment)
{
    if (web.closed) return S_OK;
    if (FAILED(result) || environment == nullptr) {
        fail(web, "the WebView2 runtime could not be started: " + describe_hresult(result));
        return S_OK;
    }
    web.environment = environment;
    WebView* self = &web;
    const HRESULT asked = environment->CreateCoreWebView2Controller(
        web.setup.window, make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                       IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                              [self](HRESULT done, ICoreWebView2Controller* controller) {
                                  return on_controller(*self, done, controller);
                              })
                              .Get());
    if (FAILED(asked)) fail(web, "the WebView2 web view could not be created: " + describe_hresult(asked));
    return S_OK;
}

}  // namespace

WebViewPtr start_web_view(WebViewSetup setup, std::string& error)
{
    WebViewPtr web(new WebView{.setup = std::move(setup),
                               .loader = nullptr,
                               .environment = {},
                               .controller = {},
                               .view = {},
                               .closed = false,
                               .loaded = false,
                               .failures = {}});
    const std::wstring loader_path = executable_folder() + L"\\" + loader_library;
    web->loader = LoadLibraryExW(loader_path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (web->loader == nullptr) {
        error = "the WebView2 loader could not be loaded: " + describe_error(GetLastError());
        return nullptr;
    }
    const auto create = reinterpret_cast<CreateEnvironment>(
        reinterpret_cast<void*>(GetProcAddress(web->loader, "CreateCoreWebView2EnvironmentWithOptions")));
    if (create == nullptr) {
        error = "the WebView2 loader has no CreateCoreWebView2EnvironmentWithOptions";
        return nullptr;
    }
    std::wstring folder = data_folder(web->setup.context);
    if (folder.empty()) {
        error = "the local application-data folder is unknown";
        return nullptr;
    }
    folder = usable_data_folder(folder);
    ComPtr<ICoreWebView2EnvironmentOptions> options;
    options.Attach(new EnvironmentOptions(widen(web->setup.context.settings.web_view.engine_arguments),
                                          target_runtime_version));
    WebView* self = web.get();
    const HRESULT asked = create(nullptr, folder.c_str(), options.Get(),
                                 make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                              IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
                                     [self](HRESULT done, ICoreWebView2Environment* environment) {
                                         return on_environment(*self, done, environment);
                                     })
                                     .Get());
    if (FAILED(asked)) {
        error = "the WebView2 runtime could not be found: " + describe_hresult(asked);
        return nullptr;
    }
    return web;
}

void resize_web_view(WebView& web, RECT client)
{
    if (web.controller) web.controller->put_Bounds(client);
}

void close_web_view(WebView& web)
{
    if (web.closed) return;
    web.closed = true;
    if (web.controller) web.controller->Close();
    web.controller.Reset();
    web.view.Reset();
}

}  // namespace kestrova::platform::win32
