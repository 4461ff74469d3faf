#include "compute/real_functions.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "gtest/gtest.h"

namespace seriesgen {
namespace {

BigInteger TenTo(unsigned exponent) { return boost::multiprecision::pow(BigInteger(10), exponent); }

// The exact value of a decimal as to_chars writes one: 1.5, -0.25, 1e-30, 4.59e-60.
BigRational Decimal(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  const size_t e = text.find('e');
  std::string digits(text.substr(0, e));
  int exponent = e == std::string_view::npos ? 0 : std::stoi(std::string(text.substr(e + 1)));
  if (const size_t point = digits.find('.'); point != std::string::npos) {
    exponent -= static_cast<int>(digits.size() - point - 1);
    digits.erase(point, 1);
  }
  // Boost reads a leading 0 as an octal number's.
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
  const BigRational whole{BigInteger(digits)};
  const BigInteger scale = TenTo(static_cast<unsigned>(std::abs(exponent)));
  const BigRational value = exponent < 0 ? BigRational(whole / scale) : BigRational(whole * scale);
  return negative ? BigRational(-value) : value;
}

BigRational TwoTo(int exponent) {
  const BigInteger power = BigInteger(1) << std::abs(exponent);
  return exponent < 0 ? BigRational(1, power) : BigRational(power);
}

// (1 + units * 2^-bits)^2
BigRational SquareOfOnePlus(int units, int bits) {
  const BigRational root = 1 + units * TwoTo(-bits);
  return root * root;
}

// pi cut after 310 digits, whose sine is a subnormal double: its digits cancel further than 300
// digits hold.
const BigRational kPi310 = Decimal(
    "3.14159265358979323846264338327950288419716939937510582097494459230781640628620899862803482534"
    "211706798214808651328230664709384460955058223172535940812848111745028410270193852110555964462"
    "294895493038196442881097566593344612847564823378678316527120190914564856692346034861045432664"
    "8213393607260249141273724587006");
const BigRational kPi60 = Decimal("3.14159265358979323846264338327950288419716939937510582097494");

// 10^6 and a little more, in a rational of 1,000 digits.
const BigRational kJustOverMaxAngle = BigRational(TenTo(999) + 1, TenTo(993));

std::string Text(const Computed<BigRational>& result) {
  return result.ok() ? result->str() : "fault " + std::to_string(static_cast<int>(result.error()));
}

using F = RealFunction;

// Each expected value is the double nearest the true value, found with mpmath at 2,500 digits
// from the exact argument, and written as its shortest decimal.
TEST(RealFunctions, GiveTheDoubleNearestTheTrueValueAsItsShortestDecimal) {
  struct Case {
    const char* what;
    Computed<BigRational> result;
    const char* nearest;
  };
  const Case cases[] = {
      // 1.41421356237309504880 lies below its nearest double, 1.41421356237309514547: a
      // conversion that cut off instead of rounding would give 1.4142135623730949.
      {"sqrt(2)", ComputeReal(F::kSqrt, 2), "1.4142135623730951"},
      {"exp(1)", ComputeReal(F::kExp, 1), "2.718281828459045"},
      {"log(10)", ComputeReal(F::kLog, 10), "2.302585092994046"},
      {"log(1/3)", ComputeReal(F::kLog, BigRational(1, 3)), "-1.0986122886681098"},
      {"log10(2)", ComputeReal(F::kLog10, 2), "0.3010299956639812"},
      {"log10(1000)", ComputeReal(F::kLog10, 1000), "3"},
      {"sin(1)", ComputeReal(F::kSin, 1), "0.8414709848078965"},
      {"cos(1/3)", ComputeReal(F::kCos, BigRational(1, 3)), "0.9449569463147377"},
      {"cos(10^6)", ComputeReal(F::kCos, 1000000), "0.9367521275331447"},
      {"sin(-10^6)", ComputeReal(F::kSin, -1000000), "0.34999350217129294"},
      {"tan(1/3)", ComputeReal(F::kTan, BigRational(1, 3)), "0.34625354951057546"},
      {"exp(0)", ComputeReal(F::kExp, 0), "1"},
      {"cos(0)", ComputeReal(F::kCos, 0), "1"},
      // Near the midpoint of two doubles: the true value rounded first to 17 digits
      // (-0.49115288919613539, 0.37444769454701596) would round to the other double, and
      // exp(13.147) and sqrt(525) lie within 2*10^-5 and 6*10^-5 of a last place of the midpoint.
      {"sin(1631)", ComputeReal(F::kSin, 1631), "-0.4911528891961354"},
      {"cos(13598)", ComputeReal(F::kCos, 13598), "0.37444769454701593"},
      {"exp(13.147)", ComputeReal(F::kExp, Decimal("13.147")), "512471.305931014"},
      {"sqrt(525)", ComputeReal(F::kSqrt, 525), "22.9128784747792"},
      // 2^-200 from the midpoint of two doubles, above the one whose even neighbour is below and
      // below the one whose even neighbour is above: 50 digits see the midpoint itself.
      {"sqrt((1 + 2^-53)^2 + 2^-200)", ComputeReal(F::kSqrt, SquareOfOnePlus(1, 53) + TwoTo(-200)),
       "1.0000000000000002"},
      {"sqrt((1 + 3*2^-53)^2 - 2^-200)",
       ComputeReal(F::kSqrt, SquareOfOnePlus(3, 53) - TwoTo(-200)), "1.0000000000000002"},
      // The range's ends: log(DBL_MAX) is 709.7827128933839967322..., log(2^-1074) is
      // -744.4400719213812623...; exp(-744.4) is 5.14e-324, just over the least subnormal.
      {"exp(709.7)", ComputeReal(F::kExp, Decimal("709.7")), "1.6549840276801892e+308"},
      {"exp(709.782712893383996)", ComputeReal(F::kExp, Decimal("709.782712893383996")),
       "1.7976931348623143e+308"},
      {"exp(-740)", ComputeReal(F::kExp, -740), "4.2e-322"},
      {"exp(-744.4)", ComputeReal(F::kExp, Decimal("-744.4")), "5e-324"},
      // Where the digits of the argument cancel: log near 1, sin near a multiple of pi.
      {"log(1 + 10^-30)", ComputeReal(F::kLog, 1 + BigRational(1, TenTo(30))), "1e-30"},
      {"sin(pi to 60 digits)", ComputeReal(F::kSin, kPi60), "4.592307816406286e-60"},
      {"sin(pi to 310 digits)", ComputeReal(F::kSin, kPi310), "6.0631558817488e-310"},
      // Huge arguments.
      {"log(10^999)", ComputeReal(F::kLog, TenTo(999)), "2300.2825079010518"},
      {"tan(10^6 - 10^-993)", ComputeReal(F::kTan, 2000000 - kJustOverMaxAngle),
       "-0.373624453987599"},
      {"sqrt((10^300 + 7)^2 + 1)", ComputeReal(F::kSqrt, (TenTo(300) + 7) * (TenTo(300) + 7) + 1),
       "1e+300"},
      // Powers whose exact result is not rational.
      {"2^(1/2)", ComputeRealPower(2, BigRational(1, 2)), "1.4142135623730951"},
      {"10^(1/3)", ComputeRealPower(10, BigRational(1, 3)), "2.154434690031884"},
      {"(1/3)^(-5/7)", ComputeRealPower(BigRational(1, 3), BigRational(-5, 7)),
       "2.1917998669297094"},
      {"2^(-1075/2)", ComputeRealPower(2, BigRational(-1075, 2)), "1.5717277847026288e-162"},
      {"(1 + 10^-30)^((10^30 + 1)/2)",
       ComputeRealPower(1 + BigRational(1, TenTo(30)), BigRational(TenTo(30) + 1, 2)),
       "1.6487212707001282"},
      {"3^(10^-999)", ComputeRealPower(3, BigRational(1, TenTo(999))), "1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text(c.result), Decimal(c.nearest).str()) << c.what;
  }
}

TEST(RealFunctions, GiveTheExactResultWhereItIsRational) {
  const BigRational huge(TenTo(300) + 7, boost::multiprecision::pow(BigInteger(3), 300));
  struct Case {
    const char* what;
    Computed<BigRational> result;
    BigRational exact;
  };
  const Case cases[] = {
      {"sqrt(2.25)", ComputeReal(F::kSqrt, Decimal("2.25")), BigRational(3, 2)},
      {"sqrt(0)", ComputeReal(F::kSqrt, 0), 0},
      {"sqrt of a square of 601 digits over one of 573", ComputeReal(F::kSqrt, huge * huge), huge},
      {"log(1)", ComputeReal(F::kLog, 1), 0},
      {"log10(1)", ComputeReal(F::kLog10, 1), 0},
      {"sin(0)", ComputeReal(F::kSin, 0), 0},
      {"tan(0)", ComputeReal(F::kTan, 0), 0},
      {"8^(2/3)", ComputeRealPower(8, BigRational(2, 3)), 4},
      {"(1/4)^(-1/2)", ComputeRealPower(BigRational(1, 4), BigRational(-1, 2)), 2},
      {"(27/8)^(4/3)", ComputeRealPower(BigRational(27, 8), BigRational(4, 3)),
       BigRational(81, 16)},
      {"0^(1/2)", ComputeRealPower(0, BigRational(1, 2)), 0},
      {"1^(10^-999)", ComputeRealPower(1, BigRational(1, TenTo(999))), 1},
      // 1,000 digits, the most a numerator may have.
      {"(10^18)^(111/2)", ComputeRealPower(TenTo(18), BigRational(111, 2)), TenTo(999)},
      {"(10^-18)^(111/2)", ComputeRealPower(BigRational(1, TenTo(18)), BigRational(111, 2)),
       BigRational(1, TenTo(999))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text(c.result), c.exact.str()) << c.what;
  }
}

// Each fault, and huge arguments, which are refused at once: the test would not end if they
// were computed.
TEST(RealFunctions, RefuseWhatHasNoDoubleOrNoValue) {
  const BigRational beyond_exponent(2 * TenTo(999) + 1, 2);
  struct Case {
    const char* what;
    Computed<BigRational> result;
    ComputeFault fault;
  };
  const Case cases[] = {
      {"log(0)", ComputeReal(F::kLog, 0), ComputeFault::kLogOfNonPositive},
      {"log10(-1/3)", ComputeReal(F::kLog10, BigRational(-1, 3)), ComputeFault::kLogOfNonPositive},
      {"sqrt(-10^-999)", ComputeReal(F::kSqrt, BigRational(-1, TenTo(999))),
       ComputeFault::kSqrtOfNegative},
      {"sin(1000001)", ComputeReal(F::kSin, 1000001), ComputeFault::kAngleTooLarge},
      {"cos(-10^6 - 10^-993)", ComputeReal(F::kCos, -kJustOverMaxAngle),
       ComputeFault::kAngleTooLarge},
      {"tan(10^6 + 10^-993)", ComputeReal(F::kTan, kJustOverMaxAngle),
       ComputeFault::kAngleTooLarge},
      {"exp(710)", ComputeReal(F::kExp, 710), ComputeFault::kBeyondDoubles},
      // 0.61 of DBL_MAX's last place over it, and under half the least subnormal.
      // Over DBL_MAX by 0.16 of its last place, which would round to it, and under 2^-1074,
      // which would round to it: both beyond the doubles' range.
      {"exp(709.78271289338399675)", ComputeReal(F::kExp, Decimal("709.78271289338399675")),
       ComputeFault::kBeyondDoubles},
      {"exp(-745)", ComputeReal(F::kExp, -745), ComputeFault::kBeyondDoubles},
      {"exp(709.7827128933839968)", ComputeReal(F::kExp, Decimal("709.7827128933839968")),
       ComputeFault::kBeyondDoubles},
      {"exp(-745.2)", ComputeReal(F::kExp, Decimal("-745.2")), ComputeFault::kBeyondDoubles},
      {"exp(-746)", ComputeReal(F::kExp, -746), ComputeFault::kBeyondDoubles},
      {"exp(10^999)", ComputeReal(F::kExp, TenTo(999)), ComputeFault::kBeyondDoubles},
      {"exp(-10^999)", ComputeReal(F::kExp, -BigRational(TenTo(999))),
       ComputeFault::kBeyondDoubles},
      {"sqrt(10^999)", ComputeReal(F::kSqrt, TenTo(999)), ComputeFault::kBeyondDoubles},
      {"sqrt(10^-999)", ComputeReal(F::kSqrt, BigRational(1, TenTo(999))),
       ComputeFault::kBeyondDoubles},
      {"sin(10^-999)", ComputeReal(F::kSin, BigRational(1, TenTo(999))),
       ComputeFault::kBeyondDoubles},
      {"log10(1 - 10^-999)", ComputeReal(F::kLog10, 1 - BigRational(1, TenTo(999))),
       ComputeFault::kBeyondDoubles},
      {"(-2)^(1/2)", ComputeRealPower(-2, BigRational(1, 2)), ComputeFault::kNegativeBase},
      {"0^(-1/2)", ComputeRealPower(0, BigRational(-1, 2)), ComputeFault::kZeroToNegativePower},
      {"2^(10^999 + 1/2)", ComputeRealPower(2, beyond_exponent), ComputeFault::kBeyondDoubles},
      {"(1/2)^(10^999 + 1/2)", ComputeRealPower(BigRational(1, 2), beyond_exponent),
       ComputeFault::kBeyondDoubles},
      {"(1 + 10^-30)^(10^35 + 1/2)",
       ComputeRealPower(1 + BigRational(1, TenTo(30)), BigRational(2 * TenTo(35) + 1, 2)),
       ComputeFault::kBeyondDoubles},
      // Exact results of more than 1,000 digits: 10^1000, 10^-1989, 2^(2*10^999 + 1).
      {"(10^16)^(125/2)", ComputeRealPower(TenTo(16), BigRational(125, 2)),
       ComputeFault::kTooManyDigits},
      {"(1/100)^(1989/2)", ComputeRealPower(BigRational(1, 100), BigRational(1989, 2)),
       ComputeFault::kTooManyDigits},
      {"4^(10^999 + 1/2)", ComputeRealPower(4, beyond_exponent), ComputeFault::kTooManyDigits},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text(c.result), Text(c.fault)) << c.what;
  }
}

// A rational rounds once to its nearest double, ties to the even one, subnormals and the ends of
// the range included.
TEST(NearestDouble, RoundsARationalOnceToTheNearestDouble) {
  const BigInteger one = 1;
  const struct {
    const char* what;
    BigRational x;
    double nearest;
  } cases[] = {
      {"0", BigRational(0), 0.0},
      {"1/10", BigRational(1, 10), 0.1},
      {"-1/3", BigRational(-1, 3), -1.0 / 3.0},
      {"2^53 + 1, a tie, to even", BigRational((one << 53) + 1), 9007199254740992.0},
      {"2^53 + 3, a tie, to even", BigRational((one << 53) + 3), 9007199254740996.0},
      {"the least subnormal", BigRational(one, one << 1074), 0x1p-1074},
      {"half of it, a tie, to 0", BigRational(one, one << 1075), 0.0},
      {"just over half of it", BigRational(5, one << 1077), 0x1p-1074},
      {"just under half of it", BigRational(3, one << 1077), 0.0},
      {"3/2 of it, a tie, to 2", BigRational(3, one << 1075), 0x1p-1073},
      {"just under 2^-1022", BigRational((one << 53) - 1, one << 1075), 0x1p-1022},
      {"the largest double", BigRational(((one << 53) - 1) << 971), 0x1.fffffffffffffp+1023},
      {"half a last place past it", BigRational(((one << 54) - 1) << 970),
       std::numeric_limits<double>::infinity()},
  };
  for (const auto& c : cases) EXPECT_EQ(NearestDouble(c.x), c.nearest) << c.what;
}

}  // namespace
}  // namespace seriesgen
