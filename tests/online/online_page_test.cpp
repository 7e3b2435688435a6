// The page online in the real window: the shell runs in this process with the shipped context,
// inside with_cdn.sh's private namespace, where the CDN hosts are a local HTTPS server serving the
// npm copies of the files the page pins. Each suite needs the CDN in one mode, set by the CTest
// test that runs it (with_cdn.sh --mode):
//   OnlinePage        the plain CDN: what a Linux user with a network sees
//   TamperedChart     tamper=chart: Chart.js with one byte changed
//   HostileFontSheet  fonts=hostile: the unpinned Google Fonts sheet restyles and tries more
//   SlowCdn           delay=120000: every CDN answer two minutes late
//   TypedEdgeValues   the plain CDN: values at the edge of the number range typed into the fields
//   EngineLocale      the plain CDN, in the locale the CTest test sets: the chart's dollar ticks
//                     grouped as KESTROVA_EXPECTED_TICK shows
//   WindowShots       any mode: writes the window's pictures for screenshots.mjs to compare with
//                     Chromium's (into KESTROVA_SCREEN_DIR)

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "window_session.hpp"

namespace kestrova::window_test {
namespace {

using namespace std::chrono_literals;

// What the opener was asked to open.
std::vector<std::string> opened;

// The CDN server's log: one line per answered request, "<status> <host><path>".
std::string cdn_log()
{
    const char* path = std::getenv("KESTROVA_CDN_LOG");
    if (path == nullptr) return {};
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

constexpr const char* chart_url = "cdn.jsdelivr.net/npm/chart.js@4.4.1/dist/chart.umd.js";
constexpr const char* default_future_value = R"("$35,513.50")";

// Waits for the web fonts, the chart's animation and the first results.
void wait_until_settled()
{
    page("await document.fonts.ready; return true;");
    EXPECT_TRUE(page_becomes("document.querySelector('#futureValue').textContent", default_future_value));
    pump_until(
        [] { return page("return !(window.Chart && Chart.getChart('roiChart')?.animating);") == "true"; },
        10s);
}

TEST(OnlinePage, ThePinnedFilesComeFromTheCdnAndPassTheirHashes)
{
    wait_until_settled();
    // Each pinned element carries its hash, and what it names is in use: the engine blocks a file
    // whose hash does not match, so a sheet with rules and a Chart object mean the check passed.
    EXPECT_EQ(page("return [...document.querySelectorAll('[integrity]')].map(e => [e.localName,"
                   " e.integrity.startsWith('sha384-'), e.crossOrigin,"
                   " e.localName === 'link' ? (e.sheet !== null && e.sheet.cssRules.length > 100) : null]);"),
              R"([["link",true,"anonymous",true],["link",true,"anonymous",true],)"
              R"(["script",true,"anonymous",null]])");
    EXPECT_EQ(page("return [typeof Chart, window.Chart && Chart.version];"), R"(["function","4.4.1"])");
    // The files really came from the local CDN, whole.
    const std::string log = cdn_log();
    for (const char* served :
         {"200 cdn.jsdelivr.net/npm/tailwindcss@2.2.19/dist/tailwind.min.css",
          "200 cdn.jsdelivr.net/npm/@fortawesome/fontawesome-free@6.0.0/css/all.min.css",
          "200 cdn.jsdelivr.net/npm/chart.js@4.4.1/dist/chart.umd.js", "200 fonts.googleapis.com/css2?"}) {
        EXPECT_NE(log.find(served), std::string::npos) << served << " not in\n" << log;
    }
    // Tailwind's rules apply: the h1's md:text-5xl (the window is wider than 768 px) and font-bold.
    EXPECT_EQ(page("const h1 = getComputedStyle(document.querySelector('h1'));"
                   " return [h1.fontSize, h1.fontWeight];"),
              R"(["48px","700"])");
}

TEST(OnlinePage, TheChartIsDrawn)
{
    wait_until_settled();
    EXPECT_EQ(page("return document.getElementById('roiChart').getAttribute('aria-label');"),
              R"("Projection over 25 years: investment value from $10,000.00 to $35,513.50;)"
              R"( inflation-adjusted value from $10,000.00 to $19,155.65")");
    // Pixels of both lines' colours are on the canvas, and a fair part of it is painted.
    const std::string pixels = page(R"(
        const canvas = document.getElementById('roiChart');
        const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        const colours = Chart.getChart(canvas).data.datasets.map(d => {
            const probe = document.createElement('canvas').getContext('2d');
            probe.fillStyle = d.borderColor; probe.fillRect(0, 0, 1, 1);
            return [...probe.getImageData(0, 0, 1, 1).data.slice(0, 3)];
        });
        let painted = 0; const lines = colours.map(() => 0);
        for (let i = 0; i < data.length; i += 4) {
            if (data[i + 3] === 0) continue;
            painted++;
            colours.forEach((c, k) => {
                if (data[i + 3] > 200 && Math.abs(data[i] - c[0]) + Math.abs(data[i + 1] - c[1]) +
                    Math.abs(data[i + 2] - c[2]) < 30) lines[k]++;
            });
        }
        return {size: canvas.width * canvas.height > 100000, paintedShare: painted / (data.length / 4) > 0.05,
                lines: lines.map(n => n > 200)};)");
    EXPECT_EQ(pixels, R"({"size":true,"paintedShare":true,"lines":[true,true]})");
}

TEST(OnlinePage, IconsAreDrawnFromTheIconFont)
{
    wait_until_settled();
    EXPECT_EQ(page("return [...document.querySelectorAll('i.fas')].every(i => {"
                   " const s = getComputedStyle(i, '::before');"
                   " return s.fontFamily.includes('Font Awesome 6 Free') && s.content.length > 2; });"),
              "true");
    EXPECT_EQ(
        page("return [...document.fonts].filter(f => f.family.replace(/\"/g, '') === 'Font Awesome 6 Free'"
             " && f.weight === '900').map(f => f.status);"),
        R"(["loaded"])");
    // Drawn with the icon font, two different icons give two different pictures; a missing glyph
    // is the same box for both.
    EXPECT_EQ(page(R"(
        const glyph = (selector) => {
            const text = getComputedStyle(document.querySelector(selector), '::before').content.replace(/"/g, '');
            const context = document.createElement('canvas').getContext('2d');
            context.canvas.width = context.canvas.height = 40;
            context.font = '900 32px "Font Awesome 6 Free"';
            context.fillText(text, 4, 34);
            const data = context.getImageData(0, 0, 40, 40).data;
            let ink = 0; for (let i = 3; i < data.length; i += 4) ink += data[i] > 128 ? 1 : 0;
            return [ink, [...data].join()];
        };
        const [coinsInk, coins] = glyph('.fa-coins');
        const [calculatorInk, calculator] = glyph('.fa-calculator');
        return [coinsInk > 100, calculatorInk > 100, coins !== calculator];)"),
              "[true,true,true]");
}

TEST(OnlinePage, TheWebFontsAreUsed)
{
    wait_until_settled();
    EXPECT_EQ(page("return [getComputedStyle(document.body).fontFamily.split(',')[0],"
                   " getComputedStyle(document.querySelector('h1')).fontFamily.split(',')[0]];"),
              R"(["\"Source Sans 3\"","Fraunces"])");
    // The faces the page uses were fetched and loaded (the sheet's other weights load on use).
    EXPECT_EQ(
        page("const loaded = (family, weight) => [...document.fonts].some(f =>"
             " f.family.replace(/\"/g, '') === family && f.weight === weight && f.status === 'loaded');"
             " return [loaded('Source Sans 3', '400'), loaded('Fraunces', '700'), document.fonts.status];"),
        R"([true,true,"loaded"])");
}

TEST(TamperedChart, IsRefusedByItsHashAndThePageWorksWithoutIt)
{
    EXPECT_TRUE(page_becomes("document.querySelector('#futureValue').textContent", default_future_value));
    // It was served, and refused: no Chart, no chart drawn, and the sheets were untouched.
    EXPECT_NE(cdn_log().find(std::string("200 ") + chart_url), std::string::npos) << cdn_log();
    EXPECT_EQ(page("return typeof Chart;"), R"("undefined")");
    EXPECT_EQ(page("return document.getElementById('roiChart').getAttribute('aria-label');"),
              R"("Projection chart: not drawn")");
    EXPECT_EQ(page("return [...document.querySelectorAll('link[integrity]')].map(l => l.sheet !== null);"),
              "[true,true]");
}

TEST(HostileFontSheet, RestylesThePageButRunsAndReachesNothing)
{
    EXPECT_TRUE(page_becomes("document.querySelector('#futureValue').textContent", default_future_value));
    page("await document.fonts.ready; return true;");
    // The sheet was applied: what an unpinned sheet can do, it did.
    EXPECT_EQ(page("return [getComputedStyle(document.body).backgroundColor,"
                   " getComputedStyle(document.querySelector('h1'), '::after').content];"),
              R"js(["rgb(12, 34, 56)","\" restyled\""])js");
    // Its script addresses load only when their element is drawn or hovered: show and hover them.
    ASSERT_TRUE(point_at_element("#ouncesOwned"));
    // What the hover changed is drawn, and a later call of the page has its answer.
    page("await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))); return true;");
    ASSERT_TRUE(window_drawn("the hovered page"));
    EXPECT_NE(page("return await window.__kestrova_invoke('calculate_roi',"
                   " {input: [10000, 84.71, 25, 5.7, 2.5, 0.5]});"),
              "");
    EXPECT_EQ(page("return [document.title, location.href];"), R"(["Kestrova","kestrova://app/index.html"])");
    EXPECT_TRUE(opened.empty()) << opened.front();
    // The app's own calls still work.
    page(
        "const f = document.getElementById('initialInvestment'); f.value = '20000';"
        " f.dispatchEvent(new Event('input')); return true;");
    EXPECT_TRUE(page_becomes("document.querySelector('#futureValue').textContent", R"("$71,027.00")"));
}

TEST(SlowCdn, IsBoundedByTheStalledNetworkWait)
{
    // The same bound as for a network that never answers (the stalled-network window test).
    const double seconds = std::chrono::duration<double>(time_to_load()).count();
    std::printf("page loaded %.2f s after the web view was created\n", seconds);
    EXPECT_LT(time_to_load(), 20s);
    EXPECT_TRUE(
        page_becomes("document.querySelector('#futureValue').textContent", default_future_value, 10s));
    // The CDN did get the requests; the page shows as it does offline.
    EXPECT_NE(cdn_log().find("cdn.jsdelivr.net/npm/tailwindcss@2.2.19/dist/tailwind.min.css"),
              std::string::npos)
        << cdn_log();
    EXPECT_EQ(page("return [typeof Chart, [...document.querySelectorAll('link[rel=stylesheet]')]"
                   ".filter(l => l.href.startsWith('https://')).map(l => l.sheet === null)];"),
              R"(["undefined",[true,true,true]])");
}

// Watches one process's resident memory from a thread of its own, every few milliseconds, and ends
// the process once it passes `bound_mib`: a page that allocates without end grows by gigabytes a
// second, and must not take the machine's memory while the test looks on.
class MemoryWatch {
   public:
    MemoryWatch(pid_t pid, long bound_mib) : pid_(pid), bound_kib_(bound_mib * 1024)
    {
        thread_ = std::thread([this] {
            while (!stop_) {
                const long kib = std::atol(status_field(pid_, "VmRSS").c_str());
                if (kib > peak_kib_) peak_kib_ = kib;
                if (kib > bound_kib_) {
                    kill(pid_, SIGKILL);
                    ended_ = true;
                    return;
                }
                std::this_thread::sleep_for(5ms);
            }
        });
    }
    MemoryWatch(const MemoryWatch&) = delete;
    MemoryWatch& operator=(const MemoryWatch&) = delete;
    ~MemoryWatch()
    {
        stop_ = true;
        thread_.join();
    }
    long peak_mib() const { return peak_kib_ / 1024; }
    bool ended_it() const { return ended_; }

