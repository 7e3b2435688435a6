#include "core/word_characters.hpp"

#include <algorithm>

namespace kestrova {

bool is_word_character(char32_t c)
{
    const auto ranges = word_character_ranges();
    // The first range that ends at or after c is the only one that can hold it.
    const auto found =
        std::lower_bound(ranges.begin(), ranges.end(), c,
                         [](const CodePointRange& range, char32_t v) { return range.last < v; });
    return found != ranges.end() && found->first <= c;
}

}  // namespace kestrova
