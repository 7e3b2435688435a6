#pragma once

// A small, test-side reader for PE32+ executables: headers, imported DLL names, the COFF symbol
// table an unstripped build keeps, the resource tree and the version block. Written from the published file
// format, independently of the build.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace pe_test {

using Bytes = std::vector<std::uint8_t>;

// One leaf of the resource tree with its three directory keys. The keys are kept as stored, so a
// type or id given by name instead of number shows up as a value with the top bit set.
struct Resource {
    std::uint32_t type = 0;
    std::uint32_t id = 0;
    std::uint32_t language = 0;
    Bytes data;
};

// One entry of the COFF symbol table; section 0 is undefined, negative ones are absolute or debug.
struct Symbol {
    std::string name;
    std::int16_t section = 0;
    std::uint8_t storage_class = 0;
};

struct Executable {
    std::uint16_t machine = 0;
    std::uint16_t magic = 0;
    std::uint16_t subsystem = 0;
    std::uint16_t dll_characteristics = 0;
    std::uint32_t base_relocations_size = 0;  // the base relocation directory's size
    std::vector<Symbol> symbols;              // empty once stripped
    std::vector<std::string> imports;         // DLL names as written in the import table
    // Functions imported by name, each with its DLL's name as written: {"USER32.dll", "SetFocus"}.
    std::vector<std::pair<std::string, std::string>> imported_functions;
    std::vector<Resource> resources;  // in directory order: by type, then id, then language
};

// One node of a version block: key, value (UTF-16 text decoded to ASCII for text nodes, raw
// bytes for binary ones) and children.
struct VersionNode {
    std::string key;
    std::uint16_t type = 0;  // 1 text, 0 binary
    // Holds the stored bytes for text nodes as well, terminator included; text is the decoded form
    // and stays empty for binary nodes.
    Bytes value;
    std::string text;
    std::vector<VersionNode> children;
};

namespace detail {

// Little-endian, as PE files are. The result is 32 bits wide so that u32 can shift the upper half
// by 16 without overflowing a signed int.
inline std::uint32_t u16(const Bytes& b, std::size_t at)
{
    if (at + 2 > b.size()) throw std::out_of_range("read past the end");
    return b[at] | (b[at + 1] << 8u);
}
inline std::uint32_t u32(const Bytes& b, std::size_t at)
{
    return u16(b, at) | (u16(b, at + 2) << 16u);
}

struct Section {
    std::uint32_t virtual_address = 0;
    std::uint32_t virtual_size = 0;
    std::uint32_t raw_size = 0;
    std::uint32_t raw_offset = 0;
};

// Translates an address in the loaded image to a position in the file. With a section at address
// 0x3000 stored at offset 0x1800, 0x3010 becomes 0x1800 + 0x10 = 0x1810.
inline std::size_t file_offset(const std::vector<Section>& sections, std::uint32_t rva)
{
    for (const Section& s : sections) {
        // The larger of the two sizes counts, since the stored size is rounded up to the file
        // alignment and the size in memory may be zero or smaller.
        const std::uint32_t span = s.virtual_size > s.raw_size ? s.virtual_size : s.raw_size;
        if (rva >= s.virtual_address && rva < s.virtual_address + span) {
            return s.raw_offset + (rva - s.virtual_address);
        }
    }
    throw std::out_of_range("address in no section");
}

inline std::string c_string(const Bytes& b, std::size_t at)
{
    std::string out;
    while (at < b.size() && b[at] != 0) out += static_cast<char>(b[at++]);
    return out;
}

}  // namespace detail

