#pragma once

#include "core/settings.hpp"

namespace kestrova {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The pieces of the window frame that surround the client area, in physical pixels.
struct FrameMetrics {
    int left = 0;
    int right = 0;
    int top = 0;  // title bar and top border
};

struct PlacementInput {
    Rect work_area;      // primary monitor, physical pixels
    double scale = 1.0;  // effective DPI / 96
    FrameMetrics frame;
    double inner_width = 0;  // logical
    double inner_height = 0;
    double min_width = 0;
    double min_height = 0;
    double max_width = 0;  // 0: no maximum
    double max_height = 0;
};

struct Placement {
    double x = 0;  // logical position of the outer frame's top-left corner
    double y = 0;
    int physical_width = 0;  // inner size in physical pixels
    int physical_height = 0;
    double width = 0;  // inner size in logical pixels
    double height = 0;
};

// The window's sizes from its settings, in logical pixels; the shell adds the primary monitor's
// work area, its scale and the frame.
PlacementInput sizes_of(const WindowSettings& window);

// Centres the window's outer rectangle in the work area; never shrinks or moves it to fit.
Placement initial_placement(const PlacementInput& input);

// How a GTK desktop scales a window. GDK sizes and places windows in application pixels, each a
// whole number of device pixels (its window scale: GDK_SCALE, the monitor's or the output's), and
// the web engine draws the page larger still, by the screen's text scale (its resolution / 96:
// Xft.dpi, GDK_DPI_SCALE, a desktop's text scaling). The page's CSS pixel is the logical pixel,
// so the scale factor is the product of the two.
struct ToolkitScale {
    int window = 1;
    double text = 1.0;
};

// The text scale of a screen resolution in dots per inch; an unknown one (GDK says -1) is 96.
double text_scale_of(double resolution);

// What a GTK shell asks of its toolkit, in application pixels: the outer frame's top-left corner,
// the inner size and the least inner size.
struct ApplicationPlacement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
};

// initial_placement for a toolkit that works in application pixels: the work area and the frame
// in device pixels, the sizes logical (input.scale is not read). Each size is rounded to whole
// application pixels, halves away from zero, since the toolkit cannot ask for less; the centring
// is done in device pixels, truncated toward zero in each division.
ApplicationPlacement application_placement(const PlacementInput& input, ToolkitScale scale);

// A logical size at a text scale, in application pixels (halves away from zero): what keeps a
// page's CSS size when the text scale changes under it.
int application_pixels(double logical, double text_scale);

}  // namespace kestrova
