/*
 * Spells 32 bytes from the system's random source as hex, so the proof holds no line feed and fits
 * the first field of a bridge message.
 */
#include "core/bridge_proof.hpp"

#include <array>
#include <cstdint>
#include <string_view>

#include "core/system/random.hpp"

namespace kestrova {

namespace {

constexpr std::size_t proof_bytes = 32;

}  // namespace

Result<std::string> new_bridge_proof()
{
    std::array<std::uint8_t, proof_bytes> bytes{};
    // A failure ends here, so the zeroed array is never spelled out as a proof.
    if (!fill_system_random(bytes)) return Error{"the system gave no random bytes for the bridge"};
    constexpr std::string_view digits = "0123456789abcdef";
    std::string proof;
    for (const std::uint8_t byte : bytes) {
        // High half first: byte 0x0a gives "0a", two digits even for small values.
        proof += digits[byte >> 4];
        proof += digits[byte & 0x0f];
    }
    return proof;
}

}  // namespace kestrova
