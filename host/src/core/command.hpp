#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"

// What every page-to-native command shares: its arguments, its reply and the opener it may use.
namespace kestrova {

// The arguments of a call: JSON text, or a raw byte payload.
using RawBytes = std::vector<std::uint8_t>;
using Payload = std::variant<std::string, RawBytes>;

// A command's answer: the reply as JSON text, or the one-line error text the page's call
// rejects with.
using Reply = Result<std::string>;

// What the page receives: the reply JSON, or the error text its call rejects with.
inline const std::string& text_of(const Reply& reply)
{
    return reply.ok() ? reply.value() : reply.error();
}

// Opens an address with the system's default handler; on failure, the system's description of
// it with its code.
using Opener = std::function<Result<Done>(std::string_view url)>;

// "invalid args `<argument>` for command `<command>`: <detail>", the frame of every argument error.
Error invalid_args(std::string_view argument, std::string_view command, std::string_view detail);

// The kinds of JSON value an argument error can name. A number is an integer when it is written
// without fraction or exponent.
enum class ValueKind { null, boolean, string, array, object, integer, fraction };

// How an argument error names a value: "null", "boolean true", "string \"x\"", "array", "object",
// "integer 42", "floating-point number 2.5e1"; `spelling` is the value as written (a string quoted).
std::string describe_value(ValueKind kind, std::string_view spelling);

// "invalid type: <value>, expected <what>", the one wording of a value of the wrong type.
std::string invalid_type(ValueKind kind, std::string_view spelling, std::string_view expected);

// One command the page may call.
struct CommandEntry {
    std::string_view bridge_name;  // as the page calls it: "calculate_roi", "plugin:shell|open"
    std::string_view argument;     // the argument key its argument errors name
    bool permission_checked;       // a built-in shell command: the permission table applies
    Reply (*handler)(const Payload& payload, const Opener& open_url);
};

// Every command this program implements (command_table.cpp).
std::span<const CommandEntry> command_table();

// The name argument errors give a command: the bridge name after its facility, "open" for
// "plugin:shell|open".
std::string_view name_in_argument_errors(std::string_view bridge_name);

}  // namespace kestrova
