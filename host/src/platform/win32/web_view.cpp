// The main window's WebView2 web view, on the engine web_engine.cpp loads and the folder
// data_folder.cpp gives it: the environment, the controller, the view's settings, and the bridge and
// hook scripts at document creation before the document is asked for; its size, focus and end.
// Its events are answered in view_events.cpp, and page_policies.cpp keeps the page on the origin.

#include <memory>
#include <string>
#include <vector>

#include "core/bridge_protocol.hpp"
#include "core/scripts.hpp"
#include "platform/win32/web_view_record.hpp"

namespace kestrova::platform::win32 {

namespace {

// The runtime version the pinned SDK was built against (the SDK's own target product version).
constexpr wchar_t target_runtime_version[] = KESTROVA_WEBVIEW2_TARGET_VERSION;
// Names the bridge's message channel; on WebView2 it only tells the bridge script that it is the
// copy that posts (window.chrome.webview is the one channel there is).
constexpr std::string_view bridge_channel = "webview";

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

// The view's settings: scripts and messages on, everything a page could use to leave its place off.
void apply_settings(WebView& web)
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
    apply_settings(web);
    listen_to_view(web, weak);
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
