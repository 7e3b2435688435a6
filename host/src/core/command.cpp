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

}  // namespace kestrova
