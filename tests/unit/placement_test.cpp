#include "core/placement.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kestrova {
namespace {

TEST(Placement, CentresTheOuterRectangleWithoutClamping)
{
    struct Case {
        const char* what;
        Rect work_area;
        double scale;
        FrameMetrics frame;
        double x, y;
        int physical_width, physical_height;
    };
    const std::vector<Case> cases{
        // 1920x1040 work area with a 40-pixel bar at the bottom, no frame
        {"plain", {0, 0, 1920, 1040}, 1.0, {0, 0, 0}, 360, 70, 1200, 900},
        // frame: left and right borders widen it; only the part above the client area counts in height
        {"framed", {0, 0, 1920, 1040}, 1.0, {8, 8, 31}, 352, 54, 1200, 900},
        // odd leftovers are truncated toward zero
        {"odd", {0, 0, 1921, 1041}, 1.0, {1, 2, 30}, 359, 55, 1200, 900},
        // scale 1.25: 1500x1125 physical; position converted back to logical
        {"scaled", {0, 0, 2560, 1400}, 1.25, {10, 10, 40}, 520 / 1.25, 117 / 1.25, 1500, 1125},
        // a work area offset by a bar at the top and left
        {"offset", {64, 32, 1856, 1048}, 1.0, {0, 0, 0}, 64 + 328, 32 + 74, 1200, 900},
        // a work area smaller than the window: the top edge lies above it by half the excess
        {"too small", {0, 0, 1366, 728}, 1.0, {8, 8, 31}, 75, -101, 1200, 900},
        {"too small, no frame", {0, 0, 1366, 728}, 1.0, {0, 0, 0}, 83, -86, 1200, 900},
        // to the nearest pixel: 1200 * 1.0005 = 1200.6 -> 1201, 900 * 1.0005 = 900.45 -> 900
        {"rounding", {0, 0, 3000, 2000}, 1.0005, {0, 0, 0}, 899 / 1.0005, 550 / 1.0005, 1201, 900},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Placement p = initial_placement({.work_area = c.work_area,
                                               .scale = c.scale,
                                               .frame = c.frame,
                                               .inner_width = 1200,
                                               .inner_height = 900,
                                               .min_width = 800,
                                               .min_height = 600});
        EXPECT_DOUBLE_EQ(p.x, c.x);
        EXPECT_DOUBLE_EQ(p.y, c.y);
        EXPECT_EQ(p.physical_width, c.physical_width);
        EXPECT_EQ(p.physical_height, c.physical_height);
        EXPECT_EQ(p.width, 1200);
        EXPECT_EQ(p.height, 900);
    }
}

TEST(Placement, HalfPixelsRoundAwayFromZeroAndSizeIsHeldWithinLimits)
{
    // 1001 * 1.5 = 1501.5 -> 1502
    Placement p = initial_placement({.work_area = {0, 0, 4000, 4000},
                                     .scale = 1.5,
                                     .frame = {},
                                     .inner_width = 1001,
                                     .inner_height = 601});
    EXPECT_EQ(p.physical_width, 1502);
    EXPECT_EQ(p.physical_height, 902);

    p = initial_placement({.work_area = {0, 0, 4000, 4000},
                           .scale = 1.0,
                           .frame = {},
                           .inner_width = 500,
                           .inner_height = 2000,
                           .min_width = 800,
                           .min_height = 600,
                           .max_width = 1000,
                           .max_height = 1000});
    EXPECT_EQ(p.physical_width, 800);
    EXPECT_EQ(p.physical_height, 1000);
}

// GDK's window scale and the engine's text scale together: each size in whole application pixels,
// the centring in device pixels.
TEST(Placement, InApplicationPixelsAtEveryDesktopScale)
{
    struct Case {
        const char* what;
        ToolkitScale scale;
        Rect work_area;  // device pixels
        FrameMetrics frame;
        ApplicationPlacement expected;
    };
    const std::vector<Case> cases{
        {"unscaled", {1, 1.0}, {0, 0, 1920, 1080}, {1, 1, 23}, {359, 78, 1200, 900, 800, 600}},
        // GDK_SCALE=2: the same application pixels, the frame and work area in device pixels
        {"window scale 2", {2, 1.0}, {0, 0, 3840, 2160}, {2, 2, 46}, {359, 78, 1200, 900, 800, 600}},
        // odd leftovers are truncated toward zero, in device and then in application pixels
        {"window scale 2, odd", {2, 1.0}, {0, 0, 3841, 2161}, {1, 2, 45}, {359, 79, 1200, 900, 800, 600}},
        {"window scale 2, offset", {2, 1.0}, {64, 32, 3776, 2128}, {0, 0, 0}, {376, 98, 1200, 900, 800, 600}},
        // Xft.dpi 120 or GDK_DPI_SCALE=1.25
        {"text 1.25", {1, 1.25}, {0, 0, 3840, 2160}, {1, 1, 23}, {1169, 506, 1500, 1125, 1000, 750}},
        // Xft.dpi 144, on a work area lower than the window: not moved to fit
        {"text 1.5", {1, 1.5}, {0, 0, 1920, 1080}, {0, 0, 0}, {60, -135, 1800, 1350, 1200, 900}},
        {"both", {2, 1.25}, {0, 0, 3840, 2160}, {2, 2, 46}, {209, -34, 1500, 1125, 1000, 750}},
        // Xft.dpi 102: 956.25 -> 956, and the half in 637.5 away from zero
        {"text 1.0625", {1, 1.0625}, {0, 0, 1920, 1080}, {0, 0, 0}, {322, 62, 1275, 956, 850, 638}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PlacementInput input{.work_area = c.work_area,
                                   .scale = 1.0,
                                   .frame = c.frame,
                                   .inner_width = 1200,
                                   .inner_height = 900,
                                   .min_width = 800,
                                   .min_height = 600};
        const ApplicationPlacement p = application_placement(input, c.scale);
        EXPECT_EQ(p.x, c.expected.x);
        EXPECT_EQ(p.y, c.expected.y);
        EXPECT_EQ(p.width, c.expected.width);
        EXPECT_EQ(p.height, c.expected.height);
        EXPECT_EQ(p.min_width, c.expected.min_width);
        EXPECT_EQ(p.min_height, c.expected.min_height);
        if (c.scale.window == 1) {
            // Where an application pixel is a device pixel, the window is where the common
            // arithmetic puts it.
            PlacementInput physical = input;
            physical.scale = c.scale.text;
            const Placement common = initial_placement(physical);
            EXPECT_EQ(p.width, common.physical_width);
            EXPECT_EQ(p.height, common.physical_height);
            EXPECT_NEAR(p.x, common.x * c.scale.text, 1e-9);
            EXPECT_NEAR(p.y, common.y * c.scale.text, 1e-9);
        }
    }
}

TEST(Placement, TextScaleOfAScreenResolution)
{
    EXPECT_DOUBLE_EQ(text_scale_of(96), 1.0);
    EXPECT_DOUBLE_EQ(text_scale_of(120), 1.25);
    EXPECT_DOUBLE_EQ(text_scale_of(144), 1.5);
    // GDK_DPI_SCALE=1.25 on top of Xft.dpi 144
    EXPECT_DOUBLE_EQ(text_scale_of(180), 1.875);
    // GDK's "not set"
    EXPECT_DOUBLE_EQ(text_scale_of(-1), 1.0);
}

}  // namespace
}  // namespace kestrova
