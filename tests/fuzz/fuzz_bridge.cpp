// Any message the page could post gets one well-formed reply envelope, and the opener is reached
// only by a call that carries this launch's proof from our own top frame.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "core/bridge.hpp"
#include "core/bridge_protocol.hpp"
#include "core/links.hpp"

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

constexpr std::string_view proof = "p";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    // The first byte says who sent the message: from the top frame or not, on our origin or not.
    const bool top_frame = (data[0] & 1) != 0;
    const std::string_view address = (data[0] & 2) != 0 ? "kestrova://app/index.html" : "kestrova://app.x/";
    const std::string_view message(reinterpret_cast<const char*>(data + 1), size - 1);

    const kestrova::BridgeEndpoint endpoint{
        .proof = proof, .origin = "kestrova://app", .window_label = "main"};
    std::string opened;
    int opens = 0;
    const kestrova::Opener opener = [&](std::string_view url) -> kestrova::Result<kestrova::Done> {
        opened = url;
        ++opens;
        return kestrova::Done{};
    };
    const std::string reply =
        kestrova::answer_message(endpoint, {.address = address, .top_frame = top_frame}, message, opener);

    const auto envelope = nlohmann::json::parse(reply, nullptr, false);
    check(envelope.is_object() && envelope.size() == 3);
    check(envelope["id"].is_null() || envelope["id"].is_number_unsigned());
    check(envelope["ok"].is_boolean() && envelope["text"].is_string());
    const auto& text = envelope["text"].get_ref<const std::string&>();
    // An error that names a command shows it as clean text.
    if (text.starts_with("Command ")) check(kestrova::is_clean_text(text));

    check(opens <= 1);
    if (opens == 1) {
        check(top_frame && (data[0] & 2) != 0);
        check(message.starts_with(std::string(proof) + "\n"));
        check(kestrova::is_openable(opened));
        check(envelope["ok"] == true && text == "null");
    }
    return 0;
}
