/*
 * Reads a sampling design and a seed from text, then gives the value in any row and column of the
 * sampled table. Sampler::Make comes first, as it builds the permutations or direction numbers
 * that UniformAt looks up. Sampling afterwards changes nothing in the Sampler: a cell's place
 * picks its uniform directly, so rows can be asked for in any order. ValueAt passes that uniform
 * to the column's distribution.
 */
#include "sample/design.h"

#include <numeric>
#include <utility>

#include "base/text.h"
#include "sample/splitmix.h"

namespace seriesgen {
namespace {

__extension__ typedef unsigned __int128 Uint128;

struct DesignName {
  std::string_view name;
  SampleDesign::Kind kind;
};
constexpr DesignName kDesigns[] = {{"random", SampleDesign::Kind::kRandom},
                                   {"lhs", SampleDesign::Kind::kLhs},
                                   {"sobol", SampleDesign::Kind::kSobol}};

constexpr std::string_view kDesignForm = "is DESIGN:N, DESIGN random, lhs or sobol";

// floor(k * m * 2^-53) for a uniform's bits m and k up to 2^53.
uint64_t ScaledIndex(uint64_t k, uint64_t m) {
  // The product can take 106 bits, hence the 128-bit type. With m below 2^53 the result stays
  // below k: k = 4 and m = 2^52 give 2.
  return static_cast<uint64_t>((Uint128{k} * m) >> 53);
}

}  // namespace

Parsed<SampleDesign> ReadSampleDesign(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    return std::string("'").append(text).append("' ").append(kDesignForm);
  }
  const std::string_view name = text.substr(0, colon);
  SampleDesign design;
  bool known = false;
  for (const DesignName& candidate : kDesigns) {
    if (name == candidate.name) {
      design.kind = candidate.kind;
      known = true;
    }
  }
  if (!known) return "the DESIGN '" + std::string(name) + "' is none of random, lhs and sobol";
  // The lower bound of 1 also keeps StratumUniform from dividing by zero and points - 1 from
  // wrapping in UniformAt.
  const Result<long long, NumberFault> points =
      ReadWholeNumber(text.substr(colon + 1), 1, static_cast<long long>(kSamplePointsMax));
  if (!points.ok()) {
    return "N takes a whole number of points from 1 to " + std::to_string(kSamplePointsMax);
  }
  design.points = static_cast<uint64_t>(*points);
  if (design.kind == SampleDesign::Kind::kLhs && design.points > kLhsPointsMax) {
    return "lhs takes at most " + std::to_string(kLhsPointsMax) +
           " points: its permutations take 4 bytes a point a column, held in memory";
  }
  return design;
}

Parsed<uint64_t> ReadSeed(std::string_view text) {
  const std::string reason =
      "the seed takes decimal digits only, a whole number from 0 to " + std::to_string(UINT64_MAX);
  if (text.empty()) return reason;
  uint64_t seed = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return reason;
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, so seed never wraps: after 1844674407370955161 a digit 5 still
    // fits, giving UINT64_MAX, and a 6 is refused.
    if (seed > (UINT64_MAX - digit) / 10) return reason;
    seed = seed * 10 + digit;
  }
  return seed;
}

double StratumUniform(uint64_t stratum, double offset, uint64_t points) {
  const double u = (static_cast<double>(stratum) + offset) / static_cast<double>(points);
  // Rounding can bring u to 1, as for stratum 3 of 4 with an offset just under 1; the largest
  // double below 1 then stands in.
  return u < 1 ? u : 1 - 0x1p-53;
}

Sampler::Sampler(const SampleDesign& design, uint64_t seed, std::vector<Distribution> columns)
    : design_(design), seed_(seed) {
  for (Distribution& column : columns) columns_.emplace_back(std::move(column));
}

Parsed<Sampler> Sampler::Make(const SampleDesign& design, uint64_t seed,
                              std::vector<Distribution> columns) {
  // Checked before the loop below asks for direction numbers, so c stays under SobolDimensions().
  if (design.kind == SampleDesign::Kind::kSobol && columns.size() > SobolDimensions()) {
    return "sobol takes at most " + std::to_string(SobolDimensions()) +
           " sampled columns, as many as its direction numbers' dimensions, not " +
           std::to_string(columns.size());
  }
  Sampler sampler(design, seed, std::move(columns));
  if (design.kind == SampleDesign::Kind::kLhs) sampler.MakePermutations();
  if (design.kind == SampleDesign::Kind::kSobol) {
    for (size_t c = 0; c < sampler.columns(); ++c) {
      sampler.directions_.push_back(SobolDirectionsOf(c));
    }
  }
  return sampler;
}

// Each column's permutation in turn, by Fisher-Yates from the identity, from one generator.
void Sampler::MakePermutations() {
  SplitMix64 draws(seed_);
  const uint64_t n = design_.points;
  for (size_t c = 0; c < columns(); ++c) {
    std::vector<uint32_t>& p = permutations_.emplace_back(n);
    std::iota(p.begin(), p.end(), uint32_t{0});
    // k runs from n - 1 down to 1, one draw each, and none for a single point. UniformAt counts on
    // exactly n - 1 draws per column.
    for (uint64_t k = n; k-- > 1;) {
      std::swap(p[k], p[ScaledIndex(k + 1, UniformBits(draws.Next()))]);
    }
  }
}

// Each cell has its own draw number: with 3 columns, row 2, column 1 takes draw 7 under random,
// and under lhs with 5 points draw 12 + 7 = 19. For lhs, i must be below the number of points, as
// it indexes the permutation unchecked.
double Sampler::UniformAt(uint64_t i, size_t c) const {
  const uint64_t k = columns();
  switch (design_.kind) {
    case SampleDesign::Kind::kRandom:
      return UniformOf(SplitMixDraw(seed_, i * k + c));
    case SampleDesign::Kind::kLhs: {
      // The offsets are drawn after every permutation's N-1 draws.
      const double offset = UniformOf(SplitMixDraw(seed_, k * (design_.points - 1) + i * k + c));
      return StratumUniform(permutations_[c][i], offset, design_.points);
    }
    case SampleDesign::Kind::kSobol:
      // The seed plays no part here: sobol points are the same for every seed.
      return SobolCoordinate(directions_[c], i) * 0x1p-32;
  }
  return 0;
}

void Sampler::ValueAt(uint64_t i, size_t c, std::string& value) const {
  columns_[c].ValueAt(UniformAt(i, c), value);
}

}  // namespace seriesgen
