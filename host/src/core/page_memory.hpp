#pragma once

// The bounds on the memory of one WebKitGTK web process that runs the page, from what it has mapped
// as data when its load starts (the engine's own reservations, tens of gigabytes of address space,
// are counted by the kernel's data limit too) and the data limit it already has.

#include <cstdint>

#include "core/settings.hpp"

namespace kestrova {

struct PageDataBounds {
    std::uint64_t limit = 0;   // the kernel's limit on its data (RLIMIT_DATA), in bytes
    std::uint64_t end_at = 0;  // the shell ends the process once its data has reached this, in bytes
};

// Growth over `data_at_load` as the settings give it; a lower limit the process already has (the
// user's own) stays.
PageDataBounds page_data_bounds(const PageMemorySettings& figures, std::uint64_t data_at_load,
                                std::uint64_t limit_before);

}  // namespace kestrova
