#include "core/links.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace kestrova {

namespace {

constexpr std::string_view refusal_prefix =
    "Scoped command argument at position 0 was found, but failed regex validation ";
constexpr std::string_view io_error_prefix = "Scoped shell IO error: ";

// Compiled once; ICU patterns are safe to share between threads, matchers are not.
const icu::RegexPattern* validation_pattern()
{
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        const auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(
            open_validation_pattern.data(), static_cast<int32_t>(open_validation_pattern.size())));
        // UNIX_LINES: "." then excludes only the line feed.
        std::unique_ptr<icu::RegexPattern> compiled(
            icu::RegexPattern::compile(source, UREGEX_UNIX_LINES, status));
        return U_SUCCESS(status) ? std::move(compiled) : nullptr;
    }();
    return pattern.get();
}

}  // namespace

bool is_openable(std::string_view url)
{
    const icu::RegexPattern* pattern = validation_pattern();
    if (pattern == nullptr) return false;
    // The matcher keeps a reference to its input: the string must outlive it.
    const auto input =
        icu::UnicodeString::fromUTF8(icu::StringPiece(url.data(), static_cast<int32_t>(url.size())));
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status)) return false;
    const bool matched = matcher->lookingAt(status);
    return U_SUCCESS(status) && matched;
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
    if (!path.is_string()) {
        return invalid_args("path", "open",
                            "invalid type: " + std::string(path.type_name()) + ", expected a string");
    }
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
