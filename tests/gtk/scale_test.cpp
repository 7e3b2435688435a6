// The window at a desktop's scale, in the real shell and engine: GDK's whole window scale
// (GDK_SCALE, a Wayland output's scale) and the text scale the engine draws the page at (Xft.dpi,
// GDK_DPI_SCALE). Whatever the scale, the page is laid out at its CSS size and the window's
// minimum is the page's minimum. One scale per run; CTest gives the case's figures:
//   KESTROVA_XFT_DPI       put into the X server's resources (as `xrdb -merge` does) before GTK
//                          starts; X11 only
//   KESTROVA_EXPECTED      "device=WxH min=WxH dpr=N": the client area and its least size in
//                          device pixels (the least size checked on X11), and the page's
//                          devicePixelRatio
//   KESTROVA_XSETTINGS_DPI a text scale the desktop changes to while the program runs: the test
//                          becomes the X settings manager a desktop session has and changes
//                          Xft/DPI; X11 only

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/placement.hpp"
#include "core/settings.hpp"
#include "window_session.hpp"
// Xlib's macros (None, Bool) clash with GoogleTest's names: after it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

namespace kestrova::window_test {
namespace {

using namespace std::chrono_literals;

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

std::string text(Size size)
{
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

struct Expected {
    Size device;
    Size min;
    int device_pixel_ratio = 1;
};

std::optional<Expected> expected_from_environment()
{
    const char* value = std::getenv("KESTROVA_EXPECTED");
    if (value == nullptr) return std::nullopt;
    Expected expected;
    if (std::sscanf(value, "device=%dx%d min=%dx%d dpr=%d", &expected.device.width, &expected.device.height,
                    &expected.min.width, &expected.min.height, &expected.device_pixel_ratio) != 5) {
        return std::nullopt;
    }
    return expected;
}

std::optional<nlohmann::json> sway_json(const std::string& what)
{
    std::string out;
    if (!run_command({"swaymsg", "-r", "-t", what}, &out)) return std::nullopt;
    return nlohmann::json::parse(out, nullptr, false);
}

// This process's window in the compositor's tree.
std::optional<nlohmann::json> sway_window()
{
    const auto tree = sway_json("get_tree");
    if (!tree) return std::nullopt;
    std::vector<nlohmann::json> pending{*tree};
    while (!pending.empty()) {
        const nlohmann::json node = pending.back();
        pending.pop_back();
        if (node.value("pid", 0) == getpid()) return node;
        for (const char* children : {"nodes", "floating_nodes"}) {
            if (node.contains(children))
                for (const auto& child : node[children]) pending.push_back(child);
        }
    }
    return std::nullopt;
}

Display* x_display()
{
    return GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
}

Window x_window()
{
    return GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(run_window())));
}

// The client area in device pixels, as the display server has it: the X server's window, or on
// Wayland the compositor's logical size times the output's scale.
std::optional<Size> client_area()
{
    if (!on_wayland()) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(x_display(), x_window(), &attributes)) return std::nullopt;
        return Size{attributes.width, attributes.height};
    }
    const auto window = sway_window();
    const auto outputs = sway_json("get_outputs");
    if (!window || !outputs || outputs->empty()) return std::nullopt;
    const double scale = (*outputs)[0].value("scale", 1.0);
    return Size{static_cast<int>((*window)["rect"].value("width", 0) * scale + 0.5),
                static_cast<int>((*window)["rect"].value("height", 0) * scale + 0.5)};
}

// Waits until the client area is `size`; fails once at the deadline with what it saw last.
bool client_area_becomes(Size size, std::string_view step)
{
    std::optional<Size> seen;
    if (pump_until([&] { return (seen = client_area()) == size; }, 30s)) return true;
    ADD_FAILURE() << step << ": the client area is " << (seen ? text(*seen) : "unreadable") << ", not "
                  << text(size);
    return false;
}

// Asks the window manager for a size, as a user dragging a border does (X11).
bool ask_for_size(Size size)
{
    return run_command({"xdotool", "windowsize", std::to_string(x_window()), std::to_string(size.width),
                        std::to_string(size.height)});
}

std::string viewport_json(int width, int height, int ratio)
{
    return "[" + std::to_string(width) + "," + std::to_string(height) + "," + std::to_string(ratio) + "]";
}

const std::string viewport = "[innerWidth, innerHeight, devicePixelRatio]";

