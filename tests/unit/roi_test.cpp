#include "core/roi.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace kestrova {
namespace {

struct Case {
    std::string args;
    bool ok;
    std::string text;
};

const std::string frame = "invalid args `input` for command `calculate_roi`: ";
const std::string validation = "Please enter valid positive values for all required fields";

std::string input(const std::string& members)
{
    return R"({"input":{)" + members + "}}";
}

std::string with_defaults(double annual_return, int period)
{
    return input(R"("initial_investment":10000,"silver_price":84.71,"investment_period":)" +
                 std::to_string(period) + R"(,"annual_return":)" + std::to_string(annual_return) +
                 R"(,"inflation_rate":2.5,"management_fees":0.5)");
}

TEST(CalculateRoi, RepliesAndErrorsFromArgumentText)
{
    const std::vector<Case> cases{
        // the page's defaults, members in any order
        {input(R"("management_fees":0.5,"inflation_rate":2.5,"annual_return":5.7,"investment_period":25,)"
               R"("silver_price":84.71,"initial_investment":10000)"),
         true,
         R"({"ounces_owned":118.04981702278363,"future_value":35513.50159808071,"total_roi":255.13501598080705,)"
         R"("inflation_adjusted_roi":91.55648560396712,"net_profit":25513.501598080707})"},
        // the same as an array in declaration order
        {R"({"input":[10000,84.71,25,5.7,2.5,0.5]})", true,
         R"({"ounces_owned":118.04981702278363,"future_value":35513.50159808071,"total_roi":255.13501598080705,)"
         R"("inflation_adjusted_roi":91.55648560396712,"net_profit":25513.501598080707})"},
        // growth 1: return equal to fees
        {with_defaults(0.5, 25), true,
         R"({"ounces_owned":118.04981702278363,"future_value":10000,"total_roi":0,)"
         R"("inflation_adjusted_roi":-46.060941055071964,"net_profit":0})"},
        // a negative growth factor alternates sign with the period
        {with_defaults(-150, 3), true,
         R"({"ounces_owned":118.04981702278363,"future_value":-1287.8762499999991,"total_roi":-112.8787625,)"
         R"("inflation_adjusted_roi":-111.95921127087536,"net_profit":-11287.87625})"},
        {with_defaults(-150, 4), true,
         R"({"ounces_owned":118.04981702278363,"future_value":650.3775062499994,"total_roi":-93.4962249375,)"
         R"("inflation_adjusted_roi":-94.10790078849556,"net_profit":-9349.622493750001})"},
        // period 1: investment times (1 + (return - fees) / 100)
        {with_defaults(5.7, 1), true,
         R"({"ounces_owned":118.04981702278363,"future_value":10520,"total_roi":5.2,)"
         R"("inflation_adjusted_roi":2.63414634146342,"net_profit":520})"},
        // very large but finite, and overflow to null
        {with_defaults(1000000, 30), true,
         R"({"ounces_owned":118.04981702278363,"future_value":1.002989310610844e+124,)"
         R"("total_roi":1.002989310610844e+122,"inflation_adjusted_roi":4.78167817148425e+121,)"
         R"("net_profit":1.002989310610844e+124})"},
        {with_defaults(1000000, 80), true,
         R"({"ounces_owned":118.04981702278363,"future_value":null,"total_roi":null,)"
         R"("inflation_adjusted_roi":null,"net_profit":null})"},
        // a total return between 2^53 and 1e21 keeps only the digits that read back to it
        {R"({"input":[4924,6670.36,73,100,30.454,22.4]})", true,
         R"({"ounces_owned":0.738191042162642,"future_value":7.973596040045579e+21,)"
         R"("total_roi":1.6193330706835053e+20,"inflation_adjusted_roi":603873514468.6707,)"
         R"("net_profit":7.973596040045579e+21})"},
        // a deflator of 0 makes the real value infinite
        {R"({"input":[10000,84.71,25,5.7,-100,0.5]})", true,
         R"({"ounces_owned":118.04981702278363,"future_value":35513.50159808071,"total_roi":255.13501598080705,)"
         R"("inflation_adjusted_roi":null,"net_profit":25513.501598080707})"},
        // extra members of any type are skipped
        {R"({"input":{"note":"x","initial_investment":1,"silver_price":1,"investment_period":1,"annual_return":0,)"
         R"("inflation_rate":0,"management_fees":0,"zzz":{"a":[1]},"Silver_price":"no"},"other":true})",
         true,
         R"({"ounces_owned":1,"future_value":1,"total_roi":0,"inflation_adjusted_roi":0,"net_profit":0})"},

        // validation of the three required inputs
        {R"({"input":[10000,0,25,5.7,2.5,0.5]})", false, validation},
        {R"({"input":[-1,84.71,25,5.7,2.5,0.5]})", false, validation},
        {R"({"input":[10000,84.71,0,5.7,2.5,0.5]})", false, validation},
        {R"({"input":[10000,84.71,-2147483648,5.7,2.5,0.5]})", false, validation},

        // investment_period takes only integer literals within 32 bits
        {R"({"input":[10000,84.71,2.5,5.7,2.5,0.5]})", false,
         frame + "invalid type: floating-point number 2.5, expected a 32-bit integer in element 2"},
        {R"({"input":[10000,84.71,25.0,5.7,2.5,0.5]})", false,
         frame + "invalid type: floating-point number 25.0, expected a 32-bit integer in element 2"},
        {input(R"("initial_investment":10000,"silver_price":84.71,"investment_period":2.5e1,)"
               R"("annual_return":5.7,"inflation_rate":2.5,"management_fees":0.5)"),
         false,
         frame + "invalid type: floating-point number 2.5e1, expected a 32-bit integer in member "
                 "`investment_period`"},
        {R"({"input":[10000,84.71,1E20,5.7,2.5,0.5]})", false,
         frame + "invalid type: floating-point number 1E20, expected a 32-bit integer in element 2"},
        {R"({"input":[10000,84.71,3000000000,5.7,2.5,0.5]})", false,
         frame + "invalid value: integer 3000000000, expected a 32-bit integer in element 2"},
        {R"({"input":[10000,84.71,-2147483649,5.7,2.5,0.5]})", false,
         frame + "invalid value: integer -2147483649, expected a 32-bit integer in element 2"},
        // an integer literal too long for 64 bits is still an integer, out of range
        {R"({"input":[10000,84.71,100000000000000000000,5.7,2.5,0.5]})", false,
         frame + "invalid value: integer 100000000000000000000, expected a 32-bit integer in element 2"},
        {R"({"input":[10000,84.71,-18446744073709551616,5.7,2.5,0.5]})", false,
         frame + "invalid value: integer -18446744073709551616, expected a 32-bit integer in element 2"},
        {input(R"("initial_investment":10000,"silver_price":84.71,"investment_period":18446744073709551616,)"
               R"("annual_return":5.7,"inflation_rate":2.5,"management_fees":0.5)"),
         false,
         frame + "invalid value: integer 18446744073709551616, expected a 32-bit integer in member "
                 "`investment_period`"},
        {R"({"input":[10000,84.71,18446744073709551615,5.7,2.5,0.5]})", false,
         frame + "invalid value: integer 18446744073709551615, expected a 32-bit integer in element 2"},
        // a float member takes such a literal as a number
        {R"({"input":[100000000000000000000,1e20,1,0,0,0]})", true,
         R"({"ounces_owned":1,"future_value":1e+20,"total_roi":0,"inflation_adjusted_roi":0,"net_profit":0})"},
        {R"({"input":[10000,84.71,2147483647,5.7,2.5,5.7]})", true,
         R"({"ounces_owned":118.04981702278363,"future_value":10000,"total_roi":0,)"
         R"("inflation_adjusted_roi":-100,"net_profit":0})"},

        // non-number members
        {R"({"input":["10000",84.71,25,5.7,2.5,0.5]})", false,
         frame + R"(invalid type: string "10000", expected a number in element 0)"},
        {R"({"input":[10000,84.71,25,5.7,null,0.5]})", false,
         frame + "invalid type: null, expected a number in element 4"},
        {R"({"input":[10000,84.71,25,true,2.5,0.5]})", false,
         frame + "invalid type: boolean true, expected a number in element 3"},

        // the first missing member in declaration order; a value error wins over a missing member
        {input(
             R"("initial_investment":10000,"investment_period":25,"annual_return":5.7,"inflation_rate":2.5)"),
         false, frame + "missing field `silver_price`"},
        {input(
             R"("initial_investment":10000,"investment_period":25,"annual_return":"5.7","inflation_rate":2.5)"),
         false, frame + R"(invalid type: string "5.7", expected a number in member `annual_return`)"},
        // members are examined in byte order of their names: annual_return before silver_price
        {input(R"("silver_price":[],"annual_return":{},"initial_investment":1,"investment_period":1,)"
               R"("inflation_rate":0,"management_fees":0)"),
         false, frame + "invalid type: object, expected a number in member `annual_return`"},

        // array lengths
        {R"({"input":[10000,84.71,25,5.7,2.5]})", false,
         frame + "invalid length 5, expected struct CalculationInput with 6 elements"},
        {R"({"input":[]})", false,
         frame + "invalid length 0, expected struct CalculationInput with 6 elements"},
        {R"({"input":[10000,84.71,25,5.7,2.5,0.5,7]})", false,
         frame + "invalid length 7, expected fewer elements in array"},
        // an element error before the end wins over the length
        {R"({"input":[10000,"x",25]})", false,
         frame + R"(invalid type: string "x", expected a number in element 1)"},
        {R"({"input":[10000,84.71,25,5.7,2.5,"x",7]})", false,
         frame + R"(invalid type: string "x", expected a number in element 5)"},

        // the argument object itself
        {R"({})", false, frame + "command calculate_roi missing required key input"},
        {R"({"Input":[1,1,1,1,1,1]})", false, frame + "command calculate_roi missing required key input"},
        {R"([1,2])", false, frame + "command calculate_roi missing required key input"},
        {R"(null)", false, frame + "command calculate_roi missing required key input"},
        {R"({"input":"10000"})", false,
         frame + R"(invalid type: string "10000", expected struct CalculationInput)"},
        {R"({"input":null})", false, frame + "invalid type: null, expected struct CalculationInput"},
        {R"({"input":7})", false, frame + "invalid type: integer 7, expected struct CalculationInput"},
        {R"({"input":)", false, frame + "the arguments are not valid JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Reply reply = calculate_roi(Payload{c.args});
        EXPECT_EQ(reply.ok(), c.ok);
        EXPECT_EQ(text_of(reply), c.text);
    }
}

TEST(CalculateRoi, BytesPayloadIsAnArgumentError)
{
    const Reply reply = calculate_roi(Payload{RawBytes{'{', '}'}});
    EXPECT_FALSE(reply.ok());
    EXPECT_EQ(text_of(reply),
              frame +
                  "command calculate_roi expected a value for key input but the IPC call used a "
                  "bytes payload");
}

TEST(CalculateRoi, NumbersAreWrittenWithTheFewestDigitsThatReadBack)
{
    const std::vector<std::pair<double, std::string>> cases{
        {118.04981702278363, "118.04981702278363"},
        {-1287.8762499999991, "-1287.8762499999991"},
        {0.001, "0.001"},
        {10000, "10000"},
        {0, "0"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        // at and above 2^53 the fixed form would spell out digits that only the binary value has
        {9007199254740992.0, "9007199254740992"},
        {9007199254740994.0, "9007199254740994"},
        {1152921504606846976.0, "1.152921504606847e+18"},
        {1.6193330706835053e+20, "1.6193330706835053e+20"},
        {-1.2345678901234568e+20, "-1.2345678901234568e+20"},
        {1e20, "1e+20"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
    };
    for (const auto& [value, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(encode({value, 1, 2, 3, 4}),
                  R"({"ounces_owned":)" + text +
                      R"(,"future_value":1,"total_roi":2,"inflation_adjusted_roi":3,)"
                      R"("net_profit":4})");
    }
}

}  // namespace
}  // namespace kestrova
