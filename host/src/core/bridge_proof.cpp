// The operating system's own random source, asked directly: the kernel's getrandom on Linux, the
// C runtime's rand_s (RtlGenRandom) on Windows. std::random_device is not used, since with
// libstdc++ it prefers the CPU's RDSEED/RDRAND instructions over the system where they exist.
#if defined(_WIN32)
#define _CRT_RAND_S  // before any header: makes <stdlib.h> declare rand_s
#include <stdlib.h>
#else
#include <sys/random.h>

#include <cerrno>
#endif

#include <array>
#include <cstdint>
#include <string_view>

#include "core/bridge_proof.hpp"

namespace kestrova {

namespace {

constexpr std::size_t proof_bytes = 32;

bool fill_random(std::array<std::uint8_t, proof_bytes>& bytes)
{
#if defined(_WIN32)
    for (std::size_t at = 0; at < bytes.size(); at += 4) {
        unsigned int word = 0;
        if (rand_s(&word) != 0) return false;
        for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(word >> (8 * i));
    }
    return true;
#else
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
#endif
}

}  // namespace

Result<std::string> new_bridge_proof()
{
    std::array<std::uint8_t, proof_bytes> bytes{};
    if (!fill_random(bytes)) return Error{"the system gave no random bytes for the bridge"};
    constexpr std::string_view digits = "0123456789abcdef";
    std::string proof;
    for (const std::uint8_t byte : bytes) {
        proof += digits[byte >> 4];
        proof += digits[byte & 0x0f];
    }
    return proof;
}

}  // namespace kestrova
