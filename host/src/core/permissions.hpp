#pragma once

#include <span>
#include <string_view>

namespace kestrova {

enum class ContentKind { local, remote };

struct Permission {
    std::string_view command;       // "plugin:<facility>|<command>"
    std::string_view window_label;  // the label of the one window that may call it, matched exactly
    ContentKind content;            // who may call it
};

// The built-in shell commands the page may call.
std::span<const Permission> permission_table();

bool is_granted(std::string_view command, std::string_view window_label, ContentKind caller);

}  // namespace kestrova
