// WebKitGTK's side of the bound on waits for other origins (core/remote_waits.hpp decides what is
// waited for, how long, and what gets blocked): it follows the view's requests, asks the document's
// ready state at the limit, and saves and applies the blocking rules before loading the page again.

#include "core/remote_waits.hpp"

#include <map>
#include <set>
#include <string>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/gtk_shell.hpp"

namespace kestrova::platform::gtk {

namespace {

// The name of the blocking rules in the engine's filter store, in the cache folder.
constexpr const char* filter_name = "stalled-hosts";
constexpr const char* filter_folder = "content-filters";

// A request to another host, held until it ends.
struct OpenRequest {
    GObjectPtr<WebKitWebResource> resource;
    std::string host;
};

struct RemoteWaits {
    WebKitWebView* view = nullptr;
    std::string origin;
    std::string filter_path;
    GObjectPtr<GCancellable> cancellable;  // cancelled when the view goes
    guint timer = 0;
    std::map<WebKitWebResource*, OpenRequest> open;  // requests to other hosts
    std::set<std::string> blocked;
};

void forget_open_requests(RemoteWaits& waits)
{
    for (auto& [resource, request] : waits.open) g_signal_handlers_disconnect_by_data(resource, &waits);
    waits.open.clear();
}

void free_waits(gpointer data)
{
    auto* waits = static_cast<RemoteWaits*>(data);
    if (waits->timer != 0) g_source_remove(waits->timer);
    g_cancellable_cancel(waits->cancellable.get());
    forget_open_requests(*waits);
    delete waits;
}

void on_request_done(WebKitWebResource* resource, gpointer data)
{
    auto& waits = *static_cast<RemoteWaits*>(data);
    const auto found = waits.open.find(resource);
    if (found == waits.open.end()) return;
    g_signal_handlers_disconnect_by_data(resource, &waits);
    waits.open.erase(found);
}

void on_request_failed(WebKitWebResource* resource, GError*, gpointer data)
{
    on_request_done(resource, data);
}

void on_resource_load_started(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest* request,
                              gpointer data)
{
    auto& waits = *static_cast<RemoteWaits*>(data);
    const char* uri = engine().webkit_uri_request_get_uri(request);
    if (uri == nullptr) return;
    const auto host = waited_host(uri, waits.origin);
    if (host && waits.open.emplace(resource, OpenRequest{share(resource), *host}).second) {
        g_signal_connect(resource, "finished", G_CALLBACK(on_request_done), &waits);
        g_signal_connect(resource, "failed", G_CALLBACK(on_request_failed), &waits);
    }
}

void on_filter_saved(GObject* store, GAsyncResult* result, gpointer data)
{
    const auto owned_store = adopt(store);  // the reference block_open_hosts made
    GError* error = nullptr;
    WebKitUserContentFilter* filter = engine().webkit_user_content_filter_store_save_finish(
        reinterpret_cast<WebKitUserContentFilterStore*>(store), result, &error);
    if (filter == nullptr) {
        // Cancelled: the view is gone. Otherwise the page keeps waiting, as it would without us.
        g_error_free(error);
        return;
    }
    auto& waits = *static_cast<RemoteWaits*>(data);
    WebKitUserContentManager* content = engine().webkit_web_view_get_user_content_manager(waits.view);
    engine().webkit_user_content_manager_remove_all_filters(content);
    engine().webkit_user_content_manager_add_filter(content, filter);
    engine().webkit_user_content_filter_unref(filter);
    engine().webkit_web_view_reload(waits.view);
}

void block_open_hosts(RemoteWaits& waits)
{
    for (const auto& [resource, request] : waits.open) waits.blocked.insert(request.host);
    forget_open_requests(waits);
    const std::string rules = blocking_rules(waits.blocked);
    GBytes* source = g_bytes_new(rules.data(), rules.size());
    WebKitUserContentFilterStore* store =
        engine().webkit_user_content_filter_store_new(waits.filter_path.c_str());
    engine().webkit_user_content_filter_store_save(store, filter_name, source, waits.cancellable.get(),
                                                   on_filter_saved, &waits);
    g_bytes_unref(source);
}

void on_ready_state(GObject* view, GAsyncResult* result, gpointer data)
{
    GError* error = nullptr;
    const auto value = adopt(engine().webkit_web_view_evaluate_javascript_finish(
        reinterpret_cast<WebKitWebView*>(view), result, &error));
    if (value == nullptr) {
        g_error_free(error);  // cancelled, or the document went away meanwhile
        return;
    }
    const GCharPtr state(engine().jsc_value_to_string(value.get()));
    auto& waits = *static_cast<RemoteWaits*>(data);
    if (gives_up_waiting(state != nullptr ? state.get() : "", waits.open.size())) block_open_hosts(waits);
}

gboolean on_wait_limit(gpointer data)
{
    auto& waits = *static_cast<RemoteWaits*>(data);
    waits.timer = 0;
    if (waits.open.empty()) return G_SOURCE_REMOVE;
    // In a world of our own, so that nothing the page defines can answer for the document.
    engine().webkit_web_view_evaluate_javascript(waits.view, "document.readyState", -1, "kestrova-shell",
                                                 nullptr, waits.cancellable.get(), on_ready_state, &waits);
    return G_SOURCE_REMOVE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    // A load that is replaced may report its end after the next one has started: the timer stays,
    // and finds the document loaded if it is.
    if (event != WEBKIT_LOAD_STARTED) return;
    auto& waits = *static_cast<RemoteWaits*>(data);
    forget_open_requests(waits);
    if (waits.timer != 0) g_source_remove(waits.timer);
    waits.timer = g_timeout_add(remote_wait_limit_ms, on_wait_limit, &waits);
}

}  // namespace

void bound_remote_waits(WebKitWebView* view, const WebViewSetup& setup)
{
    auto* waits = new RemoteWaits{
        .view = view,
        .origin = setup.origin,
        .filter_path = {},
        .cancellable = adopt(g_cancellable_new()),
        .timer = 0,
        .open = {},
        .blocked = {},
    };
    waits->filter_path =
        GCharPtr(g_build_filename(setup.folders.cache.c_str(), filter_folder, nullptr)).get();
    g_object_set_data_full(G_OBJECT(view), "kestrova-remote-waits", waits, free_waits);
    g_signal_connect(view, "resource-load-started", G_CALLBACK(on_resource_load_started), waits);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), waits);
}

}  // namespace kestrova::platform::gtk
