#pragma once

#include <string_view>

#include "core/command.hpp"

namespace kestrova {

inline constexpr std::string_view open_command = "plugin:shell|open";
inline constexpr std::string_view open_validation_pattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

// True when `url` may be handed to the system's default handler.
bool is_openable(std::string_view url);

// The `open` command: arguments {"path": url}; reply null, or an error text.
Reply open_link(const Payload& payload, const Opener& open_url);

}  // namespace kestrova
