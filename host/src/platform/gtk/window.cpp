// The main window: made from the window settings, sized so that the page has its CSS size at the
// desktop's scale, centred on the primary monitor's work area with the core's placement
// arithmetic, given its icon and shown.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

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

GdkMonitor* monitor_of_placement(GdkDisplay* display)
{
    if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) return primary;
    return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

// GDK's window scale (GDK_SCALE, or the monitor's or Wayland output's whole scale) and the text
// scale on top of it: the screen's resolution, which GTK makes from Xft.dpi (or the settings
// portal's text scaling) times GDK_DPI_SCALE, and which WebKitGTK draws the page at without
// telling the page (its zoom level stays 1, devicePixelRatio stays GDK's scale).
ToolkitScale toolkit_scale(GdkMonitor* monitor, GdkScreen* screen)
{
    return {.window = monitor != nullptr ? gdk_monitor_get_scale_factor(monitor) : 1,
            .text = text_scale_of(gdk_screen_get_resolution(screen))};
}

// The client area never gets smaller than the minimum inner size in CSS pixels; no maximum unless
// one is set. The position counts as the user's, so that window managers keep it even where the
// window does not fit on the screen, rather than moving it to fit.
void set_size_limits(GtkWindow* window, const WindowSettings& settings, double text_scale)
{
    GdkGeometry limits{};
    int hints = GDK_HINT_MIN_SIZE | GDK_HINT_USER_POS;
    limits.min_width = application_pixels(settings.min_inner_size.width, text_scale);
    limits.min_height = application_pixels(settings.min_inner_size.height, text_scale);
    if (settings.max_inner_size) {
        limits.max_width = application_pixels(settings.max_inner_size->width, text_scale);
        limits.max_height = application_pixels(settings.max_inner_size->height, text_scale);
        hints |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(window, nullptr, &limits, static_cast<GdkWindowHints>(hints));
}

struct TextScaleWatch {
    const WindowSettings* settings;
    double text_scale;
};

// A text scale changed while the program runs (the desktop's text size, an XSETTINGS daemon's
// Xft/DPI): the engine lays the page out again at once at the new scale, so the window takes the
// size that keeps the page's CSS size, and the limits follow. GDK's whole window scale needs
// nothing: it keeps the application pixels, and the engine the CSS pixels, across a change.
void text_scale_changed(GdkScreen* screen, GParamSpec*, gpointer data)
{
    GtkWindow* window = GTK_WINDOW(data);
    auto* watch = static_cast<TextScaleWatch*>(g_object_get_data(G_OBJECT(window), "kestrova-text-scale"));
    const double text_scale = text_scale_of(gdk_screen_get_resolution(screen));
    if (watch == nullptr || text_scale == watch->text_scale) return;
    set_size_limits(window, *watch->settings, text_scale);
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    const bool sized_by_user =
        gdk_window == nullptr ||
        (gdk_window_get_state(gdk_window) &
         (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED)) == 0;
    if (sized_by_user) {
        int width = 0;
        int height = 0;
        gtk_window_get_size(window, &width, &height);
        gtk_window_resize(window, application_pixels(width / watch->text_scale, text_scale),
                          application_pixels(height / watch->text_scale, text_scale));
    }
    watch->text_scale = text_scale;
}

void follow_text_scale(GtkWindow* window, GdkScreen* screen, const WindowSettings& settings,
                       double text_scale)
{
    g_object_set_data_full(G_OBJECT(window), "kestrova-text-scale", new TextScaleWatch{&settings, text_scale},
                           [](gpointer watch) { delete static_cast<TextScaleWatch*>(watch); });
    // Disconnected when the window goes; the screen lives as long as the display.
    g_signal_connect_object(screen, "notify::resolution", G_CALLBACK(text_scale_changed), window,
                            static_cast<GConnectFlags>(0));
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

    GdkScreen* screen = gdk_display_get_default_screen(display);
    GdkMonitor* monitor = monitor_of_placement(display);
    const ToolkitScale scale = toolkit_scale(monitor, screen);
    PlacementInput input = sizes_of(settings);
    const FrameMetrics frame = frame_answer(display, question);
    if (monitor != nullptr) {
        // GDK gives the work area in application pixels; the placement centres in device ones.
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);
        const int s = scale.window;
        input.work_area = {area.x * s, area.y * s, area.width * s, area.height * s};
        input.frame = frame;
    }
    const ApplicationPlacement placement = application_placement(input, scale);
    set_size_limits(window, settings, scale.text);
    gtk_window_set_default_size(window, placement.width, placement.height);
    if (monitor != nullptr) gtk_window_move(window, placement.x, placement.y);
    follow_text_scale(window, screen, settings, scale.text);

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
