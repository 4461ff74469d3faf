/*
 * Pins the generator to known draws, checks that a draw reached by its index equals the one the
 * walk gives, and pins how draws become doubles in [0, 1).
 */
#include "sample/splitmix.h"

#include <cstdint>

#include "gtest/gtest.h"

namespace seriesgen {
namespace {

TEST(SplitMix, DrawsTheReferenceSequence) {
  const struct {
    uint64_t seed;
    uint64_t draws[2];
  } cases[] = {{0, {0xe220a8397b1dcdaf, 0x6e789e6aa1b965f4}},
               {UINT64_MAX, {0xe4d971771b652c20, 0xe99ff867dbf682c9}}};
  for (const auto& c : cases) {
    SplitMix64 walk(c.seed);
    for (const uint64_t draw : c.draws) EXPECT_EQ(walk.Next(), draw) << c.seed;
  }
}

TEST(SplitMix, AnyDrawIsReachedDirectly) {
  for (const uint64_t seed : {uint64_t{0}, uint64_t{12345}, UINT64_MAX}) {
    SplitMix64 walk(seed);
    for (uint64_t n = 0; n < 1000; ++n) ASSERT_EQ(SplitMixDraw(seed, n), walk.Next()) << n;
  }
}

TEST(SplitMix, UniformsTakeTheTop53Bits) {
  EXPECT_EQ(UniformOf(0), 0);
  EXPECT_EQ(UniformOf(UINT64_MAX), 1 - 0x1p-53);
  EXPECT_EQ(UniformOf(uint64_t{1} << 63), 0.5);
  // The low 11 bits are dropped: 0x7ff lies wholly in them, while 0x800 is the lowest bit kept.
  EXPECT_EQ(UniformOf(0x7ff), 0);
  EXPECT_EQ(UniformOf(0x800), 0x1p-53);
}

}  // namespace
}  // namespace seriesgen
