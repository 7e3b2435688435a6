// The main window's web view: its engine context (persistent data folders, the application
// scheme served from the embedded assets), the scripts injected at document start, the message
// handler of the bridge; the policies that keep the page in this one window (page_policies.cpp)
// and its context menu (context_menu.cpp) are set on it.

#include <clocale>
#include <string>
#include <vector>

#include "core/assets.hpp"
#include "core/engine_language.hpp"
#include "core/scripts.hpp"
#include "core/settings.hpp"
#include "platform/gtk/gobject_ptr.hpp"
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

    const std::unique_ptr<GBytes, decltype(&g_bytes_unref)> body(
        g_bytes_new(response.body.data(), response.body.size()), &g_bytes_unref);
    const auto stream = adopt(g_memory_input_stream_new_from_bytes(body.get()));
    const auto answer = adopt(
        engine().webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response.body.size())));
    engine().webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status),
                                                   nullptr);
    engine().webkit_uri_scheme_response_set_content_type(answer.get(), response.content_type.c_str());
    SoupMessageHeaders* headers = engine().soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const Header& header : all_headers(response)) {
        engine().soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
    }
    engine().webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes the headers
    engine().webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

// The engine's memory-pressure handler for every web process of the context. It only measures
// between the page's tasks; the bounds that hold against a script that never yields are the
// shell's (web_process_memory.cpp).
WebKitMemoryPressureSettings* memory_pressure_settings(const PageMemorySettings& figures)
{
    // The engine refuses a share that is not above the one below it: set from the top down, each
    // meets ours or the engine's defaults (0.33 and 0.5, no kill).
    static_assert(compiled_settings.web_view.page_memory.conservative_share <
                      compiled_settings.web_view.page_memory.strict_share &&
                  compiled_settings.web_view.page_memory.strict_share <
                      compiled_settings.web_view.page_memory.kill_share);
    WebKitMemoryPressureSettings* settings = engine().webkit_memory_pressure_settings_new();
    engine().webkit_memory_pressure_settings_set_memory_limit(settings, figures.engine_limit_mb);
    engine().webkit_memory_pressure_settings_set_kill_threshold(settings, figures.kill_share);
    engine().webkit_memory_pressure_settings_set_strict_threshold(settings, figures.strict_share);
    engine().webkit_memory_pressure_settings_set_conservative_threshold(settings, figures.conservative_share);
    engine().webkit_memory_pressure_settings_set_poll_interval(settings, figures.poll_seconds);
    return settings;
}

// The engine keeps its profile where the shell found room for it (engine_folders.cpp): the user's
// data and cache folders under the application identifier, or a temporary folder.
WebKitWebContext* create_web_context(WebViewSetup& setup)
{
    const std::string& data_dir = setup.folders.data;
    const std::string& cache_dir = setup.folders.cache;
    const auto data = adopt(engine().webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
    // Both are fixed when the context is made: the context keeps a copy of the memory settings.
    WebKitMemoryPressureSettings* memory =
        memory_pressure_settings(setup.context.settings.web_view.page_memory);
    auto* web_context = reinterpret_cast<WebKitWebContext*>(
        g_object_new(engine().webkit_web_context_get_type(), "website-data-manager", data.get(),
                     "memory-pressure-settings", memory, nullptr));
    engine().webkit_memory_pressure_settings_free(memory);
    // Before the first web process starts; the shell has checked that the sandbox can be set up.
    engine().webkit_web_context_set_sandbox_enabled(web_context, setup.sandboxed);
    // GTK has set the process's locale from the environment by now.
    const auto locale = [](int category) -> std::string_view {
        const char* name = std::setlocale(category, nullptr);
        return name != nullptr ? name : "";
    };
    const std::string language = engine_language(locale(LC_CTYPE), locale(LC_MESSAGES));
    const char* languages[] = {language.c_str(), nullptr};
    engine().webkit_web_context_set_preferred_languages(web_context, languages);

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
    WebKitUserContentManager* content = engine().webkit_user_content_manager_new();
    const std::string handler(message_handler_name);
    const std::string world(script_world_name);
    // The handler exists only in our own script world: no page script, in no frame, can post to it.
    engine().webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(),
                                                                                    world.c_str());
    const std::string signal = "script-message-with-reply-received::" + handler;
    // Disconnected with the rest at teardown: the content manager may outlive the setup it points to.
    setup.connections.emplace_back(content, signal.c_str(), G_CALLBACK(on_bridge_message), &setup);

    // Everything injected goes to the top frame only. Our world gets the bridge that posts, then the
    // hooks, which use it; the page's world gets the bridge that relays to it.
    auto add_script = [content](const std::string& source, const char* world_name) {
        WebKitUserScript* script =
            world_name != nullptr
                ? engine().webkit_user_script_new_for_world(
                      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world_name, nullptr, nullptr)
                : engine().webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                                  nullptr);
        engine().webkit_user_content_manager_add_script(content, script);
        engine().webkit_user_script_unref(script);
    };
    add_script(channel_bridge_script(handler, setup.proof), world.c_str());
    for (const std::string_view hook : setup.context.hook_scripts)
        add_script(std::string(hook), world.c_str());
    add_script(page_bridge_script(), nullptr);
    return content;
}

}  // namespace

WebKitWebView* create_web_view(WebViewSetup& setup)
{
    const WebViewSettings& options = setup.context.settings.web_view;
    const auto web_context = adopt(create_web_context(setup));
    const auto content = adopt(create_user_content(setup));
    // The page is drawn without the engine's accelerated compositing. Measured without a GPU
    // (software GL), the process tree then takes about two thirds of the memory and the results
    // show sooner (bench/gtk/run has both rows); one page with a chart and two small
    // animations has little to gain from compositing on a GPU either.
    const auto settings = adopt(engine().webkit_settings_new_with_settings(
        "enable-javascript", options.scripts_enabled, "enable-developer-extras", options.developer_tools,
        "javascript-can-open-windows-automatically", FALSE, "media-playback-requires-user-gesture",
        !options.autoplay_without_gesture, "hardware-acceleration-policy",
        WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr));
    const auto policies = adopt(engine().webkit_website_policies_new_with_policies(
        "autoplay", options.autoplay_without_gesture ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_DENY,
        nullptr));

    auto* view = reinterpret_cast<WebKitWebView*>(g_object_new(
        engine().webkit_web_view_get_type(), "web-context", web_context.get(), "user-content-manager",
        content.get(), "settings", settings.get(), "website-policies", policies.get(), nullptr));
    setup.view = view;

    keep_page_in_window(setup);
    prune_context_menu(setup);
    bound_remote_waits(view, setup);
    return view;
}

}  // namespace kestrova::platform::gtk
