#include "core/bridge.hpp"

#include "core/links.hpp"
#include "core/permissions.hpp"
#include "core/roi.hpp"

namespace kestrova {

namespace {

constexpr std::string_view shell_command_prefix = "plugin:";

Reply not_found(std::string_view command)
{
    return Error{"Command " + std::string(command) + " not found"};
}

Reply not_allowed(std::string_view command)
{
    return Error{"Command " + std::string(command) + " not allowed by ACL"};
}

}  // namespace

Reply dispatch(const BridgeCall& call, const Opener& open_url)
{
    if (call.command.starts_with(shell_command_prefix)) {
        const ContentKind caller = call.local_content ? ContentKind::local : ContentKind::remote;
        if (!is_granted(call.command, call.window_label, caller)) return not_allowed(call.command);
        if (call.command == open_command) return open_link(call.payload, open_url);
        return not_found(call.command);  // granted, but this shell does not implement it
    }
    // The application's own commands are not subject to the permission table.
    if (call.command == calculate_roi_command) return calculate_roi(call.payload);
    return not_found(call.command);
}

}  // namespace kestrova
