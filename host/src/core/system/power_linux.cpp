#include "core/power.hpp"

#include <cmath>

namespace kestrova {

double power(double base, double exponent)
{
    return std::pow(base, exponent);
}

}  // namespace kestrova
