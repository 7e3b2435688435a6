// Kestrova's own window shell with the shipped context, plus one measuring hook kept out of the
// product: prints "painted <CLOCK_MONOTONIC ns>" once the page shows its default results and they
// have been painted.
//   app_probe [--acceleration on-demand|always|never] [--show-pulse] [--timeline] [--chart]
//             [--keystroke]
// overrides the engine's hardware-acceleration policy, to compare rendering paths; --show-pulse
// scrolls the light gold button into view once painted, so that idle figures include its pulse;
// --timeline writes the steps of this start to the standard error stream, in milliseconds since
// the process started, the shell's and the page's own; --chart also prints "chart <CLOCK_MONOTONIC
// ns>" once the chart's first frame has been painted (with the CDN reachable); --keystroke runs the
// shared page probe's (page_probe.js, compiled in) 'ready' phase, prints "ready 0" once the field waits for a
// digit, and then "typed-epoch-ms <input> <recalculation> <painted>" once the new results have been painted.
#include <dlfcn.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "page_probe.hpp"
#include "platform/gtk/gtk_shell.hpp"
#include "platform/gtk/web_engine.hpp"
#include "shipped_context.hpp"
#include "since_start.hpp"

namespace {

// The probe reaches the engine as the shell does, once the shell has loaded it: linked against the
// engine, the probe would load it before main and time another start than the product's.
template <typename Function>
Function engine_function(const char* name)
{
    static void* const handle = dlopen(kestrova::platform::gtk::web_engine_library, RTLD_NOW | RTLD_NOLOAD);
    return reinterpret_cast<Function>(dlsym(handle, name));
}
#define ENGINE(name) engine_function<decltype(&::name)>(#name)

bool show_pulse = false;
bool timeline = false;
bool report_chart = false;
bool keystroke = false;

// The chart's first frame (Chart.js draws it when the chart is made), then two frames for the paint.
constexpr const char* chart_painted = R"JS(
  await new Promise(resolve => {
    const check = () => {
      if (window.Chart && Chart.getChart('roiChart')) resolve(); else requestAnimationFrame(check);
    };
    check();
  });
  await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
)JS";

// With KESTROVA_PROBE_EPOCH set, the timeline's times are milliseconds since the epoch instead, to
// be laid beside a trace of the same start (bench/gtk/timeline).
const bool epoch_times = std::getenv("KESTROVA_PROBE_EPOCH") != nullptr;

void step(const char* what)
{
    if (timeline)
        std::fprintf(stderr, "%6.0f ms  shell: %s\n", epoch_times ? epoch_ms() : since_start_ms(), what);
}

void page_steps_done(GObject* view, GAsyncResult* result, gpointer)
{
    JSCValue* value = ENGINE(webkit_web_view_call_async_javascript_function_finish)(
        reinterpret_cast<WebKitWebView*>(view), result, nullptr);
    if (value == nullptr) return;
    gchar* text = ENGINE(jsc_value_to_string)(value);
    std::fprintf(stderr, "%s\n", text);
    g_free(text);
    g_object_unref(value);
}

