/*
 * Checks exact arithmetic on numbers read from decimal text: what is accepted, how results
 * compare, round and are written, and which fault a refused computation gives. Most tests run a
 * table of texts through Read, apply one operation and compare either the written text or the
 * number itself. The two differ in strength: Written may round to 17 digits, while comparing
 * numbers shows that nothing was lost. Of and FaultOf take the value or the fault out of a
 * computation, so that steps can be nested in one line.
 */
#include "compute/number.h"

#include <optional>
#include <string>

#include "gtest/gtest.h"

namespace seriesgen {
namespace {

// A text that fails to read is reported and replaced by a default Number, which is zero, so the
// caller goes on without touching a value that is not there. It returns a value, so it must use
// EXPECT: a gtest ASSERT works only in a function returning void.
Number Read(const std::string& text) {
  const Computed<> number = Number::Read(text);
  EXPECT_TRUE(number.ok()) << '"' << text << '"';
  return number.ok() ? *number : Number();
}

// 10^exponent, as its text is read.
Number PowerOfTen(int exponent) { return Read("1e" + std::to_string(exponent)); }

// Does for a computed result what Read does for a text, so a failed inner step of a nested
// computation is reported where it happens.
Number Of(const Computed<>& computed) {
  EXPECT_TRUE(computed.ok());
  return computed.ok() ? *computed : Number();
}

// The fault of a computation that is to fail.
std::optional<ComputeFault> FaultOf(const Computed<>& computed) {
  // A computation that succeeds gives nullopt, which equals no fault, so the comparison in the
  // caller fails instead of reading an error that does not exist.
  if (computed.ok()) return std::nullopt;
  return computed.error();
}

TEST(Number, ReadsATablesNumbersExactly) {
  // Signs, leading zeros and a bare point on either side are accepted, and zero loses its sign. A
  // zero with a huge exponent, 0e99999, is still zero and not too many digits.
  const struct {
    const char* text;
    const char* written;
  } cases[] = {
      {"-2", "-2"},
      {"+2", "2"},
      {"0.25", "0.25"},
      {".5", "0.5"},
      {"5.", "5"},
      {"1e-3", "0.001"},
      {"3.0E+8", "300000000"},
      {"007", "7"},
      {"-0", "0"},
      {"-0.000", "0"},
      {"0e99999", "0"},
      {"0.1", "0.1"},
      {"1.50", "1.5"},
      {"120e-1", "12"},
      {"9223372036854775807", "9.2233720368547758e+18"},
      {"-9223372036854775808", "-9.2233720368547758e+18"},
      {"12345678901234567890123", "1.2345678901234568e+22"},
      {"0.0000000000000000000000012345", "1.2345e-24"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Read(c.text).Written(), c.written) << '"' << c.text << '"';
  }
  // Equality with 1/10 shows that the text is kept as a fraction; a binary double could only come
  // near it.
  EXPECT_EQ(Read("0.1"), Of(Number(1).Divide(Number(10))));
}

TEST(Number, RefusesWhatIsNoNumberAndWhatHasTooManyDigits) {
  // Malformed text and well-formed text that is too big have different faults. An exponent that
  // would itself overflow 64 bits, as in 1e999999999999999999999, must still count as too many
  // digits.
  const struct {
    std::string text;
    ComputeFault fault;
  } cases[] = {
      {"inf", ComputeFault::kNotANumber},
      {"nan", ComputeFault::kNotANumber},
      {"1,5", ComputeFault::kNotANumber},
      {"", ComputeFault::kNotANumber},
      {" 1", ComputeFault::kNotANumber},
      {"1 ", ComputeFault::kNotANumber},
      {".", ComputeFault::kNotANumber},
      {"-", ComputeFault::kNotANumber},
      {"e5", ComputeFault::kNotANumber},
      {"1e", ComputeFault::kNotANumber},
      {"1e+", ComputeFault::kNotANumber},
      {"0x10", ComputeFault::kNotANumber},
      {"--1", ComputeFault::kNotANumber},
      {"1.2.3", ComputeFault::kNotANumber},
      {"1e999999999999999999999", ComputeFault::kTooManyDigits},
      {"1e-999999999999999999999", ComputeFault::kTooManyDigits},
      {"1e1000", ComputeFault::kTooManyDigits},
      {"1e-1000", ComputeFault::kTooManyDigits},
      {std::string(1001, '7'), ComputeFault::kTooManyDigits},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FaultOf(Number::Read(c.text)), c.fault) << '"' << c.text << '"';
  }
  // The last that fit: 1000 digits each.
  EXPECT_TRUE(Number::Read("1e999").ok());
  // The limit holds below the point too: 1e-999 is 1 over 10^999, a denominator of 1000 digits,
  // and 1e-1000 would need 1001.
  EXPECT_TRUE(Number::Read("1e-999").ok());
  EXPECT_TRUE(Number::Read(std::string(1000, '7')).ok());
}

TEST(Number, ComputesExactly) {
  const Number tenth = Read("0.1");
  EXPECT_EQ(Of(tenth.Multiply(Number(3))).Written(), "0.3");
  EXPECT_EQ(Of(Read("26.85").Add(Read("273.15"))).Written(), "300");
  // 0.1 / 3 is 1/30, which no finite decimal holds, yet multiplying by 3 must give exactly 1/10
  // back.
  EXPECT_EQ(Of(Of(tenth.Divide(Number(3))).Multiply(Number(3))), tenth);
  EXPECT_EQ(Of(Read("0.3").Subtract(Read("0.1"))).Written(), "0.2");
  // Past int64 and back again.
  const Number big = Read("4611686018427387904");  // 2^62
  // 2^62 times 4 is 2^64, past int64; dividing by 8 gives 2^61, which fits again and must equal
  // the same number read from text.
  const Number past = Of(big.Multiply(Number(4)));
  EXPECT_EQ(Of(past.Divide(Number(8))), Read("2305843009213693952"));
  EXPECT_EQ(Of(Of(past.Subtract(past)).Add(Number(1))), Number(1));
  EXPECT_EQ(Of(Of(Read("9223372036854775807").Add(Number(1))).Subtract(Number(1))),
            Read("9223372036854775807"));
  const Number third = Of(Number(1).Divide(Number(3)));
  // The denominator, 3 times the largest int64, outgrows 64 bits; multiplying back has to cancel
  // it down to 1/3.
  const Number huge_third = Of(third.Divide(Read("9223372036854775807")));
  EXPECT_EQ(Of(huge_third.Multiply(Read("9223372036854775807"))), third);
  EXPECT_EQ(FaultOf(Number(1).Divide(Number())), ComputeFault::kDivisionByZero);
  // 10^999 has 1000 digits, the most allowed, so one more factor of ten is refused, and likewise
  // in the denominator on the next line.
  EXPECT_EQ(FaultOf(PowerOfTen(999).Multiply(Number(10))), ComputeFault::kTooManyDigits);
  EXPECT_EQ(FaultOf(PowerOfTen(-999).Divide(Number(10))), ComputeFault::kTooManyDigits);
}

TEST(Number, OrdersAndComparesAcrossItsForms) {
  // 2^63 is reached here by a sum and below by reading; both routes must give equal numbers.
  const Number big = Of(Read("9223372036854775807").Add(Number(1)));
  const Number same = Read("9223372036854775808");
  EXPECT_EQ(big, same);
  EXPECT_GT(big, Read("9223372036854775807"));
  EXPECT_LT(big.Negated(), Number(-5));
  EXPECT_LT(Read("0.333"), Of(Number(1).Divide(Number(3))));
  // The two differ by one half in 31 digits, which a comparison through doubles would miss.
  EXPECT_GT(Read("1e30"), Read("999999999999999999999999999999.5"));
  // The absolute value of the smallest int64 is 2^63, which int64 cannot hold.
  EXPECT_EQ(Read("-9223372036854775808").Abs(), big);
  EXPECT_EQ(Read("2.5").Floor(), Number(2));
  // Floor goes towards minus infinity, whereas C++ integer division of -5 by 2 would stop at -2. A
  // number already whole, such as -4 below, must not be moved down by one.
  EXPECT_EQ(Read("-2.5").Floor(), Number(-3));
  EXPECT_EQ(Read("2.5").Ceil(), Number(3));
  EXPECT_EQ(Read("-2.5").Ceil(), Number(-2));
  EXPECT_EQ(Number(-4).Floor(), Number(-4));
  EXPECT_EQ(Read("-1e30").Floor(), Read("-1e30"));
  EXPECT_EQ(Read("-1000000000000000000000.5").Floor(), Read("-1000000000000000000001"));
  EXPECT_TRUE(Read("-0.0").IsZero());
}

TEST(Number, WritesByOneRule) {
  // Gives fractions such as 1/3, which no decimal text can express.
  const auto quotient = [](const char* numerator, const char* denominator) {
    return Of(Read(numerator).Divide(Read(denominator)));
  };
  // A value too long to write exactly is rounded to 17 significant digits, then written plainly if
  // it fits 18 places on each side of the point. So 1/30 is 0.033333333333333333, with 18
  // decimals, but 1/300 would need 19 and becomes 3.3333333333333333e-03.
  const struct {
    Number value;
    const char* written;
  } cases[] = {
      {quotient("1", "3"), "0.33333333333333333"},
      {quotient("2", "3"), "0.66666666666666667"},
      {quotient("-2", "3"), "-0.66666666666666667"},
      {quotient("1", "8"), "0.125"},
      {quotient("-1", "2"), "-0.5"},
      {Number(300), "300"},
      {PowerOfTen(20), "1e+20"},
      {Read("123456789012345678901"), "1.2345678901234568e+20"},
      // 18 digits before the point, and 18 after, are written exactly; 19 are rounded.
      {Read("999999999999999999"), "999999999999999999"},
      {Read("999999999999999999.5"), "999999999999999999.5"},
      {Read("999999999999999999.000000000000000001"), "999999999999999999.000000000000000001"},
      {PowerOfTen(18), "1e+18"},
      {Read("1234567890123456789"), "1.2345678901234568e+18"},
      {PowerOfTen(-18), "0.000000000000000001"},
      {Read("1.000000000000000001"), "1.000000000000000001"},
      {Read("1.0000000000000000001"), "1"},
      {Read("0.0000000000000000001"), "1e-19"},
      {Read("0.0000000000000000015"), "1.5e-18"},
      {quotient("1e-18", "3"), "3.3333333333333333e-19"},
      {quotient("1", "300"), "3.3333333333333333e-03"},
      {quotient("1", "30"), "0.033333333333333333"},
      // Rounded to 17 digits, then plain where that fits.
      {quotient("1e17", "3"), "33333333333333333"},
      {quotient("1e18", "3"), "333333333333333330"},
      {quotient("1e19", "3"), "3.3333333333333333e+18"},
      {quotient("10", "3"), "3.3333333333333333"},
      {Read("99999999999999999.5"), "99999999999999999.5"},
      {Read("99999999999999999999.5"), "1e+20"},
      {Read("0.1234567890123456789"), "0.12345678901234568"},
      {Read("0.0000000000000000055"), "5.5e-18"},
      {Read("-1.5e-300"), "-1.5e-300"},
      {Read("1e999"), "1e+999"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.Written(), c.written);
  }
}

TEST(Number, WritesRoundedToDecimals) {
  // Exact ties go to the even digit: 2.675 becomes 2.68 and 2.665 becomes 2.66. Anything past the
  // tie goes up, as 0.0500001 does to 0.1. A negative value that rounds to zero loses its minus
  // sign, and missing decimals are filled with zeros.
  const struct {
    const char* value;
    int decimals;
    const char* written;
  } cases[] = {
      {"2", 3, "2.000"},
      {"2.675", 2, "2.68"},
      {"2.665", 2, "2.66"},
      {"0.5", 0, "0"},
      {"1.5", 0, "2"},
      {"-0.001", 2, "0.00"},
      {"-2.5", 0, "-2"},
      {"-2.6", 0, "-3"},
      {"0.05", 1, "0.0"},
      {"0.0500001", 1, "0.1"},
      {"-0.125", 2, "-0.12"},
      {"123.456", 18, "123.456000000000000000"},
      {"1e30", 2, "1000000000000000000000000000000.00"},
      {"9223372036854775807", 1, "9223372036854775807.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Read(c.value).WrittenRounded(c.decimals), c.written)
        << c.value << " to " << c.decimals;
  }
  EXPECT_EQ(Of(Number(2).Divide(Number(3))).WrittenRounded(5), "0.66667");
}

TEST(Number, RoundsToSignificantDigits) {
  // Leading zeros do not count as digits, so 0.012345 to 3 is 0.0123. Ties go to even here too,
  // and 999.5 to 3 digits carries over into 1000. A value with fewer digits than asked for stays
  // as it is.
  const struct {
    const char* value;
    int digits;
    const char* rounded;
  } cases[] = {
      {"123456", 2, "120000"},
      {"0.012345", 3, "0.0123"},
      {"2.5", 1, "2"},
      {"3.5", 1, "4"},
      {"0", 3, "0"},
      {"-0.0125", 2, "-0.012"},
      {"999.5", 3, "1000"},
      {"1e30", 17, "1e+30"},
      {"1234567.0001", 17, "1234567.0001"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Read(c.value).RoundedToSignificant(c.digits).Written(), c.rounded)
        << c.value << " to " << c.digits;
  }
  // Comparing numbers, not texts, shows that the result is exactly 33/100 rather than 1/3 written
  // short.
  EXPECT_EQ(Of(Number(1).Divide(Number(3))).RoundedToSignificant(2), Read("0.33"));
}

TEST(Number, RaisesToWholePowersExactly) {
  // The bases 0, 1 and -1 have an answer for exponents far too large to multiply out; for -1 it
  // depends on whether the exponent is odd, as the long one ending in 1 is. Zero to the power zero
  // is 1.
  const struct {
    const char* base;
    const char* exponent;
    const char* written;
  } cases[] = {
      {"2", "-1", "0.5"},
      {"10", "-18", "0.000000000000000001"},
      {"0", "0", "1"},
      {"0", "5", "0"},
      {"-2", "3", "-8"},
      {"-2", "-2", "0.25"},
      {"2", "64", "1.8446744073709552e+19"},
      {"1", "1e50", "1"},
      {"-1", "1e50", "1"},
      {"-1", "-1e50", "1"},
      {"-1", "100000000000000000000000000000000000000000000000001", "-1"},
      {"0", "1e50", "0"},
      {"10", "999", "1e+999"},
      {"0.1", "999", "1e-999"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Of(Read(c.base).Power(Read(c.exponent))).Written(), c.written)
        << c.base << " ^ " << c.exponent;
  }
  const Number two_thirds = Of(Number(2).Divide(Number(3)));
  EXPECT_EQ(Of(two_thirds.Power(Number(3))), Of(Number(8).Divide(Number(27))));
  // A negative exponent swaps numerator and denominator: (2/3)^-3 is 27/8.
  EXPECT_EQ(Of(two_thirds.Power(Number(-3))), Of(Number(27).Divide(Number(8))));

  // Zero to a negative power has its own fault, apart from division by zero, and gives it even
  // where the exponent is huge.
  const struct {
    const char* base;
    const char* exponent;
    ComputeFault fault;
  } refused[] = {
      {"0", "-1", ComputeFault::kZeroToNegativePower},
      {"0", "-1e50", ComputeFault::kZeroToNegativePower},
      {"10", "1000", ComputeFault::kTooManyDigits},
      {"0.1", "1000", ComputeFault::kTooManyDigits},
      {"10", "-1000", ComputeFault::kTooManyDigits},
      {"2", "1e50", ComputeFault::kTooManyDigits},
      {"1.5", "-1e50", ComputeFault::kTooManyDigits},
      {"2", "3322", ComputeFault::kTooManyDigits},
      {"1e999", "2", ComputeFault::kTooManyDigits},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(FaultOf(Read(c.base).Power(Read(c.exponent))), c.fault)
        << c.base << " ^ " << c.exponent;
  }
  // 2^3321 has 1000 digits and 2^3322 has 1001, so this is the last power of two that fits.
  EXPECT_TRUE(Number(2).Power(Number(3321)).ok());
}

TEST(WrittenShortest, WritesADoubleByTheNumbersRule) {
  // The digits are the fewest that read back as the same double, laid out as Number lays out its
  // own. So 1e-18, with 18 decimals, is plain, while 1.2345e-17 would need 21 and keeps its
  // exponent. Negative zero is written without its sign.
  const struct {
    double value;
    const char* written;
  } cases[] = {
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e-20, "1e-20"},
      {-0.0, "0"},
      {-2.5, "-2.5"},
      {1e-18, "0.000000000000000001"},
      {1.2345e-17, "1.2345e-17"},
      {123456789012345678.0, "123456789012345680"},
      {1e18, "1e+18"},
      {2.5e300, "2.5e+300"},
      {5e-324, "5e-324"},
      {0.0035799629417922157, "3.5799629417922157e-03"},
  };
  for (const auto& c : cases) EXPECT_EQ(WrittenShortest(c.value), c.written) << c.value;
}

}  // namespace
}  // namespace seriesgen
