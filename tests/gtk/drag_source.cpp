// Another X client that offers one address as a drag, for the tests of what the window does with
// things dropped onto it.
//   kestrova_drag_source <address>
// Prints "ready <x> <y>" (the screen point to press on) once its window is on screen, then "begin"
// when a drag starts and "end" when it is over, and exits.

#include <gtk/gtk.h>

#include <cstdio>

namespace {

const char* address = nullptr;

void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

void give_data(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint info, guint, gpointer)
{
    if (info == 0) {
        const gchar* uris[] = {address, nullptr};
        gtk_selection_data_set_uris(data, const_cast<gchar**>(uris));
    } else {
        gtk_selection_data_set_text(data, address, -1);
    }
}

gboolean report_position(gpointer data)
{
    auto* area = static_cast<GtkWidget*>(data);
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gtk_widget_get_window(area), &x, &y);
    GtkAllocation size;
    gtk_widget_get_allocation(area, &size);
    std::printf("ready %d %d\n", x + size.width / 2, y + size.height / 2);
    std::fflush(stdout);
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <address>\n", argv[0]);
        return 2;
    }
    address = argv[1];
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "drag source");
    gtk_window_set_default_size(GTK_WINDOW(window), 160, 120);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    GtkWidget* area = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window), area);

    // What a browser offers for a dragged link: the address as a URI list and as text.
    GtkTargetEntry targets[] = {
        {const_cast<gchar*>("text/uri-list"), 0, 0},
        {const_cast<gchar*>("UTF8_STRING"), 0, 1},
        {const_cast<gchar*>("text/plain"), 0, 1},
    };
    gtk_drag_source_set(area, GDK_BUTTON1_MASK, targets, G_N_ELEMENTS(targets),
                        static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_LINK | GDK_ACTION_MOVE));
    g_signal_connect(area, "drag-data-get", G_CALLBACK(give_data), nullptr);
    g_signal_connect(area, "drag-begin",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer) { say("begin"); }), nullptr);
    g_signal_connect(area, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer) {
                         say("end");
                         gtk_main_quit();
                     }),
                     nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect_after(window, "map-event",
                           G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                               g_timeout_add(200, report_position, data);
                               return FALSE;
                           }),
                           area);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
