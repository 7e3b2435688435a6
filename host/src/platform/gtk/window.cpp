// The main window: made from the window settings, centred on the primary monitor's work area with
// the core's placement arithmetic, given its icon and shown.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <cmath>
#include <string>

#include "core/placement.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/gtk_shell.hpp"

namespace kestrova::platform::gtk {

namespace {

// How long to wait for the window manager to say how large its frame will be.
constexpr gint64 frame_extents_timeout_us = 300 * 1000;

bool read_frame_extents(Display* display, Window window, Atom property, FrameMetrics& frame)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, property, 0, 4, False, XA_CARDINAL, &type, &format,
                                          &count, &remaining, &data);
    const bool found = status == Success && type == XA_CARDINAL && format == 32 && count == 4;
    if (found) {
        // Format-32 properties come back as longs: left, right, top, bottom.
        const auto* values = reinterpret_cast<const long*>(data);
        frame = {.left = static_cast<int>(values[0]),
                 .right = static_cast<int>(values[1]),
                 .top = static_cast<int>(values[2])};
    }
    if (data != nullptr) XFree(data);
    return found;
}

// The frame the window manager will put around the window, asked for before anything is mapped
// (_NET_REQUEST_FRAME_EXTENTS). The question is put for a stand-in window of the same kind, before
// GTK builds the real one, so that the window manager answers while GTK loads its styles. No window
// manager, or one that cannot tell: no frame.
struct FrameQuestion {
    GdkWindow* stand_in = nullptr;
};

FrameQuestion ask_frame(GdkDisplay* display, const WindowSettings& settings)
{
    if (!GDK_IS_X11_DISPLAY(display)) return {};
    if (!gdk_x11_screen_supports_net_wm_hint(gdk_display_get_default_screen(display),
                                             gdk_atom_intern_static_string("_NET_REQUEST_FRAME_EXTENTS"))) {
        return {};
    }
    const std::string title(settings.title);
    GdkWindowAttr attributes{};
    attributes.title = const_cast<gchar*>(title.c_str());
    attributes.wclass = GDK_INPUT_OUTPUT;
    attributes.width = 1;
    attributes.height = 1;
    attributes.window_type = GDK_WINDOW_TOPLEVEL;
    attributes.type_hint = GDK_WINDOW_TYPE_HINT_NORMAL;
    GdkWindow* stand_in = gdk_window_new(nullptr, &attributes, GDK_WA_TITLE | GDK_WA_TYPE_HINT);
    if (!settings.decorations) gdk_window_set_decorations(stand_in, static_cast<GdkWMDecoration>(0));

    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = GDK_WINDOW_XID(stand_in);
    request.xclient.message_type =
        gdk_x11_get_xatom_by_name_for_display(display, "_NET_REQUEST_FRAME_EXTENTS");
    request.xclient.format = 32;
    XSendEvent(xdisplay, DefaultRootWindow(xdisplay), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(xdisplay);
    return {stand_in};
}

FrameMetrics frame_answer(GdkDisplay* display, FrameQuestion& question)
{
    FrameMetrics frame;
    if (question.stand_in == nullptr) return frame;
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    const Window xid = GDK_WINDOW_XID(question.stand_in);
    const Atom extents = gdk_x11_get_xatom_by_name_for_display(display, "_NET_FRAME_EXTENTS");
    const gint64 deadline = g_get_monotonic_time() + frame_extents_timeout_us;
    while (!read_frame_extents(xdisplay, xid, extents, frame)) {
        if (g_get_monotonic_time() > deadline) {
            frame = {};
            break;
        }
        g_usleep(500);
    }
    gdk_window_destroy(question.stand_in);
    question.stand_in = nullptr;
    return frame;
}

GdkMonitor* primary_monitor(GdkDisplay* display)
{
    if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) return primary;
    return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

bool set_icon(GtkWindow* window, const ShellContext& context, std::string& error)
{
    const int size = context.window_icon_size;
    if (!window_icon_is_whole(context)) {
        error =
            "the window icon is not " + std::to_string(size) + "x" + std::to_string(size) + " RGBA pixels";
        return false;
    }
    // The pixels are constant data that outlives every pixbuf made from them; GdkPixbuf only reads them.
    const auto icon =
        adopt(gdk_pixbuf_new_from_data(const_cast<guchar*>(context.window_icon_rgba.data()),
                                       GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4, nullptr, nullptr));
    if (icon == nullptr) {
        error = "the window icon could not be made";
        return false;
    }
    gtk_window_set_icon(window, icon.get());
    gtk_window_set_default_icon(icon.get());  // for every other window of the program, such as a dialog
    return true;
}

}  // namespace

GtkWindow* create_main_window(const ShellContext& context, std::string& error)
{
    const WindowSettings& settings = context.settings.window;
    GdkDisplay* display = gdk_display_get_default();
    FrameQuestion question = ask_frame(display, settings);
    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window, std::string(settings.title).c_str());
    gtk_window_set_resizable(window, settings.resizable);
    gtk_window_set_decorated(window, settings.decorations);
    gtk_window_set_deletable(window, settings.closable);
    gtk_window_set_keep_above(window, settings.always_on_top);
    gtk_window_set_keep_below(window, settings.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(window, settings.skip_taskbar);
    gtk_window_set_focus_on_map(window, settings.focused);
    if (!set_icon(window, context, error)) {
        frame_answer(display, question);
        gtk_widget_destroy(GTK_WIDGET(window));
        return nullptr;
    }

    // The client area never gets smaller than the minimum inner size; no maximum unless one is set.
    // The position counts as the user's, so that window managers keep it even where the window
    // does not fit on the screen, rather than moving it to fit.
    GdkGeometry limits{};
    int hints = GDK_HINT_MIN_SIZE | GDK_HINT_USER_POS;
    limits.min_width = settings.min_inner_size.width;
    limits.min_height = settings.min_inner_size.height;
    if (settings.max_inner_size) {
        limits.max_width = settings.max_inner_size->width;
        limits.max_height = settings.max_inner_size->height;
        hints |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(window, nullptr, &limits, static_cast<GdkWindowHints>(hints));

    PlacementInput input = sizes_of(settings);
    GdkMonitor* monitor = primary_monitor(display);
    const FrameMetrics frame = frame_answer(display, question);
    if (monitor != nullptr) {
        // GDK gives the work area in application pixels; the placement works in physical ones.
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);
        const int scale = gdk_monitor_get_scale_factor(monitor);
        input.scale = scale;
        input.work_area = {area.x * scale, area.y * scale, area.width * scale, area.height * scale};
        input.frame = frame;
    }
    const Placement placement = initial_placement(input);
    gtk_window_set_default_size(window, static_cast<int>(std::lround(placement.width)),
                                static_cast<int>(std::lround(placement.height)));
    if (monitor != nullptr) {
        gtk_window_move(window, static_cast<int>(std::lround(placement.x)),
                        static_cast<int>(std::lround(placement.y)));
    }

    if (settings.maximized) gtk_window_maximize(window);
    if (settings.fullscreen) gtk_window_fullscreen(window);
    if (settings.visible) {
        gtk_window_present(window);
        // Hand the map request to the window manager now, before the web view is built.
        gdk_display_flush(display);
    }
    return window;
}

}  // namespace kestrova::platform::gtk
