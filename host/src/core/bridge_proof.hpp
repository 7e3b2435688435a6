#pragma once

#include <string>

#include "core/result.hpp"

namespace kestrova {

// A new per-launch bridge proof: 256 bits from the operating system's random source, as 64
// lower-case hex digits.
Result<std::string> new_bridge_proof();

}  // namespace kestrova
