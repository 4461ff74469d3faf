#include "compute/real_functions.h"

#include <algorithm>
#include <bit>
#include <boost/multiprecision/cpp_bin_float.hpp>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <optional>

namespace seriesgen {
namespace {

namespace mp = boost::multiprecision;

// The precisions a value is computed at, each where the ones before leave its nearest double
// open. 50 digits settle nearly every value; 300 one near the midpoint of two doubles, or one
// whose argument's digits cancel (log near 1, sin, cos and tan near a zero); 2200 the
// cancellation of any argument of up to kMaxDigits digits over as many (such a fraction
// comes within about the square of its denominator's inverse of a multiple of pi, and in
// practice no closer).
using Float50 = mp::number<mp::cpp_bin_float<50>, mp::et_off>;
using Float300 = mp::number<mp::cpp_bin_float<300>, mp::et_off>;
using Float2200 = mp::number<mp::cpp_bin_float<2200>, mp::et_off>;

// Beyond this magnitude exp is over the largest double or under half the least one (e^746 is
// above 2^1076, e^-746 below 2^-1076), so the argument is refused before exp is computed.
constexpr int kExpBound = 746;

// A function's value at the precision of Float, and how many times the relative error of its
// argument the relative error of the value may hold (the function's condition number there).
template <class Float>
struct Approximation {
  Float value;
  Float condition;
};

template <class Float>
Float ToFloat(const BigRational& x) {
  return Float(mp::numerator(x)) / Float(mp::denominator(x));
}

// The bits that a double keeps of a magnitude in [2^(exponent-1), 2^exponent): 53, fewer under
// 2^-1022, down to the last place 2^-1074; below 0 where the magnitude rounds to 0.
int64_t BitsKept(int64_t exponent) { return std::min<int64_t>(53, exponent + 1074); }

// The double of such a magnitude, rounded to mantissa of its bits kept. The biased exponent
// stands above the 52 bits of the fraction with its leading bit counted once more, so that a
// mantissa that rounds up to 2^53 (or a subnormal's to 2^52) carries into the exponent, and the
// largest exponent's carry gives infinity's bits.
double FromMantissa(uint64_t mantissa, int64_t exponent) {
  return std::bit_cast<double>(
      mantissa + (static_cast<uint64_t>(std::max<int64_t>(exponent + 1021, 0)) << 52));
}

// The double nearest magnitude > 0, half to even, subnormals included: 0 under half the least
// double, infinity at or over the largest double and half its last place. The double is made
// from its bits, exactly, so that no conversion of the library or the system rounds it again.
template <class Float>
double NearestMagnitude(const Float& magnitude) {
  int exponent = 0;
  const Float fraction = mp::frexp(magnitude, &exponent);  // in [1/2, 1)
  if (exponent > 1024) return std::numeric_limits<double>::infinity();
  const int64_t bits = BitsKept(exponent);
  if (bits < 0) return 0;
  const Float scaled = mp::ldexp(fraction, static_cast<int>(bits));  // in [2^(bits-1), 2^bits)
  const Float whole = mp::floor(scaled);
  const Float rest = scaled - whole;
  auto mantissa = whole.template convert_to<uint64_t>();
  if (rest > 0.5 || (rest == 0.5 && mantissa % 2 == 1)) ++mantissa;
  return FromMantissa(mantissa, exponent);
}

template <class Float>
double NearestDouble(const Float& value) {
  if (value == 0) return 0;
  const double magnitude = NearestMagnitude(mp::abs(value));
  return value < 0 ? -magnitude : magnitude;
}

// The nearest double, where every value within the approximation's bound on its error rounds to
// the same one. Boost's functions are within a few units of their last place; the bound allows
// 2^32 of them for each unit of the condition number, and one more for the function itself. An
// infinite condition (a value of 0 where the true one is not) settles nothing.
template <class Float>
std::optional<double> SettledDouble(const Approximation<Float>& approximation) {
  const Float relative =
      mp::ldexp(approximation.condition + 1, 32 - std::numeric_limits<Float>::digits);
  if (!(relative < 1)) return std::nullopt;
  const Float error = relative * mp::abs(approximation.value);
  const double low = NearestDouble(approximation.value - error);
  if (low != NearestDouble(approximation.value + error)) return std::nullopt;
  return low;
}

// The exact value of the shortest decimal that reads back as value, from to_chars's scientific
// form d.ddde±XX, which is libstdc++'s own code on every system.
BigRational ShortestDecimal(double value) {
  char text[32];  // more than the longest double's, -2.2250738585072014e-308
  const char* const end =
      std::to_chars(std::begin(text), std::end(text), value, std::chars_format::scientific).ptr;
  const char* digit = text;
  const bool negative = *digit == '-';
  if (negative) ++digit;
  BigInteger digits = 0;
  int decimals = 0;
  bool after_point = false;
  for (; *digit != 'e'; ++digit) {
    if (*digit == '.') {
      after_point = true;
      continue;
    }
    digits = digits * 10 + (*digit - '0');
    if (after_point) ++decimals;
  }
  int exponent = 0;
  std::from_chars(digit + (digit[1] == '+' ? 2 : 1), end, exponent);
  exponent -= decimals;
  const BigInteger scale = mp::pow(BigInteger(10), static_cast<unsigned>(std::abs(exponent)));
  BigRational result = exponent >= 0 ? BigRational(digits * scale) : BigRational(digits, scale);
  return negative ? BigRational(-result) : result;
}

// A true value whose magnitude is under the least subnormal, 2^-1074, or over the largest
// double is beyond the doubles' range, even where it would round to either: a double is no
// faithful stand-in for it.
template <class Float>
Computed<BigRational> WithinDoubles(const Float& value, double nearest) {
  const Float magnitude = mp::abs(value);
  if (magnitude < mp::ldexp(Float(1), -1074) ||
      magnitude > Float(std::numeric_limits<double>::max())) {
    return ComputeFault::kBeyondDoubles;
  }
  return ShortestDecimal(nearest);
}

// The nearest double of a value that approximate gives at any precision, computed at Float, and
// at Finer precisions in turn while that leaves it open. Its true value is not 0.
template <class Float, class... Finer, class Approximate>
Computed<BigRational> RoundedOnce(const Approximate& approximate) {
  const Computed<Approximation<Float>> approximation = approximate(Float());
  if (!approximation.ok()) return approximation.error();
  if constexpr (sizeof...(Finer) == 0) {
    return WithinDoubles(approximation->value, NearestDouble(approximation->value));
  } else {
    if (const std::optional<double> settled = SettledDouble(*approximation)) {
      return WithinDoubles(approximation->value, *settled);
    }
    return RoundedOnce<Finer...>(approximate);
  }
}

// The natural logarithm of x > 0. Near 1 it loses the digits in which x differs from 1, as its
// condition 1 / |log x| tells.
template <class Float>
Approximation<Float> Logarithm(const BigRational& x) {
  Float value = mp::log(ToFloat<Float>(x));
  return {value, 1 / mp::abs(value)};
}

template <class Float>
Approximation<Float> Approximate(RealFunction function, const BigRational& x) {
  const Float argument = ToFloat<Float>(x);
  const Float magnitude = mp::abs(argument);
  switch (function) {
    case RealFunction::kSqrt:
      return {mp::sqrt(argument), 1};
    case RealFunction::kExp:
      return {mp::exp(argument), magnitude};
    case RealFunction::kLog:
      return Logarithm<Float>(x);
    case RealFunction::kLog10: {
      Approximation<Float> natural = Logarithm<Float>(x);
      natural.value /= mp::log(Float(10));
      return natural;
    }
    case RealFunction::kSin: {
      Float value = mp::sin(argument);
      return {value, magnitude / mp::abs(value)};
    }
    case RealFunction::kCos: {
      Float value = mp::cos(argument);
      return {value, magnitude / mp::abs(value)};
    }
    case RealFunction::kTan: {
      Float value = mp::tan(argument);
      return {value, magnitude * (mp::abs(value) + 1 / mp::abs(value))};
    }
  }
  return {};
}

// Where the true value is 0, which no bound on an approximation's error would settle.
bool IsZeroAt(RealFunction function, const BigRational& x) {
  switch (function) {
    case RealFunction::kSqrt:
    case RealFunction::kSin:
    case RealFunction::kTan:
      return x == 0;
    case RealFunction::kLog:
    case RealFunction::kLog10:
      return x == 1;
    case RealFunction::kExp:
    case RealFunction::kCos:
      break;
  }
  return false;
}

// Why function refuses x, checked on the exact x before anything is computed.
std::optional<ComputeFault> Refusal(RealFunction function, const BigRational& x) {
  switch (function) {
    case RealFunction::kSqrt:
      if (x < 0) return ComputeFault::kSqrtOfNegative;
      break;
    case RealFunction::kLog:
    case RealFunction::kLog10:
      if (x <= 0) return ComputeFault::kLogOfNonPositive;
      break;
    case RealFunction::kExp:
      if (mp::abs(x) > kExpBound) return ComputeFault::kBeyondDoubles;
      break;
    case RealFunction::kSin:
    case RealFunction::kCos:
    case RealFunction::kTan:
      if (mp::abs(x) > kMaxAngle) return ComputeFault::kAngleTooLarge;
      break;
  }
  return std::nullopt;
}

// The q-th root of n >= 1, rounded down: Newton's iteration from above the root decreases to it.
BigInteger RootRoundedDown(const BigInteger& n, unsigned q) {
  const unsigned bits = mp::msb(n) + 1;
  BigInteger root = BigInteger(1) << ((bits + q - 1) / q);  // 2^ceil(bits/q) > n^(1/q)
  for (;;) {
    BigInteger next = ((q - 1) * root + n / mp::pow(root, q - 1)) / q;
    if (next >= root) return root;
    root = std::move(next);
  }
}

// The whole q-th root of n >= 1, where n is a q-th power. A root of 2 or more has a q-th power
// of at least 2^q, so for n above 1 a q of n's bit length or more has none, however large.
std::optional<BigInteger> ExactRoot(const BigInteger& n, const BigInteger& q) {
  if (n == 1) return n;
  const unsigned bits = mp::msb(n) + 1;
  if (q >= bits) return std::nullopt;
  const auto small_q = q.convert_to<unsigned>();
  BigInteger root = RootRoundedDown(n, small_q);
  if (mp::pow(root, small_q) != n) return std::nullopt;
  return root;
}

// base^power for base >= 1, or nothing where it would pass kMaxDigits digits. Squaring
// stops as soon as a square or the partial product passes them, so that a large power is refused
// after a few steps.
std::optional<BigInteger> PowerWithinDigits(const BigInteger& base, BigInteger power) {
  static const BigInteger kLimit = mp::pow(BigInteger(10), static_cast<unsigned>(kMaxDigits));
  BigInteger result = 1;
  BigInteger square = base;
  for (;;) {
    if (mp::bit_test(power, 0)) {
      result *= square;
      if (result >= kLimit) return std::nullopt;
    }
    power >>= 1;
    if (power == 0) return result;
    square *= square;
    if (square >= kLimit) return std::nullopt;
  }
}

// (n/d)^(p/q) where n and d are q-th powers: (n^(1/q) / d^(1/q))^p; nothing where they are not.
std::optional<Computed<BigRational>> ExactPower(const BigRational& base,
                                                const BigRational& exponent) {
  const BigInteger& q = mp::denominator(exponent);
  const std::optional<BigInteger> top = ExactRoot(mp::numerator(base), q);
  if (!top) return std::nullopt;
  const std::optional<BigInteger> bottom = ExactRoot(mp::denominator(base), q);
  if (!bottom) return std::nullopt;
  const BigInteger& p = mp::numerator(exponent);
  const bool inverted = p < 0;
  const std::optional<BigInteger> numerator =
      PowerWithinDigits(inverted ? *bottom : *top, mp::abs(p));
  const std::optional<BigInteger> denominator =
      PowerWithinDigits(inverted ? *top : *bottom, mp::abs(p));
  if (!numerator || !denominator) return Computed<BigRational>(ComputeFault::kTooManyDigits);
  return Computed<BigRational>(BigRational(*numerator, *denominator));
}

// base^exponent = exp(exponent * log base) for base > 0, refused before exp is computed where it
// is surely beyond the doubles' range.
template <class Float>
Computed<Approximation<Float>> ApproximatePower(const BigRational& base,
                                                const BigRational& exponent) {
  const Approximation<Float> logarithm = Logarithm<Float>(base);
  const Float product = ToFloat<Float>(exponent) * logarithm.value;
  if (mp::abs(product) > kExpBound) return ComputeFault::kBeyondDoubles;
  // exp turns the product's error into the relative error of its value: |product| times the
  // product's relative error, the logarithm's and the exponent's rounding together.
  return Approximation<Float>{mp::exp(product), mp::abs(product) * (logarithm.condition + 2)};
}

}  // namespace

Computed<BigRational> ComputeReal(RealFunction function, const BigRational& x) {
  if (const std::optional<ComputeFault> refusal = Refusal(function, x)) return *refusal;
  if (IsZeroAt(function, x)) return BigRational(0);
  if (function == RealFunction::kSqrt) {
    if (std::optional<Computed<BigRational>> exact = ExactPower(x, BigRational(1, 2))) {
      return *exact;
    }
  }
  return RoundedOnce<Float50, Float300, Float2200>(
      [&](auto precision) -> Computed<Approximation<decltype(precision)>> {
        return Approximate<decltype(precision)>(function, x);
      });
}

Computed<BigRational> ComputeRealPower(const BigRational& base, const BigRational& exponent) {
  if (base < 0) return ComputeFault::kNegativeBase;
  if (base == 0) {
    if (exponent < 0) return ComputeFault::kZeroToNegativePower;
    return BigRational(0);
  }
  if (std::optional<Computed<BigRational>> exact = ExactPower(base, exponent)) return *exact;
  return RoundedOnce<Float50, Float300, Float2200>(
      [&](auto precision) { return ApproximatePower<decltype(precision)>(base, exponent); });
}

double NearestDouble(const BigRational& x) {
  if (x == 0) return 0;
  const BigInteger numerator = abs(mp::numerator(x));
  const BigInteger& denominator = mp::denominator(x);
  // 2^(exponent-1) <= |x| < 2^exponent, as frexp tells a double's: the bits' lengths tell it
  // within one.
  const auto below = [&](int64_t power) {  // whether |x| < 2^power
    return power >= 0 ? numerator < (denominator << static_cast<unsigned>(power))
                      : (numerator << static_cast<unsigned>(-power)) < denominator;
  };
  int64_t exponent =
      static_cast<int64_t>(mp::msb(numerator)) - static_cast<int64_t>(mp::msb(denominator)) + 1;
  if (below(exponent - 1)) --exponent;
  if (exponent > 1024) {
    return x < 0 ? -std::numeric_limits<double>::infinity()
                 : std::numeric_limits<double>::infinity();
  }
  const int64_t bits = BitsKept(exponent);
  if (bits < 0) return 0;
  // |x| * 2^(bits - exponent), in [2^(bits-1), 2^bits), as a quotient and a remainder.
  const int64_t shift = bits - exponent;
  const BigInteger scaled_numerator =
      shift >= 0 ? numerator << static_cast<unsigned>(shift) : numerator;
  const BigInteger scaled_denominator =
      shift >= 0 ? denominator : denominator << static_cast<unsigned>(-shift);
  BigInteger whole, rest;
  mp::divide_qr(scaled_numerator, scaled_denominator, whole, rest);
  auto mantissa = whole.convert_to<uint64_t>();
  const int half = BigInteger(rest * 2).compare(scaled_denominator);
  if (half > 0 || (half == 0 && mantissa % 2 == 1)) ++mantissa;
  const double magnitude = FromMantissa(mantissa, exponent);
  return x < 0 ? -magnitude : magnitude;
}

}  // namespace seriesgen
