#include "core/bridge_protocol.hpp"

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/bridge.hpp"

namespace kestrova {

namespace {

const Error invalid_message{"Invalid bridge message"};

// Call numbers are the script's counter: decimal without leading zeros (the envelope writes the id
// as a JSON number, as it is), and exact as a JavaScript number.
bool is_call_id(std::string_view id)
{
    return !id.empty() && id.size() <= 15 && id.find_first_not_of("0123456789") == std::string_view::npos &&
           (id[0] != '0' || id.size() == 1);
}

// Compares in time that does not depend on where the texts differ.
bool equal_in_constant_time(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

std::optional<RawBytes> base64_decoded(std::string_view text)
{
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (text.size() % 4 != 0) return std::nullopt;
    RawBytes bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t at = 0; at < text.size(); at += 4) {
        const bool last = at + 4 == text.size();
        std::uint32_t group = 0;
        int padding = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const char c = text[at + i];
            std::size_t value = 0;
            if (c == '=' && last && i >= 2) {
                ++padding;
            } else if (padding > 0 || (value = alphabet.find(c)) == std::string_view::npos) {
                return std::nullopt;
            }
            group = (group << 6) | static_cast<std::uint32_t>(padding > 0 ? 0 : value);
        }
        bytes.push_back(static_cast<std::uint8_t>(group >> 16));
        if (padding < 2) bytes.push_back(static_cast<std::uint8_t>(group >> 8));
        if (padding < 1) bytes.push_back(static_cast<std::uint8_t>(group));
    }
    return bytes;
}

// The command name from its JSON string. A name that is not clean text once decoded (a NUL, or a
// lone surrogate, which JSON can write but UTF-8 cannot) is no command: the error shows it as
// the page wrote it.
Result<std::string> command_name(std::string_view literal)
{
    const bool quoted = literal.size() >= 2 && literal.front() == '"' && literal.back() == '"';
    if (!quoted) return invalid_message;
    const Error not_found = command_not_found(shown_name(literal.substr(1, literal.size() - 2)));
    // The parser ends a text at a NUL; JSON never holds a raw control character anyway.
    for (const char c : literal) {
        if (static_cast<unsigned char>(c) < 0x20) return not_found;
    }
    const auto parsed = nlohmann::json::parse(literal, nullptr, false);
    if (!parsed.is_string()) return not_found;
    auto name = parsed.get<std::string>();
    if (!is_clean_text(name)) return not_found;
    return name;
}

Reply answer_call(const BridgeEndpoint& endpoint, const Sender& sender, std::string_view proof,
                  std::string_view literal, std::string_view kind, std::string_view arguments,
                  const Opener& open_url)
{
    auto name = command_name(literal);
    if (!name.ok()) return Error{name.error()};
    Payload payload;
    if (kind == "json") {
        payload = std::string(arguments);
    } else if (kind == "bytes") {
        auto bytes = base64_decoded(arguments);
        if (!bytes) return invalid_message;
        payload = std::move(*bytes);
    } else {
        return invalid_message;
    }
    const BridgeCall call{
        .command = name.value(),
        .payload = payload,
        .window_label = endpoint.window_label,
        .local_content = is_own_content(endpoint, sender, proof),
    };
    return dispatch(call, open_url);
}

std::string envelope(std::string_view id, const Reply& reply)
{
    // Replies are clean text; should one not be, the page still gets well-formed JSON.
    const std::string text =
        nlohmann::json(text_of(reply)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return "{\"id\":" + std::string(id) + ",\"ok\":" + (reply.ok() ? "true" : "false") + ",\"text\":" + text +
           "}";
}

}  // namespace

bool is_on_origin(std::string_view address, std::string_view origin)
{
    return address == origin ||
           (address.starts_with(origin) && address.size() > origin.size() && address[origin.size()] == '/');
}

bool is_own_content(const BridgeEndpoint& endpoint, const Sender& sender, std::string_view proof)
{
    return !endpoint.proof.empty() && equal_in_constant_time(proof, endpoint.proof) && sender.top_frame &&
           is_on_origin(sender.address, endpoint.origin);
}

std::string answer_message(const BridgeEndpoint& endpoint, const Sender& sender, std::string_view message,
                           const Opener& open_url)
{
    // proof, id, command and kind end at a line feed; the arguments take the rest.
    std::array<std::string_view, 4> fields;
    for (std::string_view& field : fields) {
        const std::size_t end = message.find('\n');
        if (end == std::string_view::npos) return envelope("null", invalid_message);
        field = message.substr(0, end);
        message.remove_prefix(end + 1);
    }
    const auto [proof, id, literal, kind] = fields;
    if (!is_call_id(id)) return envelope("null", invalid_message);
    return envelope(id, answer_call(endpoint, sender, proof, literal, kind, message, open_url));
}

}  // namespace kestrova
