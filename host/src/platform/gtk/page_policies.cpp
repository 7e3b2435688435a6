// The policies that keep the page in this one window, on our origin: no navigation elsewhere, no new
// window, no drop from another program.

#include "platform/gtk/gtk_shell.hpp"

namespace kestrova::platform::gtk {

namespace {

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

// Only drags that start in the page itself reach the engine. A drop from another program is
// refused before the engine sees it: the engine would run a dropped javascript: address inside
// the page without asking the navigation policy, and nothing here uses dropped files.
bool from_elsewhere(GtkWidget* view, GdkDragContext* drag)
{
    return gtk_drag_get_source_widget(drag) != view;
}

gboolean refuse_foreign_drag_motion(GtkWidget* view, GdkDragContext* drag, gint, gint, guint time, gpointer)
{
    if (!from_elsewhere(view, drag)) return FALSE;
    gdk_drag_status(drag, static_cast<GdkDragAction>(0), time);
    return TRUE;
}

gboolean refuse_foreign_drop(GtkWidget* view, GdkDragContext* drag, gint, gint, guint time, gpointer)
{
    if (!from_elsewhere(view, drag)) return FALSE;
    gtk_drag_finish(drag, FALSE, FALSE, time);
    return TRUE;
}

void ignore_foreign_drag_leave(GtkWidget* view, GdkDragContext* drag, guint, gpointer)
{
    if (from_elsewhere(view, drag)) g_signal_stop_emission_by_name(view, "drag-leave");
}

}  // namespace

void keep_page_in_window(WebViewSetup& setup)
{
    const auto connect = [&setup](const char* signal, GCallback handler, gpointer data) {
        setup.connections.emplace_back(setup.view, signal, handler, data);
    };
    connect("decide-policy", G_CALLBACK(on_decide_policy), &setup);
    connect("create", G_CALLBACK(refuse_new_window), nullptr);
    connect("drag-motion", G_CALLBACK(refuse_foreign_drag_motion), nullptr);
    connect("drag-drop", G_CALLBACK(refuse_foreign_drop), nullptr);
    connect("drag-leave", G_CALLBACK(ignore_foreign_drag_leave), nullptr);
}

}  // namespace kestrova::platform::gtk
