// Decoding the arguments of calculate_roi: the `input` member, as an object or as an array, with
// the argument errors the page shows.
#include <array>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/roi.hpp"

namespace kestrova {

namespace {

using Json = nlohmann::json;

constexpr std::string_view missing_input = "command calculate_roi missing required key input";
constexpr std::string_view bytes_payload =
    "command calculate_roi expected a value for key input but the IPC call used a bytes payload";

// The record's members in declaration order. The order decides the array form's positions and
// which missing member is reported first. A number member names its field; the one integer member,
// which needs a range check, is stored by read_member itself.
enum class Kind { float64, int32 };
struct Member {
    std::string_view name;
    Kind kind;
    double CalculationInput::*number = nullptr;
};
constexpr std::array<Member, 6> members{{
    {"initial_investment", Kind::float64, &CalculationInput::initial_investment},
    {"silver_price", Kind::float64, &CalculationInput::silver_price},
    {"investment_period", Kind::int32, nullptr},
    {"annual_return", Kind::float64, &CalculationInput::annual_return},
    {"inflation_rate", Kind::float64, &CalculationInput::inflation_rate},
    {"management_fees", Kind::float64, &CalculationInput::management_fees},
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

// One JSON value as the decoding rules see it. Numbers keep their spelling: whether a number is an
// integer depends on how it is written (no fraction, no exponent), not on whether the JSON reader
// could hold it in 64 bits.
struct Literal {
    using Type = ValueKind;
    Type type = Type::null;
    std::string text;  // the spelling of a scalar, a string quoted as JSON
    double number = 0;
    std::optional<std::int32_t> int32;  // an integer within the 32-bit range
};

Literal literal(Literal::Type type, std::string text = {}, double number = 0,
                std::optional<std::int32_t> int32 = std::nullopt)
{
    return {type, std::move(text), number, int32};
}

std::string describe(const Literal& value)
{
    return describe_value(value.type, value.text);
}

std::string where(bool positional, std::size_t index)
{
    return positional ? "in element " + std::to_string(index)
                      : "in member `" + std::string(members[index].name) + "`";
}

// Reads one member's value; the error is the detail of the argument error.
Result<Done> read_member(CalculationInput& input, std::size_t index, const Literal& value, bool positional)
{
    const bool number = value.type == Literal::Type::integer || value.type == Literal::Type::fraction;
    if (members[index].kind == Kind::float64) {
        if (!number) {
            return Error{invalid_type(value.type, value.text, "a number " + where(positional, index))};
        }
        input.*members[index].number = value.number;
        return Done{};
    }
    if (value.type != Literal::Type::integer) {
        return Error{invalid_type(value.type, value.text, "a 32-bit integer " + where(positional, index))};
    }
    if (!value.int32) {
        return Error{"invalid value: " + describe(value) + ", expected a 32-bit integer " +
                     where(positional, index)};
    }
    input.investment_period = *value.int32;
    return Done{};
}

// What the argument text holds for `input`, collected in one pass without building a document.
// Nested arrays and objects stand as empty ones: their type is all the rules need to know of them.
struct InputShape {
    enum class Form { absent, object, array, other } form = Form::absent;
    Literal other;                                               // `input` itself when it is neither
    std::array<std::optional<Literal>, members.size()> by_name;  // object form; a later duplicate wins
    std::vector<Literal> elements;                               // array form; only the first seven are kept
    std::size_t length = 0;
};

class InputCollector : public nlohmann::json_sax<Json> {
   public:
    explicit InputCollector(InputShape& shape) : shape_(shape) {}

    bool null() override { return scalar(Literal::Type::null, {}); }
    bool boolean(bool v) override { return scalar(Literal::Type::boolean, v ? "true" : "false"); }
    bool number_integer(number_integer_t v) override { return integer(v); }
    bool number_unsigned(number_unsigned_t v) override { return integer(v); }
    // Also receives integer literals too long for 64 bits; the spelling tells them apart.
    bool number_float(number_float_t v, const string_t& spelling) override
    {
        if (!wanted()) return true;
        const bool integer = spelling.find_first_of(".eE") == string_t::npos;
        keep(literal(integer ? Literal::Type::integer : Literal::Type::fraction, spelling, v));
        return true;
    }
    bool string(string_t& v) override
    {
        if (wanted())
            keep(
                literal(Literal::Type::string, Json(v).dump(-1, ' ', false, Json::error_handler_t::replace)));
        return true;
    }
    bool binary(binary_t&) override { return scalar(Literal::Type::null, {}); }  // not in JSON text
    bool start_object(std::size_t) override { return open(Literal::Type::object); }
    bool start_array(std::size_t) override { return open(Literal::Type::array); }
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
        } else if (depth_ == 2 && in_input_) {
            member_ = member_index(name);
        }
        return true;
    }

   private:
    // Whether the value now read is `input` itself or one of its members or elements that counts.
    bool wanted() const
    {
        if (depth_ == 1) return next_is_input_;
        if (depth_ != 2 || !in_input_) return false;
        return shape_.form == InputShape::Form::array || member_.has_value();
    }

    template <class Number>
    bool integer(Number v)
    {
        if (!wanted()) return true;
        const auto int32 = std::in_range<std::int32_t>(v) ? std::optional(std::int32_t(v)) : std::nullopt;
        keep(literal(Literal::Type::integer, std::to_string(v), double(v), int32));
        return true;
    }

    bool scalar(Literal::Type type, std::string text)
    {
        if (wanted()) keep(literal(type, std::move(text)));
        return true;
    }

    bool open(Literal::Type type)
    {
        if (depth_ == 1 && next_is_input_) {
            // A later `input` replaces an earlier one.
            shape_ = InputShape{};
            shape_.form = type == Literal::Type::object ? InputShape::Form::object : InputShape::Form::array;
            in_input_ = true;
            next_is_input_ = false;
        } else if (wanted()) {
            keep(literal(type));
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

    void keep(Literal value)
    {
        if (depth_ == 1) {
            shape_ = InputShape{};
            shape_.form = InputShape::Form::other;
            shape_.other = std::move(value);
            next_is_input_ = false;
        } else if (shape_.form == InputShape::Form::object) {
            shape_.by_name[*member_] = std::move(value);
            member_.reset();
        } else {
            if (shape_.elements.size() <= members.size()) shape_.elements.push_back(std::move(value));
            ++shape_.length;
        }
    }

    InputShape& shape_;
    int depth_ = 0;
    bool next_is_input_ = false;
    bool in_input_ = false;
    std::optional<std::size_t> member_;
};

Result<CalculationInput> read_object(const InputShape& shape)
{
    CalculationInput input;
    // Examined in byte order of the names; a value error wins over a missing member.
    for (const std::size_t index : byte_order) {
        if (!shape.by_name[index]) continue;
        if (auto read = read_member(input, index, *shape.by_name[index], false); !read.ok())
            return Error{read.error()};
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (!shape.by_name[i]) return Error{"missing field `" + std::string(members[i].name) + "`"};
    }
    return input;
}

Result<CalculationInput> read_array(const InputShape& shape)
{
    CalculationInput input;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i >= shape.length) {
            return Error{"invalid length " + std::to_string(shape.length) +
                         ", expected struct CalculationInput with 6 elements"};
        }
        if (auto read = read_member(input, i, shape.elements[i], true); !read.ok())
            return Error{read.error()};
    }
    if (shape.length > members.size()) {
        return Error{"invalid length " + std::to_string(shape.length) + ", expected fewer elements in array"};
    }
    return input;
}

// The error is the detail of the argument error.
Result<CalculationInput> read_input(const Payload& payload)
{
    const auto* text = std::get_if<std::string>(&payload);
    if (text == nullptr) return Error{std::string(bytes_payload)};
    InputShape shape;
    InputCollector collector(shape);
    if (!Json::sax_parse(*text, &collector)) return Error{"the arguments are not valid JSON"};
    switch (shape.form) {
        case InputShape::Form::object:
            return read_object(shape);
        case InputShape::Form::array:
            return read_array(shape);
        case InputShape::Form::other:
            return Error{invalid_type(shape.other.type, shape.other.text, "struct CalculationInput")};
        case InputShape::Form::absent:
            break;
    }
    return Error{std::string(missing_input)};
}

}  // namespace

Result<CalculationInput> decode_calculation_input(const Payload& payload)
{
    auto decoded = read_input(payload);
    if (!decoded.ok()) return invalid_args("input", calculate_roi_command, decoded.error());
    return decoded;
}

}  // namespace kestrova
