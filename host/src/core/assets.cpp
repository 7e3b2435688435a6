/*
 * Turns a request URL into a complete response from a sorted table of Brotli-compressed files. The
 * URL is first reduced to a decoded path, then to a normalised key, which is searched for as it
 * stands and then through a series of HTML fallbacks. The first entry that decompresses whole
 * becomes the body, and a plain-text 500 is left for when even the main document can't be had. No
 * state is kept between requests, so each one decompresses its file anew.
 */
#include "core/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

#include "core/utf8.hpp"

namespace kestrova {

namespace {

constexpr std::string_view document_key = "/index.html";
constexpr std::string_view not_found_prefix = "asset not found: ";

std::string_view content_type_for(std::string_view key)
{
    constexpr std::array<std::pair<std::string_view, std::string_view>, 3> types{{
        {".html", "text/html"},
        {".css", "text/css"},
        {".js", "text/javascript"},
    }};
    // The match is case-sensitive and looks only at the end of the key: "/app.js" is a script,
    // while "/APP.JS" falls through to the generic type.
    for (const auto& [extension, type] : types) {
        if (key.ends_with(extension)) return type;
    }
    return "application/octet-stream";
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes in a single pass, so "%2541" becomes "%41" and not "A". A malformed or cut-off escape
// such as "%zz" or a final "%2" is kept as written.
std::string percent_decode(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        bytes.push_back(text[i]);
    }
    // UTF-8 is dealt with only once all bytes are gathered, because one character can span several
    // escapes, as in "%C3%A9".
    return lossy_utf8(bytes);
}

// The request's path relative to the origin, without query, fragment or a trailing "/", percent-
// decoded; "index.html" for the bare origin.
std::string request_path(std::string_view url, std::string_view origin)
{
    url = url.substr(0, url.find_first_of("?#"));
    if (url.starts_with(origin)) url.remove_prefix(origin.size());
    if (url.ends_with('/')) url.remove_suffix(1);
    std::string path = percent_decode(url);
    if (path.empty()) return "index.html";
    if (path.front() == '/') path.erase(0, 1);
    return path;
}

// The store key of a path: both separators split, empty and "." segments vanish, ".." stays as written.
std::string key_for(std::string_view path)
{
    // The path arrives already decoded, so a "%2F" in the URL splits segments here too. For
    // example, "a//b/./c" and "a\b\c" both give "/a/b/c".
    std::string key;
    std::size_t start = 0;
    while (start <= path.size()) {
        // The clamp turns "no separator left" into the end of the path. Without it, npos + 1 would
        // wrap to 0 and the loop would start over.
        const std::size_t end = std::min(path.find_first_of("/\\", start), path.size());
        const std::string_view segment = path.substr(start, end - start);
        if (!segment.empty() && segment != ".") {
            key += '/';
            key += segment;
        }
        start = end + 1;
    }
    return key.empty() ? "/" : key;
}

Response answer(std::vector<std::uint8_t> body, std::string_view key, bool fallback, std::string_view origin)
{
    // Fallback keys all end in ".html", so the forced type agrees with what the extension would
    // give.
    const std::string_view type = fallback ? "text/html" : content_type_for(key);
    if (type == "text/html") {
        // Only HTML is passed through lossy_utf8. Other types are delivered byte for byte as
        // decompressed.
        const std::string text = lossy_utf8({reinterpret_cast<const char*>(body.data()), body.size()});
        body.assign(text.begin(), text.end());
    }
    return {200, std::string(type), {{"Access-Control-Allow-Origin", std::string(origin)}}, std::move(body)};
}

}  // namespace

std::optional<std::vector<std::uint8_t>> lookup(const AssetStore& store, std::string_view key)
{
    // The binary search relies on the table being in string_view order; an entry out of place
    // could be missed.
    const auto found = std::lower_bound(store.assets.begin(), store.assets.end(), key,
                                        [](const Asset& asset, std::string_view k) { return asset.key < k; });
    if (found == store.assets.end() || found->key != key) return std::nullopt;

    using Decoder = std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)>;
    const Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr),
                          &BrotliDecoderDestroyInstance);
    if (!decoder) return std::nullopt;

    std::vector<std::uint8_t> out;
    std::array<std::uint8_t, 16384> chunk{};
    std::size_t available_in = found->brotli.size();
    const std::uint8_t* next_in = found->brotli.data();
    for (;;) {
        std::size_t available_out = chunk.size();
        std::uint8_t* next_out = chunk.data();
        const auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                          &available_out, &next_out, nullptr);
        // Output is kept before the result is checked, since the last pass can deliver bytes along
        // with success. A 40,000-byte file arrives as 16,384, 16,384 and 7,232 bytes.
        out.insert(out.end(), chunk.data(), next_out);
        if (result == BROTLI_DECODER_RESULT_SUCCESS) {
            // Trailing bytes after a complete stream mean the entry is not what the build wrote.
            if (available_in != 0) return std::nullopt;
            return out;
        }
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        // The whole input was offered at the start, so a request for more means the stream is cut
        // short. The partial output is dropped.
        return std::nullopt;  // an error, or a stream that ends early
    }
}

Response resolve_request(const AssetStore& store, std::string_view url, std::string_view origin)
{
    const std::string path = request_path(url, origin);
    const std::string key = key_for(path);
    if (auto body = lookup(store, key)) return answer(std::move(*body), key, false, origin);
    // For "about", the exact "/about" is followed by "/about.html", "/about/index.html" and
    // finally "/index.html". A damaged entry counts as absent, so the search moves on past it.
    for (const std::string& fallback : {key_for(path + ".html"), key_for(path + "/index.html")}) {
        if (auto body = lookup(store, fallback)) return answer(std::move(*body), fallback, true, origin);
    }
    if (auto body = lookup(store, document_key)) return answer(std::move(*body), document_key, true, origin);
    const std::string message = std::string(not_found_prefix) + path;
    return {500,
            "text/plain",
            {{"Access-Control-Allow-Origin", std::string(origin)}},
            {message.begin(), message.end()}};
}

std::vector<Header> all_headers(const Response& response)
{
    std::vector<Header> headers{{"Content-Type", response.content_type}};
    headers.insert(headers.end(), response.headers.begin(), response.headers.end());
    return headers;
}

std::string header_block(const Response& response)
{
    // Each line ends in CRLF, the last included, but no blank line is added to close the block.
    std::string block;
    for (const Header& header : all_headers(response)) block += header.name + ": " + header.value + "\r\n";
    return block;
}

}  // namespace kestrova
