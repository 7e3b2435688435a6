// The committed icon files: the icon file's directory and images, and the PNGs installed into
// the icon theme.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "icon_reader.hpp"

namespace {

using namespace icon_test;

// The build has to define KESTROVA_ICON_DIR; each file the tests open is a name appended to this
// path.
const std::filesystem::path icon_dir = KESTROVA_ICON_DIR;

// One square image: size is its edge length in pixels, and file is a name relative to icon_dir.
struct Expected {
    int size;
    const char* file;  // the PNG the icon file's image is assembled from
};

// The icon file's order: the 32 px image first, since the window icon is taken from it.
const std::vector<Expected> ico_images{
    {32, "32x32.png"}, {16, "16x16.png"}, {24, "24x24.png"},
    {48, "48x48.png"}, {64, "64x64.png"}, {256, "128x128@2x.png"},
};

// Walks the directory in the order of ico_images and carries the end of each image into the next
// round, so the order of the image data is checked along with the entries.
TEST(IconFile, DirectoryListsSixPngImagesInOrder)
{
    const Bytes file = read_bytes(icon_dir / "icon.ico");
    const auto ico = parse_ico(file);
    ASSERT_TRUE(ico.has_value()) << "icon.ico is missing or truncated";
    EXPECT_EQ(ico->reserved, 0);
    EXPECT_EQ(ico->type, 1);
    ASSERT_EQ(ico->entries.size(), ico_images.size());

    // The first image can start no earlier than the end of the directory: a 6-byte header plus 16
    // bytes per entry, so 6 + 16 * 6 = 102 for six images.
    std::uint32_t end_of_previous = 6 + 16 * static_cast<std::uint32_t>(ico->entries.size());
    for (std::size_t i = 0; i < ico_images.size(); ++i) {
        SCOPED_TRACE("image " + std::to_string(i + 1));
        const IcoEntry& entry = ico->entries[i];
        EXPECT_EQ(entry.width, ico_images[i].size);
        EXPECT_EQ(entry.height, ico_images[i].size);
        EXPECT_EQ(entry.colour_count, 0);
        EXPECT_EQ(entry.reserved, 0);
        EXPECT_EQ(entry.planes, 1);
        EXPECT_EQ(entry.bit_count, 32);
        // A gap between two images passes; an image that starts before the previous one ends does
        // not.
        EXPECT_GE(entry.offset, end_of_previous) << "images overlap or overlap the directory";
        end_of_previous = entry.offset + entry.size;

        const Bytes image = image_bytes(file, entry);
        // image_bytes also returns an empty vector for an entry of size 0, so that case stops here
        // too.
        ASSERT_FALSE(image.empty()) << "image lies outside the file";
        const auto header = png_header(image);
        ASSERT_TRUE(header.has_value()) << "image is not stored as PNG";
        // parse_ico has already turned a stored 0 into 256, so the largest image compares directly
        // with its PNG header.
        EXPECT_EQ(header->width, static_cast<std::uint32_t>(entry.width));
        EXPECT_EQ(header->height, static_cast<std::uint32_t>(entry.height));
        EXPECT_EQ(header->bit_depth, 8);
        EXPECT_EQ(header->colour_type, 6) << "not RGBA";
        EXPECT_EQ(header->interlace, 0);
    }
    EXPECT_EQ(end_of_previous, file.size()) << "bytes after the last image";
}

// Catches an icon file left stale after the PNGs were regenerated.
TEST(IconFile, ImagesAreTheCommittedPngs)
{
    const Bytes file = read_bytes(icon_dir / "icon.ico");
    const auto ico = parse_ico(file);
    ASSERT_TRUE(ico.has_value());
    ASSERT_EQ(ico->entries.size(), ico_images.size());
    for (std::size_t i = 0; i < ico_images.size(); ++i) {
        // The order of ico_images ties each entry to its PNG. Comparing inside EXPECT_TRUE keeps
        // the image bytes out of the failure message.
        EXPECT_TRUE(image_bytes(file, ico->entries[i]) == read_bytes(icon_dir / ico_images[i].file))
            << "image " << i + 1 << " differs from " << ico_images[i].file;
    }
}

TEST(IconPngs, AreRgbaWithTransparentBackgroundAndAVisibleEmblem)
{
    // Includes 128x128.png, which the icon file does not hold. The @2x file is 256 pixels wide
    // despite its name.
    const std::vector<Expected> pngs{
        {16, "16x16.png"}, {24, "24x24.png"},    {32, "32x32.png"},       {48, "48x48.png"},
        {64, "64x64.png"}, {128, "128x128.png"}, {256, "128x128@2x.png"},
    };
    for (const auto& [size, name] : pngs) {
        SCOPED_TRACE(name);
        const Bytes png = read_bytes(icon_dir / name);
        const auto header = png_header(png);
        ASSERT_TRUE(header.has_value()) << "missing or not a PNG";
        EXPECT_EQ(header->width, static_cast<std::uint32_t>(size));
        EXPECT_EQ(header->height, static_cast<std::uint32_t>(size));
        EXPECT_EQ(header->bit_depth, 8);
        EXPECT_EQ(header->colour_type, 6) << "not RGBA";
        EXPECT_EQ(header->interlace, 0);

        const Pixels pixels = decode_png(png);
        // A failed decode leaves rgba empty, so this must pass before at() is called.
        ASSERT_TRUE(pixels.error.empty()) << pixels.error;
        ASSERT_EQ(pixels.width, size);
        ASSERT_EQ(pixels.height, size);
        // The first corner spells out std::pair so that the list's element type can be deduced for
        // the other three.
        for (const auto& [x, y] : {std::pair{0, 0}, {size - 1, 0}, {0, size - 1}, {size - 1, size - 1}}) {
            EXPECT_EQ(static_cast<int>(pixels.at(x, y)[3]), 0)
                << "corner " << x << "," << y << " is not transparent";
        }
        // The emblem fills a good part of the square; a blank or nearly blank render fails here.
        int covered = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) covered += pixels.at(x, y)[3] > 127 ? 1 : 0;
        }
        // The division is in integers: at size 16 the limit is 256 / 5 = 51, so at least 52 pixels
        // must have alpha above 127.
        EXPECT_GT(covered, size * size / 5) << "only " << covered << " pixels are mostly opaque";
    }
}

}  // namespace
