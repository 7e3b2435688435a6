// WebView2's side of the context menu (core/context_menu.hpp decides what stays): the runtime hands
// its own menu to ContextMenuRequested, each item with an unlocalized name, and shows what the
// handler leaves of it. The names below are the runtime's for the entries that would open a window,
// download, move through history, reload or inspect. ContextMenuRequested is ICoreWebView2_11's; on
// a runtime without it the view keeps the runtime's whole menu.

#include "core/context_menu.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "platform/win32/com.hpp"
#include "platform/win32/owners.hpp"
#include "platform/win32/web_view.hpp"

namespace kestrova::platform::win32 {

namespace {

// An item's name is "the English label of the menu item in lower camel case" (WebView2.idl,
// ICoreWebView2ContextMenuItem::get_Name, whose examples include "saveAs" and "openLinkInNewWindow").
// The runtime publishes no full list: "back", "forward", "reload", "print", "share", "webCapture",
// "inspectElement" and the image's "saveImageAs" are the names its menus were found to carry
// (WebView2Feedback #3297; #4836 for Refresh being "reload"), and "saveLinkAs" follows the documented
// rule for the link's Save link as.
constexpr std::array<std::wstring_view, 11> unwanted_names{
    L"openLinkInNewWindow",  // a second window
    L"saveLinkAs",           // downloads
    L"saveImageAs",
    L"saveAs",
    L"back",  // history
    L"forward",
    L"reload",
    L"print",       // opens the print preview window
    L"share",       // opens the system's share window
    L"webCapture",  // opens the capture tool, which saves what it takes
    L"inspectElement",
};

MenuEntry entry_of(ICoreWebView2ContextMenuItem* item)
{
    COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
    if (SUCCEEDED(item->get_Kind(&kind)) && kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR)
        return MenuEntry::separator;
    LPWSTR name = nullptr;
    const HRESULT named = item->get_Name(&name);
    const CoTaskMemText owned(name);
    if (FAILED(named) || name == nullptr) return MenuEntry::wanted;
    return std::ranges::find(unwanted_names, std::wstring_view(name)) != unwanted_names.end()
               ? MenuEntry::unwanted
               : MenuEntry::wanted;
}

HRESULT on_context_menu(ICoreWebView2ContextMenuRequestedEventArgs* args)
{
    ComPtr<ICoreWebView2ContextMenuItemCollection> items;
    UINT32 count = 0;
    if (FAILED(args->get_MenuItems(&items)) || FAILED(items->get_Count(&count))) return S_OK;
    std::vector<MenuEntry> entries;
    for (UINT32 i = 0; i < count; ++i) {
        // An item that cannot be read is left where it is.
        ComPtr<ICoreWebView2ContextMenuItem> item;
        entries.push_back(SUCCEEDED(items->GetValueAtIndex(i, &item)) ? entry_of(item.Get())
                                                                      : MenuEntry::wanted);
    }
    const std::vector<bool> kept = kept_menu_entries(entries);
    bool any_kept = false;
    for (UINT32 i = count; i-- > 0;) {
        if (!kept[i]) items->RemoveValueAtIndex(i);
        any_kept = any_kept || kept[i];
    }
    // Nothing left: no menu at all, rather than an empty one. Handled with no command selected
    // shows none (WebView2.idl, ICoreWebView2ContextMenuRequestedEventArgs::put_Handled).
    if (!any_kept) args->put_Handled(TRUE);
    return S_OK;
}

}  // namespace

void prune_context_menu(ICoreWebView2* view)
{
    ComPtr<ICoreWebView2_11> view11;
    if (FAILED(view->QueryInterface(IID_ICoreWebView2_11, reinterpret_cast<void**>(view11.GetAddressOf()))))
        return;
    const auto handler = make_handler<ICoreWebView2ContextMenuRequestedEventHandler,
                                      IID_ICoreWebView2ContextMenuRequestedEventHandler>(
        [](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
            return on_context_menu(args);
        });
    EventRegistrationToken token{};
    (void)view11->add_ContextMenuRequested(handler.Get(), &token);
}

}  // namespace kestrova::platform::win32
