#include "sample/normal_quantile.h"

#include <array>
#include <cmath>

#include "sample/double_double.h"
#include "sample/elementary.h"

namespace seriesgen {
namespace {

// The coefficients of a rational approximation, numerator and denominator from the constant
// term up.
struct Rational {
  std::array<double, 8> numerator;
  std::array<double, 8> denominator;
};

// For |u - 1/2| <= 0.425, in r = 0.180625 - (u - 1/2)^2.
constexpr Rational kCentral = {
    {3.3871328727963666080e0, 1.3314166789178437745e+2, 1.9715909503065514427e+3,
     1.3731693765509461125e+4, 4.5921953931549871457e+4, 6.7265770927008700853e+4,
     3.3430575583588128105e+4, 2.5090809287301226727e+3},
    {1.0, 4.2313330701600911252e+1, 6.8718700749205790830e+2, 5.3941960214247511077e+3,
     2.1213794301586595867e+4, 3.9307895800092710610e+4, 2.8729085735721942674e+4,
     5.2264952788528545610e+3}};
// For the tails, in r = sqrt(-log q) - 1.6 where that root is at most 5, q the smaller of u
// and 1 - u.
constexpr Rational kNear = {
    {1.42343711074968357734e0, 4.63033784615654529590e0, 5.76949722146069140550e0,
     3.64784832476320460504e0, 1.27045825245236838258e0, 2.41780725177450611770e-1,
     2.27238449892691845833e-2, 7.74545014278341407640e-4},
    {1.0, 2.05319162663775882187e0, 1.67638483018380384940e0, 6.89767334985100004550e-1,
     1.48103976427480074590e-1, 1.51986665636164571966e-2, 5.47593808499534494600e-4,
     1.05075007164441684324e-9}};
// Further out, in r = sqrt(-log q) - 5.
constexpr Rational kFar = {
    {6.65790464350110377720e0, 5.46378491116411436990e0, 1.78482653991729133580e0,
     2.96560571828504891230e-1, 2.65321895265761230930e-2, 1.24266094738807843860e-3,
     2.71155556874348757815e-5, 2.01033439929228813265e-7},
    {1.0, 5.99832206555887937690e-1, 1.36929880922735805310e-1, 1.48753612908506148525e-2,
     7.86869131145613259100e-4, 1.84631831751005468180e-5, 1.42151175831644588870e-7,
     2.04426310338993978564e-15}};

DoubleDouble Polynomial(const std::array<double, 8>& coefficients, DoubleDouble x) {
  DoubleDouble sum{coefficients[7], 0};
  for (int k = 6; k >= 0; --k) sum = DoubleDouble{coefficients[k], 0} + x * sum;
  return sum;
}

DoubleDouble Evaluate(const Rational& rational, DoubleDouble x) {
  return Polynomial(rational.numerator, x) / Polynomial(rational.denominator, x);
}

// The square root of a double-double x > 0, by one Newton step from the double's.
DoubleDouble SquareRoot(DoubleDouble x) {
  const double root = std::sqrt(x.hi);
  const DoubleDouble residual = x - TwoProduct(root, root);
  return QuickTwoSum(root, residual.hi / (2 * root));
}

}  // namespace

double NormalQuantile(double u) {
  const DoubleDouble q = TwoSum(u, -0.5);
  if (std::abs(q.hi) <= 0.425) {
    const DoubleDouble r = DoubleDouble{0.180625, 0} - q * q;
    const DoubleDouble x = q * Evaluate(kCentral, r);
    return x.hi + x.lo;
  }
  // 1 - u is exact for u >= 1/2.
  const double tail = q.hi < 0 ? u : 1 - u;
  DoubleDouble r = SquareRoot(-LogDoubleDouble(tail));
  const DoubleDouble x = r.hi <= 5 ? Evaluate(kNear, r - DoubleDouble{1.6, 0})
                                   : Evaluate(kFar, r - DoubleDouble{5, 0});
  const double magnitude = x.hi + x.lo;
  return q.hi < 0 ? -magnitude : magnitude;
}

}  // namespace seriesgen
