// pow on Linux: the C library's own, correctly rounded or within one unit in the last place.
#include <cmath>

#include "core/system/power.hpp"

namespace kestrova {

double power(double base, double exponent)
{
    return std::pow(base, exponent);
}

}  // namespace kestrova
