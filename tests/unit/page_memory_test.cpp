#include "core/page_memory.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace kestrova {
namespace {

constexpr std::uint64_t mib = 1024 * 1024;
constexpr std::uint64_t gib = 1024 * mib;
constexpr std::uint64_t unlimited = std::numeric_limits<std::uint64_t>::max();

TEST(PageMemory, BoundsAreGrowthOverTheDataAtTheLoadAndKeepALowerLimit)
{
    const PageMemorySettings& figures = compiled_settings.web_view.page_memory;
    struct Case {
        const char* what;
        std::uint64_t data_at_load;
        std::uint64_t limit_before;
        PageDataBounds expected;
    };
    const std::vector<Case> cases{
        // the engine's reservations as measured, no limit of the user's
        {"reservations", 70 * gib, unlimited, {70 * gib + 1536 * mib, 70 * gib + 1280 * mib}},
        {"small process", 100 * mib, unlimited, {1636 * mib, 1380 * mib}},
        // a limit of the user's own below ours stays; one above it gives way to ours
        {"lower limit kept", 70 * gib, 70 * gib + 512 * mib, {70 * gib + 512 * mib, 70 * gib + 1280 * mib}},
        {"higher limit lowered", 70 * gib, 80 * gib, {70 * gib + 1536 * mib, 70 * gib + 1280 * mib}},
    };
    for (const Case& c : cases) {
        const PageDataBounds bounds = page_data_bounds(figures, c.data_at_load, c.limit_before);
        EXPECT_EQ(bounds.limit, c.expected.limit) << c.what;
        EXPECT_EQ(bounds.end_at, c.expected.end_at) << c.what;
    }
    // The shell ends a process before the kernel's limit holds it for good.
    EXPECT_LT(figures.end_at_growth_mb, figures.data_growth_limit_mb);
}

}  // namespace
}  // namespace kestrova
