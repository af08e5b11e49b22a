// Number texts: rounding half away from zero on the shortest round-trip
// decimal digits of a double, so that every build writes the same text.
#pragma once

#include <string>

namespace Plugin {

// As "%.<decimals>f": fixed notation, never an exponent. Infinities are
// "+Inf" and "-Inf", NaN is "Nan". A negative number that rounds to zero
// loses its sign.
std::string FormatFixed(double x, int decimals);

// As "%.<digits>g" for numbers that print without an exponent, with trailing
// zeros and then a trailing point removed.
std::string FormatSignificant(double x, int digits);

}  // namespace Plugin
