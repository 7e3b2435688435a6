// The window icon compiled into the program holds exactly the pixels of the icon file's first
// image, decoded here through another route (GdkPixbuf) than the build uses.

#include "core/window_icon.hpp"

#include <gtest/gtest.h>

#include "icon_reader.hpp"

namespace {

using namespace icon_test;

TEST(WindowIcon, EqualsTheFirstImageOfTheIconFile)
{
    const Bytes file = read_bytes(std::filesystem::path(KESTROVA_ICON_DIR) / "icon.ico");
    const auto ico = parse_ico(file);
    ASSERT_TRUE(ico.has_value() && !ico->entries.empty()) << "icon.ico has no image";

    const Pixels first = decode_png(image_bytes(file, ico->entries.front()));
    ASSERT_TRUE(first.error.empty()) << first.error;
    ASSERT_EQ(first.width, kestrova::window_icon_size);
    ASSERT_EQ(first.height, kestrova::window_icon_size);
    ASSERT_EQ(first.rgba.size(), kestrova::window_icon_rgba.size());

    // Soft edges (partly transparent, coloured pixels) must be present, or a premultiplied or
    // alpha-dropping decode would go unnoticed by the comparison below.
    int soft_edges = 0;
    for (std::size_t i = 0; i < first.rgba.size(); i += 4) {
        const auto* p = &first.rgba[i];
        soft_edges += p[3] > 0 && p[3] < 255 && (p[0] > p[3] || p[1] > p[3] || p[2] > p[3]) ? 1 : 0;
    }
    EXPECT_GT(soft_edges, 0);

    for (std::size_t i = 0; i < first.rgba.size(); ++i) {
        ASSERT_EQ(kestrova::window_icon_rgba[i], first.rgba[i])
            << "first difference at pixel (" << (i / 4) % 32 << ", " << (i / 4) / 32 << "), channel "
            << i % 4;
    }
}

}  // namespace
