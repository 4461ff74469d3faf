/*
 * Checks how ReadWholeNumber turns a text into a number between two bounds, or into the fault that
 * tells why it did not. One table holds accepted and refused texts, and one loop runs them all.
 */
#include "base/text.h"

#include <limits>
#include <optional>

#include "gtest/gtest.h"

namespace seriesgen {
namespace {

TEST(Text, ReadsAWholeNumberWithinItsBounds) {
  constexpr long long kMost = std::numeric_limits<long long>::max();
  struct Case {
    const char* text;
    long long min;
    long long max;
    std::optional<NumberFault> fault;  // none when read
    long long value;                   // when read
  };
  // Both bounds belong to the range: 18 is read under a maximum of 18, and 0 under a minimum of 0.
  // Leading zeros change nothing, so 007 is 7.
  const Case cases[] = {
      {"7", 1, 18, std::nullopt, 7},
      {"18", 1, 18, std::nullopt, 18},
      {"007", 1, 18, std::nullopt, 7},
      {"0", 0, 5, std::nullopt, 0},
      {"9223372036854775807", 0, kMost, std::nullopt, kMost},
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
    const Result<long long, NumberFault> read = ReadWholeNumber(c.text, c.min, c.max);
    // Stopping here on a mismatch keeps the branches below sound: past this line a failed read has
    // an expected fault to compare with.
    ASSERT_EQ(read.ok(), !c.fault.has_value()) << '"' << c.text << '"';
    if (read.ok()) {
      EXPECT_EQ(*read, c.value) << '"' << c.text << '"';
    } else {
      EXPECT_EQ(read.error(), *c.fault) << '"' << c.text << '"';
    }
  }
}

}  // namespace
}  // namespace seriesgen
