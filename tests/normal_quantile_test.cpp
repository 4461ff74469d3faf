#include "sample/normal_quantile.h"

#include <boost/math/special_functions/erf.hpp>
#include <boost/multiprecision/cpp_bin_float.hpp>
#include <cmath>
#include <vector>

#include "gtest/gtest.h"
#include "sample/splitmix.h"

namespace seriesgen {
namespace {

using Float50 = boost::multiprecision::cpp_bin_float_50;

// Φ⁻¹(u) = -sqrt(2) erfc⁻¹(2u), at 50 digits.
Float50 TrueQuantile(double u) {
  return -boost::multiprecision::sqrt(Float50(2)) * boost::math::erfc_inv(2 * Float50(u));
}

// How many units in the last place of the true value's double the computed one is from it.
double UlpsOff(double computed, const Float50& truth) {
  const double nearest = truth.convert_to<double>();
  const double ulp = std::nextafter(std::abs(nearest), INFINITY) - std::abs(nearest);
  return static_cast<double>(boost::multiprecision::abs(Float50(computed) - truth) / ulp);
}

// The u's of the designs across (0, 1): their ends, the tails at every power of two, the
// neighbourhood of 1/2 and of the approximations' joins, and random ones.
std::vector<double> TestedUniforms() {
  // 0x1.2d496ae3c21ap-4 is among the worst that a wider search found, at 1.7 ulps.
  std::vector<double> u = {0x1p-54, 0x1p-53, 1 - 0x1p-53,         1 - 0x1p-52,       0.5,
                           0.075,   0.925,   0x1.2d496ae3c21ap-4, 0x1.2e3c32ddc3dp-4};
  for (int e = 1; e <= 54; ++e) {
    u.push_back(std::ldexp(1.0, -e));
    u.push_back(std::ldexp(1.5, -e));
    if (e <= 53) u.push_back(1 - std::ldexp(1.0, -e));
  }
  for (int k = 1; k <= 40; ++k) {
    u.push_back(0.5 + k * 0x1p-52);
    u.push_back(0.5 - k * 0x1p-54);
    u.push_back(0.075 + k * 0x1p-56);
    u.push_back(0.925 - k * 0x1p-53);
  }
  // Where sqrt(-log u) crosses 5, u = e^-25.
  u.push_back(1.3887943864964021e-11);
  u.push_back(std::nextafter(1.3887943864964021e-11, 0));
  u.push_back(std::nextafter(1.3887943864964021e-11, 1));
  SplitMix64 draws(20260101);
  for (int k = 0; k < 1500; ++k) u.push_back(UniformOf(draws.Next()));
  for (int k = 0; k < 700; ++k) u.push_back(std::ldexp(UniformOf(draws.Next()), -(k % 50)));
  return u;
}

TEST(NormalQuantile, IsWithinFourUlpsOfTheTrueValue) {
  double worst = 0;
  double worst_u = 0;
  for (const double u : TestedUniforms()) {
    const double off = UlpsOff(NormalQuantile(u), TrueQuantile(u));
    if (off > worst) {
      worst = off;
      worst_u = u;
    }
  }
  EXPECT_LE(worst, 4) << "at u = " << worst_u;
}

TEST(NormalQuantile, IsOddAboutOneHalf) {
  EXPECT_EQ(NormalQuantile(0.5), 0);
  // Each u and 1 - u exactly.
  for (const double q : {0.125, 0.25, 0.375, 0.4375, 0.46875, 0.5 - 0x1p-40}) {
    EXPECT_EQ(NormalQuantile(0.5 - q), -NormalQuantile(0.5 + q)) << q;
  }
}

}  // namespace
}  // namespace seriesgen
