// ICU as an oracle for the core's own Unicode handling (Linux only; ICU is not part of the product).
#include <gtest/gtest.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "core/links.hpp"
#include "core/utf8.hpp"

namespace kestrova {
namespace {

struct IcuPattern {
    std::unique_ptr<icu::RegexPattern> pattern;

    IcuPattern()
    {
        UErrorCode status = U_ZERO_ERROR;
        const auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(
            open_validation_pattern.data(), static_cast<int32_t>(open_validation_pattern.size())));
        // UNIX_LINES: "." then excludes only the line feed.
        pattern.reset(icu::RegexPattern::compile(source, UREGEX_UNIX_LINES, status));
        EXPECT_TRUE(U_SUCCESS(status));
    }

    bool looking_at(const std::string& url) const
    {
        UErrorCode status = U_ZERO_ERROR;
        const auto input =
            icu::UnicodeString::fromUTF8(icu::StringPiece(url.data(), static_cast<int32_t>(url.size())));
        const std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
        const bool matched = matcher->lookingAt(status);
        EXPECT_TRUE(U_SUCCESS(status));
        return matched;
    }
};

std::string icu_lossy(const std::string& bytes)
{
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())))
        .toUTF8String(out);
    return out;
}

std::string utf8_of(char32_t c)
{
    std::string out;
    icu::UnicodeString(static_cast<UChar32>(c)).toUTF8String(out);
    return out;
}

TEST(UnicodeOracle, OpenPatternAgreesWithIcuOnEveryScalarValue)
{
    const IcuPattern icu;
    ASSERT_NE(icu.pattern, nullptr);
    long mismatches = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const std::string url = "https://" + utf8_of(c) + "x";
        if (is_openable(url) != icu.looking_at(url)) {
            if (++mismatches <= 10) ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Bytes drawn mostly from the ranges where UTF-8 lead and continuation bytes live, so that
// well-formed, cut-short and overlong sequences all turn up often.
std::string random_bytes(std::mt19937& rng)
{
    static constexpr std::uint8_t interesting[] = {0x00, 0x0A, 0x0D, 0x41, 0x5F, 0x7F, 0x80, 0x8F, 0x90, 0x9F,
                                                   0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED,
                                                   0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
    std::uniform_int_distribution<int> length(0, 12);
    std::uniform_int_distribution<int> kind(0, 2);
    std::uniform_int_distribution<int> any(0, 255);
    std::uniform_int_distribution<int> pick(0, sizeof interesting - 1);
    std::uniform_int_distribution<int> continuation(0x80, 0xBF);
    std::string out;
    for (int n = length(rng); n > 0; --n) {
        const int k = kind(rng);
        out.push_back(static_cast<char>(k == 0   ? any(rng)
                                        : k == 1 ? interesting[pick(rng)]
                                                 : continuation(rng)));
    }
    return out;
}

TEST(UnicodeOracle, DecoderAndPatternAgreeWithIcuOnRandomBytes)
{
    const IcuPattern icu;
    ASSERT_NE(icu.pattern, nullptr);
    std::mt19937 rng(20261215);
    const std::string prefixes[] = {"https://", "http://", "mailto:", "tel:"};
    for (int i = 0; i < 300000; ++i) {
        const std::string bytes = random_bytes(rng);
        ASSERT_EQ(lossy_utf8(bytes), icu_lossy(bytes)) << testing::PrintToString(bytes);
        const std::string url = prefixes[i % 4] + bytes;
        ASSERT_EQ(is_openable(url), icu.looking_at(url)) << testing::PrintToString(url);
    }
}

}  // namespace
}  // namespace kestrova