// The least size the window manager is told, in device pixels (X11).
Size x_minimum()
{
    XSizeHints hints{};
    long supplied = 0;
    if (!XGetWMNormalHints(x_display(), x_window(), &hints, &supplied) || !(hints.flags & PMinSize))
        return {};
    return {hints.min_width, hints.min_height};
}

TEST(DesktopScale, ThePageHasItsCssSizeAndTheWindowItsCssMinimum)
{
    const auto expected = expected_from_environment();
    ASSERT_TRUE(expected) << "KESTROVA_EXPECTED is not \"device=WxH min=WxH dpr=N\"";
    const int ratio = expected->device_pixel_ratio;
    const WindowSettings& settings = app_settings().window;
    const Size inner{settings.inner_size.width, settings.inner_size.height};
    const Size least{settings.min_inner_size.width, settings.min_inner_size.height};

    EXPECT_TRUE(client_area_becomes(expected->device, "at the start"));
    EXPECT_TRUE(page_becomes(viewport, viewport_json(inner.width, inner.height, ratio)));

    if (!on_wayland()) {
        // Centred in device pixels: the frame's top-left corner where the placement puts it.
        Display* display = x_display();
        const Window root = DefaultRootWindow(display);
        const auto extents = x_items(display, x_window(), "_NET_FRAME_EXTENTS", XA_CARDINAL);
        const auto work = x_items(display, root, "_NET_WORKAREA", XA_CARDINAL);
        ASSERT_TRUE(extents && extents->size() == 4u);
        ASSERT_TRUE(work && work->size() >= 4u);
        // One application pixel is as many device pixels as the page's device pixel ratio on X11.
        const int outer_width = expected->device.width + static_cast<int>((*extents)[0] + (*extents)[1]);
        const int outer_height = expected->device.height + static_cast<int>((*extents)[2]);
        const int x = static_cast<int>((*work)[0]) + (static_cast<int>((*work)[2]) - outer_width) / 2;
        const int y = static_cast<int>((*work)[1]) + (static_cast<int>((*work)[3]) - outer_height) / 2;
        int client_x = 0;
        int client_y = 0;
        Window child = 0;
        ASSERT_TRUE(XTranslateCoordinates(display, x_window(), root, 0, 0, &client_x, &client_y, &child));
        EXPECT_EQ(client_x - static_cast<int>((*extents)[0]), x / ratio * ratio);
        EXPECT_EQ(client_y - static_cast<int>((*extents)[2]), y / ratio * ratio);
        EXPECT_EQ(x_minimum(), expected->min);
    }

    // A border dragged far in stops at the minimum, where the page has its least CSS size. On
    // sway (1.7), a shrink asked of this process's own window while its test runs left the
    // compositor's rectangle at the asked 100 x 100 in some runs and at the minimum in others;
    // there the minimum is checked from outside the process (wayland.app_window).
    if (on_wayland()) return;
    ASSERT_TRUE(ask_for_size({100, 100}));
    EXPECT_TRUE(client_area_becomes(expected->min, "after a shrink"));
    EXPECT_TRUE(page_becomes(viewport, viewport_json(least.width, least.height, ratio)));
}

// With the page's style sheets (online): at its CSS size the page has its wide layout, the
// results in a column beside the inputs.
TEST(DesktopScale, TheResultsStandBesideTheInputs)
{
    const std::string columns =
        "(() => { const inputs = document.getElementById('calculator').getBoundingClientRect();"
        " const results = document.getElementById('results').closest('section').getBoundingClientRect();"
        " return [innerWidth, results.left >= inputs.right, Math.abs(results.top - inputs.top) < 1,"
        " results.right <= innerWidth]; })()";
    EXPECT_TRUE(page_becomes(columns, "[1200,true,true,true]"));
}

