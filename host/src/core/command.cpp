/*
 * Builds the error texts of the page commands and gives the short name used in them. The wording
 * of a type error nests: the value is described first, then framed by what was expected, and a
 * caller can pass the result on as the detail of the argument error.
 */
#include "core/command.hpp"

namespace kestrova {

Error invalid_args(std::string_view argument, std::string_view command, std::string_view detail)
{
    std::string text = "invalid args `";
    text += argument;
    text += "` for command `";
    text += command;
    text += "`: ";
    text += detail;
    return Error{std::move(text)};
}

std::string_view name_in_argument_errors(std::string_view bridge_name)
{
    // The cut is at the first bar: "plugin:shell|open" gives "open", and "calculate_roi" comes
    // back whole. The result is a view into the caller's text and must not outlive it.
    const std::size_t bar = bridge_name.find('|');
    return bar == std::string_view::npos ? bridge_name : bridge_name.substr(bar + 1);
}

std::string describe_value(ValueKind kind, std::string_view spelling)
{
    switch (kind) {
        case ValueKind::null:
            return "null";
        case ValueKind::boolean:
            return "boolean " + std::string(spelling);
        case ValueKind::string:
            return "string " + std::string(spelling);
        case ValueKind::array:
            return "array";
        case ValueKind::object:
            return "object";
        case ValueKind::integer:
            return "integer " + std::string(spelling);
        case ValueKind::fraction:
            // Leaves the switch for the return below it, so the function still ends in a return.
            break;
    }
    return "floating-point number " + std::string(spelling);
}

std::string invalid_type(ValueKind kind, std::string_view spelling, std::string_view expected)
{
    return "invalid type: " + describe_value(kind, spelling) + ", expected " + std::string(expected);
}

}  // namespace kestrova
