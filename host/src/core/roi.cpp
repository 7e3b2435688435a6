#include "core/roi.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

namespace {

using Json = nlohmann::json;

constexpr std::string_view args_frame = "invalid args `input` for command `calculate_roi`: ";
constexpr std::string_view missing_input = "command calculate_roi missing required key input";
constexpr std::string_view bytes_payload =
    "command calculate_roi expected a value for key input but the IPC call used a bytes payload";
constexpr std::string_view validation_text = "Please enter valid positive values for all required fields";

// The record's members in declaration order. The order decides the array form's positions and
// which missing member is reported first.
enum class Kind { float64, int32 };
struct Member {
    std::string_view name;
    Kind kind;
};
constexpr std::array<Member, 6> members{{
    {"initial_investment", Kind::float64},
    {"silver_price", Kind::float64},
    {"investment_period", Kind::int32},
    {"annual_return", Kind::float64},
    {"inflation_rate", Kind::float64},
    {"management_fees", Kind::float64},
}};

std::optional<std::size_t> member_index(std::string_view name)
{
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (members[i].name == name) return i;
    }
    return std::nullopt;
}

std::string describe(const Json& value)
{
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "boolean " + value.dump();
        case Json::value_t::string:
            return "string " + value.dump();
        case Json::value_t::array:
            return "array";
        case Json::value_t::object:
            return "object";
        case Json::value_t::number_float:
            return "floating-point number " + value.dump();
        default:
            return "integer " + value.dump();
    }
}

void assign(CalculationInput& input, std::size_t index, double value)
{
    switch (index) {
        case 0:
            input.initial_investment = value;
            break;
        case 1:
            input.silver_price = value;
            break;
        case 3:
            input.annual_return = value;
            break;
        case 4:
            input.inflation_rate = value;
            break;
        default:
            input.management_fees = value;
            break;
    }
}

// Reads one member's value by the JSON reader's rules; returns the error detail on failure.
std::optional<std::string> read_member(CalculationInput& input, std::size_t index, const Json& value,
                                       std::string_view where)
{
    const Member& member = members[index];
    if (member.kind == Kind::float64) {
        if (!value.is_number())
            return "invalid type: " + describe(value) + ", expected a number " + std::string(where);
        assign(input, index, value.get<double>());
        return std::nullopt;
    }
    // Only an integer literal is an integer: 25.0 and 2.5e1 are floating-point numbers.
    if (!value.is_number_integer()) {
        return "invalid type: " + describe(value) + ", expected a 32-bit integer " + std::string(where);
    }
    constexpr auto lowest = std::numeric_limits<std::int32_t>::min();
    constexpr auto highest = std::numeric_limits<std::int32_t>::max();
    const bool fits = value.is_number_unsigned() ? value.get<std::uint64_t>() <= std::uint64_t{highest}
                                                 : value.get<std::int64_t>() >= lowest;
    if (!fits)
        return "invalid value: " + describe(value) + ", expected a 32-bit integer " + std::string(where);
    input.investment_period = static_cast<std::int32_t>(value.get<std::int64_t>());
    return std::nullopt;
}

std::variant<CalculationInput, std::string> read_object(const Json& object)
{
    CalculationInput input;
    std::array<bool, members.size()> seen{};
    // The reader's object keeps its members sorted by byte order of their names, which is the
    // order they are examined in; unknown members are skipped without a look at their value.
    for (const auto& [name, value] : object.items()) {
        const auto index = member_index(name);
        if (!index) continue;
        if (auto error = read_member(input, *index, value, "in member `" + name + "`")) return *error;
        seen[*index] = true;
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (!seen[i]) return "missing field `" + std::string(members[i].name) + "`";
    }
    return input;
}

std::variant<CalculationInput, std::string> read_array(const Json& array)
{
    CalculationInput input;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i >= array.size()) {
            return "invalid length " + std::to_string(array.size()) +
                   ", expected struct CalculationInput with 6 elements";
        }
        if (auto error = read_member(input, i, array[i], "in element " + std::to_string(i))) return *error;
    }
    if (array.size() > members.size()) {
        return "invalid length " + std::to_string(array.size()) + ", expected fewer elements in array";
    }
    return input;
}

std::variant<CalculationInput, std::string> read_input(const Payload& payload)
{
    const auto* text = std::get_if<std::string>(&payload);
    if (text == nullptr) return std::string(bytes_payload);
    const Json args = Json::parse(*text, nullptr, false);
    if (args.is_discarded()) return std::string("the arguments are not valid JSON");
    if (!args.is_object()) return std::string(missing_input);
    const auto found = args.find("input");
    if (found == args.end()) return std::string(missing_input);
    const Json& input = *found;
    if (input.is_object()) return read_object(input);
    if (input.is_array()) return read_array(input);
    return "invalid type: " + describe(input) + ", expected struct CalculationInput";
}

void append_number(std::string& out, double value)
{
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    std::array<char, 32> buffer{};
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
    out.append(buffer.data(), end);
}

}  // namespace

std::variant<CalculationInput, std::string> decode_calculation_input(const Payload& payload)
{
    auto decoded = read_input(payload);
    if (auto* detail = std::get_if<std::string>(&decoded)) return std::string(args_frame) + *detail;
    return decoded;
}

std::optional<std::string> validate(const CalculationInput& input)
{
    if (input.initial_investment <= 0 || input.silver_price <= 0 || input.investment_period <= 0) {
        return std::string(validation_text);
    }
    return std::nullopt;
}

CalculationResult compute(const CalculationInput& input)
{
    const double periods = input.investment_period;
    const double ounces = input.initial_investment / input.silver_price;
    const double growth = (input.annual_return - input.management_fees) / 100 + 1;
    const double future_value = std::pow(growth, periods) * input.initial_investment;
    const double deflator = std::pow(input.inflation_rate / 100 + 1, periods);
    const double real_value = future_value / deflator;
    const double total_roi = (future_value - input.initial_investment) / input.initial_investment * 100;
    const double real_roi = (real_value - input.initial_investment) / input.initial_investment * 100;
    const double net_profit = future_value - input.initial_investment;
    return {ounces, future_value, total_roi, real_roi, net_profit};
}

std::string encode(const CalculationResult& result)
{
    std::string out;
    out.reserve(160);
    out += "{\"ounces_owned\":";
    append_number(out, result.ounces_owned);
    out += ",\"future_value\":";
    append_number(out, result.future_value);
    out += ",\"total_roi\":";
    append_number(out, result.total_roi);
    out += ",\"inflation_adjusted_roi\":";
    append_number(out, result.inflation_adjusted_roi);
    out += ",\"net_profit\":";
    append_number(out, result.net_profit);
    out += '}';
    return out;
}

Reply calculate_roi(const Payload& payload)
{
    auto decoded = decode_calculation_input(payload);
    if (auto* error = std::get_if<std::string>(&decoded)) return Reply::failure(std::move(*error));
    const auto& input = std::get<CalculationInput>(decoded);
    if (auto error = validate(input)) return Reply::failure(std::move(*error));
    return Reply::success(encode(compute(input)));
}

}  // namespace kestrova
