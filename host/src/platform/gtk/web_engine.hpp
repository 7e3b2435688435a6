#pragma once

// The web engine (WebKitGTK with its JavaScriptCore and libsoup) is loaded at run time, once the
// main window is on screen: the loader binds its tens of thousands of symbols up front, which takes
// longer than everything else the program does before its window appears. An engine that is not
// installed, or not usable, then becomes the engine error dialog instead of a program that cannot
// start at all.

#include <webkit2/webkit2.h>

#include <string>

namespace kestrova::platform::gtk {

// The shared object that carries the engine's 4.1 API.
inline constexpr const char* web_engine_library = "libwebkit2gtk-4.1.so.0";

// Every engine function the shell calls.
#define KESTROVA_WEB_ENGINE_FUNCTIONS(X)                                      \
    X(jsc_value_get_context)                                                  \
    X(jsc_value_is_string)                                                    \
    X(jsc_value_new_string_from_bytes)                                        \
    X(jsc_value_to_string)                                                    \
    X(jsc_value_to_string_as_bytes)                                           \
    X(soup_message_headers_append)                                            \
    X(soup_message_headers_new)                                               \
    X(webkit_context_menu_get_item_at_position)                               \
    X(webkit_context_menu_get_n_items)                                        \
    X(webkit_context_menu_item_get_stock_action)                              \
    X(webkit_context_menu_item_is_separator)                                  \
    X(webkit_context_menu_remove)                                             \
    X(webkit_memory_pressure_settings_free)                                   \
    X(webkit_memory_pressure_settings_new)                                    \
    X(webkit_memory_pressure_settings_set_conservative_threshold)             \
    X(webkit_memory_pressure_settings_set_kill_threshold)                     \
    X(webkit_memory_pressure_settings_set_memory_limit)                       \
    X(webkit_memory_pressure_settings_set_poll_interval)                      \
    X(webkit_memory_pressure_settings_set_strict_threshold)                   \
    X(webkit_navigation_action_get_request)                                   \
    X(webkit_navigation_policy_decision_get_navigation_action)                \
    X(webkit_policy_decision_ignore)                                          \
    X(webkit_script_message_reply_return_value)                               \
    X(webkit_security_manager_register_uri_scheme_as_local)                   \
    X(webkit_settings_new_with_settings)                                      \
    X(webkit_uri_request_get_uri)                                             \
    X(webkit_uri_scheme_request_finish_with_response)                         \
    X(webkit_uri_scheme_request_get_uri)                                      \
    X(webkit_uri_scheme_response_new)                                         \
    X(webkit_uri_scheme_response_set_content_type)                            \
    X(webkit_uri_scheme_response_set_http_headers)                            \
    X(webkit_uri_scheme_response_set_status)                                  \
    X(webkit_user_content_filter_store_new)                                   \
    X(webkit_user_content_filter_store_save)                                  \
    X(webkit_user_content_filter_store_save_finish)                           \
    X(webkit_user_content_filter_unref)                                       \
    X(webkit_user_content_manager_add_filter)                                 \
    X(webkit_user_content_manager_add_script)                                 \
    X(webkit_user_content_manager_new)                                        \
    X(webkit_user_content_manager_register_script_message_handler_with_reply) \
    X(webkit_user_content_manager_remove_all_filters)                         \
    X(webkit_user_script_new)                                                 \
    X(webkit_user_script_new_for_world)                                       \
    X(webkit_user_script_unref)                                               \
    X(webkit_web_context_get_security_manager)                                \
    X(webkit_web_context_get_type)                                            \
    X(webkit_web_context_register_uri_scheme)                                 \
    X(webkit_web_context_set_preferred_languages)                             \
    X(webkit_web_context_set_sandbox_enabled)                                 \
    X(webkit_web_view_evaluate_javascript)                                    \
    X(webkit_web_view_evaluate_javascript_finish)                             \
    X(webkit_web_view_get_type)                                               \
    X(webkit_web_view_get_uri)                                                \
    X(webkit_web_view_get_user_content_manager)                               \
    X(webkit_web_view_load_uri)                                               \
    X(webkit_web_view_reload)                                                 \
    X(webkit_website_data_manager_new)                                        \
    X(webkit_website_policies_new_with_policies)

struct WebEngine {
#define KESTROVA_ENGINE_ENTRY(name) decltype(&::name) name = nullptr;
    KESTROVA_WEB_ENGINE_FUNCTIONS(KESTROVA_ENGINE_ENTRY)
#undef KESTROVA_ENGINE_ENTRY
};

// Loads the engine (once; later calls give the same answer). False, with the reason in `error`,
// when it cannot be loaded.
bool load_web_engine(const char* library, std::string& error);

// The loaded engine's functions; only after load_web_engine has succeeded.
const WebEngine& engine();

}  // namespace kestrova::platform::gtk
