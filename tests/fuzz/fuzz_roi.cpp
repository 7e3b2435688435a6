// Any argument text gives either the reply record or an error text in the command's own frames;
// every number in a reply reads back to the double computed and has no more digits than that needs.
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/bridge.hpp"
#include "core/roi.hpp"
#include "page_text.hpp"

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

std::size_t significant_digits(std::string_view text)
{
    const std::string_view mantissa = text.substr(0, text.find_first_of("eE"));
    const std::size_t first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos) return 0;
    const std::string_view digits = mantissa.substr(first, mantissa.find_last_of("123456789") - first + 1);
    return digits.size() - (digits.find('.') == std::string_view::npos ? 0 : 1);
}

// The member's number as written in the reply, up to the next ',' or '}'.
std::string_view member_text(std::string_view reply, std::string_view name)
{
    const std::string key = "\"" + std::string(name) + "\":";
    const std::size_t at = reply.find(key);
    check(at != std::string_view::npos);
    const std::size_t start = at + key.size();
    return reply.substr(start, reply.find_first_of(",}", start) - start);
}

void check_number(std::string_view text, double computed)
{
    if (!std::isfinite(computed)) {
        check(text == "null");
        return;
    }
    double read = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), read);
    check(error == std::errc() && end == text.data() + text.size());
    check(read == computed && std::signbit(read) == std::signbit(computed));
    // The standard's shortest scientific form has the fewest digits that read back.
    std::array<char, 32> shortest{};
    const auto shortest_end = std::to_chars(shortest.data(), shortest.data() + shortest.size(), computed,
                                            std::chars_format::scientific)
                                  .ptr;
    check(significant_digits(text) ==
          significant_digits(std::string_view(shortest.data(), std::size_t(shortest_end - shortest.data()))));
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
        const auto input = kestrova::decode_calculation_input(payload);
        check(input.ok());
        const kestrova::CalculationResult computed = kestrova::compute(input.value());
        const std::string_view text = text_of(reply);
        check_number(member_text(text, "ounces_owned"), computed.ounces_owned);
        check_number(member_text(text, "future_value"), computed.future_value);
        check_number(member_text(text, "total_roi"), computed.total_roi);
        check_number(member_text(text, "inflation_adjusted_roi"), computed.inflation_adjusted_roi);
        check_number(member_text(text, "net_profit"), computed.net_profit);
    } else {
        check(text_of(reply).starts_with("invalid args `input` for command `calculate_roi`: ") ||
              text_of(reply) == kestrova::validation_text);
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
