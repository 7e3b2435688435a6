#include "core/permissions.hpp"

#include <algorithm>
#include <array>

namespace kestrova {

namespace {

constexpr Permission main_only(std::string_view command)
{
    return {command, "main", ContentKind::local};
}

// The built-in shell commands the page may call, all for the window `main` and the application's
// own content only. Deliberately absent: setters of the window's title, size, position or
// visibility, and anything that runs a program.
//
// The table is the shell's whole default grant, kept as it is so that the answer to any call stays
// the same: a command outside it is "not allowed by ACL". This shell implements only `open`, though,
// so a call to any of the other 88 entries passes the table and is then answered "not found" by
// the dispatcher (bridge.cpp). The page calls none of them.
constexpr std::array permissions{
    // application information
    main_only("plugin:app|name"),
    main_only("plugin:app|version"),
    main_only("plugin:app|identifier"),
    main_only("plugin:app|shell_version"),
    main_only("plugin:app|bundle_type"),
    main_only("plugin:app|add_listener"),
    main_only("plugin:app|remove_listener"),
    // events
    main_only("plugin:event|listen"),
    main_only("plugin:event|unlisten"),
    main_only("plugin:event|emit"),
    main_only("plugin:event|emit_to"),
    // image handles
    main_only("plugin:image|new"),
    main_only("plugin:image|from_bytes"),
    main_only("plugin:image|from_path"),
    main_only("plugin:image|rgba"),
    main_only("plugin:image|size"),
    // menus
    main_only("plugin:menu|new"),
    main_only("plugin:menu|append"),
    main_only("plugin:menu|prepend"),
    main_only("plugin:menu|insert"),
    main_only("plugin:menu|remove"),
    main_only("plugin:menu|remove_at"),
    main_only("plugin:menu|items"),
    main_only("plugin:menu|get"),
    main_only("plugin:menu|popup"),
    main_only("plugin:menu|create_default"),
    main_only("plugin:menu|use_as_app_menu"),
    main_only("plugin:menu|use_as_window_menu"),
    main_only("plugin:menu|use_as_window_list_menu"),
    main_only("plugin:menu|use_as_help_menu"),
    main_only("plugin:menu|text"),
    main_only("plugin:menu|set_text"),
    main_only("plugin:menu|is_enabled"),
    main_only("plugin:menu|set_enabled"),
    main_only("plugin:menu|set_accelerator"),
    main_only("plugin:menu|is_checked"),
    main_only("plugin:menu|set_checked"),
    main_only("plugin:menu|set_icon"),
    // path utilities
    main_only("plugin:path|resolve_directory"),
    main_only("plugin:path|resolve"),
    main_only("plugin:path|normalize"),
    main_only("plugin:path|join"),
    main_only("plugin:path|dirname"),
    main_only("plugin:path|extname"),
    main_only("plugin:path|basename"),
    main_only("plugin:path|is_absolute"),
    // resource handles
    main_only("plugin:resources|close"),
    // tray icons
    main_only("plugin:tray|new"),
    main_only("plugin:tray|get_by_id"),
    main_only("plugin:tray|remove_by_id"),
    main_only("plugin:tray|set_icon"),
    main_only("plugin:tray|set_menu"),
    main_only("plugin:tray|set_tooltip"),
    main_only("plugin:tray|set_title"),
    main_only("plugin:tray|set_visible"),
    main_only("plugin:tray|set_temp_dir_path"),
    main_only("plugin:tray|set_icon_as_template"),
    main_only("plugin:tray|set_menu_on_left_click"),
    // web-view queries
    main_only("plugin:webview|list"),
    main_only("plugin:webview|position"),
    main_only("plugin:webview|size"),
    main_only("plugin:webview|toggle_devtools"),
    // window queries and the maximise toggle
    main_only("plugin:window|available_monitors"),
    main_only("plugin:window|primary_monitor"),
    main_only("plugin:window|current_monitor"),
    main_only("plugin:window|monitor_from_point"),
    main_only("plugin:window|cursor_position"),
    main_only("plugin:window|inner_position"),
    main_only("plugin:window|outer_position"),
    main_only("plugin:window|inner_size"),
    main_only("plugin:window|outer_size"),
    main_only("plugin:window|scale_factor"),
    main_only("plugin:window|is_fullscreen"),
    main_only("plugin:window|is_minimized"),
    main_only("plugin:window|is_maximized"),
    main_only("plugin:window|is_focused"),
    main_only("plugin:window|is_decorated"),
    main_only("plugin:window|is_resizable"),
    main_only("plugin:window|is_maximizable"),
    main_only("plugin:window|is_minimizable"),
    main_only("plugin:window|is_closable"),
    main_only("plugin:window|is_visible"),
    main_only("plugin:window|is_enabled"),
    main_only("plugin:window|is_always_on_top"),
    main_only("plugin:window|is_always_on_bottom"),
    main_only("plugin:window|theme"),
    main_only("plugin:window|title"),
    main_only("plugin:window|toggle_maximize"),
    // external links
    main_only("plugin:shell|open"),
};
static_assert(permissions.size() == 89);

}  // namespace

std::span<const Permission> permission_table()
{
    return permissions;
}

bool is_granted(std::string_view command, std::string_view window_label, ContentKind caller)
{
    return std::any_of(permissions.begin(), permissions.end(), [&](const Permission& entry) {
        return entry.command == command && entry.window_label == window_label && entry.content == caller;
    });
}

}  // namespace kestrova
