#include "core/bridge.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "core/permissions.hpp"
#include "core/utf8.hpp"

namespace kestrova {

namespace {

constexpr std::string_view shell_command_prefix = "plugin:";

Reply not_allowed(std::string_view command)
{
    return Error{"Command " + std::string(command) + " not allowed by ACL"};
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
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Step step = decode_utf8(text, at);
        if (!step.well_formed || step.code_point == 0) return false;
        at += step.length;
    }
    return true;
}

std::string shown_name(std::string_view name)
{
    std::string shown;
    for (std::size_t at = 0; at < name.size();) {
        const Utf8Step step = decode_utf8(name, at);
        const auto byte = static_cast<unsigned char>(name[at]);
        char escaped[8];
        if (!step.well_formed) {
            // Byte by byte: each byte of an ill-formed sequence is shown as it is.
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
            at += 1;
            continue;
        }
        if (byte < 0x20 || byte == 0x7f) {
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            shown += escaped;
        } else {
            shown.append(name.substr(at, step.length));
        }
        at += step.length;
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
    if (auto error =
            unclean_arguments(call.payload, entry->argument, name_in_argument_errors(entry->bridge_name)))
        return *error;
    return entry->handler(call.payload, open_url);
}

}  // namespace kestrova
