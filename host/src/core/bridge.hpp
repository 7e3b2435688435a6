#pragma once

#include <string>
#include <string_view>

#include "core/command.hpp"

namespace kestrova {

struct BridgeCall {
    std::string_view command;  // "calculate_roi", or "plugin:<facility>|<command>"
    const Payload& payload;
    std::string_view window_label;
    bool local_content = false;  // true only when the caller is the application's own page
};

// The one entry point every window shell calls for a page-to-native call. Application
// commands go to their handler; built-in shell commands pass the permission table first.
// A command name, or JSON arguments, that is not clean text is refused before anything else
// looks at it.
Reply dispatch(const BridgeCall& call, const Opener& open_url);

// Valid UTF-8 without NUL: the only text a command name or JSON arguments may be.
bool is_clean_text(std::string_view text);

// A name as an error text shows it: NUL and other control characters as \u00XX, bytes that are
// not UTF-8 as \xXX, so that a text never seems to name another command than the one called.
std::string shown_name(std::string_view name);

// "Command <shown> not found".
Error command_not_found(std::string_view shown);

}  // namespace kestrova
