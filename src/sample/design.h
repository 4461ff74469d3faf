// The sampling designs: N points over the sampled columns, drawn at random, as a Latin
// hypercube, or as the Sobol sequence, from a seed, each value the same bytes on every system.
// A design is made once and then asked for any point's value in any order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "sample/distribution.h"
#include "sample/sobol.h"

namespace seriesgen {

// The most points a design has, and the most a Latin hypercube has, whose permutations take 4
// bytes a point a column.
inline constexpr uint64_t kSamplePointsMax = 1'000'000'000;
inline constexpr uint64_t kLhsPointsMax = 100'000'000;

struct SampleDesign {
  enum class Kind { kRandom, kLhs, kSobol };
  Kind kind = Kind::kRandom;
  uint64_t points = 0;  // 1 .. 10^9
};

// Reads DESIGN:N ("lhs:200"), or says what is wrong.
Parsed<SampleDesign> ReadSampleDesign(std::string_view text);
// Reads a seed: decimal digits only, 0 .. 2^64-1.
Parsed<uint64_t> ReadSeed(std::string_view text);

// The u of a Latin hypercube's point in stratum `stratum` of `points`, offset within it by a
// uniform in [0, 1): (stratum + offset) / points in double, held under 1 where the sum rounds up
// to points, so that the value stays in the last stratum.
double StratumUniform(uint64_t stratum, double offset, uint64_t points);

class Sampler {
 public:
  // Refuses sobol with more columns than the direction numbers at hand. The design is one that
  // ReadSampleDesign gives; the seed is that of the random and Latin-hypercube designs (sobol
  // draws nothing). A Latin hypercube makes its permutations here.
  static Parsed<Sampler> Make(const SampleDesign& design, uint64_t seed,
                              std::vector<Distribution> columns);
  uint64_t points() const { return design_.points; }
  size_t columns() const { return columns_.size(); }
  // Writes column c's value at point i (both from 0) into value, replacing what it holds.
  void ValueAt(uint64_t i, size_t c, std::string& value) const;
  // The design's u in [0, 1) of column c at point i.
  double UniformAt(uint64_t i, size_t c) const;

 private:
  Sampler(const SampleDesign& design, uint64_t seed, std::vector<Distribution> columns);
  void MakePermutations();

  SampleDesign design_;
  uint64_t seed_ = 0;
  std::vector<DistributionMap> columns_;
  // lhs: each column's permutation of the strata 0 .. N-1.
  std::vector<std::vector<uint32_t>> permutations_;
  // sobol: each column's direction numbers.
  std::vector<SobolDirections> directions_;
};

}  // namespace seriesgen
