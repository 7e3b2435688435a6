#pragma once

#include <cstdint>
#include <span>

// What the core asks of the operating system differs by platform in a few places. Each such
// facility is declared once here, in system/, and defined in one file per platform
// (<facility>_linux.cpp, <facility>_windows.cpp); CMakeLists.txt picks the files, so no source
// holds a platform #if.
namespace kestrova {

// Fills `bytes` from the operating system's own random source; false when it gives none.
bool fill_system_random(std::span<std::uint8_t> bytes);

}  // namespace kestrova
