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
    Placement p = initial_placement(
        {.work_area = {0, 0, 4000, 4000}, .scale = 1.5, .frame = {}, .inner_width = 1001, .inner_height = 601});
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

}  // namespace
}  // namespace kestrova
