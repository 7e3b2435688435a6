#include "core/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/word_characters.hpp"

namespace kestrova {
namespace {

TEST(Utf8, EachMaximalIllFormedSubsequenceBecomesOneReplacement)
{
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases{
        {"plain ascii", "plain ascii"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"\xEF\xBF\xBD", r},  // a replacement character in the input stays one
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        // The example of the Unicode standard's "maximal subpart" practice.
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         "a" + r + r + r + "b" + r + "c" + r + r + "d"},
        {"\xC0\xAF", r + r},                  // overlong: C0 is never a lead byte
        {"\xC1\xBF", r + r},                  // nor is C1 (U+007F spelt in two bytes)
        {"\xE0\x80\xAF", r + r + r},          // overlong three-byte form
        {"\xED\xA0\x80", r + r + r},          // a surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
        {"\xF0\x90\x80", r},                  // cut short at the end
        {"\xE2\x82x", r + "x"},               // cut short by an ASCII byte
        {"\xF5\xFF", r + r},
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},  // U+10FFFF itself
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_EQ(lossy_utf8(c.in), c.out);
    }
}

TEST(WordCharacters, GeneratedTableIsSortedAndHoldsKnownCharacters)
{
    const auto ranges = word_character_ranges();
    ASSERT_FALSE(ranges.empty());
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        EXPECT_LE(ranges[i].first, ranges[i].last);
        if (i > 0) {
            EXPECT_GT(ranges[i].first, ranges[i - 1].last + 1);  // disjoint and merged
        }
    }
    struct Case {
        char32_t c;
        bool word;
    };
    const std::vector<Case> cases{
        {U'a', true},    {U'Z', true},      {U'0', true},    {U'_', true},   {U'-', false},
        {U' ', false},   {U'\n', false},    {0x00B2, false}, {0x0301, true}, {0x200C, true},
        {0x200D, true},  {0x4E00, true},    {0x9FFF, true},  {0xAC00, true}, {0x20000, true},
        {0xFFFD, false}, {0x10FFFF, false}, {0x0660, true},  {0x203F, true}, {0x1F600, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.c));
        EXPECT_EQ(is_word_character(c.c), c.word);
    }
}

}  // namespace
}  // namespace kestrova
