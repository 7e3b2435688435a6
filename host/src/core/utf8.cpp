#include "core/utf8.hpp"

#include <cstdint>

namespace kestrova {

namespace {

// The valid range of the second byte depends on the lead byte; later bytes are always 80..BF.
struct Lead {
    std::size_t length;
    std::uint8_t second_low;
    std::uint8_t second_high;
};

Lead lead_of(std::uint8_t b)
{
    if (b < 0x80) return {1, 0, 0};
    if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
    if (b == 0xE0) return {3, 0xA0, 0xBF};  // no overlong forms
    if (b == 0xED) return {3, 0x80, 0x9F};  // no surrogates
    if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
    if (b == 0xF0) return {4, 0x90, 0xBF};  // no overlong forms
    if (b == 0xF4) return {4, 0x80, 0x8F};  // nothing above U+10FFFF
    if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
    return {0, 0, 0};  // a continuation byte, C0, C1 or F5..FF: never a lead
}

constexpr std::string_view replacement_utf8 = "\xEF\xBF\xBD";

}  // namespace

Utf8Step decode_utf8(std::string_view bytes, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t first = byte(at);
    const Lead lead = lead_of(first);
    if (lead.length == 1) return {first, 1, true};
    if (lead.length == 0) return {replacement_character, 1, false};

    char32_t c = first & (0xFF >> (lead.length + 1));
    for (std::size_t i = 1; i < lead.length; ++i) {
        const std::uint8_t low = i == 1 ? lead.second_low : 0x80;
        const std::uint8_t high = i == 1 ? lead.second_high : 0xBF;
        if (at + i >= bytes.size() || byte(at + i) < low || byte(at + i) > high) {
            return {replacement_character, i, false};
        }
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    return {c, lead.length, true};
}

std::string lossy_utf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    // Runs of ASCII, the bulk of a page, are copied without decoding.
    while (i < bytes.size()) {
        std::size_t run = i;
        while (run < bytes.size() && static_cast<std::uint8_t>(bytes[run]) < 0x80) ++run;
        out.append(bytes.substr(i, run - i));
        i = run;
        if (i == bytes.size()) break;
        const Utf8Step step = decode_utf8(bytes, i);
        if (step.well_formed) {
            out.append(bytes.substr(i, step.length));
        } else {
            out.append(replacement_utf8);
        }
        i += step.length;
    }
    return out;
}

}  // namespace kestrova
