// The generator of the random and Latin-hypercube designs: SplitMix64, a 64-bit state that each
// draw advances by a constant and mixes into the number drawn. Its state after n draws is
// seed + n * gamma, so that any draw is had directly, without those before it.
#pragma once

#include <cstdint>

namespace seriesgen {

inline constexpr uint64_t kSplitMixGamma = 0x9E3779B97F4A7C15;

// The number drawn from a state that a draw has just advanced to.
constexpr uint64_t SplitMixMixed(uint64_t state) {
  uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
  return z ^ (z >> 31);
}

// Draw number n (from 0) of the generator seeded with seed, all arithmetic modulo 2^64.
constexpr uint64_t SplitMixDraw(uint64_t seed, uint64_t n) {
  return SplitMixMixed(seed + (n + 1) * kSplitMixGamma);
}

// The top 53 bits of a draw, m of the uniform m * 2^-53 in [0, 1).
constexpr uint64_t UniformBits(uint64_t draw) { return draw >> 11; }

constexpr double UniformOf(uint64_t draw) {
  return static_cast<double>(UniformBits(draw)) * 0x1p-53;
}

// The draws one after another.
class SplitMix64 {
 public:
  explicit SplitMix64(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    state_ += kSplitMixGamma;
    return SplitMixMixed(state_);
  }

 private:
  uint64_t state_;
};

}  // namespace seriesgen
