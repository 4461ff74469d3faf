/*
 * Checks how the text of a distribution is read and how a number u from 0 up to just under 1
 * becomes a value. ReadDistribution gives either a Distribution or a reason, and both outcomes are
 * compared exactly, the reasons word for word. A Distribution that was read, or one filled in by
 * hand for a choice, then goes into a DistributionMap, whose ValueAt writes the value for a given
 * u into a string. The mapping cases sit at the edges of u, where one rounding would give a
 * neighbouring value.
 */
#include "sample/distribution.h"

#include <cstdint>
#include <string>

#include "compute/number.h"
#include "gtest/gtest.h"
#include "reason.h"
#include "sample/normal_quantile.h"

namespace seriesgen {
namespace {

using testing::ReasonOf;

TEST(Distribution, ReadsEachForm) {
  using Kind = Distribution::Kind;
  // Each case states all four numbers, so a form must also leave at zero the pair it does not use:
  // a and b for int, low and high for the others.
  const struct {
    const char* text;
    Kind kind;
    double a, b;
    int64_t low, high;
  } cases[] = {
      {"uniform(0,1)", Kind::kUniform, 0, 1, 0, 0},
      {"uniform(-2.5,-2.5)", Kind::kUniform, -2.5, -2.5, 0, 0},
      {"uniform(+.5,5.)", Kind::kUniform, 0.5, 5, 0, 0},
      {"loguniform(1e-3,1)", Kind::kLogUniform, 1e-3, 1, 0, 0},
      {"normal(0,2.5)", Kind::kNormal, 0, 2.5, 0, 0},
      {"normal(-1E+2,0.1)", Kind::kNormal, -100, 0.1, 0, 0},
      {"int(-3,7)", Kind::kInt, 0, 0, -3, 7},
      {"int(+4,4)", Kind::kInt, 0, 0, 4, 4},
      {"int(-9223372036854775808,9223372036854775807)", Kind::kInt, 0, 0, INT64_MIN, INT64_MAX},
  };
  for (const auto& c : cases) {
    const Parsed<Distribution> read = ReadDistribution(c.text);
    // Stops the test here on a refusal, since the lines below reach into the value read.
    ASSERT_TRUE(read.ok()) << c.text << ": " << ReasonOf(read);
    EXPECT_EQ(read->kind, c.kind) << c.text;
    EXPECT_EQ(read->a, c.a) << c.text;
    EXPECT_EQ(read->b, c.b) << c.text;
    EXPECT_EQ(read->low, c.low) << c.text;
    EXPECT_EQ(read->high, c.high) << c.text;
  }
}

TEST(Distribution, RefusesWhatIsNoDistribution) {
  // Follows the quoted text in the reason, so an empty text gives "'' is no distribution: ...".
  const std::string unknown =
      "' is no distribution: one is uniform(A,B), loguniform(A,B), normal(MU,SIGMA), int(A,B) or "
      "choice(a,b,...)";
  const struct {
    const char* text;
    std::string reason;
  } cases[] = {
      {"gauss(0,1)", "'gauss(0,1)" + unknown},
      {"", "'" + unknown},
      {"Uniform(0,1)", "'Uniform(0,1)" + unknown},
      {"uniform", "uniform(A,B) ends with ')'"},
      {"uniform(0,1", "uniform(A,B) ends with ')'"},
      {"uniform(0)", "uniform(A,B) takes two numbers, as a table writes them"},
      {"uniform(0,1,2)", "uniform(A,B) takes two numbers, as a table writes them"},
      {"uniform(0, 1)", "uniform(A,B) takes two numbers, as a table writes them"},
      {"uniform(0,x)", "uniform(A,B) takes two numbers, as a table writes them"},
      {"uniform(nan,1)", "uniform(A,B) takes two numbers, as a table writes them"},
      {"uniform(0,inf)", "uniform(A,B) takes two numbers, as a table writes them"},
      {"uniform(0,1e999)", "uniform(A,B) takes two numbers, as a table writes them"},
      {"uniform(,1)", "uniform(A,B) takes two numbers, as a table writes them"},
      {"uniform(2,1)", "uniform(A,B) takes A no greater than B"},
      {"uniform(-1e308,1e308)", "uniform(A,B) takes a span B-A within the doubles"},
      {"loguniform(0,1)", "loguniform(A,B) takes A above 0 and B above A"},
      {"loguniform(-1,1)", "loguniform(A,B) takes A above 0 and B above A"},
      {"loguniform(2,2)", "loguniform(A,B) takes A above 0 and B above A"},
      {"loguniform(3,2)", "loguniform(A,B) takes A above 0 and B above A"},
      {"normal(0,0)", "normal(MU,SIGMA) takes SIGMA above 0"},
      {"normal(0,-1)", "normal(MU,SIGMA) takes SIGMA above 0"},
      {"normal(0,1e308)",
       "normal(MU,SIGMA) takes MU and SIGMA whose values stay within the doubles"},
      {"int(1.5,2)", "int(A,B) takes two whole numbers A and B within 64 bits"},
      {"int(1e3,2000)", "int(A,B) takes two whole numbers A and B within 64 bits"},
      {"int(+-5,2)", "int(A,B) takes two whole numbers A and B within 64 bits"},
      {"uniform(+-5,2)", "uniform(A,B) takes two numbers, as a table writes them"},
      {"int(0,9223372036854775808)", "int(A,B) takes two whole numbers A and B within 64 bits"},
      {"int(3,2)", "int(A,B) takes A no greater than B"},
      {"choice(a,b)", "choice(...) is read with its items as a list"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReasonOf(ReadDistribution(c.text)), c.reason) << c.text;
}

std::string ValueAt(const char* text, double u) {
  const Parsed<Distribution> read = ReadDistribution(text);
  EXPECT_TRUE(read.ok()) << text;
  // Starts with text in it, so that a ValueAt that appended to the string or left it alone would
  // be noticed.
  std::string value = "held before";
  DistributionMap(*read).ValueAt(u, value);
  return value;
}

TEST(Distribution, MapsTheUniformsEnds) {
  // The largest double below 1. For int(-3,7) there are 11 values, and 11 times it is still under
  // 11, so the floor is 10 and the value -3 + 10 = 7. For the full 64-bit range it gives 2^64 -
  // 2^11, which less 2^63 is 9223372036854773760.
  const double last = 1 - 0x1p-53;
  const struct {
    const char* text;
    double u;
    const char* value;
  } cases[] = {
      {"uniform(-1,1)", 0, "-1"},
      {"uniform(-1,1)", 0.5, "0"},
      {"uniform(3,3)", 0.7, "3"},
      {"int(-3,7)", 0, "-3"},
      {"int(-3,7)", last, "7"},
      {"int(5,5)", last, "5"},
      // (B - A + 1) is 2^64, and u's 53 bits times it are exact in 128 bits.
      {"int(-9223372036854775808,9223372036854775807)", 0, "-9223372036854775808"},
      {"int(-9223372036854775808,9223372036854775807)", 0.5, "0"},
      {"int(-9223372036854775808,9223372036854775807)", last, "9223372036854773760"},
      // A u under 2^-53 (of a Latin hypercube's first stratum) is floored exactly too.
      {"int(0,1000000000000)", 0x1.8p-60, "0"},
      {"int(0,1000000000000000000)", 0x1p-40, "909494"},
      {"normal(0,1)", 0.5, "0"},
      {"normal(10,2)", 0.5, "10"},
      {"loguniform(1,1000)", 0, "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(ValueAt(c.text, c.u), c.value) << c.text << " at " << c.u;
}

// The normal quantile of 0 is minus infinity, so a u of 0 is moved to 2^-54, half of the 2^-53
// that is itself used unchanged.
TEST(Distribution, NormalTakesAZeroUAsTwoToTheMinus54) {
  EXPECT_EQ(ValueAt("normal(1,3)", 0), WrittenShortest(1 + 3 * NormalQuantile(0x1p-54)));
  EXPECT_EQ(ValueAt("normal(1,3)", 0x1p-53), WrittenShortest(1 + 3 * NormalQuantile(0x1p-53)));
}

TEST(Distribution, ChoiceTakesTheItemAtItsShareOfU) {
  Distribution choice;
  choice.kind = Distribution::Kind::kChoice;
  choice.items = {"a", "b", "c"};
  // The doubles 1.0 / 3 and 2.0 / 3 lie just below the true thirds, so they still belong to the
  // item before, and the next double up takes the following one. Multiplying by 3 in doubles would
  // round 1.0 / 3 up to 1 and give "b" too early.
  const DistributionMap map(choice);
  const struct {
    double u;
    const char* item;
  } cases[] = {{0, "a"},
               {1.0 / 3, "a"},
               {0x1.5555555555556p-2, "b"},
               {2.0 / 3, "b"},
               {0x1.5555555555556p-1, "c"},
               {1 - 0x1p-53, "c"}};
  // Shared by the calls, so each must replace the item before it.
  std::string value;
  for (const auto& c : cases) {
    map.ValueAt(c.u, value);
    EXPECT_EQ(value, c.item) << c.u;
  }
}

}  // namespace
}  // namespace seriesgen
