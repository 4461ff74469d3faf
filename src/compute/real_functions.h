// The functions of computed values that have no exact result in general (sqrt, exp, log, log10,
// sin, cos, tan, and a power whose exponent is not whole): each gives the double nearest the true
// value of the function at its exact argument, found at 50 digits and rounded once, without the
// system's math library, whose results differ between systems. The double is then taken as the
// exact value of its shortest round-trip decimal, so that sqrt(2) is 1.4142135623730951 and
// goes on exactly as that. Where the exact result is rational (sqrt(2.25), 8^(1/3)) it is that.
#pragma once

#include <boost/multiprecision/cpp_int.hpp>

#include "compute/compute_fault.h"

namespace seriesgen {

using BigInteger = boost::multiprecision::cpp_int;
using BigRational = boost::multiprecision::cpp_rational;

// function at x. Refuses a logarithm of 0 or less, a square root of a negative number, an angle
// over kMaxAngle in magnitude, and a non-zero result beyond the doubles' range.
Computed<BigRational> ComputeReal(RealFunction function, const BigRational& x);

// base ^ exponent for an exponent that is not whole. Refuses a negative base, 0 to a negative
// power, and a non-zero result beyond the doubles' range; an exact rational result whose
// numerator or denominator would pass kMaxDigits digits is kTooManyDigits.
Computed<BigRational> ComputeRealPower(const BigRational& base, const BigRational& exponent);

// The double nearest x, half to even, subnormals included (0 under half the least double,
// infinity past the largest), computed exactly in integers and made from its bits, so that no
// conversion of the library or the system rounds it again.
double NearestDouble(const BigRational& x);

}  // namespace seriesgen
