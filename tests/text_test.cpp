#include "base/text.h"

#include <limits>

#include "gtest/gtest.h"

namespace seriesgen {
namespace {

TEST(Text, ReadsAWholeNumberWithinItsBounds) {
  constexpr long long kMost = std::numeric_limits<long long>::max();
  struct Case {
    const char* text;
    long long min;
    long long max;
    NumberFault fault;
    long long value;  // when read
  };
  const Case cases[] = {
      {"7", 1, 18, NumberFault::kNone, 7},
      {"18", 1, 18, NumberFault::kNone, 18},
      {"007", 1, 18, NumberFault::kNone, 7},
      {"0", 0, 5, NumberFault::kNone, 0},
      {"9223372036854775807", 0, kMost, NumberFault::kNone, kMost},
      {"", 1, 18, NumberFault::kEmpty, 0},
      // Digits alone: no sign, no blank, no point, no exponent.
      {"-3", -5, 18, NumberFault::kNotDigits, 0},
      {"+3", 1, 18, NumberFault::kNotDigits, 0},
      {" 3", 1, 18, NumberFault::kNotDigits, 0},
      {"3 ", 1, 18, NumberFault::kNotDigits, 0},
      {"3.0", 1, 18, NumberFault::kNotDigits, 0},
      {"1e3", 1, 5000, NumberFault::kNotDigits, 0},
      {"0x10", 1, 18, NumberFault::kNotDigits, 0},
      {"0", 1, 18, NumberFault::kBelow, 0},
      {"1", 2, 18, NumberFault::kBelow, 1},
      {"19", 1, 18, NumberFault::kAbove, 19},
      // Too many digits for any long long is above every bound.
      {"9223372036854775808", 0, kMost, NumberFault::kAbove, 0},
      {"99999999999999999999", 0, kMost, NumberFault::kAbove, 0},
  };
  for (const Case& c : cases) {
    const WholeNumber read = ReadWholeNumber(c.text, c.min, c.max);
    EXPECT_EQ(read.fault, c.fault) << '"' << c.text << '"';
    EXPECT_EQ(read.ok(), c.fault == NumberFault::kNone) << '"' << c.text << '"';
    if (c.fault == NumberFault::kNone) {
      EXPECT_EQ(read.value, c.value) << '"' << c.text << '"';
    }
  }
}

}  // namespace
}  // namespace seriesgen
