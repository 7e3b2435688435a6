#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrova {

inline constexpr char32_t replacement_character = 0xFFFD;

// One step through UTF-8 text that may be ill-formed.
struct Utf8Step {
    char32_t code_point;  // U+FFFD for an ill-formed subsequence
    std::size_t length;   // bytes consumed, at least 1
    bool well_formed;
};

// Decodes the character at `at` (< bytes.size()). An ill-formed subsequence is consumed as its
// maximal prefix that could still begin a well-formed character, and yields one U+FFFD.
Utf8Step decode_utf8(std::string_view bytes, std::size_t at);

// The text as well-formed UTF-8: each maximal ill-formed subsequence becomes one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace kestrova