   private:
    pid_t pid_;
    long bound_kib_;
    std::atomic<long> peak_kib_{0};
    std::atomic<bool> stop_{false};
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

// Types `text` with the real keyboard over the whole value of a field: XTEST on X11, the
// compositor's virtual keyboard on Wayland. On X11 keys reach only the active window, which the
// first click into the page makes ours.
bool type_into(const std::string& selector, const std::string& text)
{
    static bool window_active = false;
    if (!on_wayland() && !window_active) {
        if (!point_at_element(selector, {"click", "1"})) return false;
        window_active = true;
    }
    page("const f = document.querySelector(" + js_quote(selector) + "); f.focus(); f.select(); return true;");
    if (!on_wayland()) return run_command({"xdotool", "type", "--delay", "30", text});
    return run_command({"wtype", "-d", "30", text});
}

// The page's own resident memory is about 250 MiB with the chart drawn; a tenfold margin still
// ends a runaway long before the machine runs short.
constexpr long page_memory_bound_mib = 2500;

TEST(TypedEdgeValues, FinishWithThePanelInTheSamePage)
{
    wait_until_settled();
    const std::vector<pid_t> web = engine_children("WebKitWebProcess");
    ASSERT_EQ(web.size(), 1u);
    const MemoryWatch watch(web.front(), page_memory_bound_mib);
    page("window.__sameDocument = true; return true;");

    // [field, typed, the future value, the chart's text alternative]
    const std::vector<std::vector<std::string>> rows{
        {"#initialInvestment", "1e308", R"("$∞")",
         R"("Projection chart: not drawn, its amounts are too large to draw")"},
        {"#initialInvestment", "10000", default_future_value, ""},
        {"#investmentPeriod", "10000000", R"("$∞")", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row[0] + " typed as " + row[1]);
        ASSERT_TRUE(type_into(row[0], row[1]));
        EXPECT_TRUE(
            page_becomes("document.querySelector(" + js_quote(row[0]) + ").value", "\"" + row[1] + "\""));
        EXPECT_TRUE(page_becomes("document.querySelector('#futureValue').textContent", row[2]));
        if (!row[3].empty()) {
            EXPECT_TRUE(
                page_becomes("document.getElementById('roiChart').getAttribute('aria-label')", row[3]));
        } else {
            EXPECT_TRUE(
                page_becomes("Chart.getChart('roiChart').data.datasets[0].data.length <= 1201", "true"));
        }
        ASSERT_FALSE(watch.ended_it()) << "the web process passed " << page_memory_bound_mib << " MiB";
    }
    // No reload came in between: the same document, in the same process.
    EXPECT_EQ(page("return window.__sameDocument === true;"), "true");
    EXPECT_EQ(engine_children("WebKitWebProcess"), web);
    std::printf("web process peak: %ld MiB\n", watch.peak_mib());
    EXPECT_LT(watch.peak_mib(), page_memory_bound_mib);
}

// The chart's dollar ticks take the web view's own locale. A process locale that names no
// language gives US English grouping, as Chromium's; one that names a language keeps its own. The
// panel is US English either way.
TEST(EngineLocale, GroupsTheChartsDollarTicks)
{
    const char* expected = std::getenv("KESTROVA_EXPECTED_TICK");
    ASSERT_NE(expected, nullptr) << "KESTROVA_EXPECTED_TICK names a tick label the locale gives";
    wait_until_settled();
    const std::string labels = page("return Chart.getChart('roiChart').scales.y.ticks.map(t => t.label);");
    EXPECT_NE(labels.find(std::string("\"") + expected + "\""), std::string::npos)
        << labels << " has no " << expected << " (LANG=" << (std::getenv("LANG") ? std::getenv("LANG") : "")
        << ")";
    EXPECT_EQ(page("return document.getElementById('netProfit').textContent;"), R"("$25,513.50")");
}

// The window's sizes and the places the pictures are taken at; screenshots.mjs takes Chromium's at
// the same ones. The window cannot be narrower than its minimum of 800 logical pixels.
TEST(WindowShots, AtEachSizeAndPlace)
{
    const char* folder = std::getenv("KESTROVA_SCREEN_DIR");
    ASSERT_NE(folder, nullptr) << "KESTROVA_SCREEN_DIR names the folder for the pictures";
    std::ifstream script(KESTROVA_SHOT_STATE);
    std::stringstream text;
    text << script.rdbuf();
    const std::string shot_state = text.str();
    ASSERT_FALSE(shot_state.empty()) << KESTROVA_SHOT_STATE;
    wait_until_settled();
    for (const int width : {1200, 800}) {
        gtk_window_resize(run_window(), width, 900);
        ASSERT_TRUE(page_becomes("[innerWidth, innerHeight]", "[" + std::to_string(width) + ",900]"));
        for (const char* place : {"top", "results"}) {
            // The same script as Chromium's: the place scrolled to, animations stopped at their start.
            page(std::string("const place = '") + place + "';\n" + shot_state);
            ASSERT_TRUE(window_drawn(std::string("the page at ") + std::to_string(width) + " px, " + place));
            // Only the page's own width: the engine draws a classic scroll bar at the right, which
            // Chromium's headless pictures leave out.
            const int page_width = std::atoi(page("return document.documentElement.clientWidth;").c_str());
            ASSERT_GT(page_width, width / 2);
            GdkPixbuf* pixels = view_picture(page_width, 900);
            ASSERT_NE(pixels, nullptr);
            const std::string file =
                std::string(folder) + "/window-" + std::to_string(width) + "-" + place + ".png";
            EXPECT_TRUE(gdk_pixbuf_save(pixels, file.c_str(), "png", nullptr, nullptr)) << file;
            g_object_unref(pixels);
        }
    }
}

}  // namespace
}  // namespace kestrova::window_test

int main(int argc, char** argv)
{
    using namespace kestrova::window_test;
    return run_tests_in_window(argc, argv, {.opener = recording_opener(opened), .view_created = {}});
}
