#include "core/page_memory.hpp"

#include <algorithm>

namespace kestrova {

namespace {

constexpr std::uint64_t mebibyte = 1024 * 1024;

}  // namespace

PageDataBounds page_data_bounds(const PageMemorySettings& figures, std::uint64_t data_at_load,
                                std::uint64_t limit_before)
{
    return {.limit = std::min(limit_before, data_at_load + figures.data_growth_limit_mb * mebibyte),
            .end_at = data_at_load + figures.end_at_growth_mb * mebibyte};
}

}  // namespace kestrova
