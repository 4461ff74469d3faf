/*
 * Checks Exp and Log against exact arithmetic, without any tolerance. Each argument is turned into
 * a fraction with no rounding and given to ComputeReal, whose result must equal the shortest
 * decimal of the double computed. Past the range of the doubles, Exp must stay finite and above
 * zero.
 */
#include "sample/elementary.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "compute/real_functions.h"
#include "gtest/gtest.h"
#include "sample/splitmix.h"

namespace seriesgen {
namespace {

// The exact value of a double's shortest decimal, as the exact functions give their results.
BigRational ShortestDecimal(double x) {
  // The longest such text has 24 characters, and to_chars writes no closing zero, so the length
  // comes from the end pointer.
  char text[32];
  const char* end = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific).ptr;
  const std::string written(text, static_cast<size_t>(end - text));
  const size_t e = written.find('e');
  std::string digits = written.substr(0, e);
  int exponent = std::stoi(written.substr(e + 1));
  // Drops the point and lowers the exponent to match: 1.25e-3 becomes 125 with exponent -5, so 125
  // / 10^5.
  if (const size_t point = digits.find('.'); point != std::string::npos) {
    exponent -= static_cast<int>(digits.size() - point - 1);
    digits.erase(point, 1);
  }
  const BigInteger scale = boost::multiprecision::pow(BigInteger(10), std::abs(exponent));
  if (exponent >= 0) return BigRational(BigInteger(digits) * scale);
  return BigRational(BigInteger(digits), scale);
}

// The exact value of a double.
BigRational Exact(double x) {
  // A double has at most 53 significant bits, so its fraction times 2^53 is whole. For 1.5 that is
  // 0.75 * 2^53, divided by 2^52.
  int exponent = 0;
  const double fraction = std::frexp(x, &exponent);
  const BigRational whole(static_cast<int64_t>(std::ldexp(fraction, 53)));
  const BigInteger power = BigInteger(1) << std::abs(exponent - 53);
  if (exponent >= 53) return whole * power;
  return whole / power;
}

void ExpectNearest(RealFunction function, double x, double computed) {
  const Computed<BigRational> exact = ComputeReal(function, Exact(x));
  ASSERT_TRUE(exact.ok()) << x;
  ASSERT_EQ(ShortestDecimal(computed), *exact) << std::hexfloat << x;
}

TEST(Elementary, ExpAndLogAreTheNearestDoubles) {
  std::vector<double> log_args = {1,
                                  2,
                                  0.5,
                                  10,
                                  1e-300,
                                  1e300,
                                  5e-324,
                                  0x1.fffffffffffffp+1023,
                                  1 + 0x1p-52,
                                  1 - 0x1p-53,
                                  std::sqrt(2.0),
                                  0.7071067811865476};
  std::vector<double> exp_args = {0,   1,    -1,   0x1p-60, -0x1p-60,           0.5,  700, -700,
                                  709, -707, -720, -744,    0.6931471805599453, 1e-10};
  // The fixed seed repeats the same arguments on each run.
  SplitMix64 draws(33);
  for (int k = 0; k < 1500; ++k) {
    const double u = UniformOf(draws.Next());
    log_args.push_back(std::ldexp(0.5 + u, static_cast<int>(draws.Next() % 2000) - 1000));
    // Close to 1, where the logarithm nears zero.
    log_args.push_back(1 + (u - 0.5) / 64);
    exp_args.push_back((u - 0.5) * 1400);
    exp_args.push_back((u - 0.5) * 2);
  }
  for (const double x : log_args) ExpectNearest(RealFunction::kLog, x, Log(x));
  for (const double x : exp_args) ExpectNearest(RealFunction::kExp, x, Exp(x));
}

// Rounding would give infinity for 710 and zero for -746.
TEST(Elementary, ExpIsHeldWithinTheDoubles) {
  EXPECT_EQ(Exp(710), std::numeric_limits<double>::max());
  EXPECT_EQ(Exp(-746), std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(Exp(-1e6), std::numeric_limits<double>::denorm_min());
}

}  // namespace
}  // namespace seriesgen
