#include "core/roi.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "core/system/power.hpp"
#include "page_text.hpp"

namespace kestrova {

namespace {

// The digits of a number's text that carry information: without sign, point, exponent, and
// without leading or trailing zeros.
std::size_t significant_digits(std::string_view text)
{
    const std::string_view mantissa = text.substr(0, text.find('e'));
    std::size_t first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos) return 0;
    const std::size_t last = mantissa.find_last_of("123456789");
    std::size_t count = last - first + 1;
    if (mantissa.substr(first, count).find('.') != std::string_view::npos) --count;
    return count;
}

// The shortest text that reads back to the same double: the shorter of the fixed and the scientific
// form (fixed on a tie), but never a fixed form with more digits than the shortest round trip. Below
// 2^53 every integer is a double of its own, so the fixed form has no digit to spare; from 2^53 up it
// would spell out the binary value's exact digits (161933307068350529536 for 1.6193330706835053e+20).
void append_number(std::string& out, double value)
{
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    std::array<char, 32> buffer{};
    const auto write = [&](auto... format) {
        const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format...).ptr;
        return std::string(buffer.data(), end);
    };
    std::string text = write();
    if (std::fabs(value) >= 0x1p53 && text.find('e') == std::string::npos) {
        std::string scientific = write(std::chars_format::scientific);
        if (significant_digits(scientific) < significant_digits(text)) text = std::move(scientific);
    }
    out += text;
}

}  // namespace

Result<Done> validate(const CalculationInput& input)
{
    if (input.initial_investment <= 0 || input.silver_price <= 0 || input.investment_period <= 0) {
        return Error{std::string(validation_text)};
    }
    return Done{};
}

// Growth net of fees, compounded once a year: future = initial × (1 + (return − fees)/100)^years.
// The real value divides by inflation compounded the same way; both ROIs are percentages of the
// initial investment, and the ounces are bought once, at the start.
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
