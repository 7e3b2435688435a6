// A bound on how long the page waits for other origins. The page's remote style sheets block
// its rendering and its remote script blocks its parsing, and the engine waits on a request that
// is never answered (a captive portal, a dead proxy) for well over a minute: all that time the
// window stays blank. So, when the document is still loading a few seconds after it started and
// requests to other hosts are still open, those hosts are blocked for the rest of the run and the
// page is loaded again: it then shows as it does with those hosts unreachable.

#include <map>
#include <set>
#include <string>

#include "platform/gtk/gtk_shell.hpp"

namespace kestrova::platform::gtk {

namespace {

// The name of the blocking rules in the engine's filter store, in the cache folder.
constexpr const char* filter_name = "stalled-hosts";
constexpr const char* filter_folder = "content-filters";

struct RemoteWaits {
    WebKitWebView* view = nullptr;
    std::string origin;
    std::string filter_path;
    GCancellable* cancellable = nullptr;  // cancelled when the view goes
    guint timer = 0;
    std::map<WebKitWebResource*, std::string> open;  // requests to other hosts, by host
    std::set<std::string> blocked;
};

void forget_open_requests(RemoteWaits& waits)
{
    for (auto& [resource, host] : waits.open) {
        g_signal_handlers_disconnect_by_data(resource, &waits);
        g_object_unref(resource);
    }
    waits.open.clear();
}

void free_waits(gpointer data)
{
    auto* waits = static_cast<RemoteWaits*>(data);
    if (waits->timer != 0) g_source_remove(waits->timer);
    g_cancellable_cancel(waits->cancellable);
    g_object_unref(waits->cancellable);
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
    g_object_unref(resource);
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
    if (uri == nullptr || is_on_origin(uri, waits.origin)) return;
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (parsed == nullptr) return;
    const char* host = g_uri_get_host(parsed);
    if (host != nullptr && waits.open.emplace(resource, host).second) {
        g_object_ref(resource);
        g_signal_connect(resource, "finished", G_CALLBACK(on_request_done), &waits);
        g_signal_connect(resource, "failed", G_CALLBACK(on_request_failed), &waits);
    }
    g_uri_unref(parsed);
}

// A host name as the engine's filter patterns spell it; empty when it has other characters than
// those of a name or an IPv4 address.
std::string host_pattern(const std::string& host)
{
    std::string pattern;
    for (const char c : host) {
        if (c == '.') {
            pattern += "\\\\.";
        } else if (g_ascii_isalnum(c) || c == '-') {
            pattern += c;
        } else {
            return {};
        }
    }
    return pattern;
}

// Rules that block every request to the given hosts (all other origins, when a host cannot be
// spelt as a pattern).
std::string blocking_rules(const std::set<std::string>& hosts)
{
    std::string rules = "[";
    for (const std::string& host : hosts) {
        const std::string pattern = host_pattern(host);
        const std::string filter = pattern.empty() ? "^[a-z]+://" : "^[a-z]+://" + pattern + "[:/]";
        if (rules.size() > 1) rules += ",";
        rules += R"({"trigger":{"url-filter":")" + filter + R"("},"action":{"type":"block"}})";
    }
    return rules + "]";
}

void on_filter_saved(GObject* store, GAsyncResult* result, gpointer data)
{
    GError* error = nullptr;
    WebKitUserContentFilter* filter = engine().webkit_user_content_filter_store_save_finish(
        reinterpret_cast<WebKitUserContentFilterStore*>(store), result, &error);
    g_object_unref(store);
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
    for (const auto& [resource, host] : waits.open) waits.blocked.insert(host);
    forget_open_requests(waits);
    const std::string rules = blocking_rules(waits.blocked);
    GBytes* source = g_bytes_new(rules.data(), rules.size());
    WebKitUserContentFilterStore* store =
        engine().webkit_user_content_filter_store_new(waits.filter_path.c_str());
    engine().webkit_user_content_filter_store_save(store, filter_name, source, waits.cancellable,
                                                   on_filter_saved, &waits);
    g_bytes_unref(source);
}

void on_ready_state(GObject* view, GAsyncResult* result, gpointer data)
{
    GError* error = nullptr;
    JSCValue* value = engine().webkit_web_view_evaluate_javascript_finish(
        reinterpret_cast<WebKitWebView*>(view), result, &error);
    if (value == nullptr) {
        g_error_free(error);  // cancelled, or the document went away meanwhile
        return;
    }
    gchar* state = engine().jsc_value_to_string(value);
    auto& waits = *static_cast<RemoteWaits*>(data);
    // Still parsing: something in the head holds the page back.
    if (g_strcmp0(state, "loading") == 0 && !waits.open.empty()) block_open_hosts(waits);
    g_free(state);
    g_object_unref(value);
}

gboolean on_wait_limit(gpointer data)
{
    auto& waits = *static_cast<RemoteWaits*>(data);
    waits.timer = 0;
    if (waits.open.empty()) return G_SOURCE_REMOVE;
    // In a world of our own, so that nothing the page defines can answer for the document.
    engine().webkit_web_view_evaluate_javascript(waits.view, "document.readyState", -1, "kestrova-shell",
                                                 nullptr, waits.cancellable, on_ready_state, &waits);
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
        .cancellable = g_cancellable_new(),
        .timer = 0,
        .open = {},
        .blocked = {},
    };
    gchar* path = g_build_filename(setup.folders.cache.c_str(), filter_folder, nullptr);
    waits->filter_path = path;
    g_free(path);
    g_object_set_data_full(G_OBJECT(view), "kestrova-remote-waits", waits, free_waits);
    g_signal_connect(view, "resource-load-started", G_CALLBACK(on_resource_load_started), waits);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), waits);
}

}  // namespace kestrova::platform::gtk
