// The kernel's getrandom, asked directly. std::random_device is not used, since with libstdc++ it
// prefers the CPU's RDSEED/RDRAND instructions over the system where they exist.
#include <sys/random.h>

#include <cerrno>

#include "core/system/random.hpp"

namespace kestrova {

bool fill_system_random(std::span<std::uint8_t> bytes)
{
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
}

}  // namespace kestrova
