#include <array>

#include "core/command.hpp"
#include "core/links.hpp"
#include "core/roi.hpp"

namespace kestrova {

namespace {

// The application's own commands are not subject to the permission table; the built-in shell
// commands ("plugin:...") must also be granted there (permissions.cpp).
constexpr std::array commands{
    CommandEntry{calculate_roi_command, "input", false,
                 [](const Payload& payload, const Opener&) { return calculate_roi(payload); }},
    CommandEntry{open_command, "path", true, open_link},
};

}  // namespace

std::span<const CommandEntry> command_table()
{
    return commands;
}

}  // namespace kestrova
