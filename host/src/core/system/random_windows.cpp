// The C runtime's rand_s (RtlGenRandom). std::random_device is not used, since with libstdc++ it
// prefers the CPU's RDSEED/RDRAND instructions over the system where they exist.
#define _CRT_RAND_S  // before any header: makes <stdlib.h> declare rand_s
#include <stdlib.h>

#include "core/system/random.hpp"

namespace kestrova {

bool fill_system_random(std::span<std::uint8_t> bytes)
{
    for (std::size_t at = 0; at < bytes.size(); at += 4) {
        unsigned int word = 0;
        if (rand_s(&word) != 0) return false;
        for (std::size_t i = 0; i < 4 && at + i < bytes.size(); ++i) {
            bytes[at + i] = static_cast<std::uint8_t>(word >> (8 * i));
        }
    }
    return true;
}

}  // namespace kestrova
