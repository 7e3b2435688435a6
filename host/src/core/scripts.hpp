#pragma once

#include <string>
#include <string_view>

// The scripts the window shell injects into the main window's top frame at document start, filled
// from the names the core itself uses.
namespace kestrova {

// The bridge for the script world that holds the message channel named `channel`: it carries the
// per-launch proof and posts calls, its own and those the page's world relays to it.
std::string channel_bridge_script(std::string_view channel, std::string_view proof);

// The bridge for the page's own world: no channel and no proof; relays every call to the first.
std::string page_bridge_script();

// Hands clicks on target="_blank" web, mail and telephone links to the open command instead of
// navigating. Needs the bridge in the same world.
std::string link_click_hook_script();

// A JavaScript string literal for any text; safe inside a script element too.
std::string js_string(std::string_view text);

}  // namespace kestrova
