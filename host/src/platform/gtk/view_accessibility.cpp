// What a screen reader hears when the user comes back to the window. The window's only child, the
// web view, takes the focus back, and the engine tells screen readers that the view's own
// accessible object (a socket into the web process's tree) is focused; the page's focus itself does
// not change, so nothing tells them which field is focused inside it, and Orca reads only the
// view's object. So when the view gets the focus back, the page's focused element is focused
// again: the engine then reports it from inside the page, after the view's object.

#include "platform/gtk/gtk_shell.hpp"

namespace kestrova::platform::gtk {

namespace {

// After the view's object has told screen readers it is focused: the page's focus must come later.
void on_view_focused(AtkObject*, gchar*, gboolean focused, gpointer view)
{
    if (!focused) return;
    // In the shell's own script world, so that nothing the page defines runs in its place. The
    // element keeps its text and selection; the page sees a blur and a focus.
    constexpr const char* refocus =
        "(() => { const e = document.activeElement;"
        " if (e && e !== document.body && typeof e.focus === 'function') {"
        " e.blur(); e.focus({preventScroll: true}); } })()";
    engine().webkit_web_view_evaluate_javascript(static_cast<WebKitWebView*>(view), refocus, -1,
                                                 "kestrova-shell", nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

void announce_page_focus_on_return(WebKitWebView* view)
{
    g_signal_connect_after(gtk_widget_get_accessible(GTK_WIDGET(view)), "state-change::focused",
                           G_CALLBACK(on_view_focused), view);
}

}  // namespace kestrova::platform::gtk
