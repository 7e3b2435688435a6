#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/reply.hpp"

namespace kestrova {

// The arguments of a page-to-native call: JSON text, or a raw byte payload.
using RawBytes = std::vector<std::uint8_t>;
using Payload = std::variant<std::string, RawBytes>;

struct BridgeCall {
    std::string_view command;  // "calculate_roi", or "plugin:<facility>|<command>"
    const Payload& payload;
    std::string_view window_label;
    bool local_content = false;  // true only when the caller is the application's own page
};

// Opens an address with the system's default handler. Returns nothing on success, otherwise
// the system's description of the failure with its code.
using Opener = std::function<std::optional<std::string>(std::string_view url)>;

// The one entry point every window shell calls for a page-to-native call. Application
// commands go to their handler; built-in shell commands pass the permission table first.
Reply dispatch(const BridgeCall& call, const Opener& open_url);

}  // namespace kestrova
