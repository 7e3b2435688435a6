#pragma once

#include <string>
#include <string_view>

#include "core/command.hpp"

// How a page call travels between the bridge script and the native side, the same for every
// window shell. The script posts one text per call:
//
//   <proof> LF <id> LF <command as a JSON string> LF <"json" or "bytes"> LF <arguments>
//
// where the arguments are JSON text, or base64 text for raw bytes. The native side answers with
// one reply envelope, the JSON text {"id":<id>,"ok":<true|false>,"text":<reply JSON or error>}.
// The shell reads the message with its length, hands it over with what the engine says about its
// sender, and returns the envelope to the page; every decision is made here.
namespace kestrova {

// The function the bridge defines on the page's window: (command, args, options) -> Promise.
inline constexpr std::string_view invoke_function = "__kestrova_invoke";

// Events on window that carry a call from the page's world to the bridge's own world, and its
// reply back (scripts/bridge.js).
inline constexpr std::string_view call_event = "kestrova:call";
inline constexpr std::string_view reply_event = "kestrova:reply";

// Where page calls arrive, as the shell sets it up.
struct BridgeEndpoint {
    std::string_view proof;         // per launch; only the bridge script of our top frame carries it
    std::string_view origin;        // the origin of our own content, such as "kestrova://app"
    std::string_view window_label;  // the window whose web view carries the bridge
};

// Who sent a message, as far as the engine tells.
struct Sender {
    std::string_view address;  // the address of the sending document
    bool top_frame = false;    // sent from the window's top document, not from a frame in it
};

// True for the origin itself and every address under it.
bool is_on_origin(std::string_view address, std::string_view origin);

// A call is our own content only when it carries this launch's proof and comes from the top frame
// of a document on our origin; anything else is remote content.
bool is_own_content(const BridgeEndpoint& endpoint, const Sender& sender, std::string_view proof);

// Answers one message: reads it, decides who sent it, dispatches the call and returns the reply
// envelope. Never fails: a message that cannot be read gets an envelope with the error.
std::string answer_message(const BridgeEndpoint& endpoint, const Sender& sender, std::string_view message,
                           const Opener& open_url);

}  // namespace kestrova
