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

}  // namespace kestrova