inline Executable read_executable(const Bytes& b)
{
    using namespace detail;
    Executable exe;
    if (b.size() < 0x40 || b[0] != 'M' || b[1] != 'Z') throw std::runtime_error("no MZ header");
    const std::size_t pe = u32(b, 0x3c);
    if (u32(b, pe) != 0x00004550) throw std::runtime_error("no PE signature");
    exe.machine = static_cast<std::uint16_t>(u16(b, pe + 4));
    const std::uint32_t section_count = u16(b, pe + 6);
    const std::uint32_t optional_size = u16(b, pe + 20);
    const std::size_t optional = pe + 24;
    exe.magic = static_cast<std::uint16_t>(u16(b, optional));

    // Symbols of 18 bytes each, the string table of the longer names right after them.
    const std::size_t symbol_table = u32(b, pe + 12);
    const std::uint32_t symbol_count = u32(b, pe + 16);
    const std::size_t strings = symbol_table + 18 * std::size_t{symbol_count};
    for (std::uint32_t i = 0; symbol_table != 0 && i < symbol_count; ++i) {
        const std::size_t at = symbol_table + 18 * std::size_t{i};
        if (at + 18 > b.size()) throw std::out_of_range("symbol past the end");
        Symbol symbol;
        if (u32(b, at) == 0) {
            symbol.name = c_string(b, strings + u32(b, at + 4));
        } else {
            for (std::size_t c = 0; c < 8 && b[at + c] != 0; ++c) symbol.name += static_cast<char>(b[at + c]);
        }
        symbol.section = static_cast<std::int16_t>(u16(b, at + 12));
        symbol.storage_class = b[at + 16];
        exe.symbols.push_back(std::move(symbol));
        i += b[at + 17];  // auxiliary records
    }

    if (exe.magic != 0x20b) return exe;  // only PE32+ is read further
    exe.subsystem = static_cast<std::uint16_t>(u16(b, optional + 68));
    exe.dll_characteristics = static_cast<std::uint16_t>(u16(b, optional + 70));
    const std::uint32_t directory_count = u32(b, optional + 108);
    auto directory = [&](std::uint32_t index) -> std::pair<std::uint32_t, std::uint32_t> {
        if (index >= directory_count) return {0, 0};
        return {u32(b, optional + 112 + 8 * index), u32(b, optional + 116 + 8 * index)};
    };

    exe.base_relocations_size = directory(5).second;

    std::vector<Section> sections;
    const std::size_t table = optional + optional_size;
    for (std::uint32_t i = 0; i < section_count; ++i) {
        const std::size_t at = table + 40 * i;
        sections.push_back({u32(b, at + 12), u32(b, at + 8), u32(b, at + 16), u32(b, at + 20)});
    }

    if (const auto [rva, size] = directory(1); rva != 0 && size != 0) {
        for (std::size_t at = file_offset(sections, rva);; at += 20) {
            const std::uint32_t name = u32(b, at + 12);
            if (name == 0 && u32(b, at) == 0) break;
            exe.imports.push_back(c_string(b, file_offset(sections, name)));
            // The lookup table (or, without one, the address table): 64-bit entries, by ordinal
            // when the top bit is set, else the address of a hint and a name.
            const std::uint32_t lookup = u32(b, at) != 0 ? u32(b, at) : u32(b, at + 16);
            for (std::size_t entry = file_offset(sections, lookup);; entry += 8) {
                const std::uint32_t low = u32(b, entry);
                const std::uint32_t high = u32(b, entry + 4);
                if (low == 0 && high == 0) break;
                if ((high & 0x80000000u) != 0) continue;
                exe.imported_functions.emplace_back(exe.imports.back(),
                                                    c_string(b, file_offset(sections, low) + 2));
            }
        }
    }

    if (const auto [rva, size] = directory(2); rva != 0 && size != 0) {
        const std::size_t root = file_offset(sections, rva);
        auto entries = [&](std::size_t dir) {
            std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
            const std::uint32_t count = u16(b, dir + 12) + u16(b, dir + 14);
            for (std::uint32_t i = 0; i < count; ++i) {
                out.emplace_back(u32(b, dir + 16 + 8 * i), u32(b, dir + 20 + 8 * i));
            }
            return out;
        };
        constexpr std::uint32_t subdirectory = 0x80000000u;
        for (const auto& [type, type_dir] : entries(root)) {
            if ((type_dir & subdirectory) == 0) throw std::runtime_error("type entry is not a directory");
            for (const auto& [id, id_dir] : entries(root + (type_dir & ~subdirectory))) {
                if ((id_dir & subdirectory) == 0) throw std::runtime_error("id entry is not a directory");
                for (const auto& [language, leaf] : entries(root + (id_dir & ~subdirectory))) {
                    const std::size_t data_entry = root + leaf;
                    const std::size_t data = file_offset(sections, u32(b, data_entry));
                    const std::uint32_t length = u32(b, data_entry + 4);
                    if (data + length > b.size()) throw std::out_of_range("resource past the end");
                    exe.resources.push_back({type, id, language,
                                             Bytes(b.begin() + static_cast<std::ptrdiff_t>(data),
                                                   b.begin() + static_cast<std::ptrdiff_t>(data + length))});
                }
            }
        }
    }
    return exe;
}

// Parses one version-block node at `at` (its wLength bytes).
inline VersionNode read_version_node(const Bytes& b, std::size_t at)
{
    using namespace detail;
    const std::size_t length = u16(b, at);
    const std::size_t value_length = u16(b, at + 2);
    VersionNode node;
    node.type = static_cast<std::uint16_t>(u16(b, at + 4));
    std::size_t p = at + 6;
    for (std::uint32_t c = u16(b, p); c != 0; c = u16(b, p)) {
        node.key += static_cast<char>(c);
        p += 2;
    }
    p += 2;
    // Values and children start on 4-byte boundaries counted from the start of b, so b must begin
    // with the block itself. For the key VS_VERSION_INFO, p is 6 + 30 + 2 = 38 and moves to 40; a
    // 52-byte value then ends at 92, where the first child begins.
    p = (p + 3) & ~std::size_t{3};
    // Text nodes give their length in UTF-16 units, binary ones in bytes: "1.0.0" with its
    // terminator is 6 units, so 12 bytes.
    const std::size_t value_bytes = node.type == 1 ? value_length * 2 : value_length;
    node.value.assign(b.begin() + static_cast<std::ptrdiff_t>(p),
                      b.begin() + static_cast<std::ptrdiff_t>(p + value_bytes));
    if (node.type == 1) {
        for (std::size_t i = 0; i + 1 < node.value.size(); i += 2) {
            const std::uint32_t c = u16(node.value, i);
            if (c == 0) break;
            node.text += static_cast<char>(c);
        }
    }
    p = (p + value_bytes + 3) & ~std::size_t{3};
    // A node's length includes its children, so they run up to at + length; fewer than 6 bytes
    // left cannot hold another node header.
    while (p + 6 <= at + length) {
        node.children.push_back(read_version_node(b, p));
        const std::size_t child_length = u16(b, p);
        // A zero length would leave p where it is and repeat the same child forever.
        if (child_length == 0) break;
        // The padding between siblings is not part of the child's own length, hence the rounding.
        p = (p + child_length + 3) & ~std::size_t{3};
    }
    return node;
}

}  // namespace pe_test
