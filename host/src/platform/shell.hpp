#pragma once

#include <span>
#include <string_view>

#include "core/assets.hpp"
#include "core/result.hpp"
#include "core/settings.hpp"

// The seam between the portable core and a window shell. Each platform implements these
// functions in its own backend (gtk/ on Linux, win32/ on Windows); the core never includes a
// platform header.
namespace kestrova::platform {

// What start-up hands the shell.
struct ShellContext {
    const AppSettings& settings;
    const AssetStore& assets;
    std::span<const std::string_view>
        hook_scripts;  // injected at document start, top frame, beside the bridge
    std::span<const unsigned char> window_icon_rgba;  // 32x32, rows top to bottom, not premultiplied
    int window_icon_size = 32;
};

// Whether the context's icon pixels are whole: size × size pixels of four bytes each.
inline bool window_icon_is_whole(const ShellContext& context)
{
    const int size = context.window_icon_size;
    return size > 0 && context.window_icon_rgba.size() == static_cast<std::size_t>(size) * size * 4;
}

// Creates the main window on the event loop's first turn, then its web view, and runs the loop
// until the window is closed. Returns the process exit status (0 closed, 101 start-up failed).
// Page-to-native messages are passed to kestrova::answer_message (core/bridge_protocol.hpp), which
// checks the sender and hands the call to kestrova::dispatch, with open_with_default_handler as
// opener; requests for the application origin go to kestrova::resolve_request.
int run(const ShellContext& context);

// Opens an address with the program the system registers for its scheme. No shell and no command
// line is ever built from the address. Returns the system's description and code on failure.
Result<Done> open_with_default_handler(std::string_view url);

}  // namespace kestrova::platform
