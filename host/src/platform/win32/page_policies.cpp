// The policies that keep the page in this one window, on our origin: no navigation elsewhere, in
// the top document or a frame, no new window, no drop from another program.

#include "core/bridge_protocol.hpp"
#include "platform/win32/com.hpp"
#include "platform/win32/web_view.hpp"

namespace kestrova::platform::win32 {

bool let_navigation_through(ICoreWebView2NavigationStartingEventArgs* args)
{
    LPWSTR uri = nullptr;
    args->get_Uri(&uri);
    if (is_on_origin(take_text(uri), app_origin)) return true;
    args->put_Cancel(TRUE);
    return false;
}

void keep_page_in_window(ICoreWebView2& view, ICoreWebView2Controller& controller)
{
    ICoreWebView2* const web = &view;
    listen([web](auto* h, auto* t) { return web->add_FrameNavigationStarting(h, t); },
           make_handler<ICoreWebView2NavigationStartingEventHandler,
                        IID_ICoreWebView2NavigationStartingEventHandler>(
               [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                   let_navigation_through(args);
                   return S_OK;
               }));
    // A page that asks for a new window gets none; links the hook takes open in the browser.
    listen([web](auto* h, auto* t) { return web->add_NewWindowRequested(h, t); },
           make_handler<ICoreWebView2NewWindowRequestedEventHandler,
                        IID_ICoreWebView2NewWindowRequestedEventHandler>(
               [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                   args->put_Handled(TRUE);
                   return S_OK;
               }));
    // Content dragged in from other programs would navigate the view away from our origin or hand
    // the page a file: refused, where the runtime has the setting (ICoreWebView2Controller4; older
    // runtimes lack it, and start all the same).
    ComPtr<ICoreWebView2Controller4> drops;
    if (SUCCEEDED(controller.QueryInterface(IID_ICoreWebView2Controller4,
                                            reinterpret_cast<void**>(drops.GetAddressOf()))))
        drops->put_AllowExternalDrop(FALSE);
}

}  // namespace kestrova::platform::win32
