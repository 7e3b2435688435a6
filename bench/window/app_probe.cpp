// Kestrova's own window shell with the shipped context, plus one measuring hook kept out of the
// product: prints "painted <CLOCK_MONOTONIC ns>" once the page shows its default results and they
// have been painted.
//   app_probe [--acceleration on-demand|always|never] [--show-pulse]
// overrides the engine's hardware-acceleration policy, to compare rendering paths; --show-pulse
// scrolls the light gold button into view once painted, so that idle figures include its pulse.
#include <time.h>

#include <cstdio>
#include <cstring>

#include "core/assets.hpp"
#include "core/links.hpp"
#include "core/settings.hpp"
#include "core/window_icon.hpp"
#include "platform/gtk/gtk_shell.hpp"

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

bool show_pulse = false;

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
    if (show_pulse) {
        webkit_web_view_evaluate_javascript(
            WEBKIT_WEB_VIEW(view), "document.querySelector('.btn-gold').scrollIntoView({block: 'center'})",
            -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer)
{
    if (event != WEBKIT_LOAD_COMMITTED) return;
    webkit_web_view_call_async_javascript_function(view, results_painted, -1, nullptr, nullptr, nullptr,
                                                   nullptr, painted, nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    static int acceleration = -1;  // keep the shell's choice
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--show-pulse") == 0) show_pulse = true;
        if (std::strcmp(argv[i], "--acceleration") == 0 && i + 1 < argc) {
            const std::string_view policy = argv[++i];
            acceleration = policy == "always"  ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                           : policy == "never" ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER
                                               : WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND;
        }
    }
    const std::array<std::string_view, 1> hooks{kestrova::link_click_hook_script()};
    const kestrova::platform::ShellContext context{
        .settings = kestrova::app_settings(),
        .assets = kestrova::embedded_assets(),
        .hook_scripts = hooks,
        .window_icon_rgba = kestrova::window_icon_rgba,
        .window_icon_size = kestrova::window_icon_size,
    };
    return kestrova::platform::gtk::run_shell(
        context, {.opener = {},
                  .web_view_created =
                      [](GtkWindow*, WebKitWebView* view) {
                          if (acceleration >= 0) {
                              webkit_settings_set_hardware_acceleration_policy(
                                  webkit_web_view_get_settings(view),
                                  static_cast<WebKitHardwareAccelerationPolicy>(acceleration));
                          }
                          g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
                      },
                  .web_engine_library = {}});
}
