#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/command.hpp"

namespace kestrova {

inline constexpr std::string_view calculate_roi_command = "calculate_roi";

struct CalculationInput {
    double initial_investment = 0;
    double silver_price = 0;
    std::int32_t investment_period = 0;
    double annual_return = 0;
    double inflation_rate = 0;
    double management_fees = 0;
};

struct CalculationResult {
    double ounces_owned = 0;
    double future_value = 0;
    double total_roi = 0;
    double inflation_adjusted_roi = 0;
    double net_profit = 0;
};

// Decodes the `input` member of the call's arguments; the error is the full one-line text.
Result<CalculationInput> decode_calculation_input(const Payload& payload);

// Fails with the validation text when a required input is not positive.
Result<Done> validate(const CalculationInput& input);

CalculationResult compute(const CalculationInput& input);

// Compact JSON, members in declaration order; non-finite values become null.
std::string encode(const CalculationResult& result);

// The whole command: decode, validate, compute, encode.
Reply calculate_roi(const Payload& payload);

}  // namespace kestrova
