#include "core/placement.hpp"

#include <algorithm>
#include <cmath>

namespace kestrova {

PlacementInput sizes_of(const WindowSettings& window)
{
    // A missing maximum becomes 0, which initial_placement reads as no limit.
    const auto& max = window.max_inner_size;
    return {
        .work_area = {},
        .scale = 1.0,
        .frame = {},
        .inner_width = static_cast<double>(window.inner_size.width),
        .inner_height = static_cast<double>(window.inner_size.height),
        .min_width = static_cast<double>(window.min_inner_size.width),
        .min_height = static_cast<double>(window.min_inner_size.height),
        .max_width = max ? static_cast<double>(max->width) : 0.0,
        .max_height = max ? static_cast<double>(max->height) : 0.0,
    };
}

namespace {

struct LogicalExtent {
    double width;
    double height;
};

LogicalExtent held_within_limits(const PlacementInput& input)
{
    double width = std::max(input.inner_width, input.min_width);
    double height = std::max(input.inner_height, input.min_height);
    if (input.max_width > 0) width = std::min(width, input.max_width);
    if (input.max_height > 0) height = std::min(height, input.max_height);
    return {width, height};
}

}  // namespace

Placement initial_placement(const PlacementInput& input)
{
    const auto [width, height] = held_within_limits(input);

    // Halves round away from zero.
    const int physical_width = static_cast<int>(std::lround(width * input.scale));
    const int physical_height = static_cast<int>(std::lround(height * input.scale));

    // Only the frame above the client area counts towards the height.
    const int outer_width = physical_width + input.frame.left + input.frame.right;
    const int outer_height = physical_height + input.frame.top;

    // Integer division truncates toward zero; a window larger than the work area is not clamped.
    const int x = input.work_area.x + (input.work_area.width - outer_width) / 2;
    const int y = input.work_area.y + (input.work_area.height - outer_height) / 2;

    return {
        .x = x / input.scale,
        .y = y / input.scale,
        .physical_width = physical_width,
        .physical_height = physical_height,
        .width = width,
        .height = height,
    };
}

double text_scale_of(double resolution)
{
    return resolution > 0 ? resolution / 96.0 : 1.0;
}

int application_pixels(double logical, double text_scale)
{
    return static_cast<int>(std::lround(logical * text_scale));
}

ApplicationPlacement application_placement(const PlacementInput& input, ToolkitScale scale)
{
    const int window_scale = std::max(scale.window, 1);
    const auto [width, height] = held_within_limits(input);
    const int app_width = application_pixels(width, scale.text);
    const int app_height = application_pixels(height, scale.text);

    const int outer_width = app_width * window_scale + input.frame.left + input.frame.right;
    const int outer_height = app_height * window_scale + input.frame.top;
    const int x = input.work_area.x + (input.work_area.width - outer_width) / 2;
    const int y = input.work_area.y + (input.work_area.height - outer_height) / 2;

    return {
        .x = x / window_scale,
        .y = y / window_scale,
        .width = app_width,
        .height = app_height,
        .min_width = application_pixels(input.min_width, scale.text),
        .min_height = application_pixels(input.min_height, scale.text),
    };
}

}  // namespace kestrova
