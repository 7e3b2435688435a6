#include "core/bridge.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "core/permissions.hpp"

namespace kestrova {

namespace {

constexpr std::string_view shell_command_prefix = "plugin:";

Reply not_allowed(std::string_view command)
{
    return Error{"Command " + std::string(command) + " not allowed by ACL"};
}

// The length of the UTF-8 sequence at the start of `text`, or 0 when it is not one (overlong
// forms, surrogates and values past U+10FFFF included).
std::size_t utf8_sequence(std::string_view text)
{
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    if (text.size() < length || at(1) < low || at(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (at(i) < 0x80 || at(i) > 0xbf) return 0;
    }
    return length;
}

// Arguments given as text must be clean text before a command reads them: JSON parsers stop at a
// NUL and would take what lies before it for the whole text.
std::optional<Error> unclean_arguments(const Payload& payload, std::string_view argument,
                                       std::string_view command)
{
    const auto* text = std::get_if<std::string>(&payload);
    if (text == nullptr || is_clean_text(*text)) return std::nullopt;
    const bool has_nul = text->find('\0') != std::string::npos;
    return invalid_args(argument, command,
                        has_nul ? "the arguments hold a NUL character" : "the arguments are not valid UTF-8");
}

}  // namespace

bool is_clean_text(std::string_view text)
{
    while (!text.empty()) {
        const std::size_t length = utf8_sequence(text);
        if (length == 0 || text[0] == '\0') return false;
        text.remove_prefix(length);
    }
    return true;
}

std::string shown_name(std::string_view name)
{
    std::string shown;
    while (!name.empty()) {
        const std::size_t length = utf8_sequence(name);
        const auto byte = static_cast<unsigned char>(name[0]);
        char escaped[8];
        if (length == 0) {
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
            name.remove_prefix(1);
            continue;
        }
        if (byte < 0x20 || byte == 0x7f) {
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            shown += escaped;
        } else {
            shown.append(name.substr(0, length));
        }
        name.remove_prefix(length);
    }
    return shown;
}

Error command_not_found(std::string_view shown)
{
    return Error{"Command " + std::string(shown) + " not found"};
}

Reply dispatch(const BridgeCall& call, const Opener& open_url)
{
    if (!is_clean_text(call.command)) return command_not_found(shown_name(call.command));
    const auto table = command_table();
    const auto entry = std::find_if(table.begin(), table.end(), [&](const CommandEntry& command) {
        return command.bridge_name == call.command;
    });
    const bool implemented = entry != table.end();
    // A built-in shell command this shell does not implement still passes the permission table
    // first: outside the table it is "not allowed by ACL", inside it "not found".
    const bool checked =
        implemented ? entry->permission_checked : call.command.starts_with(shell_command_prefix);
    if (checked) {
        const ContentKind caller = call.local_content ? ContentKind::local : ContentKind::remote;
        if (!is_granted(call.command, call.window_label, caller)) return not_allowed(call.command);
    }
    if (!implemented) return command_not_found(call.command);
    if (auto error = unclean_arguments(call.payload, entry->argument, error_name(entry->bridge_name)))
        return *error;
    return entry->handler(call.payload, open_url);
}

}  // namespace kestrova
