#include "core/links.hpp"

#include <array>
#include <nlohmann/json.hpp>
#include <string>

#include "core/utf8.hpp"
#include "core/word_characters.hpp"

namespace kestrova {

namespace {

constexpr std::string_view refusal_prefix =
    "Scoped command argument at position 0 was found, but failed regex validation ";
constexpr std::string_view io_error_prefix = "Scoped shell IO error: ";

ValueKind kind_of(const nlohmann::json& value)
{
    switch (value.type()) {
        case nlohmann::json::value_t::boolean:
            return ValueKind::boolean;
        case nlohmann::json::value_t::string:
            return ValueKind::string;
        case nlohmann::json::value_t::array:
            return ValueKind::array;
        case nlohmann::json::value_t::object:
            return ValueKind::object;
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
            return ValueKind::integer;
        case nlohmann::json::value_t::number_float:
            return ValueKind::fraction;
        default:
            return ValueKind::null;
    }
}

std::string spelling_of(const nlohmann::json& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

bool is_openable(std::string_view url)
{
    // The pattern, read as a matcher at the start of the URL: one of the prefixes, one word
    // character, then at least one character other than a line feed. Only the character right
    // after the first word character decides the rest: `\w+` may stop there, and a line feed
    // there can neither be a word character nor start `.+`. Ill-formed UTF-8 reads as U+FFFD,
    // which is no word character but is matched by `.`.
    constexpr std::array<std::string_view, 4> prefixes{"mailto:", "tel:", "http://", "https://"};
    for (const auto prefix : prefixes) {
        if (!url.starts_with(prefix)) continue;
        std::size_t at = prefix.size();
        if (at >= url.size()) return false;
        const Utf8Step word = decode_utf8(url, at);
        if (!is_word_character(word.code_point)) return false;
        at += word.length;
        return at < url.size() && url[at] != '\n';
    }
    return false;
}

Reply open_link(const Payload& payload, const Opener& open_url)
{
    const auto* text = std::get_if<std::string>(&payload);
    if (text == nullptr) {
        return invalid_args(
            "path", "open",
            "command open expected a value for key path but the IPC call used a bytes payload");
    }
    const auto args = nlohmann::json::parse(*text, nullptr, false);
    if (!args.is_object() || !args.contains("path")) {
        return invalid_args("path", "open", "command open missing required key path");
    }
    const auto& path = args["path"];
    if (!path.is_string())
        return invalid_args("path", "open", invalid_type(kind_of(path), spelling_of(path), "a string"));
    // Naming a particular program to open the address with is not offered.
    if (args.contains("with") && !args["with"].is_null()) {
        return invalid_args("with", "open", "opening with a named program is not supported");
    }
    const auto& url = path.get_ref<const std::string&>();
    if (!is_openable(url)) return Error{std::string(refusal_prefix) + std::string(open_validation_pattern)};
    const auto opened = open_url(url);
    if (!opened.ok()) return Error{std::string(io_error_prefix) + opened.error()};
    return std::string("null");
}

}  // namespace kestrova
