// Kestrova's own window shell with the shipped context, plus one measuring hook kept out of the
// product: prints "painted <CLOCK_MONOTONIC ns>" once the page shows its default results and they
// have been painted.
#include <time.h>

#include <cstdio>

#include "platform/gtk/gtk_shell.hpp"
#include "shipped_context.hpp"

namespace {

// The default results in the page, then two frames so that they have been painted.
constexpr const char* results_painted = R"JS(
  await new Promise(resolve => {
    const check = () => {
      const el = document.getElementById('futureValue');
      if (el && el.textContent === '$35,513.50') resolve(); else requestAnimationFrame(check);
    };
    check();
  });
  await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
)JS";

void painted(GObject* view, GAsyncResult* result, gpointer)
{
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value == nullptr) {
        // The document was replaced while waiting; the next one reports.
        g_error_free(error);
        return;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("painted %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
    g_object_unref(value);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer)
{
    if (event != WEBKIT_LOAD_COMMITTED) return;
    webkit_web_view_call_async_javascript_function(view, results_painted, -1, nullptr, nullptr, nullptr,
                                                   nullptr, painted, nullptr);
}

}  // namespace

int main()
{
    return kestrova::platform::gtk::run_shell(kestrova::shipped_context(),
                                              {.opener = {},
                                               .web_view_created =
                                                   [](GtkWindow*, WebKitWebView* view) {
                                                       g_signal_connect(view, "load-changed",
                                                                        G_CALLBACK(on_load_changed), nullptr);
                                                   },
                                               .web_engine_library = {}});
}
