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
#include <utility>
#include <vector>

#include "core/power.hpp"

namespace kestrova {

namespace {

using Json = nlohmann::json;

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

// The members' positions in ascending byte order of their names: the order an object is examined in.
constexpr std::array<std::size_t, members.size()> byte_order = [] {
    std::array<std::size_t, members.size()> order{0, 1, 2, 3, 4, 5};
    for (std::size_t i = 0; i < order.size(); ++i) {
        for (std::size_t j = i + 1; j < order.size(); ++j) {
            if (members[order[j]].name < members[order[i]].name) std::swap(order[i], order[j]);
        }
    }
    return order;
}();

std::string text_of(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string describe(const Json& value)
{
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "boolean " + text_of(value);
        case Json::value_t::string:
            return "string " + text_of(value);
        case Json::value_t::array:
            return "array";
        case Json::value_t::object:
            return "object";
        case Json::value_t::number_float:
            return "floating-point number " + text_of(value);
        default:
            return "integer " + text_of(value);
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

std::string where(bool positional, std::size_t index)
{
    return positional ? "in element " + std::to_string(index)
                      : "in member `" + std::string(members[index].name) + "`";
}

// Reads one member's value by the JSON reader's rules; returns the error detail on failure.
std::optional<std::string> read_member(CalculationInput& input, std::size_t index, const Json& value,
                                       bool positional)
{
    const Member& member = members[index];
    if (member.kind == Kind::float64) {
        if (!value.is_number()) {
            return "invalid type: " + describe(value) + ", expected a number " + where(positional, index);
        }
        assign(input, index, value.get<double>());
        return std::nullopt;
    }
    // Only an integer literal is an integer: 25.0 and 2.5e1 are floating-point numbers.
    if (!value.is_number_integer()) {
        return "invalid type: " + describe(value) + ", expected a 32-bit integer " + where(positional, index);
    }
    constexpr auto lowest = std::numeric_limits<std::int32_t>::min();
    constexpr auto highest = std::numeric_limits<std::int32_t>::max();
    const bool fits = value.is_number_unsigned() ? value.get<std::uint64_t>() <= std::uint64_t{highest}
                                                 : value.get<std::int64_t>() >= lowest;
    if (!fits) {
        return "invalid value: " + describe(value) + ", expected a 32-bit integer " +
               where(positional, index);
    }
    input.investment_period = static_cast<std::int32_t>(value.get<std::int64_t>());
    return std::nullopt;
}

// What the argument text holds for `input`, collected in one pass without building a document:
// the scalar values of the recognised members (nested arrays and objects stand as empty ones,
// which is all the rules need to know of them).
struct InputShape {
    enum class Form { absent, object, array, other } form = Form::absent;
    Json other;                                               // `input` itself when it is neither
    std::array<std::optional<Json>, members.size()> by_name;  // object form; a later duplicate wins
    std::vector<Json> elements;                               // array form; only the first seven are kept
    std::size_t length = 0;
};

class InputCollector : public nlohmann::json_sax<Json> {
   public:
    explicit InputCollector(InputShape& shape) : shape_(shape) {}

    bool null() override { return value(Json()); }
    bool boolean(bool v) override { return value(Json(v)); }
    bool number_integer(number_integer_t v) override { return value(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return value(Json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return value(Json(v)); }
    bool string(string_t& v) override { return value(Json(std::move(v))); }
    bool binary(binary_t&) override { return value(Json()); }
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        return false;
    }

    bool key(string_t& name) override
    {
        if (depth_ == 1) {
            next_is_input_ = name == "input";
        } else if (depth_ == 2 && in_input_ && shape_.form == InputShape::Form::object) {
            member_ = member_index(name);
        }
        return true;
    }

   private:
    // A value that does not open a container, or the opening of one.
    bool value(Json scalar)
    {
        if (depth_ == 1 && next_is_input_) {
            shape_.form = InputShape::Form::other;
            shape_.other = std::move(scalar);
            next_is_input_ = false;
        } else if (depth_ == 2 && in_input_) {
            record(std::move(scalar));
        }
        return true;
    }

    bool open(Json empty)
    {
        if (depth_ == 1 && next_is_input_) {
            // A later `input` replaces an earlier one.
            shape_ = InputShape{};
            shape_.form = empty.is_object() ? InputShape::Form::object : InputShape::Form::array;
            in_input_ = true;
            next_is_input_ = false;
        } else if (depth_ == 2 && in_input_) {
            record(std::move(empty));
        }
        ++depth_;
        return true;
    }

    bool close()
    {
        --depth_;
        if (depth_ == 1) in_input_ = false;
        return true;
    }

    void record(Json value)
    {
        if (shape_.form == InputShape::Form::object) {
            if (member_) shape_.by_name[*member_] = std::move(value);
            member_.reset();
            return;
        }
        if (shape_.elements.size() <= members.size()) shape_.elements.push_back(std::move(value));
        ++shape_.length;
    }

    InputShape& shape_;
    int depth_ = 0;
    bool next_is_input_ = false;
    bool in_input_ = false;
    std::optional<std::size_t> member_;
};

std::variant<CalculationInput, std::string> read_object(const InputShape& shape)
{
    CalculationInput input;
    // Examined in byte order of the names; a value error wins over a missing member.
    for (const std::size_t index : byte_order) {
        if (!shape.by_name[index]) continue;
        if (auto error = read_member(input, index, *shape.by_name[index], false)) return *error;
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (!shape.by_name[i]) return "missing field `" + std::string(members[i].name) + "`";
    }
    return input;
}

std::variant<CalculationInput, std::string> read_array(const InputShape& shape)
{
    CalculationInput input;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i >= shape.length) {
            return "invalid length " + std::to_string(shape.length) +
                   ", expected struct CalculationInput with 6 elements";
        }
        if (auto error = read_member(input, i, shape.elements[i], true)) return *error;
    }
    if (shape.length > members.size()) {
        return "invalid length " + std::to_string(shape.length) + ", expected fewer elements in array";
    }
    return input;
}

std::variant<CalculationInput, std::string> read_input(const Payload& payload)
{
    const auto* text = std::get_if<std::string>(&payload);
    if (text == nullptr) return std::string(bytes_payload);
    InputShape shape;
    InputCollector collector(shape);
    if (!Json::sax_parse(*text, &collector)) return std::string("the arguments are not valid JSON");
    switch (shape.form) {
        case InputShape::Form::object:
            return read_object(shape);
        case InputShape::Form::array:
            return read_array(shape);
        case InputShape::Form::other:
            return "invalid type: " + describe(shape.other) + ", expected struct CalculationInput";
        case InputShape::Form::absent:
            break;
    }
    return std::string(missing_input);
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

Result<CalculationInput> decode_calculation_input(const Payload& payload)
{
    auto decoded = read_input(payload);
    if (auto* detail = std::get_if<std::string>(&decoded))
        return invalid_args("input", calculate_roi_command, *detail);
    return std::get<CalculationInput>(decoded);
}

Result<Done> validate(const CalculationInput& input)
{
    if (input.initial_investment <= 0 || input.silver_price <= 0 || input.investment_period <= 0) {
        return Error{std::string(validation_text)};
    }
    return Done{};
}

CalculationResult compute(const CalculationInput& input)
{
    const double periods = input.investment_period;
    const double ounces = input.initial_investment / input.silver_price;
    const double growth = (input.annual_return - input.management_fees) / 100 + 1;
    const double future_value = power(growth, periods) * input.initial_investment;
    const double deflator = power(input.inflation_rate / 100 + 1, periods);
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
    const auto decoded = decode_calculation_input(payload);
    if (!decoded.ok()) return Error{decoded.error()};
    const auto valid = validate(decoded.value());
    if (!valid.ok()) return Error{valid.error()};
    return encode(compute(decoded.value()));
}

}  // namespace kestrova
