#pragma once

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
Reply dispatch(const BridgeCall& call, const Opener& open_url);

}  // namespace kestrova
