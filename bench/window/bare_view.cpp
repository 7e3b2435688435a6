// Floor for "page painted": a GTK window with a WebKitGTK view that loads an empty document from a
// custom scheme. Prints "painted <CLOCK_MONOTONIC ns>" once the loaded document has been painted.
#include <gtk/gtk.h>
#include <time.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* empty_document =
    "<!DOCTYPE html><html><head><title></title></head><body></body></html>";

void serve(WebKitURISchemeRequest* request, gpointer)
{
    // The stream reads these bytes in place and doesn't copy them. The null destroy function fits
    // because a string literal lives as long as the program.
    GInputStream* stream =
        g_memory_input_stream_new_from_data(empty_document, std::strlen(empty_document), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(std::strlen(empty_document)),
                                     "text/html");
    g_object_unref(stream);
}

void painted(GObject* view, GAsyncResult* result, gpointer)
{
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The seconds are widened before they are multiplied, so 12 s and 345 ns print as 12000000345.
    std::printf("painted %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    // The program stays in its main loop after this, so without the flush a reader on a pipe could
    // wait for a line still held in the buffer.
    std::fflush(stdout);
    if (value != nullptr) g_object_unref(value);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer)
{
    // The signal fires at several stages of one load. Acting on this one alone gives a single
    // measurement per load.
    if (event != WEBKIT_LOAD_FINISHED) return;
    // A frame callback runs before its frame is painted. The inner callback belongs to the next
    // frame, so the promise resolves, and painted runs, after the document has had one frame to
    // paint.
    webkit_web_view_call_async_javascript_function(
        view, "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));", -1, nullptr,
        nullptr, nullptr, nullptr, painted, nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Bare view");
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 900);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show(window);

    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, "bench", serve, nullptr, nullptr);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    g_object_unref(context);
    // The scheme and this handler must both be in place before the load below starts.
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show(view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://floor/index.html");
    gtk_main();
    return 0;
}
