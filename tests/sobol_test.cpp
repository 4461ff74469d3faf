/*
 * Checks Sobol coordinates in three ways: against Boost's engine, by how evenly the first points
 * spread over equal intervals, and against a Gray-code walk. Each test takes a dimension's
 * directions once and then asks for coordinates by index.
 */
#include "sample/sobol.h"

#include <bit>
#include <boost/random/sobol.hpp>
#include <cstdint>
#include <vector>

#include "gtest/gtest.h"

namespace seriesgen {
namespace {

TEST(Sobol, MatchesBoostsEngineOverEveryDimension) {
  // Boost's engine walks the same Gray-code order from the zero point, which it skips.
  const size_t dimensions = SobolDimensions();
  boost::random::sobol_engine<uint32_t, 32> engine(dimensions);
  std::vector<SobolDirections> directions;
  for (size_t d = 0; d < dimensions; ++d) directions.push_back(SobolDirectionsOf(d));
  for (uint64_t i = 1; i <= 40; ++i) {
    // The engine gives one coordinate a call, a whole point before the next, so the dimensions
    // must be the inner loop.
    for (size_t d = 0; d < dimensions; ++d) {
      ASSERT_EQ(SobolCoordinate(directions[d], i), engine()) << "point " << i << " dimension " << d;
    }
  }
}

TEST(Sobol, FirstPowerOfTwoPointsHoldOneInEachInterval) {
  std::vector<size_t> dimensions;
  for (size_t d = 0; d < 300; ++d) dimensions.push_back(d);
  dimensions.push_back(SobolDimensions() - 1);
  for (const size_t d : dimensions) {
    const SobolDirections v = SobolDirectionsOf(d);
    for (int k = 1; k <= 12; ++k) {
      std::vector<int> held(size_t{1} << k, 0);
      // The top k bits name the interval: with k = 2, 0xC0000000 >> 30 is interval 3.
      for (uint64_t i = 0; i < held.size(); ++i) ++held[SobolCoordinate(v, i) >> (32 - k)];
      for (const int count : held) ASSERT_EQ(count, 1) << "dimension " << d << ", 2^" << k;
    }
  }
}

TEST(Sobol, PointsReachedDirectlyAreThoseOfTheWalk) {
  // x_(n+1) = x_n ^ v[the lowest zero bit of n].
  for (const size_t d : {size_t{0}, size_t{5}, SobolDimensions() - 1}) {
    const SobolDirections v = SobolDirectionsOf(d);
    uint32_t x = 0;
    for (uint64_t n = 0; n < 5000; ++n) {
      ASSERT_EQ(SobolCoordinate(v, n), x) << n;
      // For n = 3, binary 11, countr_one gives 2, so v[2] leads to point 4.
      x ^= v[std::countr_one(n)];
    }
  }
}

}  // namespace
}  // namespace seriesgen
