// The main window's web view: its engine context (persistent data folders, the application
// scheme served from the embedded assets), the scripts injected at document start, the message
// handler of the bridge, and the policies that keep the page in this one window.

#include <array>
#include <string>

#include "core/assets.hpp"
#include "platform/gtk/gtk_shell.hpp"

namespace kestrova::platform::gtk {

namespace {

// Every request for the application scheme is answered from the embedded store; nothing is read
// from disk.
void serve_app_request(WebKitURISchemeRequest* request, gpointer data)
{
    const auto* setup = static_cast<const WebViewSetup*>(data);
    const Response response = resolve_request(
        setup->context.assets, engine().webkit_uri_scheme_request_get_uri(request), setup->origin);

    GBytes* body = g_bytes_new(response.body.data(), response.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* answer =
        engine().webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
    engine().webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
    SoupMessageHeaders* headers = engine().soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const Header& header : response.headers) {
        if (g_ascii_strcasecmp(header.name.c_str(), "Content-Type") == 0) {
            engine().webkit_uri_scheme_response_set_content_type(answer, header.value.c_str());
        }
        engine().soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
    }
    engine().webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
    engine().webkit_uri_scheme_request_finish_with_response(request, answer);
    g_object_unref(answer);
    g_object_unref(stream);
    g_bytes_unref(body);
}

// The engine keeps its profile in the user's data and cache folders, under the application
// identifier.
WebKitWebContext* create_web_context(WebViewSetup& setup)
{
    const std::string identifier(setup.context.settings.identity.identifier);
    gchar* data_dir = g_build_filename(g_get_user_data_dir(), identifier.c_str(), nullptr);
    gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), identifier.c_str(), nullptr);
    WebKitWebsiteDataManager* data = engine().webkit_website_data_manager_new(
        "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
    g_free(data_dir);
    g_free(cache_dir);
    WebKitWebContext* web_context = engine().webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);

    const std::string scheme(app_scheme);
    engine().webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), serve_app_request, &setup,
                                                    nullptr);
    // Remote pages may not load anything from the application scheme.
    engine().webkit_security_manager_register_uri_scheme_as_local(
        engine().webkit_web_context_get_security_manager(web_context), scheme.c_str());
    return web_context;
}

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data)
{
    answer_bridge_message(*static_cast<const WebViewSetup*>(data), message, reply);
    return TRUE;
}

WebKitUserContentManager* create_user_content(WebViewSetup& setup)
{
    const PageEnvironment& page = setup.context.settings.page;
    WebKitUserContentManager* content = engine().webkit_user_content_manager_new();
    const std::string handler(message_handler_name);
    engine().webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(),
                                                                                    nullptr);
    const std::string signal = "script-message-with-reply-received::" + handler;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_bridge_message), &setup);

    // The bridge first, so that the hooks find the internal call function.
    const std::string bridge = bridge_script(handler, page.internal_invoke_name, setup.secret);
    auto add_script = [content](const std::string& source) {
        WebKitUserScript* script =
            engine().webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        engine().webkit_user_content_manager_add_script(content, script);
        engine().webkit_user_script_unref(script);
    };
    add_script(bridge);
    for (const std::string_view hook : setup.context.hook_scripts) add_script(std::string(hook));
    return content;
}

// The page stays in this window and on our origin: no new windows, and no navigation anywhere
// else, links the page hands to the system going through the bridge instead. The engine does not
// say which frame a navigation is for, so the rule holds for every frame: a frame of the page can
// show nothing but our origin either (the page has no use for one that does).
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data)
{
    const auto* setup = static_cast<const WebViewSetup*>(data);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            WebKitNavigationAction* action = engine().webkit_navigation_policy_decision_get_navigation_action(
                reinterpret_cast<WebKitNavigationPolicyDecision*>(decision));
            const char* uri =
                engine().webkit_uri_request_get_uri(engine().webkit_navigation_action_get_request(action));
            if (uri != nullptr && is_on_origin(uri, setup->origin)) return FALSE;
            engine().webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            engine().webkit_policy_decision_ignore(decision);
            return TRUE;
        default:
            return FALSE;
    }
}

GtkWidget* refuse_new_window(WebKitWebView*, WebKitNavigationAction*, gpointer)
{
    return nullptr;
}

// Context menu entries that would open a window, download, or move through history have nothing
// to do in a one-page application.
bool is_unwanted(WebKitContextMenuAction action)
{
    constexpr std::array unwanted{
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
        WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
        WEBKIT_CONTEXT_MENU_ACTION_STOP,
        WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
        WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK,
    };
    for (const auto entry : unwanted) {
        if (entry == action) return true;
    }
    return false;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer)
{
    // Remove the unwanted entries, then separators left at either end or doubled.
    bool previous_was_separator = true;
    for (guint i = 0; i < engine().webkit_context_menu_get_n_items(menu);) {
        WebKitContextMenuItem* item = engine().webkit_context_menu_get_item_at_position(menu, i);
        const bool separator = engine().webkit_context_menu_item_is_separator(item);
        if (is_unwanted(engine().webkit_context_menu_item_get_stock_action(item)) ||
            (separator && previous_was_separator)) {
            engine().webkit_context_menu_remove(menu, item);
            continue;
        }
        previous_was_separator = separator;
        ++i;
    }
    const guint count = engine().webkit_context_menu_get_n_items(menu);
    if (count > 0 && engine().webkit_context_menu_item_is_separator(
                         engine().webkit_context_menu_get_item_at_position(menu, count - 1))) {
        engine().webkit_context_menu_remove(
            menu, engine().webkit_context_menu_get_item_at_position(menu, count - 1));
    }
    return engine().webkit_context_menu_get_n_items(menu) == 0;  // nothing left: show no menu
}

}  // namespace

WebKitWebView* create_web_view(WebViewSetup& setup)
{
    const WebViewSettings& options = setup.context.settings.web_view;
    WebKitWebContext* web_context = create_web_context(setup);
    WebKitUserContentManager* content = create_user_content(setup);
    // The page is drawn without the engine's accelerated compositing. Measured without a GPU
    // (software GL), the process tree then takes about two thirds of the memory and the results
    // show sooner (bench/window/run has both rows); one page with a chart and two small
    // animations has little to gain from compositing on a GPU either.
    WebKitSettings* settings = engine().webkit_settings_new_with_settings(
        "enable-javascript", options.scripts_enabled, "enable-developer-extras", options.developer_tools,
        "javascript-can-open-windows-automatically", FALSE, "media-playback-requires-user-gesture",
        !options.autoplay_without_gesture, "hardware-acceleration-policy",
        WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
    WebKitWebsitePolicies* policies = engine().webkit_website_policies_new_with_policies(
        "autoplay", options.autoplay_without_gesture ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_DENY, nullptr);

    auto* view = reinterpret_cast<WebKitWebView*>(
        g_object_new(engine().webkit_web_view_get_type(), "web-context", web_context, "user-content-manager",
                     content, "settings", settings, "website-policies", policies, nullptr));
    g_object_unref(policies);
    g_object_unref(settings);
    g_object_unref(content);
    g_object_unref(web_context);
    setup.view = view;

    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &setup);
    g_signal_connect(view, "create", G_CALLBACK(refuse_new_window), nullptr);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    bound_remote_waits(view, setup);
    return view;
}

}  // namespace kestrova::platform::gtk
