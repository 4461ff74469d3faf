/*
 * Checks how a sampling design turns a point number and a column into a number u in [0, 1), and
 * that u into the text of a value, and how designs and seeds are read from text. The reference
 * tests build a Sampler through Read, Choice and Make and pass it to ExpectPoints with literal
 * cells. Others check properties instead of stored points: one point a stratum, direct jumps that
 * agree with a walk, u below 1. Refusals are compared word for word, so rewording a message means
 * changing it here too.
 */
#include "sample/design.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "reason.h"
#include "sample/splitmix.h"

namespace seriesgen {
namespace {

using testing::ReasonOf;

// An ASSERT needs a function that returns void, so a text that fails to read is reported with
// EXPECT and a default Distribution lets the test go on.
Distribution Read(const char* text) {
  const Parsed<Distribution> read = ReadDistribution(text);
  EXPECT_TRUE(read.ok()) << text;
  return read.ok() ? *read : Distribution();
}

// Fills in the fields directly, without ReadDistribution, so a test that uses it does not depend
// on how a choice is written as text.
Distribution Choice(std::vector<std::string> items) {
  Distribution choice;
  choice.kind = Distribution::Kind::kChoice;
  choice.items = std::move(items);
  return choice;
}

// Meant for designs that Sampler::Make accepts. Tests of a refusal call Sampler::Make themselves,
// since they need the reason and not a sampler.
Sampler Make(SampleDesign::Kind kind, uint64_t points, uint64_t seed,
             std::vector<Distribution> columns) {
  const Parsed<Sampler> sampler = Sampler::Make({kind, points}, seed, std::move(columns));
  EXPECT_TRUE(sampler.ok()) << ReasonOf(sampler);
  return *sampler;
}

// What one column gives at one point: the exact u, and the text that the column's distribution
// makes of it.
struct Cell {
  double u;
  const char* value;
};
// The cells stand in column order, so a cell's index is the column asked for.
struct Point {
  uint64_t i;
  std::vector<Cell> cells;
};

// Going backwards shows that a point does not depend on the ones before it having been asked for.
// One string serves every call, so a ValueAt that appended instead of replacing would fail here.
void ExpectPoints(const Sampler& sampler, const std::vector<Point>& points) {
  std::string value;
  for (auto point = points.rbegin(); point != points.rend(); ++point) {
    for (size_t c = 0; c < point->cells.size(); ++c) {
      // Compared without a tolerance: the hexadecimal literals spell out each double exactly, so a
      // change of rounding in the last bit fails.
      EXPECT_EQ(sampler.UniformAt(point->i, c), point->cells[c].u) << point->i << ", " << c;
      sampler.ValueAt(point->i, c, value);
      EXPECT_EQ(value, point->cells[c].value) << point->i << ", " << c;
    }
  }
}

// The first points of each design, computed by a plain reference of the rules in exact
// arithmetic, and asked for last point first.
TEST(Design, RandomPointsAreTheReferences) {
  const Sampler sampler =
      Make(SampleDesign::Kind::kRandom, 4, 12345,
           {Read("uniform(-2.5,7)"), Read("loguniform(1e-3,1)"), Read("int(-3,7)")});
  // Point 0 worked through: u of about 0.1331 gives -2.5 + 9.5 * 0.1331, about -1.2357. For
  // loguniform, 0.2048 gives 10^(-3 + 3 * 0.2048), about 0.0041. int counts both its ends, so -3
  // to 7 is 11 values, and 0.1195 * 11 = 1.31 takes the one at offset 1, which is -2.
  ExpectPoints(sampler, {
                            {0,
                             {{0x1.108c12c54e888p-3, "-1.2357431477164407"},
                              {0x1.a376e72fb89fcp-3, "0.004115758654531464"},
                              {0x1.e9a57bc80e670p-4, "-2"}}},
                            {1,
                             {{0x1.68b073f2e1fa0p-3, "-0.8268808311728688"},
                              {0x1.0385cdb9301afp-1, "0.03316199477380357"},
                              {0x1.591f956b64cfcp-2, "0"}}},
                            {2,
                             {{0x1.f6622b40cb388p-4, "-1.3348039578480326"},
                              {0x1.b9d046c1a080cp-2, "0.019695895059224096"},
                              {0x1.eb4d00e560eaep-2, "2"}}},
                            {3,
                             {{0x1.bc2bd56b9ca7fp-1, "5.741458281678311"},
                              {0x1.7a1d4a0212b8cp-3, "3.5799629417922157e-03"},
                              {0x1.855c6ca1702e6p-2, "1"}}},
                        });
}

TEST(Design, LatinHypercubePointsAreTheReferences) {
  const Sampler sampler =
      Make(SampleDesign::Kind::kLhs, 5, 2027,
           {Read("uniform(-2.5,7)"), Read("loguniform(1e-3,1)"), Read("int(-3,7)")});
  // In column 0 the u are about 0.438, 0.879, 0.193, 0.665 and 0.223, which lie in fifths 2, 4, 0,
  // 3 and 1: each fifth once, in shuffled order. The other columns are shuffled differently.
  ExpectPoints(sampler, {
                            {0,
                             {{0x1.c0490e606489dp-2, "1.658897527710704"},
                              {0x1.cbcb4140090b6p-1, "0.49443050773921426"},
                              {0x1.8a54c6b5a1492p-2, "1"}}},
                            {1,
                             {{0x1.c212d0f9243fbp-1, "5.850973166390924"},
                              {0x1.222ccc0f5637ap-2, "0.00708144745882371"},
                              {0x1.37180b81f90cbp-3, "-2"}}},
                            {2,
                             {{0x1.8ba68d2e892b6p-3, "-0.6647067276618248"},
                              {0x1.a0193a63525f0p-2, "0.016559175632119706"},
                              {0x1.48b3a46cc698ap-1, "4"}}},
                            {3,
                             {{0x1.54afb86a314a6p-1, "3.821329830310906"},
                              {0x1.c0da1cdc74740p-7, "1.0992427962180013e-03"},
                              {0x1.309860d562b96p-1, "3"}}},
                            {4,
                             {{0x1.c8d6646de9076p-3, "-0.38088087678923177"},
                              {0x1.56674eb033939p-1, "0.1014543722924802"},
                              {0x1.efc889b12bbbbp-1, "7"}}},
                        });
  // The last point of a larger one, whose permutations take 999 draws a column.
  const Sampler larger =
      Make(SampleDesign::Kind::kLhs, 1000, 99, {Read("uniform(0,1)"), Read("uniform(0,1)")});
  EXPECT_EQ(larger.UniformAt(999, 0), 0x1.0b674a3325675p-2);
  EXPECT_EQ(larger.UniformAt(999, 1), 0x1.35920dd624d44p-2);
}

TEST(Design, SobolPointsAreTheReferences) {
  const Sampler sampler = Make(SampleDesign::Kind::kSobol, 8, 0,
                               {Read("uniform(0,1)"), Read("loguniform(1,1000)"), Read("int(0,9)"),
                                Choice({"a", "b", "c"})});
  // Over these 8 points each column takes every multiple of 1/8 once. Column 0 follows the Gray
  // code of the point number with its bits mirrored behind the binary point: 4 has the Gray code
  // 110, mirrored 0.011, which is 0.375. Point 0 is the origin, so it gives the lowest value or
  // first item of each column.
  ExpectPoints(sampler,
               {
                   {0, {{0x0.0p+0, "0"}, {0x0.0p+0, "1"}, {0x0.0p+0, "0"}, {0x0.0p+0, "a"}}},
                   {1,
                    {{0x1.0000000000000p-1, "0.5"},
                     {0x1.0000000000000p-1, "31.62277660168379"},
                     {0x1.0000000000000p-1, "5"},
                     {0x1.0000000000000p-1, "b"}}},
                   {2,
                    {{0x1.8000000000000p-1, "0.75"},
                     {0x1.0000000000000p-2, "5.62341325190349"},
                     {0x1.0000000000000p-2, "2"},
                     {0x1.0000000000000p-2, "a"}}},
                   {3,
                    {{0x1.0000000000000p-2, "0.25"},
                     {0x1.8000000000000p-1, "177.82794100389225"},
                     {0x1.8000000000000p-1, "7"},
                     {0x1.8000000000000p-1, "c"}}},
                   {4,
                    {{0x1.8000000000000p-2, "0.375"},
                     {0x1.8000000000000p-2, "13.33521432163324"},
                     {0x1.4000000000000p-1, "6"},
                     {0x1.c000000000000p-1, "c"}}},
                   {5,
                    {{0x1.c000000000000p-1, "0.875"},
                     {0x1.c000000000000p-1, "421.69650342858216"},
                     {0x1.0000000000000p-3, "1"},
                     {0x1.8000000000000p-2, "b"}}},
                   {6,
                    {{0x1.4000000000000p-1, "0.625"},
                     {0x1.0000000000000p-3, "2.371373705661655"},
                     {0x1.c000000000000p-1, "8"},
                     {0x1.4000000000000p-1, "b"}}},
                   {7,
                    {{0x1.0000000000000p-3, "0.125"},
                     {0x1.4000000000000p-1, "74.98942093324557"},
                     {0x1.8000000000000p-2, "3"},
                     {0x1.0000000000000p-3, "a"}}},
               });
}

// floor(N u) exactly: u is M 2^(e-53) with M a whole number of 53 bits.
size_t Stratum(double u, uint64_t points) {
  // The product needs more than 64 bits: a 53-bit m times 4096 points can reach 65. The
  // __extension__ keeps pedantic builds from warning about the non-standard type.
  __extension__ typedef unsigned __int128 Uint128;
  int e = 0;
  // frexp gives a fraction in [0.5, 1), or 0 for 0, and sets e; scaling by 2^53 makes it whole
  // without rounding. For u = 0.75 and 5 points, e is 0 and the result is floor(3.75) = 3.
  const auto m = static_cast<uint64_t>(std::ldexp(std::frexp(u, &e), 53));
  const int shift = 53 - e;
  // Shifting a 128-bit number by 128 or more is undefined. A shift that large means u is below
  // 2^-74, whose product with these point counts is far below 1, so the stratum is 0.
  return shift >= 128 ? 0 : static_cast<size_t>((Uint128{m} * points) >> shift);
}

TEST(Design, EachLatinHypercubeStratumHoldsOnePoint) {
  // A single point, sizes that are no power of two, where the stratum bounds are not exact
  // doubles, and both ends of the seed range.
  for (const uint64_t points : {1, 2, 3, 10, 97, 1000, 4096}) {
    for (const uint64_t seed : {uint64_t{0}, uint64_t{1}, UINT64_MAX}) {
      const Sampler sampler =
          Make(SampleDesign::Kind::kLhs, points, seed,
               {Read("uniform(0,1)"), Read("uniform(0,1)"), Read("uniform(0,1)")});
      for (size_t c = 0; c < 3; ++c) {
        std::vector<int> held(points, 0);
        for (uint64_t i = 0; i < points; ++i) {
          const double u = sampler.UniformAt(i, c);
          // Must come before the count below: a u of 1 would give stratum N, one past the end of
          // held, and the ASSERT leaves the test first.
          ASSERT_LT(u, 1);
          ++held[Stratum(u, points)];
        }
        for (const int count : held) ASSERT_EQ(count, 1) << points << " points, seed " << seed;
      }
    }
  }
}

TEST(Design, LatinHypercubeUStaysBelowOne) {
  // 1 + (1 - 2^-53) rounds to 2, whose u of 1 would take int and choice past their last value.
  EXPECT_EQ(StratumUniform(1, 1 - 0x1p-53, 2), 1 - 0x1p-53);
  // With one stratum the draw passes through unchanged, so the largest double below 1 must come
  // back as it is.
  EXPECT_EQ(StratumUniform(0, 1 - 0x1p-53, 1), 1 - 0x1p-53);
  // The plain rule is (stratum + draw) / N: (1 + 0.5) / 2 = 0.75. The next case shows that the
  // lower end, 0, can be reached.
  EXPECT_EQ(StratumUniform(1, 0.5, 2), 0.75);
  EXPECT_EQ(StratumUniform(0, 0, 7), 0);
}

TEST(Design, RandomPointsJumpStraightToTheDrawsOfTheWalk) {
  const uint64_t seed = 77;
  const Sampler sampler = Make(SampleDesign::Kind::kRandom, 1'000'000'000, seed,
                               {Read("uniform(0,1)"), Read("uniform(0,1)"), Read("uniform(0,1)")});
  // The draws are taken point by point and, within a point, column by column, so with 3 columns
  // cell (i, c) is draw 3i + c counted from 0. Swapping the two loops below would pair cells with
  // the wrong draws.
  SplitMix64 walk(seed);
  for (uint64_t i = 0; i < 200; ++i) {
    for (size_t c = 0; c < 3; ++c) ASSERT_EQ(sampler.UniformAt(i, c), UniformOf(walk.Next()));
  }
  // Point i's first draw is draw 3i.
  const uint64_t last = 999'999'999;
  // Draw 2999999997 does not fit a signed 32-bit number, so an index narrowed to one would show
  // here.
  EXPECT_EQ(sampler.UniformAt(last, 0), UniformOf(SplitMixDraw(seed, 3 * last)));
}

TEST(Design, SobolTakesAsManyColumnsAsItsDirectionNumbers) {
  // The size comes from SobolDimensions(), but the refusal below spells out 3667 and 3668, so a
  // table with another number of dimensions needs that text changed.
  const std::vector<Distribution> most(SobolDimensions(), Read("uniform(0,1)"));
  const Parsed<Sampler> made = Sampler::Make({SampleDesign::Kind::kSobol, 1'000'000'000}, 0, most);
  ASSERT_TRUE(made.ok());
  // The last point of the last dimension, reached directly.
  EXPECT_EQ(made->UniformAt(999'999'999, most.size() - 1),
            SobolCoordinate(SobolDirectionsOf(most.size() - 1), 999'999'999) * 0x1p-32);
  std::vector<Distribution> more = most;
  more.push_back(Read("uniform(0,1)"));
  EXPECT_EQ(ReasonOf(Sampler::Make({SampleDesign::Kind::kSobol, 8}, 0, more)),
            "sobol takes at most 3667 sampled columns, as many as its direction numbers' "
            "dimensions, not 3668");
  // The limit belongs to sobol alone: the same columns are accepted by a random design.
  EXPECT_TRUE(Sampler::Make({SampleDesign::Kind::kRandom, 8}, 0, more).ok());
}

TEST(Design, ReadsDesigns) {
  using Kind = SampleDesign::Kind;
  // Includes the largest count lhs and sobol each accept, and leading zeros, which are read as
  // decimal: 007 is 7 points.
  const struct {
    const char* text;
    Kind kind;
    uint64_t points;
  } cases[] = {{"random:1", Kind::kRandom, 1},
               {"lhs:200", Kind::kLhs, 200},
               {"lhs:100000000", Kind::kLhs, 100'000'000},
               {"sobol:1000000000", Kind::kSobol, 1'000'000'000},
               {"random:007", Kind::kRandom, 7}};
  for (const auto& c : cases) {
    const Parsed<SampleDesign> read = ReadSampleDesign(c.text);
    ASSERT_TRUE(read.ok()) << c.text << ": " << ReasonOf(read);
    EXPECT_EQ(read->kind, c.kind) << c.text;
    EXPECT_EQ(read->points, c.points) << c.text;
  }
}

TEST(Design, RefusesWhatIsNoDesign) {
  // One reason covers both a malformed N and one out of range. It also shows where the text is
  // split: random:5:5 is refused for its N, 5:5, so the first colon ends the DESIGN.
  const std::string points = "N takes a whole number of points from 1 to 1000000000";
  const struct {
    const char* text;
    std::string reason;
  } cases[] = {
      {"lhs", "'lhs' is DESIGN:N, DESIGN random, lhs or sobol"},
      {"", "'' is DESIGN:N, DESIGN random, lhs or sobol"},
      {"grid:5", "the DESIGN 'grid' is none of random, lhs and sobol"},
      {"LHS:5", "the DESIGN 'LHS' is none of random, lhs and sobol"},
      {"lhs:", points},
      {"lhs:0", points},
      {"random:-1", points},
      {"random:+1", points},
      {"random: 5", points},
      {"random:1e3", points},
      {"random:5:5", points},
      {"sobol:1000000001", points},
      {"lhs:100000001",
       "lhs takes at most 100000000 points: its permutations take 4 bytes a point a column, held "
       "in memory"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReasonOf(ReadSampleDesign(c.text)), c.reason) << c.text;
}

TEST(Design, ReadsSeeds) {
  const std::string refused =
      "the seed takes decimal digits only, a whole number from 0 to 18446744073709551615";
  const struct {
    const char* text;
    uint64_t seed;
    // Empty for a text that is accepted. The seed of a refused row is a filler that is not
    // compared.
    std::string reason;
  } cases[] = {
      {"0", 0, ""},
      {"42", 42, ""},
      {"00042", 42, ""},
      {"18446744073709551615", UINT64_MAX, ""},
      {"18446744073709551616", 0, refused},
      {"99999999999999999999", 0, refused},
      {"", 0, refused},
      {"-1", 0, refused},
      {"+1", 0, refused},
      {"1.0", 0, refused},
      {" 1", 0, refused},
      {"0x10", 0, refused},
  };
  for (const auto& c : cases) {
    const Parsed<uint64_t> read = ReadSeed(c.text);
    EXPECT_EQ(ReasonOf(read), c.reason) << c.text;
    // A refused seed has no value to read, so the number is compared only on success.
    // 18446744073709551616 is 2^64, which unchecked 64-bit arithmetic would wrap to a
    // valid-looking 0; the reason compared above catches that.
    if (read.ok()) {
      EXPECT_EQ(*read, c.seed) << c.text;
    }
  }
}

}  // namespace
}  // namespace seriesgen