// An X settings manager, as a desktop session runs one: owns the screen's settings selection and
// publishes Xft/DPI in the settings property, which GTK watches.
class SettingsManager {
   public:
    SettingsManager() : display_(XOpenDisplay(nullptr))
    {
        if (display_ == nullptr) return;
        const Window root = DefaultRootWindow(display_);
        window_ = XCreateSimpleWindow(display_, root, 0, 0, 1, 1, 0, 0, 0);
        settings_ = XInternAtom(display_, "_XSETTINGS_SETTINGS", False);
        const Atom selection = XInternAtom(display_, "_XSETTINGS_S0", False);
        XSetSelectionOwner(display_, selection, window_, CurrentTime);
        XEvent manager{};
        manager.xclient.type = ClientMessage;
        manager.xclient.window = root;
        manager.xclient.message_type = XInternAtom(display_, "MANAGER", False);
        manager.xclient.format = 32;
        manager.xclient.data.l[0] = CurrentTime;
        manager.xclient.data.l[1] = static_cast<long>(selection);
        manager.xclient.data.l[2] = static_cast<long>(window_);
        XSendEvent(display_, root, False, StructureNotifyMask, &manager);
        XFlush(display_);
    }
    ~SettingsManager()
    {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    SettingsManager(const SettingsManager&) = delete;
    SettingsManager& operator=(const SettingsManager&) = delete;

    bool running() const { return display_ != nullptr; }

    // The settings property: one integer setting, Xft/DPI in 1024ths of a dot per inch.
    void publish_dpi(int dpi)
    {
        std::vector<unsigned char> data;
        const auto card32 = [&](std::uint32_t value) {
            for (int i = 0; i < 4; ++i) data.push_back(static_cast<unsigned char>(value >> (8 * i)));
        };
        const std::string name = "Xft/DPI";
        data.insert(data.end(), {0 /* LSBFirst */, 0, 0, 0});
        card32(++serial_);
        card32(1);
        data.insert(data.end(), {0 /* integer */, 0, static_cast<unsigned char>(name.size()), 0});
        data.insert(data.end(), name.begin(), name.end());
        data.resize((data.size() + 3) / 4 * 4, 0);
        card32(serial_);
        card32(static_cast<std::uint32_t>(dpi * 1024));
        XChangeProperty(display_, window_, settings_, settings_, 8, PropModeReplace, data.data(),
                        static_cast<int>(data.size()));
        XFlush(display_);
    }

   private:
    Display* display_;
    Window window_ = 0;
    Atom settings_ = 0;
    std::uint32_t serial_ = 0;
};

double screen_resolution()
{
    return gdk_screen_get_resolution(gdk_screen_get_default());
}

// The desktop's text scale changes while the program runs: the page keeps its CSS size and the
// minimum follows. KESTROVA_EXPECTED gives the figures after the change.
TEST(DesktopScale, ATextScaleChangedWhileRunningKeepsThePagesCssSize)
{
    const char* dpi_text = std::getenv("KESTROVA_XSETTINGS_DPI");
    const auto expected = expected_from_environment();
    ASSERT_TRUE(dpi_text != nullptr && expected)
        << "KESTROVA_XSETTINGS_DPI and KESTROVA_EXPECTED name the case";
    ASSERT_FALSE(on_wayland());
    const int dpi = std::atoi(dpi_text);
    const int ratio = expected->device_pixel_ratio;
    ASSERT_TRUE(page_becomes(viewport, viewport_json(1200, 900, ratio)));

    SettingsManager manager;
    ASSERT_TRUE(manager.running());
    // First the scale the program started with, then the new one: GTK takes the settings once it
    // has seen the manager.
    manager.publish_dpi(static_cast<int>(screen_resolution()));
    manager.publish_dpi(dpi);
    ASSERT_TRUE(pump_until([&] { return screen_resolution() == dpi; }, 30s))
        << "GTK's resolution stayed " << screen_resolution();
    EXPECT_TRUE(client_area_becomes(expected->device, "after the change"));
    EXPECT_TRUE(page_becomes(viewport, viewport_json(1200, 900, ratio)));
    EXPECT_EQ(x_minimum(), expected->min);

    ASSERT_TRUE(ask_for_size({100, 100}));
    EXPECT_TRUE(client_area_becomes(expected->min, "after a shrink"));
    EXPECT_TRUE(page_becomes(viewport, viewport_json(800, 600, ratio)));
}

// Xft.dpi in the X server's resources, read by GTK when it starts where no settings manager runs.
void put_xft_dpi_into_resources(const char* dpi)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return;
    const std::string resource = std::string("Xft.dpi:\t") + dpi + "\n";
    XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeAppend,
                    reinterpret_cast<const unsigned char*>(resource.c_str()),
                    static_cast<int>(resource.size()));
    XCloseDisplay(display);
}

}  // namespace
}  // namespace kestrova::window_test

int main(int argc, char** argv)
{
    using namespace kestrova::window_test;
    if (const char* dpi = std::getenv("KESTROVA_XFT_DPI")) put_xft_dpi_into_resources(dpi);
    return run_tests_in_window(argc, argv, {.opener = {}, .view_created = {}});
}
