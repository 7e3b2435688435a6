#pragma once

#include <array>
#include <cstdint>

namespace kestrova {

inline constexpr int window_icon_size = 32;

// The first image of icons/icon.ico, decoded at build time: RGBA, rows top to bottom,
// alpha not premultiplied. Generated into the build tree.
extern const std::array<std::uint8_t, window_icon_size * window_icon_size * 4> window_icon_rgba;

}  // namespace kestrova
