/*
 * Turns a file into bytes, the bytes into directory entries, an entry into the bytes of its image,
 * and those into PNG header fields or decoded pixels. Bad input is reported through the result, as
 * an empty vector, an empty optional or a filled error string, so a caller tests each result
 * before taking the next step. The integer readers do no bounds checks and rely on the size checks
 * made by the functions that call them.
 */
#pragma once

// Test-side readers for the icon files, written independently of the build's icon decoder:
// the icon directory is parsed here, and image pixels are decoded through GdkPixbuf.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace icon_test {

using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives an empty vector, the same as an empty file; parse_ico and
// png_header then reject it by its size. Binary mode keeps line-ending bytes unchanged.
inline Bytes read_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct IcoEntry {
    int width = 0;  // 0 in the directory means 256
    int height = 0;
    int colour_count = 0;
    int reserved = 0;
    int planes = 0;
    int bit_count = 0;
    // Both count bytes, and offset is measured from the start of the file. parse_ico copies them
    // unchecked; image_bytes checks them against the file.
    std::uint32_t size = 0;
    std::uint32_t offset = 0;
};

// The -1 defaults cannot come from a file, because le16 yields 0 to 65535.
struct IcoFile {
    int reserved = -1;
    int type = -1;
    std::vector<IcoEntry> entries;
};

// Low byte first: the bytes 20 01 (hex) give 0x0120, which is 288. The caller guarantees that at +
// 1 is inside the vector.
inline unsigned le16(const Bytes& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8u);
}
inline std::uint32_t le32(const Bytes& b, std::size_t at)
{
    return le16(b, at) | (le16(b, at + 2) << 16u);
}
// High byte first, as PNG stores its integers: 00 00 01 00 gives 256. Each byte is widened before
// its shift, since a byte of 0x80 or more shifted by 24 would not fit a signed int.
inline std::uint32_t be32(const Bytes& b, std::size_t at)
{
    return (std::uint32_t{b[at]} << 24u) | (std::uint32_t{b[at + 1]} << 16u) |
           (std::uint32_t{b[at + 2]} << 8u) | b[at + 3];
}

// Empty when the file is too short for the directory it announces.
inline std::optional<IcoFile> parse_ico(const Bytes& b)
{
    if (b.size() < 6) return std::nullopt;
    IcoFile ico;
    ico.reserved = static_cast<int>(le16(b, 0));
    ico.type = static_cast<int>(le16(b, 2));
    const unsigned count = le16(b, 4);
    // Once this holds, every read in the loop stays in bounds, as the last entry ends at 6 + 16 *
    // count. A count of 0 passes and gives no entries.
    if (b.size() < 6 + 16 * std::size_t{count}) return std::nullopt;
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t at = 6 + 16 * std::size_t{i};
        ico.entries.push_back({.width = b[at] == 0 ? 256 : b[at],
                               .height = b[at + 1] == 0 ? 256 : b[at + 1],
                               .colour_count = b[at + 2],
                               .reserved = b[at + 3],
                               .planes = static_cast<int>(le16(b, at + 4)),
                               .bit_count = static_cast<int>(le16(b, at + 6)),
                               .size = le32(b, at + 8),
                               .offset = le32(b, at + 12)});
    }
    return ico;
}

inline Bytes image_bytes(const Bytes& file, const IcoEntry& entry)
{
    // Comparing with the bytes left after offset avoids a sum that could wrap, and the first test
    // keeps the subtraction from going below zero. In a 100-byte file, offset 90 with size 20
    // fails because only 10 bytes remain.
    if (entry.offset > file.size() || entry.size > file.size() - entry.offset) return {};
    return Bytes(file.begin() + entry.offset, file.begin() + entry.offset + entry.size);
}

struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bit_depth = 0;
    int colour_type = 0;
    int interlace = 0;
};

// The IHDR chunk, which a valid PNG carries first, right after the signature.
inline std::optional<PngHeader> png_header(const Bytes& png)
{
    static const Bytes signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // 33 bytes are the 8-byte signature plus the whole IHDR chunk: length 4, type 4, data 13,
    // checksum 4. The checksum itself is not verified.
    if (png.size() < 33 || !std::equal(signature.begin(), signature.end(), png.begin())) return std::nullopt;
    if (std::string(png.begin() + 12, png.begin() + 16) != "IHDR") return std::nullopt;
    // Bytes 26 and 27, the compression and filter methods, are skipped.
    return PngHeader{be32(png, 16), be32(png, 20), png[24], png[25], png[28]};
}

// On failure error is filled and the other fields keep their defaults.
struct Pixels {
    int width = 0;
    int height = 0;
    Bytes rgba;  // straight alpha, packed rows from the top
    std::string error;

    const std::uint8_t* at(int x, int y) const
    {
        // With width 32, pixel (1, 2) starts at (2 * 32 + 1) * 4 = 260. Coordinates are not
        // checked, and the pointer is valid only while rgba is left unchanged.
        return &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    }
};

inline Pixels decode_png(const Bytes& png)
{
    Pixels out;
    GError* error = nullptr;
    // Naming the type makes data in another image format fail instead of being detected and
    // decoded.
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
    if (loader == nullptr) {
        out.error = error != nullptr ? error->message : "no PNG loader";
        if (error != nullptr) g_error_free(error);
        return out;
    }
    const bool written = gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error);
    // A loader is always closed, also after a failed write; the first error is the one reported.
    const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
    if (written && closed) {
        // The loader owns this pixbuf, so it is not released here, and its pixels must be copied
        // before the loader is unreferenced below.
        GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        if (!gdk_pixbuf_get_has_alpha(pixbuf) || gdk_pixbuf_get_n_channels(pixbuf) != 4 ||
            gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
            out.error = "decoded image is not 8-bit RGBA";
        } else {
            out.width = gdk_pixbuf_get_width(pixbuf);
            out.height = gdk_pixbuf_get_height(pixbuf);
            // Rows may be padded, so the stride can exceed width * 4. Copying row by row drops the
            // padding and gives the packed layout that at() relies on.
            const int stride = gdk_pixbuf_get_rowstride(pixbuf);
            const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
            for (int y = 0; y < out.height; ++y) {
                const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
                out.rgba.insert(out.rgba.end(), row, row + static_cast<std::ptrdiff_t>(out.width) * 4);
            }
        }
    } else {
        out.error = error != nullptr ? error->message : "cannot decode the PNG";
    }
    if (error != nullptr) g_error_free(error);
    g_object_unref(loader);
    return out;
}

}  // namespace icon_test
