// Floors for "page painted": a GTK window with a plain WebKitGTK view (no bridge, no policies, no
// folders of its own) that loads from a custom scheme either an empty document, or, given a
// directory, the page's files read from it. The engine is linked in, so the loader binds it before
// main, and the view is made and asked to load in the same turn as the window. Prints "painted
// <CLOCK_MONOTONIC ns>" once the empty document, or the page's default results, have been painted.
// With --shell-settings the engine runs as the shell sets it up (web_view.cpp,
// engine_environment.cpp): the web process sandboxed, no accelerated compositing, no DMA-BUF
// renderer, the scheme local; otherwise with the engine's defaults.
// --timeline writes the steps of the start to the standard error stream, in milliseconds since the
// process started, as the shell's measuring hook does (app_probe --timeline).
//   bare_view [--shell-settings] [--timeline] [page directory]
#include <gtk/gtk.h>
#include <time.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "page_probe.hpp"
#include "since_start.hpp"

namespace {

constexpr const char* empty_document =
    "<!DOCTYPE html><html><head><title></title></head><body></body></html>";

// Two frames once the empty document has loaded, so that it has been painted.
constexpr const char* empty_painted =
    "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));";

const char* page_directory = nullptr;
bool timeline = false;

void step(const char* what)
{
    if (timeline) std::fprintf(stderr, "%6.0f ms  bare view: %s\n", since_start_ms(), what);
}

const char* content_type(const std::string& path)
{
    if (path.ends_with(".html")) return "text/html";
    if (path.ends_with(".css")) return "text/css";
    if (path.ends_with(".js")) return "text/javascript";
    return "application/octet-stream";
}

void serve(WebKitURISchemeRequest* request, gpointer)
{
    if (page_directory == nullptr) {
        GInputStream* stream =
            g_memory_input_stream_new_from_data(empty_document, std::strlen(empty_document), nullptr);
        webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(std::strlen(empty_document)),
                                         "text/html");
        g_object_unref(stream);
        return;
    }
    const std::string path = webkit_uri_scheme_request_get_path(request);
    gchar* file = g_build_filename(page_directory, path.c_str(), nullptr);
    gchar* contents = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    if (g_file_get_contents(file, &contents, &length, &error)) {
        GInputStream* stream =
            g_memory_input_stream_new_from_data(contents, static_cast<gssize>(length), g_free);
        webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(length), content_type(path));
        g_object_unref(stream);
    } else {
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    }
    g_free(file);
}

void page_steps_done(GObject* view, GAsyncResult* result, gpointer)
{
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    if (value == nullptr) return;
    gchar* text = jsc_value_to_string(value);
    std::fprintf(stderr, "%s\n", text);
    g_free(text);
    g_object_unref(value);
}

void painted(GObject* view, GAsyncResult* result, gpointer)
{
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    if (value == nullptr) return;  // the document was replaced while waiting
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("painted %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
    g_object_unref(value);
    step("results painted (two frames after they show)");
    if (!timeline || page_directory == nullptr) return;
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "processStart", "d", epoch_ms() - since_start_ms());
    webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(view), page_steps_script().c_str(), -1,
                                                   g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
                                                   page_steps_done, nullptr);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer)
{
    step(event == WEBKIT_LOAD_STARTED     ? "load started"
         : event == WEBKIT_LOAD_COMMITTED ? "load committed (first bytes of the document)"
         : event == WEBKIT_LOAD_FINISHED  ? "load finished"
                                          : "load redirected");
    // The empty document counts once loaded. The page counts once its default results show, which
    // the shared page probe waits for from the moment the document is there: the same wait as the
    // shell's measuring hook and Chromium's copy of the page.
    if (page_directory == nullptr) {
        if (event != WEBKIT_LOAD_FINISHED) return;
        webkit_web_view_call_async_javascript_function(view, empty_painted, -1, nullptr, nullptr, nullptr,
                                                       nullptr, painted, nullptr);
        return;
    }
    if (event != WEBKIT_LOAD_COMMITTED) return;
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "phase", "s", "painted");
    webkit_web_view_call_async_javascript_function(view, std::string(page_probe).c_str(), -1,
                                                   g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
                                                   painted, nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    bool shell_settings = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--shell-settings") == 0)
            shell_settings = true;
        else if (std::strcmp(argv[i], "--timeline") == 0)
            timeline = true;
        else
            page_directory = argv[i];
    }
    // Read by the engine as it starts its processes, so before anything else.
    if (shell_settings) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    step("main entered (the engine already loaded with the program)");
    gtk_init(nullptr, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Bare view");
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 900);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show(window);

    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, "bench", serve, nullptr, nullptr);
    GtkWidget* view = nullptr;
    if (shell_settings) {
        webkit_web_context_set_sandbox_enabled(context, TRUE);
        webkit_security_manager_register_uri_scheme_as_local(webkit_web_context_get_security_manager(context),
                                                             "bench");
        WebKitSettings* settings = webkit_settings_new_with_settings(
            "enable-javascript", TRUE, "enable-developer-extras", FALSE,
            "javascript-can-open-windows-automatically", FALSE, "media-playback-requires-user-gesture", TRUE,
            "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
        view = GTK_WIDGET(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
        g_object_unref(settings);
    } else {
        view = webkit_web_view_new_with_context(context);
    }
    g_object_unref(context);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show(view);
    step("window shown, web view created");
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://floor/index.html");
    gtk_main();
    return 0;
}
