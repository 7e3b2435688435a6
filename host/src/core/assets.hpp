#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova {

// One page file compressed at build time.
struct Asset {
    std::string_view key;  // "/" + path under the page directory
    std::span<const std::uint8_t> brotli;
};

// The table the build generates from the page directory, sorted by key (lookup searches it).
struct AssetStore {
    std::span<const Asset> assets;
};

const AssetStore& embedded_assets();

// A new buffer with the decompressed file; nothing when the key is absent or its data is damaged.
std::optional<std::vector<std::uint8_t>> lookup(const AssetStore& store, std::string_view key);

struct Header {
    std::string name;
    std::string value;
};

struct Response {
    int status = 0;
    std::string content_type;
    std::vector<Header> headers;  // besides the content type
    std::vector<std::uint8_t> body;
};

// Every header of the response, the content type first, as an engine that takes a header list wants
// them.
std::vector<Header> all_headers(const Response& response);

// The same as one block of "Name: value\r\n" lines, as an engine that takes a header text wants it.
std::string header_block(const Response& response);

// Maps a request URL under `origin` (for example "kestrova://app") to the response the web view gets.
Response resolve_request(const AssetStore& store, std::string_view url, std::string_view origin);

}  // namespace kestrova