// Ends a wait in the page for a paint: prints "<label> <monotonic time in ns>" for the measuring
// script and the timeline's step. False when the document was replaced while waiting; the next one
// reports.
bool report_paint(GObject* view, GAsyncResult* result, const char* label, const char* what)
{
    GError* error = nullptr;
    JSCValue* value = ENGINE(webkit_web_view_call_async_javascript_function_finish)(
        reinterpret_cast<WebKitWebView*>(view), result, &error);
    if (value == nullptr) {
        g_error_free(error);
        return false;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("%s %lld\n", label, static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
    g_object_unref(value);
    step(what);
    return true;
}

void painted(GObject* view, GAsyncResult* result, gpointer)
{
    if (!report_paint(view, result, "painted", "results painted (two frames after they show)")) return;
    if (timeline) {
        const double process_start = epoch_times ? 0 : epoch_ms() - since_start_ms();
        GVariantDict arguments;
        g_variant_dict_init(&arguments, nullptr);
        g_variant_dict_insert(&arguments, "processStart", "d", process_start);
        ENGINE(webkit_web_view_call_async_javascript_function)
        (reinterpret_cast<WebKitWebView*>(view), page_steps_script().c_str(), -1,
         g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, page_steps_done, nullptr);
    }
    if (show_pulse) {
        ENGINE(webkit_web_view_evaluate_javascript)
        (reinterpret_cast<WebKitWebView*>(view),
         "document.querySelector('.btn-gold').scrollIntoView({block: 'center'})", -1, nullptr, nullptr,
         nullptr, nullptr, nullptr);
    }
}

void chart_shown(GObject* view, GAsyncResult* result, gpointer)
{
    report_paint(view, result, "chart", "chart painted (two frames after it was made)");
}

void call_page_probe(WebKitWebView* view, const char* phase, GAsyncReadyCallback done)
{
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "phase", "s", phase);
    ENGINE(webkit_web_view_call_async_javascript_function)
    (view, std::string(page_probe).c_str(), -1, g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
     done, nullptr);
}

double number_in(JSCValue* object, const char* name)
{
    JSCValue* value = ENGINE(jsc_value_object_get_property)(object, name);
    const double number = ENGINE(jsc_value_to_double)(value);
    g_object_unref(value);
    return number;
}

void typed(GObject* view, GAsyncResult* result, gpointer)
{
    JSCValue* value = ENGINE(webkit_web_view_call_async_javascript_function_finish)(
        reinterpret_cast<WebKitWebView*>(view), result, nullptr);
    if (value == nullptr) return;
    std::printf("typed-epoch-ms %.3f %.3f %.3f\n", number_in(value, "input"), number_in(value, "fired"),
                number_in(value, "painted"));
    std::fflush(stdout);
    g_object_unref(value);
}

void ready_for_key(GObject* view, GAsyncResult* result, gpointer)
{
    JSCValue* value = ENGINE(webkit_web_view_call_async_javascript_function_finish)(
        reinterpret_cast<WebKitWebView*>(view), result, nullptr);
    if (value == nullptr) return;
    g_object_unref(value);
    // Listening before the measure is told to type.
    call_page_probe(reinterpret_cast<WebKitWebView*>(view), "typed", typed);
    std::printf("ready 0\n");
    std::fflush(stdout);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer)
{
    step(event == WEBKIT_LOAD_STARTED     ? "load started"
         : event == WEBKIT_LOAD_COMMITTED ? "load committed (first bytes of the document)"
         : event == WEBKIT_LOAD_FINISHED  ? "load finished"
                                          : "load redirected");
    if (event != WEBKIT_LOAD_COMMITTED) return;
    call_page_probe(view, "painted", painted);
    if (report_chart) {
        ENGINE(webkit_web_view_call_async_javascript_function)
        (view, chart_painted, -1, nullptr, nullptr, nullptr, nullptr, chart_shown, nullptr);
    }
    if (keystroke) call_page_probe(view, "ready", ready_for_key);
}

}  // namespace

int main(int argc, char** argv)
{
    static int acceleration = -1;  // keep the shell's choice
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--show-pulse") == 0) show_pulse = true;
        if (std::strcmp(argv[i], "--timeline") == 0) timeline = true;
        if (std::strcmp(argv[i], "--chart") == 0) report_chart = true;
        if (std::strcmp(argv[i], "--keystroke") == 0) keystroke = true;
        if (std::strcmp(argv[i], "--acceleration") == 0 && i + 1 < argc) {
            const std::string_view policy = argv[++i];
            acceleration = policy == "always"  ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                           : policy == "never" ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER
                                               : WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND;
        }
    }
    step("main entered");
    return kestrova::platform::gtk::run_shell(
        kestrova::shipped_context(),
        {.opener = {},
         .web_view_created =
             [](GtkWindow*, WebKitWebView* view) {
                 step("window shown, engine loaded, web view created");
                 if (acceleration >= 0) {
                     ENGINE(webkit_settings_set_hardware_acceleration_policy)
                     (ENGINE(webkit_web_view_get_settings)(view),
                      static_cast<WebKitHardwareAccelerationPolicy>(acceleration));
                 }
                 g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
             },
         .web_engine_library = {}});
}
