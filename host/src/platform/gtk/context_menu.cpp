// The page's context menu: the engine's own, pruned by the rule both shells share
// (core/context_menu.hpp), with the unwanted entries named in WebKitGTK's terms.

#include "core/context_menu.hpp"

#include <array>
#include <vector>

#include "platform/gtk/gtk_shell.hpp"

namespace kestrova::platform::gtk {

namespace {

// The engine's names for the context menu entries that have nothing to do in a one-page
// application (core/context_menu.hpp): they would open a window, download, move through history or
// inspect.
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
    const guint count = engine().webkit_context_menu_get_n_items(menu);
    std::vector<MenuEntry> entries;
    for (guint i = 0; i < count; ++i) {
        WebKitContextMenuItem* item = engine().webkit_context_menu_get_item_at_position(menu, i);
        entries.push_back(engine().webkit_context_menu_item_is_separator(item) ? MenuEntry::separator
                          : is_unwanted(engine().webkit_context_menu_item_get_stock_action(item))
                              ? MenuEntry::unwanted
                              : MenuEntry::wanted);
    }
    const std::vector<bool> kept = kept_menu_entries(entries);
    for (guint i = count; i-- > 0;) {
        if (!kept[i])
            engine().webkit_context_menu_remove(menu,
                                                engine().webkit_context_menu_get_item_at_position(menu, i));
    }
    return engine().webkit_context_menu_get_n_items(menu) == 0;  // nothing left: show no menu
}

}  // namespace

void prune_context_menu(WebViewSetup& setup)
{
    setup.connections.emplace_back(setup.view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace kestrova::platform::gtk
