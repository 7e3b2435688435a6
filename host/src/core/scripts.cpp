/*
 * Builds the injected scripts by replacing placeholders in embedded sources with JavaScript string
 * literals. Both bridge variants come from one source and differ only in the channel and proof
 * passed in. Every value goes through js_string first, which supplies the quotes itself.
 */
#include "core/scripts.hpp"

#include <cstdio>

#include "core/bridge_protocol.hpp"
#include "core/links.hpp"
#include "core/script_sources.hpp"

namespace kestrova {

namespace {

struct Fill {
    std::string_view placeholder;
    std::string value;
};

// Fills run in order over the whole text, so a later one also scans values inserted earlier: a
// value must not contain a later placeholder.
std::string filled(std::string_view source, std::initializer_list<Fill> fills)
{
    std::string script(source);
    for (const Fill& fill : fills) {
        // Resuming after the inserted value keeps one that contains its own placeholder from being
        // replaced forever.
        for (std::size_t at = script.find(fill.placeholder); at != std::string::npos;
             at = script.find(fill.placeholder, at + fill.value.size())) {
            script.replace(at, fill.placeholder.size(), fill.value);
        }
    }
    return script;
}

std::string bridge_script(std::string_view channel, std::string_view proof)
{
    return filled(script_sources::bridge, {
                                              {"@PROOF@", js_string(proof)},
                                              {"@CHANNEL@", js_string(channel)},
                                              {"@CALL_EVENT@", js_string(call_event)},
                                              {"@REPLY_EVENT@", js_string(reply_event)},
                                              {"@INVOKE@", js_string(invoke_function)},
                                          });
}

}  // namespace

std::string js_string(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the
        // control-character test below.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || c == '<' || c == '>') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string channel_bridge_script(std::string_view channel, std::string_view proof)
{
    return bridge_script(channel, proof);
}

std::string page_bridge_script()
{
    return bridge_script({}, {});
}

std::string link_click_hook_script()
{
    return filled(script_sources::link_hook, {
                                                 {"@INVOKE@", js_string(invoke_function)},
                                                 {"@OPEN_COMMAND@", js_string(open_command)},
                                             });
}

}  // namespace kestrova
