#pragma once

namespace kestrova {

// The C library's pow: correctly rounded or within one unit in the last place on every platform
// the program is built for, so the projected values agree to the last digits.
double power(double base, double exponent);

}  // namespace kestrova
