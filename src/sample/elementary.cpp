#include "sample/elementary.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "compute/real_functions.h"

namespace seriesgen {
namespace {

// log 2 as a double-double: its error, under 2^-107, times an exponent of at most 1075 stays
// within the bounds below.
constexpr DoubleDouble kLog2 = {0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};

// The relative error the rounding check allows a double-double value: well over the bound of
// each evaluation below (2^-94), so that a value whose rounding it settles is settled.
constexpr double kTolerance = 0x1p-85;

// The terms of log m = 2 atanh(s) = 2 s (1 + s^2/3 + s^4/5 + ...) for |s| <= 0.1716, whose
// s^2 <= 0.0295 makes the term after the last under 2^-110.
constexpr int kLogTerms = 22;
// The terms of e^r = 1 + r + r^2/2! + ... for |r| <= 0.35, the one after the last under 2^-115.
constexpr int kExpTerms = 25;

DoubleDouble Reciprocal(double n) { return DoubleDouble{1, 0} / DoubleDouble{n, 0}; }

// 1 / (2j + 1) for j from 0.
const std::array<DoubleDouble, kLogTerms>& OddReciprocals() {
  static const std::array<DoubleDouble, kLogTerms> table = [] {
    std::array<DoubleDouble, kLogTerms> made;
    for (int j = 0; j < kLogTerms; ++j) made[j] = Reciprocal(2.0 * j + 1);
    return made;
  }();
  return table;
}

// 1 / n! for n from 0.
const std::array<DoubleDouble, kExpTerms>& FactorialReciprocals() {
  static const std::array<DoubleDouble, kExpTerms> table = [] {
    std::array<DoubleDouble, kExpTerms> made;
    made[0] = {1, 0};
    for (int n = 1; n < kExpTerms; ++n) made[n] = made[n - 1] / DoubleDouble{double(n), 0};
    return made;
  }();
  return table;
}

// The double that value rounds to where every value within kTolerance of it rounds to the same
// one, or NaN where the rounding is in doubt.
double SettledRounding(DoubleDouble value) {
  const double error = std::abs(value.hi) * kTolerance;
  const double low = value.hi + (value.lo - error);
  const double high = value.hi + (value.lo + error);
  return low == high ? low : std::numeric_limits<double>::quiet_NaN();
}

// The exact value of a finite double.
BigRational ExactValue(double x) {
  int exponent = 0;
  const double fraction = std::frexp(x, &exponent);  // exact, with |fraction| in [1/2, 1)
  const auto whole = static_cast<int64_t>(std::ldexp(fraction, 53));
  BigRational value(whole);
  const int shift = exponent - 53;
  const BigInteger power = BigInteger(1) << std::abs(shift);
  if (shift >= 0) return value * power;
  return value / power;
}

double ComputedExactly(RealFunction function, double x) {
  const Computed<BigRational> value = ComputeReal(function, ExactValue(x));
  if (value.ok()) return NearestDouble(*value);
  // Only exp leaves the doubles' range, and only for an argument far from 0.
  return x > 0 ? std::numeric_limits<double>::max() : std::numeric_limits<double>::denorm_min();
}

// e^r for |r| <= 0.35, within 2^-100 of its value.
DoubleDouble ExpNearZero(DoubleDouble r) {
  const std::array<DoubleDouble, kExpTerms>& terms = FactorialReciprocals();
  DoubleDouble sum = terms[kExpTerms - 1];
  for (int n = kExpTerms - 2; n >= 0; --n) sum = terms[n] + r * sum;
  return sum;
}

}  // namespace

DoubleDouble LogDoubleDouble(double x) {
  int exponent = 0;
  double m = std::frexp(x, &exponent);  // exact, m in [1/2, 1)
  if (m < 0x1.6a09e667f3bcdp-1) {       // under sqrt(1/2): m in [sqrt(1/2), sqrt(2))
    m *= 2;
    --exponent;
  }
  // m - 1 is exact for m in [1/2, 2].
  const DoubleDouble s = DoubleDouble{m - 1, 0} / TwoSum(m, 1);
  const DoubleDouble s2 = s * s;
  const std::array<DoubleDouble, kLogTerms>& terms = OddReciprocals();
  DoubleDouble sum = terms[kLogTerms - 1];
  for (int j = kLogTerms - 2; j >= 0; --j) sum = terms[j] + s2 * sum;
  const DoubleDouble log_m = DoubleDouble{2 * s.hi, 2 * s.lo} * sum;
  const double e = exponent;
  return TwoProduct(e, kLog2.hi) + DoubleDouble{e * kLog2.lo, 0} + log_m;
}

double Log(double x) {
  const double settled = SettledRounding(LogDoubleDouble(x));
  return std::isnan(settled) ? ComputedExactly(RealFunction::kLog, x) : settled;
}

double Exp(double x) {
  // Within these bounds e^x and its double are normal, and the scaling by 2^k exact.
  if (!(x >= -707 && x <= 709)) return ComputedExactly(RealFunction::kExp, x);
  const double k = std::floor(x * (1 / kLog2.hi) + 0.5);
  const DoubleDouble r =
      DoubleDouble{x, 0} - (TwoProduct(k, kLog2.hi) + DoubleDouble{k * kLog2.lo, 0});
  const double settled = SettledRounding(ExpNearZero(r));
  if (std::isnan(settled)) return ComputedExactly(RealFunction::kExp, x);
  return std::ldexp(settled, static_cast<int>(k));
}

}  // namespace seriesgen
