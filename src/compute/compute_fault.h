// What computing a value may fail with, and the bounds of what is computed, which the exact
// numbers and the functions that round to a double share.
#pragma once

#include "base/result.h"

namespace seriesgen {

// No numerator or denominator of an exact number may pass this many decimal digits, in any
// step: a power that would pass it is refused before it is computed.
inline constexpr int kMaxDigits = 1000;
// sin, cos and tan take arguments up to this magnitude.
inline constexpr int kMaxAngle = 1000000;

// Why a number could not be had or computed. The report words each.
enum class ComputeFault {
  kNotANumber,           // a text where a number is needed
  kDivisionByZero,       // x / 0
  kZeroToNegativePower,  // 0 ^ -n
  kTooManyDigits,        // a numerator or denominator past kMaxDigits decimal digits
  kLogOfNonPositive,     // log or log10 of 0 or less
  kSqrtOfNegative,       // sqrt of a number below 0
  kNegativeBase,         // a power that is not whole of a number below 0
  kBeyondDoubles,        // a function's non-zero result under 2^-1074 or over the largest double
  kAngleTooLarge,        // sin, cos or tan of a magnitude over kMaxAngle
};

// The functions whose result is the double nearest the true one.
enum class RealFunction { kSqrt, kExp, kLog, kLog10, kSin, kCos, kTan };

class Number;
template <class T = Number>
using Computed = Result<T, ComputeFault>;

}  // namespace seriesgen
