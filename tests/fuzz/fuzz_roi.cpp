// Any argument text gives either the reply record or an error text in the command's own frames.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "core/bridge.hpp"
#include "core/roi.hpp"

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const kestrova::Payload payload{std::string(reinterpret_cast<const char*>(data), size)};
    const kestrova::Reply reply = kestrova::calculate_roi(payload);
    if (reply.ok()) {
        check(text_of(reply).starts_with("{\"ounces_owned\":"));
        const auto parsed = nlohmann::json::parse(text_of(reply), nullptr, false);
        check(parsed.is_object() && parsed.size() == 5);
        for (const auto& [name, value] : parsed.items()) check(value.is_number() || value.is_null());
    } else {
        check(text_of(reply).starts_with("invalid args `input` for command `calculate_roi`: ") ||
              text_of(reply) == "Please enter valid positive values for all required fields");
        check(text_of(reply).find('\n') == std::string::npos);
    }
    // The bridge gives the same answer, once it has refused argument text that is not clean text.
    const kestrova::Reply routed = kestrova::dispatch({"calculate_roi", payload, "main", true}, nullptr);
    if (kestrova::is_clean_text(std::get<std::string>(payload))) {
        check(routed.ok() == reply.ok() && text_of(routed) == text_of(reply));
    } else {
        check(!routed.ok() &&
              text_of(routed).starts_with("invalid args `input` for command `calculate_roi`: "));
    }
    return 0;
}
