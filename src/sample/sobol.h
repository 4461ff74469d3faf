// The unscrambled Sobol sequence in 32 bits, with Joe and Kuo's direction numbers
// (new-joe-kuo-6.21201) as Boost.Random's table carries them: dimension 1 the van der Corput
// sequence, and each point reached directly, in Gray-code order from the all-zero point.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace seriesgen {

// The dimensions the direction numbers at hand cover.
size_t SobolDimensions();

// The 32 direction numbers of a dimension (from 0), v[b] for bit b of a point's Gray code.
using SobolDirections = std::array<uint32_t, 32>;
SobolDirections SobolDirectionsOf(size_t dimension);

// The coordinate of point i (from 0) along a dimension: the XOR of the direction numbers of the
// bits set in i's Gray code, i ^ (i >> 1), so that point i+1 differs from point i by the
// direction of the lowest zero bit of i. Its u is the coordinate / 2^32.
inline uint32_t SobolCoordinate(const SobolDirections& v, uint64_t i) {
  uint64_t gray = i ^ (i >> 1);
  uint32_t x = 0;
  for (int bit = 0; gray != 0; ++bit, gray >>= 1) {
    if (gray & 1) x ^= v[bit];
  }
  return x;
}

}  // namespace seriesgen
