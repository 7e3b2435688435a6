#pragma once

#include <span>

namespace kestrova {

// An inclusive range of Unicode code points.
struct CodePointRange {
    char32_t first;
    char32_t last;
};

// The word characters of the open validation pattern's `\w`, as sorted, disjoint ranges. The table
// is generated at build time from the Unicode Character Database.
std::span<const CodePointRange> word_character_ranges();

// A letter, combining mark or digit of any script, connector punctuation, or a join control.
bool is_word_character(char32_t c);

}  // namespace kestrova
